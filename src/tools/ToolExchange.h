#pragma once
// The busy mark of a maintenance tool's exchange with meters or adapters. While a tool holds a link,
// Logging is set, so that going offline, closing forms and other work are refused meanwhile; at the end
// Logging returns to what it was (a tool used while logging must not end the log). A second tool
// exchange is refused while one runs, and so is any while a log runs. A link lost meanwhile is reported
// as "(not logging)" (LinkHeldByTool).
#include <QString>

class ToolExchange {
 public:
  ToolExchange() = default;
  ~ToolExchange() { End(); }
  ToolExchange(const ToolExchange&) = delete;
  ToolExchange& operator=(const ToolExchange&) = delete;

  // False (with a line in the diagnostic file and the main memo) when another tool exchange runs.
  bool Begin();
  // Sets the busy mark (Logging) until Release or End.
  void Hold();
  // Takes the busy mark away again (Logging back to what it was before Hold).
  void Release();
  // Releases and ends the exchange.
  void End();

  static bool Running();

 private:
  bool begun_ = false;
  bool held_ = false;
  bool oldLogging_ = false;
};
