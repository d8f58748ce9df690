// Communication benchmarks. Every figure of ours is measured beside an independent client's (pymodbus)
// in the same run, against the same meter-sim, and printed as
//   BENCH <name> ours=<number><unit> anchor=<number><unit> ratio=<ours/anchor>
//
// The read figures are each side's best of three rounds, taken in turns.
//   tcp_read_ms   time per TCP read through getValuesIP, which re-creates the connection before every
//                 request, beside pymodbus doing connect, read, close for each read of the same registers
//   rtu_read_ms   time per serial read through getValue on a pty, beside a pymodbus serial client
//   tcp_read_c_ms the same TCP reads beside a C program linked with libmodbus (connect, read, close);
//   rtu_read_c_ms the same serial reads beside it on the same pty; both in 41 pairs of 500 reads a side,
//                 taken in turns (the side going first alternating), with the median ratio and the spread
//                 of the pairs' ratios
//   wait_cpu_rtu  CPU time over wall time while a meter takes 150 ms to answer, 20 serial exchanges;
//   wait_cpu_tcp  the same over TCP; the anchor is the budget of 5% of one core
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "AutoScanBench.h"
#include "BenchSupport.h"
#include "GraphBench.h"
#include "LoopBench.h"
#include "RtoBench.h"
#include "comms/CommsGlobals.h"
#include "comms/Sio.h"
#include "comms/VexoLoggerCoreForm.h"
#include "common/Globals.h"

namespace {

constexpr int kReads = 200;      // reads per round
constexpr int kRounds = 3;       // rounds of ours and the anchor, taking turns
constexpr int kWarmReads = 10;   // reads before each timed run of ours, as the anchors make
constexpr int kWaitReads = 20;   // exchanges of the waiting-cost figures
constexpr int kDelayMs = 150;    // the slow meter's answer time
constexpr double kCpuBudget = 5.0;  // per cent of one core

// socat pty pair and meter-sim, ended when the object goes.
struct Rig {
  QTemporaryDir dir;
  QProcess socat;
  SimProcess sim;
  quint16 tcpPort = 0;

  QString simPty() const { return dir.path() + "/sim"; }
  QString clientPty() const { return dir.path() + "/client"; }

  void start() {
    // No pipes in this process's event loop (see SimProcess).
    socat.setStandardOutputFile(QProcess::nullDevice());
    socat.setStandardErrorFile(dir.filePath("socat.err"));
    socat.start("socat", {"pty,raw,echo=0,link=" + simPty(), "pty,raw,echo=0,link=" + clientPty()});
    if (!socat.waitForStarted(5000)) Fail("cannot start socat");
    QElapsedTimer t;
    t.start();
    while (!(QFileInfo::exists(simPty()) && QFileInfo::exists(clientPty()))) {
      if (t.elapsed() > 5000) Fail("socat made no pty pair");
      QThread::msleep(20);
    }
    // Meter 5 answers at once, meter 6 after 150 ms; without flow both keep 70000 in their usage registers.
    sim.start({"--tcp", "127.0.0.1:0", "--rtu", simPty(), "--meter", "5 F flow=0 usage=70000", "--meter",
               "6 F flow=0 usage=70000 fault=delay:" + QString::number(kDelayMs)});
    tcpPort = sim.tcpPort();
    if (tcpPort == 0) Fail("meter-sim has no TCP line");
  }

