/*
 * Builds one fuzzing environment per process and resets it between inputs. The first Setup call
 * starts an offscreen QCoreApplication, creates a temporary directory with main, machine and user
 * subdirectories, and points the program's directory globals at them. It also fixes the locale to
 * C and installs a scripted dialog handler. Later calls only clear the script's records, reset
 * termination and delete the diagnostic file. WriteInput and InstallLibrary place files there and
 * abort on any failure.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdlib>

#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/Termination.h"

namespace Fuzz {

namespace {
// Created by the first Setup and never freed; MainDir, ProgDir and UserDir dereference it, so
// Setup must run before them.
QTemporaryDir* g_dir = nullptr;
Dialogs::Script* g_script = nullptr;
int g_argc = 1;
char g_arg0[] = "fuzz";
char* g_argv[] = {g_arg0, nullptr};
}  // namespace

QString MainDir() { return g_dir->filePath(QStringLiteral("main")); }
QString ProgDir() { return g_dir->filePath(QStringLiteral("machine")); }
QString UserDir() { return g_dir->filePath(QStringLiteral("user")); }

void Setup() {
  if (!g_dir) {
    // Dialogs are answered by the script, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QCoreApplication keeps references to argc and argv, so they live in these static variables,
    // not on the stack.
    new QCoreApplication(g_argc, g_argv);
    g_dir = new QTemporaryDir();
    if (!g_dir->isValid()) std::abort();
    for (const QString& d : {MainDir(), ProgDir(), UserDir()}) QDir().mkpath(d);
    QDir::setCurrent(UserDir());
    MainDirectory = MainDir() + QLatin1Char('/');
    ProgDataDir = ProgDir() + QLatin1Char('/');
    UsersDirectory = UserDir() + QLatin1Char('/');
    // The C locale with "." as the decimal separator keeps number parsing independent of the
    // machine's locale.
    FS = QLocale::c();
    DecSep = QStringLiteral(".");
    g_script = new Dialogs::Script();
    Dialogs::Install(g_script);
    Termination::SetHandler([] {});
  }
  g_script->log.clear();
  g_script->texts.clear();
  g_script->urls.clear();
  g_script->sounds.clear();
  Termination::Reset();
  // Diagnostic lines pile up across inputs; start each input with none.
  QFile::remove(UserDir() + QStringLiteral("/KVDiagnostic.txt"));
}

void WriteInput(const QString& path, const uint8_t* data, size_t size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  f.write(reinterpret_cast<const char*>(data), qint64(size));
}

void InstallLibrary() {
  const QString to = MainDir() + QStringLiteral("/ZLML.txt");
  QFile::remove(to);
  if (!QFile::copy(QStringLiteral(DV_SOURCE_DATA_DIR "/ZLML.txt"), to)) std::abort();
}

}  // namespace Fuzz
