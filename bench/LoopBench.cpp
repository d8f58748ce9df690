// The cost of one logging round. The real program (build/bin/direvevizavo /StartLog, offscreen) logs a
// configuration as fast as it can (a 1 ms interval, so every round overruns and the next follows at
// once); its CPU time over a number of rounds gives its CPU time per meter per round. The anchor is the
// same reads done here through the communication layer alone (ReadMeterParameter), with the same link
// opened and closed around each meter as the loop does. The ratio is therefore 1 plus the loop's own
// overhead: memo, status, outage records, graph and bar feeds, the log lines and their files.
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
// With DV_BENCH_AA set, both sides of every case are the program itself (/StartLog) on the same
// configuration: a check of the method on the machine at hand, whose ratio (printed as <name>_aa) shows
// how far from 1 the noise alone moves a median.
//
// The two sides take turns in short slices, each about half a second of rounds: the program is started
// once, and held stopped (SIGSTOP) while the other side runs, then let go on (SIGCONT) for its next slice,
// which ends right after the round that completes it. On the virtual machines these run on, the CPU
// time of the same work swings by a third and more from one second to the next, in spells of several
// seconds; sides that take turns every half second meet the same spells, where whole runs of a few
// seconds each did not. Eighty-one pairs of slices, the side going first alternating from pair to pair;
// the line gives the median ratio and the spread of the pairs' ratios. Every logged value and every
// reading is checked.
#include "LoopBench.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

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

constexpr int kPairs = 81;             // pairs of slices, each side in turn
constexpr int kWarmRounds = 3;         // rounds before the first slice (the first opens the graph)
constexpr double kSliceSeconds = 0.5;  // a slice: the rounds the program logs in this time, untimed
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

// CPU time (ns) of all threads of a child process, from the scheduler's own count (the clock ticks of
// /proc/<pid>/stat are too coarse for a slice); 0 when none could be read.
qint64 ChildCpuNs(qint64 pid) {
  const QDir tasks(QString("/proc/%1/task").arg(pid));
  qint64 total = 0;
  for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile f(tasks.filePath(t + "/schedstat"));
    if (f.open(QIODevice::ReadOnly)) total += f.readLine().split(' ').value(0).toLongLong();
  }
  return total;
}

