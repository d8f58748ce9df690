#include "logging/CommandLine.h"

#include <QTimer>

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Termination.h"
#include "logging/LoopLogic.h"

TCommandLine* CommandLine = nullptr;

TCommandLine::TCommandLine(const QStringList& arguments, Actions actions, QObject* parent)
    : QObject(parent), args_(arguments), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("CommandLine"));
}

void TCommandLine::FormCreate() {
  QString message;
  switch (ParseCommandLine(args_, message)) {
    case CommandLineAction::Nothing:
      return;
    case CommandLineAction::Invalid:
      Dialogs::Info(message);
      if (args_.value(0) == QLatin1String("/StartLog") && args_.size() == 2 && actions_.stopLog) actions_.stopLog();
      Termination::Request();
      return;
    case CommandLineAction::StartLogging:
      // Runs once the event loop has started, so that logging runs inside the loop like any other
      // handler and a request to end the application is seen by the loop.
      QTimer::singleShot(0, this, [this] { GoOnlineAndStartLogging(); });
      return;
  }
}

void TCommandLine::GoOnlineAndStartLogging() {
  if (Termination::Requested()) return;
  if (actions_.prepare) actions_.prepare();
  if (actions_.goOnline) actions_.goOnline();
  Clock::Wait(50);
  // A request to end the application while going online (a system stop, the error limit) is final:
  // logging does not start behind it.
  if (Termination::Requested()) return;
  if (actions_.startLog) actions_.startLog();
}
