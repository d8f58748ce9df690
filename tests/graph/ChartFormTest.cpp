// The graph window on the real chart component, offscreen: plotting meters from a log written by the
// program's own log code, limit lines, axes, live points, scaling and the view history, printing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <ctime>
#include <qcustomplot.h>

#include "GraphSupport.h"
#include "common/DateTimeUtil.h"
#include "common/WriteErrors.h"
#include "config/Model.h"
#include "graph/ChartForm.h"
#include "graph/PAGAForm.h"
#include "library/Library.h"
#include <QLabel>

namespace {

QString S(const char* s) { return QString::fromLatin1(s); }

std::vector<double> keys(QCPGraph* g) {
  std::vector<double> v;
  for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) v.push_back(it->key);
  return v;
}
std::vector<double> values(QCPGraph* g) {
  std::vector<double> v;
  for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) v.push_back(it->value);
  return v;
}

const std::vector<GraphMeter> kMeters = {
    {"F", "F1", 5, 20},  {"F", "F2", 5, 30},  {"P", "P1", -10000, 10000}, {"T", "T1", -10000, 10000},
    {"F", "F3", 0, 100}, {"F", "F4", -10000, 10000}, {"F", "F5", -10000, 10000}, {"F", "F6", -10000, 10000},
    {"F", "F7", -10000, 10000}, {"F", "F8", -10000, 10000}};

struct Chart : ::testing::Test {
  TestEnv env{true};
  TChartForm form;
  QStringList labels;
  void SetUp() override {
    UseLocale("en_GB");
    env.makeUserDir();
    InitErrorAccounting();
    SetGraphParams();
    ConfigBeenRead = false;
    IsGraphingOldLogs = false;
    CombLogFileName = S("ZelmorCD2009.txt");
    MetersInPlot.clear();
    MetersInPlotCount = 0;
  }
  // The configuration and a log of `rows` one-minute rounds; meter m's value in round i is rowValue.
  void logOf(const std::vector<GraphMeter>& meters, int rows, double (*rowValue)(int m, int i)) {
    env.write(S("user/AdConfig.txt"), ConfigFile(meters));
    labels.clear();
    for (const GraphMeter& m : meters) labels << S(m.label);
    std::vector<LogRow> r;
    for (int i = 0; i < rows; ++i) {
      LogRow row{At(8, 0).addSecs(60 * i), {}};
      for (int m = 0; m < int(meters.size()); ++m) row.values.push_back(rowValue(m, i));
      r.push_back(row);
    }
    WriteLog(labels, r);
  }
  void open() {
    form.show();
    ASSERT_TRUE(form.LogFileHasData);
  }
  QCPGraph* data(int slot) { return form.Series(3 * slot); }
  QCPRange range(QCPAxis* a) { return a->range(); }
};

double ramp(int m, int i) { return 10 + m + i; }

// The operator's mouse on the chart.
void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}
void drag(QWidget* w, Qt::MouseButton button, QPoint from, QPoint to) {
  mouse(w, QEvent::MouseButtonPress, button, button, from);
  for (int i = 1; i <= 5; ++i) mouse(w, QEvent::MouseMove, Qt::NoButton, button, from + (to - from) * i / 5);
  mouse(w, QEvent::MouseButtonRelease, button, Qt::NoButton, to);
}

}  // namespace

