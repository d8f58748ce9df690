#include "common/TextFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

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
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const QByteArray data = joinLines(lines);
  bool ok = f.write(data) == data.size();
  ok = f.flush() && ok;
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
  return f.commit();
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
