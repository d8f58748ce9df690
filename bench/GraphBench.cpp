// Graph benchmarks: reading a large combined log into the point store, plotting an old log, the memory a
// read takes, and the cost of a live point after months of rounds. Each is printed beside its anchor,
// measured in the same run:
//   graph_read_ms      ReadLogFileHeaders + ReadLogFileData of a 200,000-row, 40-meter log written by the
//                      program's log code in a "," locale, beside pandas.read_csv of the same file
//                      (tab-separated, decimal ","), with the file in the cache: the median ratio of
//                      fifteen pairs of reads, and the spread of the pairs' ratios
//   graph_plot_ms      8 meters of a 500,000-row old log plotted by DrawGraph and rendered to a pixmap,
//                      beside a bare chart given the same series (same points, colours and dot style)
//                      by setData and rendered the same way
//   graph_read_rss_mb  the peak resident-memory growth of a fresh process doing the read, beside the size
//                      of the numbers read (rows x columns x 8 bytes)
//   graph_addpoint_us  AddAPoint per meter per round with a meter plotted, after 1,000,000 rounds beside
//                      the same after 1,000 rounds
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <qcustomplot.h>

#include "BenchSupport.h"
#include "GraphBench.h"
#include "common/Globals.h"
#include "common/WriteErrors.h"
#include "config/Model.h"
#include "graph/ChartForm.h"
#include "library/Library.h"
#include "logging/LogFiles.h"
#include "logging/LogFormat.h"

namespace {

constexpr int kReadRows = 200000;
constexpr int kReadMeters = 40;
constexpr int kReadPairs = 15;
constexpr int kPlotRows = 500000;
constexpr int kPlotMeters = 8;

QString label(int m) { return QStringLiteral("M%1").arg(m + 1, 2, 10, QLatin1Char('0')); }

// A user directory holding AdConfig.txt for `meters` flow meters, and the parameter tables.
void setUp(const QString& dir, int meters) {
  QDir::setCurrent(dir);
  UsersDirectory = dir + QLatin1Char('/');
  QStringList l = {"Ad2.nn", "-1000", "0", "200", "200", "1", "OTH", "Local", "TRUE", " A : OTHERMETERS", QString::number(meters)};
  for (int m = 0; m < meters; ++m) l << "F" << QString::number(m + 1) << "-10000" << "10000" << label(m);
  QFile f(dir + "/AdConfig.txt");
  if (!f.open(QIODevice::WriteOnly)) Fail("cannot write AdConfig.txt");
  f.write(CrLfLines(l));
  f.close();
  ParamMPTypes.fill(QString());
  ParamMPTypes[0] = "F";
  ParamNames[0] = "Flow";
  ParamAxes[0] = "L";
  TLXMLConfigCount = 1;
  ConfigBeenRead = false;
}

// ZelmorCD2009.txt in the directory: the program's header and rows, one-minute rounds, values that
// wander, about one field in fifty empty.
void writeLog(const QString& dir, int rows, int meters) {
  setUp(dir, meters);
  LogFileSetup s;
  for (int m = 0; m < meters; ++m) s.meterLabels << label(m);
  s.flowUnits = "l/min";
  if (!InitialiseLogFiles(s)) Fail("cannot start the log");
  const QDateTime t0(QDate(2026, 1, 1), QTime(0, 0));
  QStringList batch;
  uint32_t seed = 12345;
  auto rnd = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int i = 0; i < rows; ++i) {
    QString line = LogTimeText(t0.addSecs(60LL * i)) + QLatin1Char('\t');
    for (int m = 0; m < meters; ++m) {
      const uint32_t r = rnd();
      AddValueField(line, r % 50 == 0 ? double(NoValue) : (r % 100000) / 100.0);
    }
    batch << line;
    if (batch.size() == 10000 || i == rows - 1) {
      if (AppendLogLines(dir + "/ZelmorCD2009.txt", batch) != AppendResult::Ok) Fail("cannot write the log");
      batch.clear();
    }
  }
}

