#include "tools/ToolExchange.h"

#include "comms/CommsGlobals.h"
#include "common/Globals.h"
#include "common/WriteErrors.h"

namespace {
bool g_running = false;
}

bool ToolExchange::Running() { return g_running; }

bool ToolExchange::Begin() {
  if (begun_) return true;
  if (g_running || Logging || InLoggingLoop) {
    WriteErrors(QStringLiteral("Tool exchange refused: logging or another tool is using the meter links"), QString(), 1);
    return false;
  }
  g_running = begun_ = true;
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
  if (begun_) g_running = false;
  begun_ = false;
}
