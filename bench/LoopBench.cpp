// The cost of one logging round. The real program (build/bin/direvevizavo /StartLog, offscreen) logs a
// configuration as fast as it can (a 1 ms interval, so every round overruns and the next follows at
// once); its CPU time over a window of rounds, taken from /proc between two counts of the combined log's
// lines, gives its CPU time per meter per round. The anchor is the same reads done here through the
// communication layer alone (ReadMeterParameter), with the same link opened and closed around each meter
// as the loop does. The ratio is therefore 1 plus the loop's own overhead: memo, status, outage records,
// graph and bar feeds, the log lines and their files.
//
//   round_oth500_us  500 meters on OTHERMETERS: per meter, OtherMeters.txt opened and closed, the flow
//                    read from it
//   round_tcp50_us   50 "F" meters on a TCP adapter against meter-sim: per meter, connect, usage and flow
//                    read (each re-creating the connection), disconnect
//
// The cost of the two status windows (the status grid and the bar graph) is measured the same way on the
// program itself, run by this executable (StatusWindowsProgram), both sides logging the same rounds:
//
//   round_status1000_us  1000 meters on OTHERMETERS with both status windows shown, beside the same
//                        program with them closed. The ratio is 1 plus what the two windows cost.
//
// Fifteen pairs, taken in turns (the program and the same reads alone, in the same conditions), the side
// going first alternating from pair to pair so that neither always meets the machine as the other left it;
// the line gives the median ratio and the spread of the pairs' ratios. Every logged value and every
// reading is checked.
#include "LoopBench.h"

#include <QDir>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BenchSupport.h"
#include "app/Startup.h"
#include "app/VexoLoggerUIF.h"
#include "comms/CommsGlobals.h"
#include "comms/MeterRead.h"
#include "comms/VexoLoggerCoreForm.h"
#include "common/Globals.h"
#include "common/TextFile.h"
#include "graph/AllMeters.h"
#include "graph/MeterStatusForm.h"

namespace {

constexpr int kPairs = 15;             // pairs of runs, each side in turn
constexpr int kWarmRounds = 3;         // rounds before the window opens (the first opens the graph)
constexpr int kMinRounds = 10;         // rounds in a window at least ...
constexpr double kWindowSeconds = 4;   // ... and this long at least
constexpr int kTimeoutMs = 120000;

// The library's entry 1 ("F" flow in l/min) and its usage counter (data/ZLML.txt).
const MeterParameter kFlow{4, 0, 1, QStringLiteral("U"), 0.1};
const MeterParameter kUsage{4, 1, 2, QStringLiteral("F"), 1.0};

struct Case {
  QString name;
  bool tcp;
  int meters;
  bool statusWindows = false;  // the program with its status windows shown beside it with them closed
};

// This executable run as the program with its status windows kept shown or closed (see
// StatusWindowsProgram).
const char kStatusWindowsOption[] = "--status-windows";

// Meter numbers 1-246 in turn (OTHERMETERS entries may share a number); labels are unique.
int NumberOf(int k) { return k % 246 + 1; }
// OtherMeters.txt holds whole numbers (any locale reads them); the flow factor makes tenths of them.
int OtherRaw(int number) { return 100 + number; }
// meter-sim's flow for every TCP meter: 12.5 l/min, 125 in its register.
constexpr int kTcpRaw = 125;

// The per-machine and user directories of one configuration.
struct Setup {
  QTemporaryDir dir;
  QString machine, user;

  Setup(const Case& c, quint16 tcpPort) {
    if (!dir.isValid()) Fail("no temporary directory");
    machine = dir.filePath("all/ZelmorCorp/DireveVizavo");
    user = dir.filePath("home/Documents/ZelmorCorp/DireveVizavo");
    QDir().mkpath(machine);
    QDir().mkpath(user);
    write(machine + "/TLXDirectory.txt", {user + "/"});
    write(machine + "/Installation.txt", {"ModbusTcpPort=" + QString::number(tcpPort)});
    // Entry 1 only; usage logs where the meters have counters to read.
    write(user + "/ZLMLConfig.txt", {"V2.22", c.tcp ? "TRUE" : "FALSE", "FALSE", "1", "1", "20", "-1", "L"});
    QStringList cfg{"Ad2.nn", "-1", "0", "200", "200", "1"};
    cfg << (c.tcp ? "TCP" : "OTH") << "Local" << "TRUE" << (c.tcp ? " A : 127.0.0.1" : " A : OTHERMETERS")
        << QString::number(c.meters);
    for (int k = 0; k < c.meters; ++k)
      cfg << "F" << QString::number(NumberOf(k)) << "-10000" << "10000" << QString("M%1").arg(k + 1, 3, 10, QChar('0'));
    write(user + "/AdConfig.txt", cfg);
    QStringList other;
    for (int n = 1; n <= 246; ++n) other << QString("%1\tF\t%2").arg(n).arg(OtherRaw(n));
    write(user + "/OtherMeters.txt", other);
  }
  static void write(const QString& path, const QStringList& lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(CrLfLines(lines)) < 0) Fail("cannot write " + path);
  }
  QString log() const { return user + "/ZelmorCD2009.txt"; }
};

