/*
 * Builds the per-machine and per-user working directories, copies user files between directories,
 * records a change of directory in the diagnostic files of both sides, and keeps the chosen user
 * directory as the single line of a small file in the per-machine directory. The write and read
 * routines are a pair: the writer chooses Latin-1 or marked UTF-8 from the path's characters, and
 * the reader looks for the same mark to choose the decoding.
 */
#include "app/UserDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/Paths.h"
#include "common/TextFile.h"

QString AddVexoTLX(const QString& MyPath) {
  if (MyPath.isEmpty()) return QString();
  QDir base(MyPath);
  // mkpath creates both levels in one call and also succeeds when they already exist, so every
  // start returns the same path.
  if (!base.mkpath(QStringLiteral("ZelmorCorp/DireveVizavo"))) return QString();
  return WithSlash(MyPath) + QStringLiteral("ZelmorCorp/DireveVizavo/");
}

void CopyFiles(const QString& Source, const QString& Target, const QString& FileExtn) {
  QDir src(Source);
  const QStringList names = src.entryList({FileExtn}, QDir::Files | QDir::Hidden);
  for (const QString& name : names) {
    const QString from = src.filePath(name);
    const QString to = QDir(Target).filePath(name);
    // A source and target that resolve to the same file are skipped, since the target would
    // otherwise be removed before being copied onto itself; a missing target has an empty
    // canonical path, so a new file never matches.
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath()) continue;
    // QFile::copy does not overwrite, so an existing target is removed first.
    if (QFile::exists(to)) QFile::remove(to);
    if (!QFile::copy(from, to)) Dialogs::Info(QStringLiteral("copy ") + from + QStringLiteral(" failed"));
  }
}

void LocalWriteKVD(const QString& OldDirectory, const QString& NewDirectory, const QString& Copied) {
  const QStringList lines = {DiagDateTime(Clock::Now()), QStringLiteral("UserDirectory changed from ") + OldDirectory,
                             QStringLiteral(" to ") + NewDirectory + QStringLiteral(" Copied: ") + Copied};
  if (!OldDirectory.isEmpty()) TextFile::AppendLines(QDir(OldDirectory).filePath(QStringLiteral("KVDiagnostic.txt")), lines);
  TextFile::AppendLines(QDir(NewDirectory).filePath(QStringLiteral("KVDiagnostic.txt")), lines);
}

QString DirectoryFilePath() { return QDir(ProgDataDir).filePath(QStringLiteral("TLXDirectory.txt")); }

namespace {
const QByteArray kUtf8Mark("\xEF\xBB\xBF");

bool fitsLatin1(const QString& s) {
  for (QChar c : s)
    if (c.unicode() > 0xFF) return false;
  return true;
}
}  // namespace

bool WriteUserDirectoryFile(const QString& directory) {
  QSaveFile f(DirectoryFilePath());
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QByteArray data =
      (fitsLatin1(directory) ? TextFile::Encode(directory) : kUtf8Mark + directory.toUtf8()) + QByteArray("\r\n");
  if (f.write(data) != data.size()) {
    // QSaveFile writes to a temporary file, so a short write is cancelled and the previous
    // directory file stays as it was.
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

bool ReadUserDirectoryFile(QString& directory) {
  QByteArray bytes;
  if (!TextFile::ReadAll(DirectoryFilePath(), bytes)) return false;
  const bool utf8 = bytes.startsWith(kUtf8Mark);
  if (utf8) bytes.remove(0, kUtf8Mark.size());
  const qsizetype cr = bytes.indexOf('\r'), lf = bytes.indexOf('\n');
  // The path ends at the first CR or LF, whichever comes first; with neither, the whole content is
  // the path.
  const qsizetype end = cr < 0 ? lf : (lf < 0 ? cr : qMin(cr, lf));
  if (end >= 0) bytes.truncate(end);
  directory = utf8 ? QString::fromUtf8(bytes) : TextFile::Decode(bytes);
  return true;
}
