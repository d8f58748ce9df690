/*
 * The constructor records the working directory, makes "all" and "home/Documents" in a temporary
 * directory, and points the per-machine, home, data and documents variables there. It also
 * installs the object's dialog script, resets termination with a do-nothing handler and optionally
 * starts the virtual clock. The destructor reverses the dialog, clock, termination and
 * working-directory changes. The file helpers take paths relative to the temporary directory.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Termination.h"
#include "common/TextFile.h"

TestEnv::TestEnv(bool virtualClock) {
  oldCwd_ = QDir::currentPath();
  QDir(dir_.path()).mkpath(QStringLiteral("all"));
  QDir(dir_.path()).mkpath(QStringLiteral("home/Documents"));
  qputenv("AllUsersProfile", path(QStringLiteral("all")).toLocal8Bit());
  qputenv("HOME", path(QStringLiteral("home")).toLocal8Bit());
  qputenv("XDG_DATA_HOME", path(QStringLiteral("home/.local/share")).toLocal8Bit());
  qputenv("XDG_DOCUMENTS_DIR", path(QStringLiteral("home/Documents")).toLocal8Bit());
  Dialogs::Install(&dialogs);
  Termination::Reset();
  Termination::SetHandler([] {});
  if (virtualClock) Clock::UseVirtual(QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)));
}

TestEnv::~TestEnv() {
  Dialogs::Install(nullptr);
  Clock::UseReal();
  Termination::Reset();
  QDir::setCurrent(oldCwd_);
}

QString TestEnv::path(const QString& rel) const { return QDir(dir_.path()).filePath(rel); }

QProcessEnvironment TestEnv::programEnvironment() const {
  QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
  pe.insert(QStringLiteral("AllUsersProfile"), path(QStringLiteral("all")));
  pe.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
  pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  pe.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
  return pe;
}

QString TestEnv::makeUserDir() {
  const QString u = path(QStringLiteral("user"));
  QDir().mkpath(u);
  QDir::setCurrent(u);
  // UsersDirectory gets a trailing slash, as ProgDataDir and MainDirectory do in ToolRig.
  UsersDirectory = u + QLatin1Char('/');
  return u;
}

void TestEnv::write(const QString& rel, const QByteArray& bytes) const {
  QFile f(path(rel));
  // Parent directories are made first; a file that cannot be opened is skipped without an error.
  QDir().mkpath(QFileInfo(f).absolutePath());
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

QByteArray TestEnv::read(const QString& rel) const {
  QFile f(path(rel));
  // A missing or unreadable file reads as empty.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList TestEnv::lines(const QString& rel) const {
  QStringList l;
  TextFile::ReadLines(path(rel), l);
  return l;
}

void UseLocale(const char* name) {
  QLocale::setDefault(QLocale(QString::fromLatin1(name)));
  FS = QLocale();
  DecSep = FS.decimalPoint();
}

void InstallDeviceLibrary(const TestEnv& env, const QString& rel) {
  QDir().mkpath(env.path(rel));
  // QFile::copy does not overwrite, so files already in rel are kept.
  for (const char* name : {"ZLML.txt", "SMSRegions.txt"})
    QFile::copy(QDir(QStringLiteral(DV_SOURCE_DATA_DIR)).filePath(QString::fromLatin1(name)), QDir(env.path(rel)).filePath(QString::fromLatin1(name)));
}
