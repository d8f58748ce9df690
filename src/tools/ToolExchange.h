#pragma once
// The busy mark of a maintenance tool's exchange with meters or adapters. Only one sequence of meter
// exchanges runs at a time: a tool's exchange is refused (with a memo line) while the main window goes
// online, polls a logging round or takes a spot check, and those are refused while a tool's runs
// (Running). While a tool holds a link, Logging is set, so that going offline and closing forms are
// refused meanwhile; at the end Logging returns to what it was, so a tool never ends a log. A link lost
// meanwhile is reported as "(not logging)" (LinkHeldByTool).
#include <QString>
#include <functional>

class ToolExchange {
 public:
  ToolExchange() = default;
  ~ToolExchange() { End(); }
  ToolExchange(const ToolExchange&) = delete;
  ToolExchange& operator=(const ToolExchange&) = delete;

  // False, with " <Request> refused: ..." in the memo and the diagnostic file, when another sequence of
  // exchanges runs, or (RefuseOnline) when the system is online.
  bool Begin(const QString& Request, bool RefuseOnline = true);
  // Sets the busy mark (Logging) until Release or End.
  void Hold();
  // Takes the busy mark away again (Logging back to what it was before Hold).
  void Release();
  // Releases and ends the exchange.
  void End();

  static bool Running();
  // What the running tool exchange does ("" when none).
  static QString RunningName();
  // The main window tells which of its sequences runs ("" when none) and whether the system is online.
  static void SetSequenceQuery(std::function<QString()> query);
  static void SetOnlineQuery(std::function<bool()> query);

 private:
  bool begun_ = false;
  bool held_ = false;
  bool oldLogging_ = false;
};