// The state letter of a process in /proc (R, S, D, T, Z ...).
char ProcessState(qint64 pid) {
  QFile f(QString("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 'X';
  const QByteArray s = f.readAll();
  const qsizetype close = s.lastIndexOf(')');
  return close >= 0 && close + 2 < s.size() ? s[close + 2] : 'X';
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

// The program (by default build/bin/direvevizavo /StartLog) on the case's configuration, started once
// and held stopped between its slices.
class HeldProgram {
 public:
  HeldProgram(const Case& c, quint16 tcpPort, const QString& program = QString(DV_BIN_DIR) + "/direvevizavo",
              const QStringList& args = {"/StartLog"})
      : c_(c), s_(c, tcpPort), lines_(s_.log()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("AllUsersProfile", s_.dir.filePath("all"));
    env.insert("HOME", s_.dir.filePath("home"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", s_.dir.path());
    p_.setProcessEnvironment(env);
    p_.setWorkingDirectory(QString(DV_BENCH_DIR) + "/../data");
    p_.setStandardOutputFile(QProcess::nullDevice());
    p_.setStandardErrorFile(s_.dir.filePath("stderr.txt"));
    KillWithThisProcess(p_, true);
    p_.start(program, args);
    if (!p_.waitForStarted(5000)) Fail("cannot start " + program);
    pid_ = p_.processId();
    watch_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch_ < 0) Fail("no inotify");
  }
  ~HeldProgram() {
    if (p_.state() != QProcess::NotRunning) {
      ::kill(pid_t(pid_), SIGCONT);
      p_.kill();
      p_.waitForFinished(3000);
    }
    ::close(watch_);
  }
  HeldProgram(const HeldProgram&) = delete;
  HeldProgram& operator=(const HeldProgram&) = delete;

  // Waits for the header and the warm-up rounds, counts the rounds it logs in a second, and holds it.
  // Returns the rounds per second.
  double warm() {
    QElapsedTimer t;
    t.start();
    while (lines_.count() < 1 + kWarmRounds) {
      if (p_.state() == QProcess::NotRunning) failWith("direvevizavo ended before logging");
      if (t.elapsed() > kTimeoutMs) failWith("direvevizavo wrote no log lines");
      QThread::msleep(50);
    }
    if (inotify_add_watch(watch_, QFile::encodeName(s_.log()).constData(), IN_MODIFY) < 0) Fail("cannot watch the log");
    const int n0 = lines_.count();
    t.start();
    QThread::msleep(1000);
    const double perSecond = (lines_.count() - n0) * 1000.0 / double(t.elapsed());
    hold();
    return perSecond;
  }

  // Lets it log `rounds` more rounds and holds it again right after the last of them. Returns its CPU
  // time per meter and round meanwhile (µs) and the rounds it logged.
  double slice(int rounds, int* logged) {
    const int n0 = lines_.count();
    const qint64 cpu0 = cpuNs();
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(pid_), SIGCONT);
    while (lines_.count() < n0 + rounds) {
      // Woken by the log's next write.
      pollfd fd{watch_, POLLIN, 0};
      ::poll(&fd, 1, 200);
      char events[4096];
      while (::read(watch_, events, sizeof events) > 0) {
      }
      const char state = ProcessState(pid_);
      if (state == 'Z' || state == 'X') failWith("direvevizavo ended while logging");
      if (t.elapsed() > kTimeoutMs) failWith("direvevizavo logs too slowly");
    }
    hold();
    const int n1 = lines_.count();
    const qint64 cpu1 = cpuNs();
    *logged = n1 - n0;
    return double(cpu1 - cpu0) / 1e3 / (double(n1 - n0) * c_.meters);
  }

  // Lets it go on, ends logging by deleting LoggerIsRunning.txt (which closes the program after the
  // round) and checks every line it logged.
  void finish() {
    ::kill(pid_t(pid_), SIGCONT);
    QFile::remove(s_.user + "/LoggerIsRunning.txt");
    if (!p_.waitForFinished(kTimeoutMs)) failWith("direvevizavo did not end after LoggerIsRunning.txt was deleted");
    if (p_.exitStatus() != QProcess::NormalExit || p_.exitCode() != 0)
      failWith("direvevizavo ended with code " + QString::number(p_.exitCode()));
    CheckLog(c_, s_);
  }

  // The TCP time-outs it derived when going online (0 where none was written).
  void timeouts(int& connectTO, int& rtoli) const {
    QStringList diag;
    TextFile::ReadLines(s_.user + "/KVDiagnostic.txt", diag);
    for (const QString& l : diag) {
      const QRegularExpressionMatch m = QRegularExpression("OnLine: (ConnectTO|RTOLI)\\s*\\t(\\d+)").match(l);
      if (m.hasMatch()) (m.captured(1) == "RTOLI" ? rtoli : connectTO) = m.captured(2).toInt();
    }
  }

 private:
  // Its CPU time so far (ns); a program that can no longer be read ends the run with its diagnostics.
  qint64 cpuNs() {
    const qint64 ns = ChildCpuNs(pid_);
    if (ns <= 0) failWith(QString("cannot read the program's CPU time (process state %1)").arg(QChar(ProcessState(pid_))));
    return ns;
  }

  // Stops it and waits until it is stopped.
  void hold() {
    ::kill(pid_t(pid_), SIGSTOP);
    QElapsedTimer t;
    t.start();
    for (char state = ProcessState(pid_); state != 'T'; state = ProcessState(pid_)) {
      if (state == 'Z' || state == 'X') failWith("direvevizavo ended while logging");
      if (t.elapsed() > 5000) failWith("direvevizavo does not stop");
      ::usleep(50);
    }
  }

  [[noreturn]] void failWith(const QString& why) {
    const char state = ProcessState(pid_);
    const bool ended = p_.state() == QProcess::NotRunning || state == 'Z' || state == 'X';
    ::kill(pid_t(pid_), SIGCONT);
    p_.kill();
    p_.waitForFinished(3000);
    const QString how = !ended ? QString()
                        : p_.exitStatus() == QProcess::NormalExit
                            ? QString(" (it had ended with code %1)").arg(p_.exitCode())
                            : QString(" (it had been ended by signal %1)").arg(p_.exitCode());
    QStringList diag;
    TextFile::ReadLines(s_.user + "/KVDiagnostic.txt", diag);
    QFile err(s_.dir.filePath("stderr.txt"));
    err.open(QIODevice::ReadOnly);
    Fail(why + how + "\nKVDiagnostic.txt:\n" + diag.join('\n') + "\nstderr:\n" + QString::fromLocal8Bit(err.readAll()));
  }

  const Case& c_;
  Setup s_;
  LineCounter lines_;
  QProcess p_;
  qint64 pid_ = 0;
  int watch_ = -1;
};

void Check(const MeterReading& r, double expected, const QString& what) {
  if (!r.ok() || std::abs(r.Value - expected) > 1e-6)
    Fail(what + " read " + QString::number(r.Value) + " instead of " + QString::number(expected));
}

// The same reads through the communication layer alone, on a configuration of their own.
class CommsAlone {
 public:
  CommsAlone(const Case& c, quint16 tcpPort, int connectTO, int rtoli) : c_(c), s_(c, tcpPort) {
    ProgDataDir = s_.machine + "/";
    UsersDirectory = s_.user + "/";
    FS = QLocale::system();
    COMRTO = 200;
    TCPRTO = 200;
    ConnectTO = connectTO > 0 ? connectTO : 200;
    RTOLI = rtoli > 0 ? rtoli : 200;
  }

  // CPU time per meter per round (µs) of `rounds` rounds.
  double slice(int rounds) {
    QDir::setCurrent(s_.user);
    const double cpu0 = CpuSeconds();
    for (int r = 0; r < rounds; ++r) {
      for (int k = 0; k < c_.meters; ++k) {
        const int number = NumberOf(k);
        if (c_.tcp) {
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
    const double cpu1 = CpuSeconds();
    QDir::setCurrent(QDir::tempPath());
    return (cpu1 - cpu0) * 1e6 / (double(rounds) * c_.meters);
  }

 private:
  const Case& c_;
  Setup s_;
};

}  // namespace

void LoopBenchmarks() {
  const Case cases[] = {{"round_oth500_us", false, 500},
                        {"round_tcp50_us", true, 50},
                        {"round_status1000_us", false, 1000, true}};
  const bool verbose = qEnvironmentVariableIsSet("DV_BENCH_VERBOSE");
  // A check of the method itself: both sides the same program on the same configuration, whose ratio
  // should be 1 within the machine's noise (printed as <name>_aa).
  const bool sameProgram = qEnvironmentVariableIsSet("DV_BENCH_AA");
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
    // Ours: the program (with its status windows shown); the anchor: the same reads alone, or the same
    // program with its windows closed.
    HeldProgram program = c.statusWindows && !sameProgram
                              ? HeldProgram(c, port, QCoreApplication::applicationFilePath(), {kStatusWindowsOption, "shown"})
                              : HeldProgram(c, port);
    const int rounds = std::max(3, int(program.warm() * kSliceSeconds));
    std::unique_ptr<HeldProgram> closed;
    std::unique_ptr<CommsAlone> alone;
    if (sameProgram) {
      closed = std::make_unique<HeldProgram>(c, port);
      closed->warm();
    } else if (c.statusWindows) {
      closed = std::make_unique<HeldProgram>(c, port, QCoreApplication::applicationFilePath(),
                                             QStringList{kStatusWindowsOption, "closed"});
      closed->warm();
    } else {
      int connectTO = 0, rtoli = 0;
      program.timeouts(connectTO, rtoli);
      alone = std::make_unique<CommsAlone>(c, port, connectTO, rtoli);
    }
    QVector<double> ours, anchors;
    for (int pair = 0; pair < kPairs; ++pair) {
      int logged = 0, anchorRounds = rounds;
      double our = 0, anchor = 0;
      auto anchorSlice = [&] { anchor = closed ? closed->slice(rounds, &anchorRounds) : alone->slice(rounds); };
      if (pair % 2 == 0) {
        our = program.slice(rounds, &logged);
        anchorSlice();
      } else {
        anchorSlice();
        our = program.slice(rounds, &logged);
      }
      if (verbose)
        std::fprintf(stderr, "%s pair %d: per meter and round: %s %.1f us (%d rounds), %s %.1f us (%d rounds)\n",
                     qPrintable(c.name), pair + 1, closed && !sameProgram ? "windows shown" : "program", our, logged,
                     sameProgram ? "the same program" : closed ? "closed" : "communication alone", anchor, anchorRounds);
      ours << our;
      anchors << anchor;
    }
    program.finish();
    if (closed) closed->finish();
    BenchPairs(sameProgram ? c.name + "_aa" : c.name, ours, anchors, "us");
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