TEST_F(Chart, MetersTakeColoursAxesTitlesAndLimitLines) {
  logOf(kMeters, 5, ramp);
  open();
  form.DrawGraph(S("F1"));
  form.DrawGraph(S("F2"));
  form.DrawGraph(S("P1"));
  form.DrawGraph(S("T1"));
  ASSERT_EQ(MetersInPlotCount, 4);
  EXPECT_EQ(form.SeriesCount, 12);
  EXPECT_EQ(form.Chart1->graphCount(), 12);
  // Palette order, converted from blue-high values: red, grey, green, fuchsia.
  EXPECT_EQ(data(0)->pen().color(), QColor(255, 0, 0));
  EXPECT_EQ(data(1)->pen().color(), QColor(128, 128, 128));
  EXPECT_EQ(data(2)->pen().color(), QColor(0, 128, 0));
  EXPECT_EQ(data(3)->pen().color(), QColor(255, 0, 255));
  // Left: flow and pressure, circles; right: temperature, diamonds.
  EXPECT_EQ(form.Chart1->yAxis->label(), S("Flow  or  Pressure"));
  EXPECT_EQ(form.Chart1->yAxis2->label(), S("Temperature"));
  EXPECT_EQ(data(0)->valueAxis(), form.Chart1->yAxis);
  EXPECT_EQ(data(3)->valueAxis(), form.Chart1->yAxis2);
  EXPECT_EQ(data(0)->scatterStyle().shape(), QCPScatterStyle::ssCircle);
  EXPECT_EQ(data(3)->scatterStyle().shape(), QCPScatterStyle::ssDiamond);
  EXPECT_EQ(data(0)->lineStyle(), QCPGraph::lsNone);
  EXPECT_EQ(data(1)->name(), S("F2"));
  // Equal lower limits drawn apart; no lines for a meter without limits.
  EXPECT_EQ(values(form.Series(1)), std::vector<double>(5, 5.0));
  EXPECT_EQ(values(form.Series(2)), std::vector<double>(5, 20.0));
  EXPECT_EQ(values(form.Series(4)), std::vector<double>(5, 5.02));
  EXPECT_TRUE(form.Series(7)->data()->isEmpty());
  EXPECT_TRUE(form.Series(8)->data()->isEmpty());
  EXPECT_EQ(form.Chart1->legend->itemCount(), 4);
  // A second request removes the meter; the freed colour goes to the next one.
  form.DrawGraph(S("P1"));
  EXPECT_EQ(MetersInPlot, (QStringList{S("F1"), S("F2"), S("T1")}));
  EXPECT_EQ(form.Chart1->yAxis->label(), S("Flow  or  Pressure"));  // a title is cleared with its last meter only
  form.DrawGraph(S("F3"));
  EXPECT_EQ(data(3)->pen().color(), QColor(0, 128, 0));
  for (const char* l : {"F4", "F5", "F6", "F7"}) form.DrawGraph(S(l));
  EXPECT_EQ(MetersInPlotCount, 8);
  form.DrawGraph(S("F8"));
  EXPECT_EQ(env.dialogs.texts.value(0), S("Maximum meters in plot is 8.  Please delete one before adding another."));
  EXPECT_EQ(MetersInPlotCount, 8);
  EXPECT_FALSE(form.AddMeter->findText(S("F8")) < 0);
  EXPECT_LT(form.AddMeter->findText(S("F1")), 0);
}

// The limit lines belong to the meter, found by its place in the meter list, not by its log column.
TEST_F(Chart, LimitLinesComeFromTheMetersOwnPosition) {
  env.write(S("user/AdConfig.txt"), ConfigFile({{"F", "Z0", 100, 200}, {"F", "F1", 5, 20}}));
  WriteLog({S("F1")}, {{At(8, 0), {7.0}}, {At(8, 1), {8.0}}});
  open();
  ASSERT_EQ(form.Store.Yrecs[0].MeterPosition, 1);
  form.DrawGraph(S("F1"));
  EXPECT_EQ(values(form.Series(1)), (std::vector<double>{5, 5}));
  EXPECT_EQ(values(form.Series(2)), (std::vector<double>{20, 20}));
}

TEST_F(Chart, NoValuePointsLeaveGapsAndRealValuesAreNeverSentinels) {
  // Pressure in Pa (above 100000), and temperatures all below -100000.
  logOf({{"P", "P1", -10000, 10000}, {"T", "T1", -10000, 10000}}, 6, [](int m, int i) {
    if (i == 2) return double(NoValue);
    return m == 0 ? 101300.0 + 10 * i : -200000.0 - i;
  });
  open();
  form.DrawGraph(S("P1"));
  form.DrawGraph(S("T1"));
  EXPECT_EQ(data(0)->data()->size(), 5);
  EXPECT_EQ(form.YAxisMinV, 101300.0);
  EXPECT_EQ(form.YAxisMaxV, 101350.0);
  EXPECT_TRUE(form.YRAxisHasV);
  EXPECT_EQ(form.YRAxisMinV, -200005.0);
  form.AutoScaleClick();
  EXPECT_DOUBLE_EQ(range(form.Chart1->yAxis).lower, 101295.0);
  EXPECT_DOUBLE_EQ(range(form.Chart1->yAxis).upper, 101355.0);
  EXPECT_DOUBLE_EQ(range(form.Chart1->yAxis2).lower, -200005.5);
  EXPECT_DOUBLE_EQ(range(form.Chart1->yAxis2).upper, -199999.5);
}