// The value each meter's column must hold.
QString Expected(const Case& c, int k) {
  return QString::number((c.tcp ? kTcpRaw : OtherRaw(NumberOf(k))) * 0.1, 'f', 2);
}

// CPU seconds in user and system mode (all threads) of a child process.
struct Cpu {
  double user = 0, system = 0;
  long switches = 0, preempted = 0;  // the main thread's voluntary and involuntary context switches
  double total() const { return user + system; }
};
Cpu ChildCpu(qint64 pid) {
  QFile f(QString("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) Fail("cannot read the program's CPU time");
  const QByteArray s = f.readAll();
  const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) Fail("unexpected /proc stat line");
  const double tick = double(sysconf(_SC_CLK_TCK));
  Cpu c{fields[11].toDouble() / tick, fields[12].toDouble() / tick};
  QFile status(QString("/proc/%1/status").arg(pid));
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray& l : status.readAll().split('\n')) {
      if (l.startsWith("voluntary_ctxt_switches:")) c.switches = l.mid(24).trimmed().toLong();
      if (l.startsWith("nonvoluntary_ctxt_switches:")) c.preempted = l.mid(27).trimmed().toLong();
    }
  return c;
}
Cpu OwnCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  rusage t{};
  getrusage(RUSAGE_THREAD, &t);
  return {u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6, u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6, t.ru_nvcsw,
          t.ru_nivcsw};
}

// Counts the lines of a growing file, reading only what was added since the last call.
class LineCounter {
 public:
  explicit LineCounter(QString path) : path_(std::move(path)) {}
  int count() {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return lines_;
    f.seek(offset_);
    const QByteArray more = f.readAll();
    offset_ += more.size();
    lines_ += int(more.count('\n'));
    return lines_;
  }

 private:
  QString path_;
  qint64 offset_ = 0;
  int lines_ = 0;
};

struct ProgramRun {
  double usPerMeterRound = 0;
  double userShare = 0;  // of the CPU time, the part in user mode
  double switches = 0, preempted = 0;  // the main thread's context switches per meter and round
  int rounds = 0;
  int connectTO = 0, rtoli = 0;  // the TCP time-outs the program derived when going online
};

// Every data line of the combined log holds every meter's expected value.
void CheckLog(const Case& c, const Setup& s) {
  QStringList lines;
  if (!TextFile::ReadLines(s.log(), lines) || lines.size() < 2) Fail("the program wrote no log lines");
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QStringList f = lines[i].split('\t');
    if (f.size() != c.meters + 2) Fail("log line " + QString::number(i) + " has " + QString::number(f.size()) + " fields");
    for (int k = 0; k < c.meters; ++k)
      if (f[k + 1] != Expected(c, k))
        Fail(QString("log line %1, meter %2: %3 instead of %4").arg(i).arg(k + 1).arg(f[k + 1], Expected(c, k)));
  }
}

