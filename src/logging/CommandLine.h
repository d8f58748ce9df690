#pragma once
// The command-line handler: an invisible form created last at start-up whose creation examines the
// program's arguments ("/StartLog", "/LumetraFiles").
#include <QObject>
#include <QStringList>
#include <functional>

class TCommandLine : public QObject {
  Q_OBJECT
 public:
  // What an unattended start does, supplied by the main window.
  struct Actions {
    std::function<void()> prepare;   // load the device library and the selection
    std::function<void()> goOnline;  // menuOnLineClick
    std::function<void()> startLog;  // StartLogClick
    std::function<void()> stopLog;   // StopLogClick
  };

  // arguments: the program's arguments without the program name.
  TCommandLine(const QStringList& arguments, Actions actions, QObject* parent = nullptr);
  // Examines the arguments. An invalid command line shows its message and ends the application; a valid
  // "/StartLog" goes online and starts logging as soon as the event loop runs.
  void FormCreate();
  // Going online, 50 ms, then starting logging (what "/StartLog" does).
  void GoOnlineAndStartLogging();

 private:
  QStringList args_;
  Actions actions_;
};

extern TCommandLine* CommandLine;