TEST_F(Chart, FlatValuesAndASinglePointGetARange) {
  logOf({{"F", "F1", -10000, 10000}}, 1, [](int, int) { return 7.0; });
  open();
  form.DrawGraph(S("F1"));
  EXPECT_DOUBLE_EQ(range(form.Chart1->yAxis).lower, 6.9);
  EXPECT_DOUBLE_EQ(range(form.Chart1->yAxis).upper, 8.1);
  EXPECT_NEAR(form.XAxisMaxV - form.XAxisMinV, 1.0 / 86400, 1e-9);
  EXPECT_TRUE(form.AutoScale->isEnabled());
}

TEST_F(Chart, ViewHistoryBackAndForward) {
  logOf({{"F", "F1", -10000, 10000}}, 10, ramp);
  open();
  form.DrawGraph(S("F1"));
  ASSERT_TRUE(form.DoneFirst);
  EXPECT_FALSE(form.BackBtn->isEnabled());
  QCPAxis* x = form.Chart1->xAxis;
  x->setRange(100, 110);
  form.Chart1->yAxis->setRange(10, 20);
  form.DoubleXClick();
  EXPECT_DOUBLE_EQ(range(x).lower, 95);
  EXPECT_DOUBLE_EQ(range(x).upper, 115);
  form.DoubleYClick();
  EXPECT_DOUBLE_EQ(range(form.Chart1->yAxis).lower, 5);
  EXPECT_EQ(form.PanZoomCount, 2);
  form.BackBtnClick();
  EXPECT_DOUBLE_EQ(range(form.Chart1->yAxis).lower, 10);  // the view after Double X
  EXPECT_TRUE(form.FwdBtn->isEnabled());
  form.BackBtnClick();
  EXPECT_FALSE(form.BackBtn->isEnabled());
  form.FwdBtnClick();
  form.FwdBtnClick();
  EXPECT_DOUBLE_EQ(range(form.Chart1->yAxis).lower, 5);
  EXPECT_FALSE(form.FwdBtn->isEnabled());
  form.BackBtnClick();
  form.Chart1ClickAxis(x);  // a new view discards the forward ones
  EXPECT_EQ(form.PanZoomCountMax, 2);
  EXPECT_FALSE(form.FwdBtn->isEnabled());
  // Removing the last meter empties the history: neither button is left on.
  form.DrawGraph(S("F1"));
  EXPECT_FALSE(form.BackBtn->isEnabled());
  EXPECT_FALSE(form.FwdBtn->isEnabled());
  form.BackBtnClick();
  EXPECT_EQ(form.PanZoomCount, 0);
}

TEST_F(Chart, MouseZoomPanAndUndoZoom) {
  logOf({{"F", "F1", -10000, 10000}}, 10, ramp);
  form.resize(900, 600);
  open();
  form.DrawGraph(S("F1"));
  form.Chart1->replot();
  const QRect r = form.Chart1->axisRect()->rect();
  const QCPRange full = form.Chart1->xAxis->range();
  // Top left to bottom right: zoom.
  drag(form.Chart1, Qt::LeftButton, r.topLeft() + QPoint(20, 20), r.center());
  EXPECT_LT(form.Chart1->xAxis->range().size(), full.size() / 1.5);
  EXPECT_EQ(form.PanZoomCount, 1);
  EXPECT_FALSE(form.LastPointInView);  // the newest point is right of the zoomed range
  // A right-button drag pans, one history entry when released.
  const QCPRange before = form.Chart1->xAxis->range();
  drag(form.Chart1, Qt::RightButton, r.center(), r.center() + QPoint(50, 0));
  EXPECT_LT(form.Chart1->xAxis->range().lower, before.lower);
  EXPECT_EQ(form.PanZoomCount, 2);
  // Bottom right to top left: everything in view again, as one more entry.
  drag(form.Chart1, Qt::LeftButton, r.center(), r.topLeft() + QPoint(20, 20));
  EXPECT_DOUBLE_EQ(form.Chart1->xAxis->range().lower, full.lower);
  EXPECT_EQ(form.PanZoomCount, 3);
  EXPECT_TRUE(form.LastPointInView);
}