// Runs the program (by default build/bin/direvevizavo /StartLog) on the case's configuration.
ProgramRun RunProgram(const Case& c, quint16 tcpPort, const QString& program = QString(DV_BIN_DIR) + "/direvevizavo",
                      const QStringList& args = {"/StartLog"}) {
  Setup s(c, tcpPort);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("AllUsersProfile", s.dir.filePath("all"));
  env.insert("HOME", s.dir.filePath("home"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", s.dir.path());
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(QString(DV_BENCH_DIR) + "/../data");
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(s.dir.filePath("stderr.txt"));
  p.start(program, args);
  if (!p.waitForStarted(5000)) Fail("cannot start direvevizavo");
  auto failWith = [&](const QString& why) {
    p.kill();
    p.waitForFinished(3000);
    QStringList diag;
    TextFile::ReadLines(s.user + "/KVDiagnostic.txt", diag);
    QFile err(s.dir.filePath("stderr.txt"));
    err.open(QIODevice::ReadOnly);
    Fail(why + "\nKVDiagnostic.txt:\n" + diag.join('\n') + "\nstderr:\n" + QString::fromLocal8Bit(err.readAll()));
  };

  LineCounter lines(s.log());
  QElapsedTimer t;
  t.start();
  // The header and the warm-up rounds.
  while (lines.count() < 1 + kWarmRounds) {
    if (p.state() == QProcess::NotRunning) failWith("direvevizavo ended before logging");
    if (t.elapsed() > kTimeoutMs) failWith("direvevizavo wrote no log lines");
    QThread::msleep(50);
  }
  const int lines0 = lines.count();
  const Cpu cpu0 = ChildCpu(p.processId());
  QElapsedTimer window;
  window.start();
  int lines1 = lines0;
  Cpu cpu1 = cpu0;
  while (true) {
    QThread::msleep(100);
    if (p.state() == QProcess::NotRunning) failWith("direvevizavo ended while logging");
    cpu1 = ChildCpu(p.processId());
    lines1 = lines.count();
    if (window.elapsed() >= kWindowSeconds * 1000 && lines1 - lines0 >= kMinRounds) break;
    if (t.elapsed() > kTimeoutMs) failWith("direvevizavo logs too slowly");
  }
  // Deleting LoggerIsRunning.txt ends logging after the round and closes the program.
  QFile::remove(s.user + "/LoggerIsRunning.txt");
  if (!p.waitForFinished(kTimeoutMs)) failWith("direvevizavo did not end after LoggerIsRunning.txt was deleted");
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    failWith("direvevizavo ended with code " + QString::number(p.exitCode()));
  CheckLog(c, s);

  ProgramRun r;
  r.rounds = lines1 - lines0;
  r.usPerMeterRound = (cpu1.total() - cpu0.total()) * 1e6 / (double(r.rounds) * c.meters);
  r.userShare = (cpu1.user - cpu0.user) / std::max(1e-9, cpu1.total() - cpu0.total());
  r.switches = double(cpu1.switches - cpu0.switches) / (double(r.rounds) * c.meters);
  r.preempted = double(cpu1.preempted - cpu0.preempted) / (double(r.rounds) * c.meters);
  QStringList diag;
  TextFile::ReadLines(s.user + "/KVDiagnostic.txt", diag);
  for (const QString& l : diag) {
    const QRegularExpressionMatch m = QRegularExpression("OnLine: (ConnectTO|RTOLI)\\s*\\t(\\d+)").match(l);
    if (m.hasMatch()) (m.captured(1) == "RTOLI" ? r.rtoli : r.connectTO) = m.captured(2).toInt();
  }
  return r;
}

void Check(const MeterReading& r, double expected, const QString& what) {
  if (!r.ok() || std::abs(r.Value - expected) > 1e-6)
    Fail(what + " read " + QString::number(r.Value) + " instead of " + QString::number(expected));
}

struct AloneRun {
  double usPerMeterRound = 0;
  double userShare = 0;
  double switches = 0, preempted = 0;
};

// The same reads through the communication layer alone: CPU time per meter per round (µs).
AloneRun CommsAlone(const Case& c, quint16 tcpPort, int rounds, const ProgramRun& timeouts) {
  Setup s(c, tcpPort);
  ProgDataDir = s.machine + "/";
  UsersDirectory = s.user + "/";
  QDir::setCurrent(s.user);
  FS = QLocale::system();
  COMRTO = 200;
  TCPRTO = 200;
  ConnectTO = timeouts.connectTO > 0 ? timeouts.connectTO : 200;
  RTOLI = timeouts.rtoli > 0 ? timeouts.rtoli : 200;
  const Cpu cpu0 = OwnCpu();
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < c.meters; ++k) {
      const int number = NumberOf(k);
      if (c.tcp) {
        COMTCP = "TCP";
        IPAddress = "127.0.0.1";
        if (!Core().ConnectToIP(IPAddress)) Fail("cannot connect to meter-sim");
        const MeterReading u = ReadMeterParameter(number, kUsage);
        if (!u.ok() || u.Value < 1000) Fail("usage of meter " + QString::number(number) + " read " + QString::number(u.Value));
        Check(ReadMeterParameter(number, kFlow), kTcpRaw * 0.1, "flow of meter " + QString::number(number));
        Core().DisConnectIP(IPAddress);
      } else {
        COMTCP = "OTH";
        OtherMetersFile = UserFile("OtherMeters.txt");
        QFile f(OtherMetersFile);
        if (!f.open(QIODevice::ReadOnly)) Fail("cannot open OtherMeters.txt");
        f.close();
        Check(ReadMeterParameter(number, kFlow), OtherRaw(number) * 0.1, "OtherMeters.txt meter " + QString::number(number));
      }
    }
  }
  const Cpu cpu1 = OwnCpu();
  QDir::setCurrent(QDir::tempPath());
  const double seconds = cpu1.total() - cpu0.total();
  const double meterRounds = double(rounds) * c.meters;
  return {seconds * 1e6 / meterRounds, (cpu1.user - cpu0.user) / std::max(1e-9, seconds),
          double(cpu1.switches - cpu0.switches) / meterRounds, double(cpu1.preempted - cpu0.preempted) / meterRounds};
}

}  // namespace

