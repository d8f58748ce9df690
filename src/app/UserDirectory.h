#pragma once
// The directories the program works in, and moving the user files to another directory.
#include <QString>

// Creates "ZelmorCorp" and inside it "DireveVizavo" under MyPath where missing and returns
// MyPath + "/ZelmorCorp/DireveVizavo/". The current directory is left as it was. "" on failure.
QString AddVexoTLX(const QString& MyPath);
// Copies every file (not directories) matching Source + FileExtn to Target under the same name,
// overwriting. A failed copy shows "copy <source path> failed" and the copying goes on.
void CopyFiles(const QString& Source, const QString& Target, const QString& FileExtn);
// Records a change of user directory in KVDiagnostic.txt of the old (when there was one) and new
// directories.
void LocalWriteKVD(const QString& OldDirectory, const QString& NewDirectory, const QString& Copied);
// TLXDirectory.txt in the per-machine directory.
QString DirectoryFilePath();
// The user directory named in TLXDirectory.txt: one line, the path. A path that Latin-1 can hold is
// written in Latin-1 (the 8-bit code page of every other file); any other path is written in UTF-8
// after a UTF-8 byte-order mark, so that a directory such as a localised Documents folder reads back as
// written. Reading takes UTF-8 after the mark and Latin-1 otherwise (files written before the rule).
bool WriteUserDirectoryFile(const QString& directory);
bool ReadUserDirectoryFile(QString& directory);
