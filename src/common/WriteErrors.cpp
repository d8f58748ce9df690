#include "common/WriteErrors.h"

#include <QFile>
#include <cstdio>

#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Dialogs.h"
#include "common/DisplayString.h"
#include "common/Globals.h"
#include "common/Termination.h"
#include "common/TextFile.h"

int ErrorCount = 0;
QDateTime ErrorPeriodStart;

namespace {
std::function<void(int)> g_observer;
void notifyCount() {
  if (g_observer) g_observer(ErrorCount);
}
}  // namespace

void InitErrorAccounting() {
  ErrorCount = 0;
  ErrorPeriodStart = Clock::Now();
  notifyCount();
}

void SetErrorCountObserver(std::function<void(int)> observer) { g_observer = std::move(observer); }

QString DiagnosticFileName() { return QStringLiteral("KVDiagnostic.txt"); }

// Lines KVDiagnostic.txt could not take (a read-only or full disk), kept to be written first, in their
// order, once the file takes lines again; the oldest go when too many wait.
static QStringList g_unwritten;
static constexpr int kMaxUnwritten = 1000;

bool AppendDiagnostic(const QStringList& lines) {
  if (TextFile::AppendLines(UserFile(DiagnosticFileName()), g_unwritten + lines)) {
    g_unwritten.clear();
    return true;
  }
  g_unwritten << lines;
  if (g_unwritten.size() > kMaxUnwritten) g_unwritten.erase(g_unwritten.begin(), g_unwritten.end() - kMaxUnwritten);
  return false;
}

// A diagnostic line that cannot be written must not take the program down; it goes to the standard
// error stream at once, and into the file as soon as the file can be written again.
static void record(const QString& line) {
  if (!AppendDiagnostic({line})) std::fprintf(stderr, "KVDiagnostic.txt not writable: %s\n", line.toLocal8Bit().constData());
}

bool WriteErrors(const QString& MyValue, const QString& Msg, int CountIt) {
  const QDateTime now = Clock::Now();
  if (!ErrorPeriodStart.isValid()) ErrorPeriodStart = now;
  if (ErrorPeriodStart.msecsTo(now) > qint64(ErrorPeriodHours) * 3600 * 1000) {
    const QString reset = QStringLiteral(" Error count reset - was ") + QString::number(ErrorCount);
    record(DiagDateTime(now) + reset);
    ShowInMemo(CRLF + DiagDateTime(now) + reset);
    ErrorPeriodStart = now;
    ErrorCount = 0;
    notifyCount();
  }
  if (CountIt == 2) {
    ++ErrorCount;
    notifyCount();
    if (ErrorCount > MaxErrorCount - 1) {
      record(DiagDateTime(now) + QStringLiteral(" Error count reached 500 in 1 hour(s): Application Terminating."));
      Dialogs::Info(QStringLiteral(
          "Error count reached 500 in 1 hour(s): Application Terminating.  Contact ZelmorCorp for assistance"));
      Logging = false;
      Termination::Request();
      return false;
    }
  }
  QString oneLine = Msg;
  oneLine.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  record(DiagDateTime(now) + QLatin1Char('\t') + MyValue + QLatin1Char('\t') + oneLine);
  if (CountIt != 0) ShowInMemo(CRLF + DiagDateTime(now) + QLatin1Char(' ') + MyValue + QLatin1Char(' ') + oneLine);
  return true;
}