  ~Rig() {
    sim.stop();  // before its serial line goes
    if (socat.state() == QProcess::NotRunning) return;
    socat.terminate();
    if (!socat.waitForFinished(3000)) socat.kill(), socat.waitForFinished(3000);
  }
};

// pymodbus's time per read in milliseconds (and a check that it read the right value).
double Anchor(const QStringList& args) {
  QProcess p;
  p.start("/usr/bin/python3", QStringList{QString(DV_BENCH_DIR) + "/pymodbus_anchor.py"} + args);
  if (!p.waitForFinished(120000)) {
    p.kill();
    Fail("pymodbus anchor did not finish");
  }
  const QString out = QString::fromUtf8(p.readAll());
  const QRegularExpressionMatch m = QRegularExpression("per_read_us=([0-9.]+) errors=(\\d+) value=(.*)").match(out);
  if (!m.hasMatch()) Fail("pymodbus anchor: " + out + QString::fromUtf8(p.readAllStandardError()));
  if (m.captured(2) != "0" || m.captured(3).trimmed() != "[4464, 1]") Fail("pymodbus anchor read wrongly: " + out);
  return m.captured(1).toDouble() / 1000.0;
}

#ifdef DV_MODBUS_C_ANCHOR
// The libmodbus program's time per read in milliseconds (and a check that it read the right value).
double AnchorC(const QStringList& args) {
  QProcess p;
  p.start(DV_MODBUS_C_ANCHOR, args);
  if (!p.waitForFinished(120000)) {
    p.kill();
    Fail("libmodbus anchor did not finish");
  }
  const QString out = QString::fromUtf8(p.readAll());
  const QRegularExpressionMatch m = QRegularExpression("per_read_us=([0-9.]+) errors=(\\d+) value=(.*)").match(out);
  if (!m.hasMatch()) Fail("libmodbus anchor: " + out + QString::fromUtf8(p.readAllStandardError()));
  if (m.captured(2) != "0" || m.captured(3).trimmed() != "[4464, 1]") Fail("libmodbus anchor read wrongly: " + out);
  return m.captured(1).toDouble() / 1000.0;
}
#endif

void Request(int meter) {
  TDevice_Value& d = Device_Value[0];
  d = TDevice_Value();
  d.Device = meter;
  d.FnCode = 4;
  d.Reg1 = 1;
  d.RegCount = 2;
  d.NumFormat = "F";
}

// Our time per read (ms) of meter 5's usage, n times, after kWarmReads reads that are not timed (as
// both anchors do); any wrong reading ends the benchmark.
double OursTcp(int n) {
  if (!Core().ConnectToIP("127.0.0.1")) Fail("cannot connect to meter-sim over TCP");
  QElapsedTimer t;
  for (int i = -kWarmReads; i < n; ++i) {
    if (i == 0) t.start();
    Request(5);
    Core().getValuesIP(Device_Value, 0);
    if (Device_Value[0].Value != 70000) Fail("getValuesIP read " + QString::number(Device_Value[0].Value));
  }
  const double ms = t.nsecsElapsed() / 1e6 / n;
  Core().DisConnectIP();
  return ms;
}

double OursRtu(int n) {
  if (!Core().ConnectToPort(Port)) Fail("cannot open the pty as COM1");
  QElapsedTimer t;
  for (int i = -kWarmReads; i < n; ++i) {
    if (i == 0) t.start();
    Request(5);
    Core().getValue(Device_Value, 0);
    if (Device_Value[0].Value != 70000) Fail("getValue read " + QString::number(Device_Value[0].Value));
  }
  const double ms = t.nsecsElapsed() / 1e6 / n;
  SioDone(Port);
  return ms;
}

// Per cent of one core used while exchanging with the slow meter.
double WaitCpu(bool tcp) {
  if (tcp ? !Core().ConnectToIP("127.0.0.1") : !Core().ConnectToPort(Port)) Fail("cannot open the link");
  const double cpu0 = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  for (int i = 0; i < kWaitReads; ++i) {
    Request(6);
    tcp ? Core().getValuesIP(Device_Value, 0) : static_cast<void>(Core().getValue(Device_Value, 0));
    if (Device_Value[0].Value != 70000) Fail("the slow meter read " + QString::number(Device_Value[0].Value));
  }
  const double seconds = wall.nsecsElapsed() / 1e9;
  const double cpu = CpuSeconds() - cpu0;
  tcp ? static_cast<void>(Core().DisConnectIP()) : static_cast<void>(SioDone(Port));
  if (seconds < kWaitReads * kDelayMs / 1000.0) Fail("the slow meter answered too fast");
  return 100.0 * cpu / seconds;
}

}  // namespace

