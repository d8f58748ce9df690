#pragma once
// The program's text files: 8-bit (Latin-1 stands in for the ANSI code page), written with CR LF line
// ends, read with either. Every operation opens, uses and closes its file.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace TextFile {

// Appends each line followed by CR LF, creating the file when missing. True when all was written and
// flushed to disk.
bool AppendLines(const QString& path, const QStringList& lines);
// Replaces the file's content with the lines, each followed by CR LF. Written to a temporary file and
// renamed over the old one, so a failure never leaves a half-written file.
bool WriteLines(const QString& path, const QStringList& lines);
// Reads every line (CR LF, LF or a lone CR end a line; a final line end adds no empty line).
bool ReadLines(const QString& path, QStringList& lines);
// Reads the first line; false when the file is missing or unreadable. An empty file gives "".
bool ReadFirstLine(const QString& path, QString& line);
// The lines ReadLines gives for a file that WriteLines wrote with `lines`: characters outside the
// code page come back as "?", and a line break inside a line splits it.
QStringList AsReadBack(const QStringList& lines);
// Raw byte variants for files whose content is not text.
bool ReadAll(const QString& path, QByteArray& bytes);

QByteArray Encode(const QString& s);  // 8-bit code page
QString Decode(const QByteArray& b);

}  // namespace TextFile

// A file name in the user directory (the process's current directory).
QString UserFile(const QString& name);