double readOnce(const QString& dir, TChartForm& form) {
  ConfigBeenRead = false;
  QElapsedTimer t;
  t.start();
  if (!form.ReadLogFileHeaders("ZelmorCD2009.txt") || !form.ReadLogFileData("ZelmorCD2009.txt")) Fail("the log was not read");
  const double ms = t.nsecsElapsed() / 1e6;
  if (form.Store.PointCount() != kReadRows || form.Store.YRecCount != kReadMeters) Fail("the log was read short");
  return ms;
}

double pandasOnce(const QString& file) {
  QProcess p;
  p.start("/usr/bin/python3", {QString(DV_BENCH_DIR) + "/pandas_read.py", file, ","});
  if (!p.waitForFinished(600000) || p.exitCode() != 0) Fail("pandas did not read the log: " + p.readAllStandardError());
  const QStringList out = QString::fromLatin1(p.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
  if (out.size() != 3 || out[1].toInt() != kReadRows) Fail("pandas read another shape: " + out.join(' '));
  return out[0].toDouble();
}

long statusKb(const char* key) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& l : f.readAll().split('\n'))
    if (l.startsWith(key)) return l.mid(int(strlen(key))).trimmed().split(' ').value(0).toLong();
  return -1;
}

void readBenchmarks(const QString& dir) {
  UseLocaleForBench("de_DE");
  writeLog(dir, kReadRows, kReadMeters);
  const QString file = dir + "/ZelmorCD2009.txt";
  std::fprintf(stderr, "graph: log of %d rows x %d meters, %.1f MB\n", kReadRows, kReadMeters, QFileInfo(file).size() / 1e6);
  if (Wanted("graph_read_ms")) {
    TChartForm form;
    IsGraphingOldLogs = true;
    readOnce(dir, form);  // the file into the cache
    // Pairs of one read each, taken back to back so both sides of a pair meet the same load of the
    // machine; which side goes first alternates.
    QVector<double> ours, anchors;
    for (int i = 0; i < kReadPairs; ++i) {
      if (i % 2 == 0) {
        ours << readOnce(dir, form);
        anchors << pandasOnce(file);
      } else {
        anchors << pandasOnce(file);
        ours << readOnce(dir, form);
      }
    }
    BenchPairs("graph_read_ms", ours, anchors, "ms");
  }
  if (Wanted("graph_read_rss_mb")) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--graph-read-rss", dir});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) Fail("the memory child failed: " + child.readAllStandardError());
    const double grewMb = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toDouble() / 1024.0;
    const double numbersMb = double(kReadRows) * (kReadMeters + 1) * 8 / (1024.0 * 1024.0);
    std::fprintf(stderr, "graph: file %.1f MB, numbers %.1f MB, peak growth %.1f MB\n", QFileInfo(file).size() / (1024.0 * 1024.0),
                 numbersMb, grewMb);
    Bench("graph_read_rss_mb", grewMb, numbersMb, "MB");
  }
}

void plotBenchmark(const QString& dir) {
  UseLocaleForBench("en_GB");
  writeLog(dir, kPlotRows, kPlotMeters);
  TChartForm form;
  form.resize(1200, 800);
  IsGraphingOldLogs = true;
  CombLogFileName = "ZelmorCD2009.txt";
  ConfigBeenRead = false;
  form.FormShow();
  if (!form.LogFileHasData) Fail("the plot log was not read");
  // The anchor's input: the same series as plain key and value arrays.
  std::vector<QVector<double>> keys(kPlotMeters), vals(kPlotMeters);
  for (int m = 0; m < kPlotMeters; ++m)
    for (int i = 0; i < form.Store.PointCount(); ++i)
      if (form.Store.Y(m, i) != NoValue) {
        keys[size_t(m)] << ChartKey(form.Store.X(i));
        vals[size_t(m)] << form.Store.Y(m, i);
      }
  double ours = 1e30, anchor = 1e30;
  for (int round = 0; round < 3; ++round) {
    {
      QElapsedTimer t;
      t.start();
      for (int m = 0; m < kPlotMeters; ++m) form.DrawGraph(label(m));
      const QPixmap pm = form.Chart1->toPixmap(1000, 600);
      ours = std::min(ours, t.nsecsElapsed() / 1e6);
      if (pm.isNull() || MetersInPlotCount != kPlotMeters) Fail("the plot was not drawn");
      for (int m = 0; m < kPlotMeters; ++m) form.DrawGraph(label(m));  // removed again
    }
    {
      QCustomPlot plot;
      plot.resize(1000, 600);
      QElapsedTimer t;
      t.start();
      for (int m = 0; m < kPlotMeters; ++m) {
        QCPGraph* g = plot.addGraph();
        // The same look as the window's default: filled circles of the default dot size.
        const QColor c = TChartForm::PaletteColour(form.MyColours[size_t(m)]);
        g->setLineStyle(QCPGraph::lsNone);
        g->setPen(QPen(c, form.DotLineSize));
        g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, c, c, form.DotLineSize * 2));
        g->setData(keys[size_t(m)], vals[size_t(m)], true);
      }
      plot.rescaleAxes();
      const QPixmap pm = plot.toPixmap(1000, 600);
      anchor = std::min(anchor, t.nsecsElapsed() / 1e6);
      if (pm.isNull()) Fail("the bare chart was not drawn");
    }
  }
  Bench("graph_plot_ms", ours, anchor, "ms");
}

