#pragma once
// A fresh world for one test: temporary per-machine, home and user directories, a scripted operator,
// and (optionally) the virtual clock. Everything is undone when the object goes.
#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "common/Dialogs.h"

class TestEnv {
 public:
  explicit TestEnv(bool virtualClock = false);
  ~TestEnv();

  QString root() const { return dir_.path(); }
  QString path(const QString& rel) const;
  // Makes a user directory (root/user), makes it current and sets UsersDirectory to it.
  QString makeUserDir();
  void write(const QString& rel, const QByteArray& bytes) const;
  QByteArray read(const QString& rel) const;
  QStringList lines(const QString& rel) const;  // CR LF split, no trailing empty line
  // The environment for the real program started by a test: this world's per-machine and home
  // directories, offscreen, and the user directory found as on a new machine (no XDG_DOCUMENTS_DIR).
  QProcessEnvironment programEnvironment() const;

  Dialogs::Script dialogs;

 private:
  QTemporaryDir dir_;
  QString oldCwd_;
};

// Readable test failure output for Qt strings.
#include <ostream>
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Copies the program's device library and SMS region list into a directory of the test (rel), so a
// start there finds them as in an installed program directory.
void InstallDeviceLibrary(const TestEnv& env, const QString& rel);

// Sets the default locale for the rest of the test ("." or "," decimal separator) and FS/DecSep.
void UseLocale(const char* name);
