// "Auto Scan" on the configuration window (offscreen) over all 246 meter numbers with one selected
// parameter (flow of an "F" meter), three meters answering, beside pymodbus doing the same scan against
// the same meter-sim in the same run (bench/pymodbus_scan.py: per number the flow read, plus the
// identification read where one answered).
//   autoscan_tcp246  over TCP: per number connect, read, close on both sides; the read time-out is
//                    ScanReadTimeout in Installation.txt (default 3000 ms), shortened here to 200 ms
//   autoscan_pty246  over a serial line (a socat pty reached as COM4) at COMRTO 200 ms, the default
// A silent number costs one time-out on either side, so the stated time of a scan is
// (246 - found) x time-out plus the answers; it is printed beside the measured times.
// DV_BENCH_SCAN_TIMEOUT_MS sets the TCP time-out instead (3000 gives the full-length scan, about 12
// minutes per side).
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>

#include "AutoScanBench.h"
#include "BenchSupport.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "config/KVAdConfigForm.h"

namespace {

constexpr int kComRtoMs = 200;
const QStringList kMeters = {"3", "120", "246"};

void WriteFile(const QString& file, const QStringList& lines) {
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly) || f.write(CrLfLines(lines)) < 0) Fail("cannot write " + file);
}

// Our side: a fresh configuration window, the adapter typed into the first row, one Auto Scan timed.
// Returns seconds; fails the run unless exactly the three meters were found.
double OurScan(const QString& name, const QString& adapter) {
  Dialogs::Script operatorScript;  // answers any message with OK, so nothing waits for a person
  Dialogs::Install(&operatorScript);
  TKVAdConfigForm form;
  form.show();
  form.AdAddrsGridEnter();
  form.AdAddrsGrid->setItem(0, 1, new QTableWidgetItem(adapter));
  form.AdAddrsGridExit();
  COMRTO = kComRtoMs;
  QElapsedTimer t;
  t.start();
  form.AutoScanClick();
  const double seconds = t.nsecsElapsed() / 1e9;
  QStringList found;
  for (int r = 0; r < form.ScanGrid->rowCount(); ++r) found << form.ScanGrid->item(r, 0)->text();
  form.hide();
  Dialogs::Install(nullptr);
  if (found != kMeters)
    Fail(name + ": the scan found " + found.join(",") + ", not " + kMeters.join(",") + " " + operatorScript.texts.join(" | "));
  return seconds;
}

// pymodbus's side: seconds, failing the run unless it found the same meters.
double PymodbusScan(const QString& name, const QStringList& args) {
  QProcess py;
  py.start("/usr/bin/python3", QStringList{QStringLiteral(DV_BENCH_DIR "/pymodbus_scan.py")} + args);
  if (!py.waitForFinished(3600000) || py.exitCode() != 0)
    Fail(name + ": pymodbus scan failed: " + QString::fromUtf8(py.readAllStandardError()));
  const QString out = QString::fromUtf8(py.readAllStandardOutput()).trimmed();
  if (out.section(' ', 1).section('=', 1) != kMeters.join(",")) Fail(name + ": pymodbus found " + out);
  return out.section(' ', 0, 0).section('=', 1).toDouble();
}

void Report(const QString& name, const QString& line, int timeoutMs, double ours, double anchor) {
  const int silent = 246 - int(kMeters.size());
  std::printf("%s: %s, %d silent numbers at %d ms: stated %.1f s plus %d answers; ours %.2f s, pymodbus %.2f s\n",
              qPrintable(name), qPrintable(line), silent, timeoutMs, silent * timeoutMs / 1000.0, int(kMeters.size()), ours, anchor);
  Bench(name, ours, anchor, QStringLiteral("s"));
}

}  // namespace

void AutoScanBenchmarks() {
  const bool wantTcp = Wanted(QStringLiteral("autoscan_tcp246")), wantPty = Wanted(QStringLiteral("autoscan_pty246"));
  if (!wantTcp && !wantPty) return;
  const int tcpTimeoutMs = qEnvironmentVariableIsSet("DV_BENCH_SCAN_TIMEOUT_MS") ? qEnvironmentVariableIntValue("DV_BENCH_SCAN_TIMEOUT_MS") : 200;
  if (tcpTimeoutMs <= 0) Fail("DV_BENCH_SCAN_TIMEOUT_MS must be a positive number of milliseconds");
  QTemporaryDir dir;
  const QString simPty = dir.path() + "/sim", comPty = dir.path() + "/com";
  QProcess socat;
  if (wantPty) {
    socat.start("socat", {"pty,raw,echo=0,link=" + simPty, "pty,raw,echo=0,link=" + comPty});
    if (!socat.waitForStarted(5000)) Fail("cannot start socat");
    QElapsedTimer t;
    t.start();
    while (!(QFileInfo::exists(simPty) && QFileInfo::exists(comPty))) {
      if (t.elapsed() > 5000) Fail("socat made no pty pair");
      QThread::msleep(20);
    }
  }
  SimProcess sim;
  QStringList args{"--tcp", "127.0.0.1:0"};
  if (wantPty) args << "--rtu" << simPty;
  for (const QString& n : kMeters) args << "--meter" << n + " F";
  sim.start(args);

  // The program's surroundings: a user directory with a one-parameter selection (flow of an "F"
  // meter), per-machine settings naming the simulator's port, the pty and the scan's TCP time-out.
  const QString oldCwd = QDir::currentPath();
  QDir(dir.path()).mkpath("user");
  QDir(dir.path()).mkpath("all");
  QDir::setCurrent(dir.path() + "/user");
  UsersDirectory = dir.path() + "/user/";
  ProgDataDir = dir.path() + "/all/";
  MainDirectory = QStringLiteral(DV_BENCH_DIR "/../data/");
  WriteFile(dir.path() + "/user/ZLMLConfig.txt", {"V2.22", "FALSE", "FALSE", "1", "1", "20", "-1", "L"});
  WriteFile(dir.path() + "/all/Installation.txt",
            {"ModbusTcpPort=" + QString::number(sim.tcpPort()), "ScanReadTimeout=" + QString::number(tcpTimeoutMs)});
  WriteFile(dir.path() + "/all/SerialPorts.txt", {"COM4=" + comPty});

  if (wantTcp) {
    const QString name = QStringLiteral("autoscan_tcp246");
    const double ours = OurScan(name, "127.0.0.1");
    const double anchor = PymodbusScan(name, {"tcp", "127.0.0.1", QString::number(sim.tcpPort()), QString::number(tcpTimeoutMs / 1000.0)});
    Report(name, "TCP", tcpTimeoutMs, ours, anchor);
  }
  if (wantPty) {
    const QString name = QStringLiteral("autoscan_pty246");
    const double ours = OurScan(name, "COM4");
    const double anchor = PymodbusScan(name, {"rtu", comPty, QString::number(kComRtoMs / 1000.0)});
    Report(name, "serial line (pty) at 9600 baud", kComRtoMs, ours, anchor);
  }
  QDir::setCurrent(oldCwd);
  sim.stop();  // before its serial line goes
  if (socat.state() != QProcess::NotRunning) {
    socat.terminate();
    if (!socat.waitForFinished(3000)) socat.kill(), socat.waitForFinished(3000);
  }
}