void addPointBenchmark(const QString& dir) {
  UseLocaleForBench("en_GB");
  writeLog(dir, 2, 2);
  TChartForm form;
  IsGraphingOldLogs = false;
  CombLogFileName = "ZelmorCD2009.txt";
  form.FormShow();
  form.DrawGraph(label(0));
  const QString a = label(0), b = label(1);
  QDateTime t(QDate(2026, 2, 1), QTime(0, 0));
  auto rounds = [&](int n) {
    for (int i = 0; i < n; ++i) {
      t = t.addSecs(10);
      form.AddAPoint(a, i % 1000, t);
      form.AddAPoint(b, i % 700, t);
    }
  };
  // Time per call over 12,000 rounds (two turns of the store's compaction), as the median of twelve
  // stretches of 1,000 rounds, so that a busy moment of the machine does not decide the figure.
  constexpr int kStretch = 1000, kStretches = 12;
  auto timed = [&] {
    std::vector<double> us;
    for (int i = 0; i < kStretches; ++i) {
      QElapsedTimer e;
      e.start();
      rounds(kStretch);
      us.push_back(e.nsecsElapsed() / 1e3 / (2.0 * kStretch));
    }
    std::nth_element(us.begin(), us.begin() + kStretches / 2, us.end());
    return us[kStretches / 2];
  };
  rounds(1000);
  const double early = timed();
  rounds(1000000 - 1000 - kStretch * kStretches);
  const double late = timed();
  if (form.Store.PointCount() != LiveStoreRows) Fail("the store was not bounded");
  Bench("graph_addpoint_us", late, early, "us");
}

}  // namespace

void UseLocaleForBench(const char* name) {
  QLocale::setDefault(QLocale(QString::fromLatin1(name)));
  FS = QLocale();
  DecSep = FS.decimalPoint();
}

bool GraphReadRssChild(const QStringList& args) {
  if (args.value(1) != "--graph-read-rss") return false;
  const QString dir = args.value(2);
  UseLocaleForBench("de_DE");
  setUp(dir, kReadMeters);
  IsGraphingOldLogs = true;
  TChartForm form;
  const long before = statusKb("VmRSS:");
  if (!form.ReadLogFileHeaders("ZelmorCD2009.txt") || !form.ReadLogFileData("ZelmorCD2009.txt")) Fail("child: the log was not read");
  const long peak = statusKb("VmHWM:");
  std::printf("%ld\n", peak - before);
  return true;
}

void GraphBenchmarks() {
  const bool read = Wanted("graph_read_ms") || Wanted("graph_read_rss_mb");
  if (!read && !Wanted("graph_plot_ms") && !Wanted("graph_addpoint_us")) return;
  QTemporaryDir tmp;
  const QString cwd = QDir::currentPath();
  QDir(tmp.path()).mkpath("read");
  QDir(tmp.path()).mkpath("plot");
  QDir(tmp.path()).mkpath("live");
  InitErrorAccounting();
  if (read) readBenchmarks(tmp.path() + "/read");
  if (Wanted("graph_plot_ms")) plotBenchmark(tmp.path() + "/plot");
  if (Wanted("graph_addpoint_us")) addPointBenchmark(tmp.path() + "/live");
  QDir::setCurrent(cwd);
}