TEST_F(Chart, LivePointsFollowUntilTheOperatorLooksElsewhere) {
  logOf({{"F", "F1", 5, 20}, {"F", "F2", 5, 20}}, 3, ramp);
  open();
  form.DrawGraph(S("F1"));
  form.DrawGraph(S("F2"));
  ASSERT_TRUE(form.LastPointInView);
  QCPAxis* x = form.Chart1->xAxis;
  QDateTime t = At(8, 2);
  auto round = [&](double v) {
    t = t.addSecs(60);
    form.AddAPoint(S("F1"), v, t);
    form.AddAPoint(S("F2"), NoValue, t);
  };
  const QCPRange start = x->range();
  for (int i = 0; i < 5; ++i) round(30 + i);
  EXPECT_EQ(data(0)->data()->size(), 8);
  EXPECT_EQ(data(1)->data()->size(), 3);  // no values: no points
  EXPECT_EQ(form.Store.PointCount(), 8);
  EXPECT_EQ(values(form.Series(1)).back(), 5.0);
  EXPECT_EQ(values(form.Series(4)).back(), 5.02);
  EXPECT_GE(x->range().upper, ChartKey(DayNumber(t)));  // followed
  EXPECT_NEAR(x->range().size(), start.size(), 1e-6);
  EXPECT_EQ(form.YAxisMaxV, 34.0);
  // Looking back in time stops the following; Back to the view with the newest point starts it again.
  form.ViewAdded();
  x->setRange(start.lower - 600, start.lower);
  form.ViewAdded();
  EXPECT_FALSE(form.LastPointInView);
  form.BackBtnClick();
  EXPECT_TRUE(form.LastPointInView);
  form.FwdBtnClick();
  round(1);
  EXPECT_DOUBLE_EQ(x->range().upper, start.lower);  // stays where the operator looks
  // Fitting the time axis shows the newest point again, and the view follows.
  form.Chart1ClickAxis(x);
  EXPECT_TRUE(form.LastPointInView);
  const double upper = x->range().upper;
  round(2);
  round(3);
  EXPECT_GE(x->range().upper, ChartKey(DayNumber(t)));
  EXPECT_GT(x->range().upper, upper);
}

// Live points that come while the window is hidden or minimised are kept but not drawn; the window
// draws them when it is shown or restored.
TEST_F(Chart, LivePointsAreDrawnOnlyWhileTheWindowCanBeSeen) {
  logOf({{"F", "F1", 5, 20}}, 3, ramp);
  open();
  form.DrawGraph(S("F1"));
  int drawings = 0;
  QObject::connect(form.Chart1, &QCustomPlot::afterReplot, [&] { ++drawings; });
  QDateTime t = At(8, 2);
  // Adds a point and lets the event loop run past the pacer's interval (or, when `untilDrawn`, until
  // the point is drawn, however loaded the machine).
  auto livePoint = [&](double v, bool untilDrawn = false) {
    t = t.addSecs(60);
    const int before = drawings;
    form.AddAPoint(S("F1"), v, t);
    QElapsedTimer waited;
    waited.start();
    while (untilDrawn ? drawings == before && waited.elapsed() < 20000 : waited.elapsed() < 600)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return drawings - before;
  };
  EXPECT_GE(livePoint(30, true), 1);  // seen: drawn

  // Minimised, then hidden (showing the window again re-reads the log, so that comes last).
  for (const bool minimise : {true, false}) {
    SCOPED_TRACE(minimise ? "minimised" : "hidden");
    if (minimise) form.showMinimized();
    else form.hide();
    const int before = drawings;
    livePoint(31 + minimise);
    livePoint(33 + minimise);
    EXPECT_EQ(drawings, before);  // not drawn
    ASSERT_NE(data(0), nullptr);
    EXPECT_EQ(values(data(0)).back(), 33.0 + minimise);  // but kept
    if (minimise) form.showNormal();
    else form.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_GE(drawings, before + 1);  // drawn once the window can be seen
  }
}

