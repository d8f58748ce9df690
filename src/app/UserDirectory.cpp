#include "app/UserDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/Paths.h"
#include "common/TextFile.h"

QString AddVexoTLX(const QString& MyPath) {
  if (MyPath.isEmpty()) return QString();
  QDir base(MyPath);
  if (!base.mkpath(QStringLiteral("ZelmorCorp/DireveVizavo"))) return QString();
  return WithSlash(MyPath) + QStringLiteral("ZelmorCorp/DireveVizavo/");
}

void CopyFiles(const QString& Source, const QString& Target, const QString& FileExtn) {
  QDir src(Source);
  const QStringList names = src.entryList({FileExtn}, QDir::Files | QDir::Hidden);
  for (const QString& name : names) {
    const QString from = src.filePath(name);
    const QString to = QDir(Target).filePath(name);
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath()) continue;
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