namespace {

void CommsBenchmarks() {
  const bool reads = Wanted("tcp_read_ms") || Wanted("rtu_read_ms") || Wanted("tcp_read_c_ms") || Wanted("rtu_read_c_ms");
  const bool waits = Wanted("wait_cpu_rtu") || Wanted("wait_cpu_tcp");
  if (!reads && !waits) return;
  Rig rig;
  rig.start();

  // The program's installation settings point TCP adapters at the simulator's port and COM1 at the pty;
  // diagnostics go to the scratch directory.
  QTemporaryDir work;
  ProgDataDir = work.path() + "/";
  UsersDirectory = work.path() + "/";
  QDir::setCurrent(work.path());
  QFile inst(work.filePath("Installation.txt"));
  QFile ports(work.filePath("SerialPorts.txt"));
  if (!inst.open(QIODevice::WriteOnly) || !ports.open(QIODevice::WriteOnly)) Fail("cannot write settings");
  inst.write("ModbusTcpPort=" + QByteArray::number(rig.tcpPort) + "\r\n");
  ports.write("COM1=" + rig.clientPty().toLocal8Bit() + "\r\n");
  inst.close();
  ports.close();
  IPAddress = "127.0.0.1";
  Port = 0;
  Parity = 0;
  TempStopBits = 2;
  ConnectTO = 2000;
  RTOLI = 2000;
  COMRTO = 2000;

  // Ours and the anchor take turns, and each side's best round counts, so that a burst of load on the
  // machine does not land on one side only.
  const QString n = QString::number(kReads);
  double tcpOurs = 1e9, tcpAnchor = 1e9, rtuOurs = 1e9, rtuAnchor = 1e9;
  OursTcp(20);  // warm-up
  OursRtu(20);
  if (Wanted("tcp_read_ms")) {
    for (int round = 0; round < kRounds; ++round) {
      tcpOurs = std::min(tcpOurs, OursTcp(kReads));
      tcpAnchor = std::min(tcpAnchor, Anchor({"tcp", "127.0.0.1", QString::number(rig.tcpPort), "5", "1", "2", n}));
    }
    Bench("tcp_read_ms", tcpOurs, tcpAnchor, "ms");
  }
  if (Wanted("rtu_read_ms")) {
    for (int round = 0; round < kRounds; ++round) {
      rtuOurs = std::min(rtuOurs, OursRtu(kReads));
      rtuAnchor = std::min(rtuAnchor, Anchor({"rtu", rig.clientPty(), "5", "1", "2", n}));
    }
    Bench("rtu_read_ms", rtuOurs, rtuAnchor, "ms");
  }

#ifdef DV_MODBUS_C_ANCHOR
  // Within a pair the side that goes first alternates, so that neither always meets the machine as the
  // other left it (connections waiting out their close, caches).
  // The pairs' ratios scatter widely (about 0.5-1.5: which processor each side and the simulator land
  // on), so the median is taken over many pairs of long runs.
  constexpr int kPairs = 41;
  constexpr int kPairReads = 500;
  const QString pairReads = QString::number(kPairReads);
  if (Wanted("tcp_read_c_ms")) {
    QVector<double> ours(kPairs), anchors(kPairs);
    for (int pair = 0; pair < kPairs; ++pair) {
      if (pair % 2 == 0) ours[pair] = OursTcp(kPairReads);
      anchors[pair] = AnchorC({"tcp", "127.0.0.1", QString::number(rig.tcpPort), "5", "1", "2", pairReads});
      if (pair % 2 == 1) ours[pair] = OursTcp(kPairReads);
    }
    BenchPairs("tcp_read_c_ms", ours, anchors, "ms");
  }
  if (Wanted("rtu_read_c_ms")) {
    QVector<double> ours(kPairs), anchors(kPairs);
    for (int pair = 0; pair < kPairs; ++pair) {
      if (pair % 2 == 0) ours[pair] = OursRtu(kPairReads);
      anchors[pair] = AnchorC({"rtu", rig.clientPty(), "5", "1", "2", pairReads});
      if (pair % 2 == 1) ours[pair] = OursRtu(kPairReads);
    }
    BenchPairs("rtu_read_c_ms", ours, anchors, "ms");
  }
#endif

  if (Wanted("wait_cpu_rtu")) Bench("wait_cpu_rtu", WaitCpu(false), kCpuBudget, "%");
  if (Wanted("wait_cpu_tcp")) Bench("wait_cpu_tcp", WaitCpu(true), kCpuBudget, "%");
}

}  // namespace

// Arguments name the benchmarks to run (any part of their names); none runs them all.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (const int code = StatusWindowsProgram(argc, argv); code >= 0) return code;
  QApplication app(argc, argv);
  if (GraphReadRssChild(app.arguments())) return 0;
  SetWanted(app.arguments().mid(1));
  CommsBenchmarks();
  LoopBenchmarks();
  GraphBenchmarks();
  RtoBenchmarks();
  AutoScanBenchmarks();
  return 0;
}
