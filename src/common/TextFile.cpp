#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace TextFile {

QByteArray Encode(const QString& s) { return s.toLatin1(); }
QString Decode(const QByteArray& b) { return QString::fromLatin1(b); }

static QByteArray joinLines(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) {
    out += Encode(l);
    out += "\r\n";
  }
  return out;
}

bool AppendLines(const QString& path, const QStringList& lines) {
  QFile f(path);
  // Unbuffered: a write that fails leaves nothing pending, and the file can be cut back at once.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return false;
  const qint64 before = f.size();
  const QByteArray data = joinLines(lines);
  bool ok = f.write(data) == data.size();
  ok = f.flush() && ok;
  // A write that did not go through whole (a full disk) is taken back, so that no half line is left
  // for the next append to continue.
  if (!ok) f.resize(before);
  f.close();
  return ok && f.error() == QFileDevice::NoError;
}

bool WriteLines(const QString& path, const QStringList& lines) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QByteArray data = joinLines(lines);
  if (f.write(data) != data.size()) {
    f.cancelWriting();
    return false;
  }
  // commit() syncs the temporary file before renaming it over the old one; the rename itself is made
  // durable by syncing the directory.
  if (!f.commit()) return false;
  return SyncDirectoryOf(path);
}

bool CopyDurably(const QString& from, const QString& to) {
  if (!QFile::copy(from, to)) return false;
  return SyncData(to) && SyncDirectoryOf(to);
}

bool SyncData(QFileDevice& f) {
  if (!f.isOpen()) return false;
  if (f.isWritable() && !f.flush()) return false;
  const int fd = f.handle();
  if (fd < 0) return false;
#ifdef Q_OS_WIN
  return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != 0;
#elif defined(Q_OS_LINUX)
  return ::fdatasync(fd) == 0;
#else
  return ::fsync(fd) == 0;
#endif
}

bool SyncData(const QString& path) {
  QFile f(path);
#ifdef Q_OS_WIN
  // Windows flushes only through a handle opened for writing.
  if (!f.open(QIODevice::ReadWrite)) return false;
#else
  // On POSIX systems a sync covers the file's data whichever handle wrote it.
  if (!f.open(QIODevice::ReadOnly)) return false;
#endif
  return SyncData(f);
}

bool SyncDirectoryOf(const QString& path) {
#ifdef Q_OS_WIN
  // NTFS journals directory changes itself; a directory cannot be opened for syncing.
  Q_UNUSED(path);
  return true;
#else
  const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
  const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
#endif
}

bool ReadAll(const QString& path, QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  bytes = f.readAll();
  bool ok = f.error() == QFileDevice::NoError;
  f.close();
  return ok;
}

static QStringList splitLines(const QByteArray& b) {
  QStringList lines;
  QByteArray cur;
  for (qsizetype i = 0; i < b.size(); ++i) {
    char c = b[i];
    if (c == '\r' || c == '\n') {
      lines << Decode(cur);
      cur.clear();
      if (c == '\r' && i + 1 < b.size() && b[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.isEmpty()) lines << Decode(cur);
  return lines;
}

bool ReadLines(const QString& path, QStringList& lines) {
  QByteArray b;
  if (!ReadAll(path, b)) return false;
  lines = splitLines(b);
  return true;
}

QStringList AsReadBack(const QStringList& lines) { return splitLines(joinLines(lines)); }

bool ReadFirstLine(const QString& path, QString& line) {
  QStringList lines;
  if (!ReadLines(path, lines)) return false;
  line = lines.isEmpty() ? QString() : lines.first();
  return true;
}

}  // namespace TextFile

QString UserFile(const QString& name) { return QDir::current().filePath(name); }