void LoopBenchmarks() {
  const Case cases[] = {{"round_oth500_us", false, 500},
                        {"round_tcp50_us", true, 50},
                        {"round_status1000_us", false, 1000, true}};
  for (const Case& c : cases) {
    if (!Wanted(c.name)) continue;
    SimProcess sim;
    quint16 port = 0;
    if (c.tcp) {
      QStringList args{"--tcp", "127.0.0.1:0"};
      for (int k = 0; k < c.meters; ++k)
        args << "--meter" << QString("%1 F flow=%2 usage=1000 units=0").arg(NumberOf(k)).arg(kTcpRaw / 10.0);
      sim.start(args);
      port = sim.tcpPort();
      if (port == 0) Fail("meter-sim has no TCP line");
    }
    QVector<double> ours, anchors;
    if (c.statusWindows) {
      const QString self = QCoreApplication::applicationFilePath();
      for (int run = 0; run < kPairs; ++run) {
        ProgramRun shown, closed;
        if (run % 2 == 0) {
          shown = RunProgram(c, port, self, {kStatusWindowsOption, "shown"});
          closed = RunProgram(c, port, self, {kStatusWindowsOption, "closed"});
        } else {
          closed = RunProgram(c, port, self, {kStatusWindowsOption, "closed"});
          shown = RunProgram(c, port, self, {kStatusWindowsOption, "shown"});
        }
        if (qEnvironmentVariableIsSet("DV_BENCH_VERBOSE"))
          std::fprintf(stderr,
                       "%s run %d: per meter and round: windows shown %.1f us (%d rounds, %.0f%% user), closed %.1f us "
                       "(%d rounds, %.0f%% user)\n",
                       qPrintable(c.name), run + 1, shown.usPerMeterRound, shown.rounds, 100 * shown.userShare,
                       closed.usPerMeterRound, closed.rounds, 100 * closed.userShare);
        ours << shown.usPerMeterRound;
        anchors << closed.usPerMeterRound;
      }
      BenchPairs(c.name, ours, anchors, "us");
      continue;
    }
    ProgramRun last;  // the rounds and time-outs the reads alone take when they go first
    for (int run = 0; run < kPairs; ++run) {
      ProgramRun p;
      AloneRun alone;
      if (run % 2 == 0) {
        p = RunProgram(c, port);
        alone = CommsAlone(c, port, p.rounds, p);
      } else {
        alone = CommsAlone(c, port, last.rounds, last);
        p = RunProgram(c, port);
      }
      last = p;
      if (qEnvironmentVariableIsSet("DV_BENCH_VERBOSE"))
        std::fprintf(stderr,
                     "%s run %d: %d rounds; per meter and round: program %.1f us (%.0f%% user, %.2f+%.2f switches), "
                     "communication alone %.1f us (%.0f%% user, %.2f+%.2f switches)\n",
                     qPrintable(c.name), run + 1, p.rounds, p.usPerMeterRound, 100 * p.userShare, p.switches,
                     p.preempted, alone.usPerMeterRound, 100 * alone.userShare, alone.switches, alone.preempted);
      ours << p.usPerMeterRound;
      anchors << alone.usPerMeterRound;
    }
    BenchPairs(c.name, ours, anchors, "us");
  }
}

int StatusWindowsProgram(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], kStatusWindowsOption) != 0) return -1;
  const bool shown = std::strcmp(argv[2], "shown") == 0;
  if (!shown && std::strcmp(argv[2], "closed") != 0) {
    std::fprintf(stderr, "%s: shown or closed\n", kStatusWindowsOption);
    return 2;
  }
  // The program's own start, as build/bin/direvevizavo /StartLog.
  int programArgc = 2;
  char arg1[] = "/StartLog";
  char* programArgv[] = {argv[0], arg1, nullptr};
  QApplication app(programArgc, programArgv);
  // Going online sets the two windows up and shows them. Checked between the loop's events while
  // logging: closed the moment they appear (as an operator who does not want them would), or checked to
  // stay shown. (The program closes them itself when it ends.)
  QTimer keep;
  QObject::connect(&keep, &QTimer::timeout, [shown] {
    if (!Logging || !VexoLoggerUIF || !VexoLoggerUIF->StatusSet || !MeterStatusForm || !AllMeters) return;
    for (QWidget* w : {static_cast<QWidget*>(MeterStatusForm), static_cast<QWidget*>(AllMeters)}) {
      if (!shown && w->isVisible()) w->close();
      if (shown && !w->isVisible()) {
        std::fprintf(stderr, "%s is not shown\n", qPrintable(w->windowTitle()));
        std::exit(3);
      }
    }
  });
  keep.start(100);
  return RunApplication(app);
}
