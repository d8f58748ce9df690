#pragma once
// Pieces shared by the benchmarks: the result line, failing, CPU time, and meter-sim as a child process.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

// Prints BENCH <name> ours=<n><unit> anchor=<n><unit> ratio=<ours/anchor>.
void Bench(const QString& name, double ours, double anchor, const QString& unit);
// The same for pairs measured in turns (ours, then the anchor, in the same conditions): the medians of
// each side, the median of the pairs' ratios, and the smallest and largest of those ratios:
// BENCH <name> ours=<median> anchor=<median> ratio=<median ratio> spread=<min>-<max> pairs=<n>.
void BenchPairs(const QString& name, const QVector<double>& ours, const QVector<double>& anchors, const QString& unit);
// Ends the benchmark run with a reason on standard error.
[[noreturn]] void Fail(const QString& why);
// CPU time (user + system) of this process, in seconds.
double CpuSeconds();
// A child started through `p` is killed when this process ends, however it ends: a benchmark stopped by
// a signal leaves no meter-sim serving on and no program logging on (or held stopped) behind it.
// With `ownGroup` the child also gets a process group of its own. A child that is held stopped needs
// that: when the shell that started the benchmark exits, the benchmark's group is left without a parent
// in the session, and the kernel sends a hang-up (which ends the program) to every process of such a
// group that has a stopped member.
void KillWithThisProcess(QProcess& p, bool ownGroup = false);
// Lines with CR LF ends, as the program's text files have them.
QByteArray CrLfLines(const QStringList& lines);
// True when the benchmark named so is wanted: no names were given on the command line, or one of them
// is part of the benchmark's name.
bool Wanted(const QString& name);
void SetWanted(const QStringList& names);

// meter-sim started with the given arguments; stopped when the object goes. Its output goes to files,
// not to pipes: a pipe stays in this process's event loop, which the program's own reads turn once per
// exchange, and the program has no such pipes.
class SimProcess {
 public:
  // Starts it and waits for its ready line; fails the run when it does not come.
  void start(const QStringList& args);
  // The port of its "tcp" line (when it has one).
  quint16 tcpPort() const { return tcpPort_; }
  // Ends it (SIGTERM, then SIGKILL after 3 s).
  void stop();
  ~SimProcess() { stop(); }

 private:
  QTemporaryDir dir_;
  QProcess proc_;
  quint16 tcpPort_ = 0;
};
