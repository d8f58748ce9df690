#include "app/Startup.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QCoreApplication>
#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "alerts/SMSFrm.h"
#include "app/VexoLoggerUIF.h"
#include "common/Termination.h"
#include "comms/VexoLoggerCoreForm.h"
#include "config/KVAdConfigForm.h"
#include "graph/AllMeters.h"
#include "graph/ChartForm.h"
#include "graph/MeterStatusForm.h"
#include "graph/PAGAForm.h"
#include "library/MeterLibraryForm.h"
#include "logging/CommandLine.h"
#include "tools/MeterConfigForm.h"
#include "tools/PWForm.h"
#include "tools/SCBoard.h"
#include "tools/SetParity.h"
#include "tools/SetRTOFrm.h"

void CreateForms(const QStringList& args) {
  VexoLoggerUIF = new TVexoLoggerUIF();
  VexoLoggerUIF->FormCreate();
  KVAdConfigForm = new TKVAdConfigForm();
  MeterConfigForm = new TMeterConfigForm();
  VexoLoggerCoreForm = new TVexoLoggerCoreForm();
  MeterStatusForm = new TMeterStatusForm();
  ChartForm = new TChartForm();
  AllMeters = new TAllMeters();
  PWForm = new TPWForm();
  SetRTOFrm = new TSetRTOFrm();
  MeterLibraryForm = new TMeterLibraryForm();
  SetParity = new TSetParity();
  SCBoard = new TSCBoard();
  PAGAForm = new TPAGAForm();
  SMSFrm = new TSMSFrm();
  TCommandLine::Actions actions;
  actions.prepare = [] { VexoLoggerUIF->FormShow(); };
  actions.goOnline = [] { VexoLoggerUIF->menuOnLineClick(); };
  actions.startLog = [] { VexoLoggerUIF->StartLogClick(); };
  actions.stopLog = [] { VexoLoggerUIF->StopLogClick(); };
  CommandLine = new TCommandLine(args.mid(1), actions);
  CommandLine->FormCreate();

  ConfigHooks.ShowMainAfresh = [] { VexoLoggerUIF->ShowAfresh(); };
  ConfigHooks.GoOnline = [] { VexoLoggerUIF->menuOnLineClick(); };
  ConfigHooks.StartLog = [] {
    // Logging starts only once going online has succeeded.
    if (VexoLoggerUIF->menuOnLine->isChecked()) VexoLoggerUIF->StartLogClick();
  };
  ConfigHooks.SpotCheckSetup = [] { VexoLoggerUIF->SpotCheckSetup(); };
  ConfigHooks.ShowSetRTO = [] { SetRTOFrm->show(); };
  ConfigHooks.ShowParity = [] { SetParity->show(); };
  ConfigHooks.ShowFlowUnits = [](const QString& units) { VexoLoggerUIF->VexoFlowUnits->setText(units); };
  SelectionHooks.ShowMainAfresh = [] { VexoLoggerUIF->ShowAfresh(); };
  SelectionHooks.ShowConfigForm = [] { KVAdConfigForm->show(); };
}

#ifdef Q_OS_UNIX
namespace {
// SIGTERM, SIGINT and SIGHUP (a shutdown, Ctrl+C on the console, or the console the program was started
// from closing) are turned into an ordinary close of the main window on the window thread: logging ends
// with its round and the run's end line is written. The signal handler only writes a byte to a socket
// pair, which the event loop then reads.
int g_signalFds[2] = {-1, -1};

void onSignal(int) {
  const char b = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalFds[0], &b, 1);
}

void InstallSignalHandlers() {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char b;
    [[maybe_unused]] ssize_t n = ::read(g_signalFds[1], &b, 1);
    if (VexoLoggerUIF) VexoLoggerUIF->SystemStopRequest();
  });
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}
}  // namespace
#else
// Windows ends a windowed program through its window's close, which the main window already handles.
static void InstallSignalHandlers() {}
#endif

int RunApplication(QApplication& app) {
  app.setApplicationName(QStringLiteral("DireveVizavo"));
  app.setQuitOnLastWindowClosed(false);  // the main window's close decides when the program ends
  InstallSignalHandlers();
  CreateForms(app.arguments());
  if (Termination::Requested()) return 0;  // start-up failed or the command line was invalid
  if (!VexoLoggerUIF->isVisible()) VexoLoggerUIF->show();
  VexoLoggerUIF->activateWindow();
  return app.exec();
}
