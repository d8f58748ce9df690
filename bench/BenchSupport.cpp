/*
 * Helpers shared by the benchmarks. Bench and BenchPairs print one flushed result line each, and
 * Fail ends the run. SetWanted stores the command-line names in a file-level list, which Wanted
 * then checks, so it must be called first. SimProcess launches meter-sim with its output sent to
 * files. It polls the output file for the ready line and parses the TCP port from it, so tcpPort
 * is only meaningful after start returns.
 */
#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {
QStringList g_wanted;

// Three decimals below 10 and one from 10 up, e.g. 2.5 gives "2.500" and 12.34 gives "12.3".
QString Fmt(double v) { return QString::number(v, 'f', v < 10 ? 3 : 1); }
}  // namespace

void Bench(const QString& name, double ours, double anchor, const QString& unit) {
  std::printf("BENCH %s ours=%s%s anchor=%s%s ratio=%s\n", qPrintable(name), qPrintable(Fmt(ours)), qPrintable(unit),
              qPrintable(Fmt(anchor)), qPrintable(unit), qPrintable(QString::number(ours / anchor, 'f', 3)));
  std::fflush(stdout);
}

namespace {
// Takes a copy, so sorting leaves the caller's vector alone; for {1,3,4,9} the two middle values
// give (3+4)/2 = 3.5.
double Median(QVector<double> v) {
  std::sort(v.begin(), v.end());
  const qsizetype n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
}  // namespace

void BenchPairs(const QString& name, const QVector<double>& ours, const QVector<double>& anchors, const QString& unit) {
  // Guarantees the ratios are non-empty, which Median's indexing and minmax_element's dereference
  // rely on.
  if (ours.isEmpty() || ours.size() != anchors.size()) Fail(name + ": no pairs measured");
  QVector<double> ratios;
  for (qsizetype i = 0; i < ours.size(); ++i) ratios << ours[i] / anchors[i];
  // The spread comes from the per-pair ratios, not from the two medians.
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("BENCH %s ours=%s%s anchor=%s%s ratio=%s spread=%s-%s pairs=%lld\n", qPrintable(name),
              qPrintable(Fmt(Median(ours))), qPrintable(unit), qPrintable(Fmt(Median(anchors))), qPrintable(unit),
              qPrintable(QString::number(Median(ratios), 'f', 3)), qPrintable(QString::number(*lo, 'f', 3)),
              qPrintable(QString::number(*hi, 'f', 3)), static_cast<long long>(ratios.size()));
  std::fflush(stdout);
}

void Fail(const QString& why) {
  std::fprintf(stderr, "dv-bench: %s\n", qPrintable(why));
  // std::exit runs no destructors of local objects, so children are left to the death signal set
  // by KillWithThisProcess.
  std::exit(1);
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Microseconds are summed before dividing: 1 s 600000 µs user plus 0 s 500000 µs system gives
  // 2.1 s.
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void KillWithThisProcess(QProcess& p, bool ownGroup) {
  // Runs in the child between fork and exec; SIGKILL arrives when the parent dies.
  p.setChildProcessModifier([ownGroup] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (ownGroup) ::setpgid(0, 0);
  });
}

QByteArray CrLfLines(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

void SetWanted(const QStringList& names) { g_wanted = names; }

bool Wanted(const QString& name) {
  // Matching is by substring, so "read" selects both tcp_read_ms and graph_read_ms.
  if (g_wanted.isEmpty()) return true;
  for (const QString& w : g_wanted)
    if (name.contains(w)) return true;
  return false;
}

void SimProcess::start(const QStringList& args) {
  const QString outFile = dir_.filePath("out.txt"), errFile = dir_.filePath("err.txt");
  proc_.setStandardOutputFile(outFile);
  proc_.setStandardErrorFile(errFile);
  KillWithThisProcess(proc_);
  proc_.start(QString(DV_BIN_DIR) + "/meter-sim", args);
  if (!proc_.waitForStarted(5000)) Fail("cannot start meter-sim");
  auto contents = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  QByteArray out;
  QElapsedTimer t;
  t.start();
  // waitForFinished(20) acts as a short sleep that also notices an early exit; fails after 10 s.
  while (!out.contains('\n')) {
    if (t.elapsed() > 10000 || proc_.state() == QProcess::NotRunning)
      Fail("meter-sim did not start: " + QString::fromUtf8(contents(errFile)));
    proc_.waitForFinished(20);
    out = contents(outFile);
  }
  const QRegularExpressionMatch m = QRegularExpression(" tcp=[0-9.]+:(\\d+)").match(QString::fromUtf8(out));
  if (m.hasMatch()) tcpPort_ = m.captured(1).toUShort();
}

void SimProcess::stop() {
  // Returning early makes a second call harmless, so an explicit stop followed by the destructor
  // is fine.
  if (proc_.state() == QProcess::NotRunning) return;
  proc_.terminate();
  if (!proc_.waitForFinished(3000)) proc_.kill(), proc_.waitForFinished(3000);
}
