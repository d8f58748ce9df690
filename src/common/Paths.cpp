/*
 * Locates the program's directories from the environment, the current directory, the executable's
 * location and, in a build-tree run, the source data folder.
 */
#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString WithSlash(const QString& dir) {
  // An empty directory stays empty, and either separator counts as already present.
  if (dir.isEmpty() || dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))) return dir;
  return dir + QLatin1Char('/');
}

QString ProgDataBase() {
  const QString env = qEnvironmentVariable("AllUsersProfile");
  // The AllUsersProfile variable, when set, wins over the platform location and is returned as it
  // is.
  if (!env.isEmpty()) return env;
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString FindMainDirectory() {
  const QString cur = QDir::currentPath();
  if (QFileInfo::exists(QDir(cur).filePath(QStringLiteral("ZLML.txt")))) return WithSlash(cur);
  if (QCoreApplication::instance()) {
    const QString installed = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/direvevizavo"));
    if (QFileInfo::exists(QDir(installed).filePath(QStringLiteral("ZLML.txt")))) return WithSlash(QDir::cleanPath(installed));
  }
#if defined(DV_SOURCE_DATA_DIR) && defined(DV_BUILD_BIN_DIR)
  // Only a program started from its build tree falls back on the source tree's data/: an installed copy
  // finds its files from the installed layout or not at all.
  if (QCoreApplication::instance() &&
      QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath() ==
          QFileInfo(QStringLiteral(DV_BUILD_BIN_DIR)).canonicalFilePath() &&
      QFileInfo::exists(QDir(QStringLiteral(DV_SOURCE_DATA_DIR)).filePath(QStringLiteral("ZLML.txt"))))
    return WithSlash(QStringLiteral(DV_SOURCE_DATA_DIR));
#endif
  // When no candidate holds ZLML.txt, the current directory is returned anyway.
  return WithSlash(cur);
}

QString DocumentsFolder() {
  QString d = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  while (d.size() > 1 && (d.endsWith(QLatin1Char('/')) || d.endsWith(QLatin1Char('\\')))) d.chop(1);
  // Trailing separators are removed, but a lone root "/" is kept because the loop stops at one
  // character.
  return d;
}
