#pragma once
// The program's text files: 8-bit (Latin-1 stands in for the ANSI code page), written with CR LF line
// ends, read with either. Every operation opens, uses and closes its file.
#include <QByteArray>
#include <QString>
#include <QStringList>

class QFileDevice;

namespace TextFile {

// Appends each line followed by CR LF, creating the file when missing. True when all was written and
// flushed to disk; otherwise the file keeps its old length.
bool AppendLines(const QString& path, const QStringList& lines);
// Replaces the file's content with the lines, each followed by CR LF. Written to a temporary file, synced
// and renamed over the old one, and the rename synced too: a failure or a power cut leaves either the
// old file or the new one, never a half-written one.
bool WriteLines(const QString& path, const QStringList& lines);
// Reads every line (CR LF, LF or a lone CR end a line; a final line end adds no empty line).
bool ReadLines(const QString& path, QStringList& lines);
// Reads the first line; false when the file is missing or unreadable. An empty file gives "".
bool ReadFirstLine(const QString& path, QString& line);
// The lines ReadLines gives for a file that WriteLines wrote with `lines`: characters outside the
// code page come back as "?", and a line break inside a line splits it.
QStringList AsReadBack(const QStringList& lines);
// Copies a file (replacing nothing: false when `to` exists) and makes the copy durable: its data and
// its directory entry are on the disk when this returns true.
bool CopyDurably(const QString& from, const QString& to);

// ---- Durability ----
// Data written to an open file reaches the disk only when it is synced; a new, renamed or removed
// directory entry only when its directory is synced. A crash or power cut may lose whatever was not.

// Syncs the file's data (and its size) to the disk. True on success.
bool SyncData(QFileDevice& f);
// The same for a file by name (its data may have been written through another handle).
bool SyncData(const QString& path);
// Syncs the directory that holds `path`, so that a file created in it or renamed into it survives.
bool SyncDirectoryOf(const QString& path);

// Raw byte variants for files whose content is not text.
bool ReadAll(const QString& path, QByteArray& bytes);

QByteArray Encode(const QString& s);  // 8-bit code page
QString Decode(const QByteArray& b);

}  // namespace TextFile

// A file name in the user directory (the process's current directory).
QString UserFile(const QString& name);
