// meter-sim: simulated flow meters for tests, benchmarks and demonstrations (see README.md).
#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include "Simulator.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  sim::Simulator simulator;
  QString err;
  if (!simulator.parseArgs(app.arguments().mid(1), &err)) {
    std::fprintf(stderr, "meter-sim: %s\n", err.toLocal8Bit().constData());
    return 2;
  }
  if (simulator.helpRequested) {
    std::printf("%s", sim::Simulator::Usage().toLocal8Bit().constData());
    return 0;
  }
  if (!simulator.start(&err)) {
    std::fprintf(stderr, "meter-sim: %s\n", err.toLocal8Bit().constData());
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
#ifdef SIGTTIN
  // Started in the background of a shell: reading the terminal then fails instead of stopping the
  // process, and commands come only through the control port.
  std::signal(SIGTTIN, SIG_IGN);
#endif
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);  // a reader of standard output that went away must not end the simulator
#endif
  // The signal handler only sets a flag; the event loop looks at it a few times a second.
  QTimer stopCheck;
  QObject::connect(&stopCheck, &QTimer::timeout, &app, [] {
    if (stopRequested) QCoreApplication::quit();
  });
  stopCheck.start(100);
  std::printf("%s\n", simulator.readyLine().toLocal8Bit().constData());
  std::fflush(stdout);
  const int rc = app.exec();
  sim::Log("stopped");
  return rc;
}
