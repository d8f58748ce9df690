/*
 * Keeps the running tool's request name in one file-wide string shared by every ToolExchange
 * object, so Running and Begin see exchanges started through any instance. Each object records
 * whether it began the exchange and whether it holds the busy mark, so End undoes only its own.
 */
#include "tools/ToolExchange.h"

#include "comms/CommsGlobals.h"
#include "common/Globals.h"
#include "common/WriteErrors.h"

namespace {
QString g_running;
std::function<QString()> g_sequence;
std::function<bool()> g_online;

void refuse(const QString& request, const QString& why) {
  WriteErrors(QStringLiteral(" ") + request + QStringLiteral(" refused: ") + why, QString(), 1);
}
}  // namespace

bool ToolExchange::Running() { return !g_running.isEmpty(); }
QString ToolExchange::RunningName() { return g_running; }
void ToolExchange::SetSequenceQuery(std::function<QString()> query) { g_sequence = std::move(query); }
void ToolExchange::SetOnlineQuery(std::function<bool()> query) { g_online = std::move(query); }

bool ToolExchange::Begin(const QString& Request, bool RefuseOnline) {
  // A second Begin on an object that already began returns true at once.
  if (begun_) return true;
  const QString sequence = g_sequence ? g_sequence() : QString();
  if (!g_running.isEmpty() || !sequence.isEmpty()) {
    refuse(Request, (g_running.isEmpty() ? sequence : g_running) + QStringLiteral(" is reading the meters"));
    return false;
  }
  // InLoggingLoop refuses even when RefuseOnline is false.
  if (InLoggingLoop || (RefuseOnline && (Logging || (g_online && g_online())))) {
    refuse(Request, QStringLiteral("the system is online - go offline first"));
    return false;
  }
  g_running = Request;
  begun_ = true;
  return true;
}

void ToolExchange::Hold() {
  if (held_) return;
  oldLogging_ = Logging;
  Logging = true;
  LinkHeldByTool = true;
  held_ = true;
}

void ToolExchange::Release() {
  if (!held_) return;
  Logging = oldLogging_;
  LinkHeldByTool = false;
  held_ = false;
}

void ToolExchange::End() {
  Release();
  // An object whose Begin was refused never clears the name another object set.
  if (begun_) g_running.clear();
  begun_ = false;
}
