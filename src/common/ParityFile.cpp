/*
 * Loads and saves the system parity and stop-bit count, falling back to no parity and two stop
 * bits whenever the file is missing or bad.
 */
#include "common/ParityFile.h"

#include <QFile>

#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/TextFile.h"

namespace {
std::function<void()> g_errorHook;
const char* kParityFile = "ParityFile.txt";

void setDefaults() {
  SysParity = QStringLiteral("None");
  Parity = 0;
  OldSysParity = QStringLiteral("None");
  TempStopBits = 2;
}
}  // namespace

void SetParityReadErrorHook(std::function<void()> hook) { g_errorHook = std::move(hook); }

void ReadParityFile() {
  const QString path = UserFile(QString::fromLatin1(kParityFile));
  if (!QFile::exists(path)) {
    // A first run writes the defaults, so the file exists afterwards.
    setDefaults();
    WriteParityFile();
    return;
  }
  QStringList lines;
  bool ok = TextFile::ReadLines(path, lines);
  if (ok) {
    const QString name = lines.value(0).trimmed();
    // Any first line other than "Even" is taken as "None" without an error.
    if (name == QLatin1String("Even")) {
      SysParity = OldSysParity = name;
      Parity = 2;
    } else {
      SysParity = OldSysParity = QStringLiteral("None");
      Parity = 0;
    }
    const QString bits = lines.size() > 1 ? lines[1].trimmed() : QStringLiteral("2");
    const int v = bits.toInt(&ok);
    ok = ok && (v == 1 || v == 2);  // a line takes one or two stop bits
    if (ok) TempStopBits = v;
  }
  if (!ok) {
    Dialogs::Info(QStringLiteral("Parity file error - Parity set to  None"));
    setDefaults();
    if (g_errorHook) g_errorHook();
  }
}

bool WriteParityFile() {
  if (!TextFile::WriteLines(UserFile(QString::fromLatin1(kParityFile)), {SysParity, QString::number(TempStopBits)})) {
    Dialogs::Info(QStringLiteral("error writing Parity file"));
    return false;
  }
  return true;
}