// Every round opens a point of the store, with or without values, and the view follows the rounds'
// time: rounds in which the plotted meter gave nothing still move the time axis on by their interval,
// so a value that comes back is drawn in view.
TEST_F(Chart, TheViewKeepsUpWithRoundsThatGaveThePlottedMeterNoValue) {
  logOf({{"F", "F1", 5, 20}, {"F", "F2", 5, 20}}, 3, ramp);
  open();
  form.DrawGraph(S("F1"));
  QCPAxis* x = form.Chart1->xAxis;
  const QCPRange start = x->range();
  QDateTime t = At(8, 2);
  for (int i = 0; i < 3; ++i) {
    t = t.addSecs(60);
    form.AddAPoint(S("F1"), NoValue, t);
    form.AddAPoint(S("F2"), 40 + i, t);  // a meter that is not plotted
  }
  EXPECT_EQ(form.Store.PointCount(), 6);
  EXPECT_EQ(data(0)->data()->size(), 3);
  EXPECT_TRUE(form.LastPointInView);
  // Three minutes on; the log's time stamps hold a day to six decimals, a tenth of a second.
  EXPECT_NEAR(x->range().lower - start.lower, 180, 0.1);
  EXPECT_NEAR(x->range().upper - start.upper, 180, 0.1);
  t = t.addSecs(60);
  form.AddAPoint(S("F1"), 25, t);
  form.AddAPoint(S("F2"), NoValue, t);
  EXPECT_EQ(keys(data(0)).back(), ChartKey(DayNumber(t)));
  EXPECT_TRUE(x->range().contains(ChartKey(DayNumber(t))));
}

TEST_F(Chart, LiveSeriesKeepTheirLatestPointsAndTheStoreStaysBounded) {
  logOf({{"F", "F1", 5, 20}}, 2, ramp);
  open();
  form.DrawGraph(S("F1"));
  QDateTime t = At(9, 0);
  const int rounds = 100000;
  for (int i = 0; i < rounds; ++i) {
    t = t.addSecs(1);
    form.AddAPoint(S("F1"), i, t);
  }
  EXPECT_EQ(data(0)->data()->size(), LiveSeriesPoints);
  EXPECT_EQ(form.Series(1)->data()->size(), LiveSeriesPoints);
  EXPECT_EQ(values(data(0)).back(), rounds - 1.0);
  EXPECT_NEAR(form.XAxisMinV, DayFromKey(keys(data(0)).front()), 1e-9);
  EXPECT_EQ(form.Store.PointCount(), LiveStoreRows);
  EXPECT_EQ(form.Store.Y(0, LiveStoreRows - 1), rounds - 1.0);
  // Drawn again while logging: the latest 3001 stored points.
  form.DrawGraph(S("F1"));
  form.DrawGraph(S("F1"));
  EXPECT_EQ(data(0)->data()->size(), LiveDrawPoints);
  EXPECT_EQ(values(data(0)).front(), rounds - double(LiveDrawPoints));
}

// The log files initialised again with the window open (a scheduled new log): the store starts empty
// and the next round's point, the first of the store, hides the window until the loop reopens it.
TEST_F(Chart, ANewLogEmptiesTheStoreAndHidesTheWindow) {
  logOf({{"F", "F1", 5, 20}}, 4, ramp);
  open();
  form.DrawGraph(S("F1"));
  form.AddAPoint(S("F1"), 50, At(9, 0));
  ASSERT_TRUE(form.ReadLogFileHeaders(S("ZelmorCD2009.txt")));
  EXPECT_EQ(form.Store.PointCount(), 0);
  form.AddAPoint(S("F1"), 51, At(9, 1));
  EXPECT_FALSE(form.isVisible());
  ASSERT_EQ(form.Store.PointCount(), 1);
  EXPECT_EQ(form.Store.Y(0, 0), 51.0);
}

TEST_F(Chart, RedPointsBlueRightGridAndGapsOnScreen) {
  logOf({{"F", "F1", -10000, 10000}, {"T", "T1", -10000, 10000}}, 40, [](int m, int i) {
    if (m == 0 && i >= 10 && i < 30) return double(NoValue);
    return m == 0 ? 10.0 : double(i);
  });
  form.resize(900, 600);
  open();
  form.DrawGraph(S("F1"));
  form.DrawGraph(S("T1"));
  const QImage img = form.Chart1->toPixmap(800, 500).toImage();
  ASSERT_FALSE(img.isNull());
  // Red points along one row (F1 is flat); none in the middle third, where it had no readings.
  const QRect r = form.Chart1->axisRect()->rect();
  const int y = int(form.Chart1->yAxis->coordToPixel(10.0));
  auto redAt = [&](int x0, int x1) {
    int n = 0;
    for (int x = x0; x < x1; ++x)
      for (int dy = -3; dy <= 3; ++dy) {
        const QColor c = img.pixelColor(x, y + dy);
        if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++n;
      }
    return n;
  };
  const double x10 = form.Chart1->xAxis->coordToPixel(ChartKey(form.Store.X(10)));
  const double x29 = form.Chart1->xAxis->coordToPixel(ChartKey(form.Store.X(29)));
  EXPECT_GT(redAt(r.left(), int(x10) - 4), 20);
  EXPECT_EQ(redAt(int(x10) + 6, int(x29) - 6), 0);
  int blue = 0;
  for (int x = r.left(); x < r.right(); ++x)
    for (int yy = r.top(); yy < r.bottom(); ++yy) {
      const QColor c = img.pixelColor(x, yy);
      if (c.blue() > 200 && c.red() < 80 && c.green() < 80) ++blue;
    }
  EXPECT_GT(blue, 100);  // the right axis's grid
  img.save(env.path(S("chart.png")));
}

TEST_F(Chart, TheTimeAxisShowsTheLoggedWallClockTime) {
  qputenv("TZ", "Asia/Kolkata");
  tzset();
  logOf({{"F", "F1", -10000, 10000}}, 61, ramp);
  open();
  form.DrawGraph(S("F1"));
  form.Chart1->xAxis->setRange(ChartKey(DayNumber(At(8, 0))), ChartKey(DayNumber(At(9, 0))));
  form.Chart1->replot();
  const QVector<QString> labels = form.Chart1->xAxis->tickVectorLabels();
  ASSERT_FALSE(labels.isEmpty());
  EXPECT_TRUE(labels.contains(S("14/03 08:30"))) << labels.toList().join(S(",")).toStdString();
  qunsetenv("TZ");
  tzset();
}

TEST_F(Chart, PrintsOnOnePage) {
  logOf({{"F", "F1", 5, 20}}, 10, ramp);
  open();
  form.DrawGraph(S("F1"));
  const QString pdf = env.path(S("chart.pdf"));
  env.dialogs.paths.push_back(pdf);
  form.PrintChartClick();
  ASSERT_TRUE(QFile::exists(pdf));
  QProcess info;
  info.start(S("pdfinfo"), {pdf});
  ASSERT_TRUE(info.waitForFinished(60000));
  const QString out = QString::fromLatin1(info.readAllStandardOutput());
  EXPECT_TRUE(out.contains(QRegularExpression(S("Pages:\\s+1\\n")))) << out.toStdString();
  // Cancelled: nothing printed.
  env.dialogs.paths.push_back(QString());
  QFile::remove(pdf);
  form.PrintChartClick();
  EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(Chart, ClosingAnOldLogsWindowNamesTheCurrentLogAgain) {
  logOf({{"F", "F1", 5, 20}}, 2, ramp);
  IsGraphingOldLogs = true;
  CombLogFileName = env.path(S("user/ZelmorCD2009.txt"));
  open();
  form.close();
  EXPECT_FALSE(IsGraphingOldLogs);
  EXPECT_EQ(CombLogFileName, S("ZelmorCD2009.txt"));
}

TEST(PAGAForm, RowsOfTheSelectedParametersChooseTheirAxis) {
  TestEnv env;
  ParamMPTypes.fill(QString());
  TPAGAForm form;  // creation sets the default axes
  EXPECT_EQ(QStringList(ParamAxes.begin(), ParamAxes.begin() + 6), (QStringList{S("L"), S("R"), S("L"), S("R"), S("L"), S("")}));
  ParamMPTypes[0] = S("F");
  ParamNames[0] = S("Flow");
  ParamMPTypes[1] = S("T");
  ParamNames[1] = S("Temperature");
  form.show();
  EXPECT_EQ(form.ParamLabel[1]->text(), S("T :  Temperature"));
  EXPECT_EQ(form.ParamLabel[0]->geometry().topLeft(), QPoint(28, 90));
  EXPECT_EQ(form.ASelect[1]->geometry().topLeft(), QPoint(168, 120));
  EXPECT_TRUE(form.ASelect[1]->isVisible());
  EXPECT_FALSE(form.ASelect[2]->isVisible());
  form.ASelect[1]->setCurrentIndex(0);
  form.ComboChange(1);
  EXPECT_EQ(ParamAxes[1], S("L"));
}
