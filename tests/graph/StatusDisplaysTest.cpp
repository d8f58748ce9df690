#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <qcustomplot.h>

#include <functional>

#include "TestEnv.h"
#include "common/Globals.h"
#include "config/Model.h"
#include "graph/AllMeters.h"
#include "graph/MeterStatusForm.h"

namespace {
// A model of n meters labelled M1..Mn on one adapter; limits per meter as given (default: none).
void MakeMeters(int n, const QString& prefix = QStringLiteral("M"), std::function<void(int, double&, double&)> limits = {}) {
  ClearModel();
  Ad a;
  a.AdType = QStringLiteral("OTH");
  a.AddressEntry = QStringLiteral(" A : OTHERMETERS");
  a.SizeMeters(n);
  a.MeterCount = n;
  MaxLabelLength = 0;
  for (int k = 0; k < n; ++k) {
    a.MLabel[k] = prefix + QString::number(k + 1);
    double lo = NoLowerLimit, hi = NoUpperLimit;
    if (limits) limits(k, lo, hi);
    a.LLim[k] = lo;
    a.ULim[k] = hi;
    AdMeter m;
    m.MLabel = a.MLabel[k];
    m.IJ[0] = 0;
    m.IJ[1] = k;
    AdMeters << m;
    MeterStatusArray << 0xFFFFFF;
    MaxLabelLength = std::max(MaxLabelLength, int(a.MLabel[k].size()));
  }
  Ads << a;
  AdCount = 1;
  MeterCount = n;
}

QColor CellColour(TMeterStatusForm& f, int row, int col) {
  const QImage img = f.MeterGrid->viewport()->grab().toImage();
  const QRect r = f.MeterGrid->visualRect(f.MeterGrid->model()->index(row, col));
  return img.pixelColor(r.right() - 3, r.bottom() - 3);  // clear of the label's text and the frame
}

// The cell's label is drawn in the given colour: some pixel inside the cell's frame has it.
bool LabelDrawnIn(TMeterStatusForm& f, int row, int col, const QColor& ink) {
  const QImage img = f.MeterGrid->viewport()->grab().toImage();
  const QRect r = f.MeterGrid->visualRect(f.MeterGrid->model()->index(row, col)).adjusted(2, 2, -2, -2);
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (img.pixelColor(x, y) == ink) return true;
  return false;
}

}  // namespace

TEST(MeterStatusGrid, LayoutFollowsTheMeterCount) {
  TestEnv env;
  struct Case {
    int meters, columns, rows;
  } const cases[] = {{3, 5, 1}, {10, 10, 2}, {23, 10, 3}};
  for (const Case& c : cases) {
    MakeMeters(c.meters, QStringLiteral("Meter"));
    TMeterStatusForm f;
    f.SetGrid();
    EXPECT_EQ(f.MeterGrid->columnCount(), c.columns) << c.meters;
    EXPECT_EQ(f.MeterGrid->rowCount(), c.rows) << c.meters;
    EXPECT_EQ(f.MeterGrid->item((c.meters - 1) / c.columns, (c.meters - 1) % c.columns)->text(), QStringLiteral("Meter%1").arg(c.meters));
    EXPECT_TRUE(f.isVisible());
  }
  MakeMeters(3, QStringLiteral("Boiler"));  // "Boiler1": 7 characters
  MaxLabelLength = 6;
  TMeterStatusForm f;
  f.SetGrid();
  EXPECT_EQ(f.LabelColWidth, 49);
  EXPECT_EQ(f.MeterGrid->columnWidth(0), f.width() / 6);  // after the resize: form width div (columns + 1)
}

TEST(MeterStatusGrid, CellsShowStatusColoursAndAClickAcknowledgesYellow) {
  TestEnv env;
  MakeMeters(4);
  MeterStatusArray[0] = 0x0000FF;  // out of limits high: red
  MeterStatusArray[1] = 0xFF0000;  // low: blue
  MeterStatusArray[2] = 0x00FFFF;  // was out, now OK: yellow
  TMeterStatusForm f;
  f.SetGrid();
  EXPECT_EQ(CellColour(f, 0, 0), QColor(255, 0, 0));
  EXPECT_EQ(CellColour(f, 0, 1), QColor(0, 0, 255));
  EXPECT_EQ(CellColour(f, 0, 2), QColor(255, 255, 0));
  EXPECT_EQ(CellColour(f, 0, 3), QColor(255, 255, 255));
  // Labels stay readable: white on red and blue, black on yellow and white.
  EXPECT_TRUE(LabelDrawnIn(f, 0, 0, Qt::white));
  EXPECT_TRUE(LabelDrawnIn(f, 0, 1, Qt::white));
  EXPECT_FALSE(LabelDrawnIn(f, 0, 1, Qt::black));
  EXPECT_TRUE(LabelDrawnIn(f, 0, 2, Qt::black));
  EXPECT_TRUE(LabelDrawnIn(f, 0, 3, Qt::black));
  // During a round's writing the graph waits; the acknowledgement does not.
  WritingLogs = true;
  f.MeterGridSelectCell(2, 0);
  EXPECT_EQ(MeterStatusArray[2], 0xFFFFFF);
  EXPECT_EQ(GraphNeedsDrawing, QStringLiteral("M3"));
  f.MeterGridSelectCell(0, 0);  // a second click replaces the request
  EXPECT_EQ(GraphNeedsDrawing, QStringLiteral("M1"));
  f.MeterGridSelectCell(4, 0);  // an empty cell: nothing
  EXPECT_EQ(GraphNeedsDrawing, QStringLiteral("M1"));
  EXPECT_EQ(CellColour(f, 0, 2), QColor(255, 255, 255));
  EXPECT_EQ(CellColour(f, 0, 0), QColor(255, 0, 0));  // the selected cell keeps its colour
  WritingLogs = false;
}

// A round whose statuses are those the grid shows paints nothing; a changed status repaints it.
TEST(MeterStatusGrid, RoundsRepaintTheGridOnlyWhenAStatusChanged) {
  TestEnv env;
  MakeMeters(4);
  TMeterStatusForm f;
  f.SetGrid();
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  f.MeterGrid->viewport()->installEventFilter(&counter);
  auto settle = [] {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  };
  settle();
  ASSERT_GT(counter.paints, 0);  // shown and painted once
  counter.paints = 0;
  for (int round = 0; round < 3; ++round) {
    f.RefreshGrid();
    settle();
  }
  EXPECT_EQ(counter.paints, 0);
  MeterStatusArray[1] = 0x0000FF;  // out of limits high
  f.RefreshGrid();
  settle();
  EXPECT_GT(counter.paints, 0);
  EXPECT_EQ(CellColour(f, 0, 1), QColor(255, 0, 0));
  // Laid out again: the next round paints, even with the same statuses.
  f.SetGrid();
  settle();
  counter.paints = 0;
  f.RefreshGrid();
  settle();
  EXPECT_EQ(counter.paints, 0);
  MeterStatusArray[1] = 0xFFFFFF;
  f.RefreshGrid();
  settle();
  EXPECT_GT(counter.paints, 0);
  f.MeterGrid->viewport()->removeEventFilter(&counter);
}

TEST(MeterStatusGrid, AMeterWithoutStatusIsRecordedOncePerSetUp) {
  TestEnv env;
  env.makeUserDir();
  MakeMeters(3);
  MeterStatusArray.resize(1);
  TMeterStatusForm f;
  f.SetGrid();
  for (int i = 0; i < 5; ++i) f.MeterGrid->viewport()->grab();
  EXPECT_EQ(env.lines(QStringLiteral("user/KVDiagnostic.txt")).filter(QStringLiteral("Error in: MeterGridDrawCell")).size(), 1);
}

TEST(MeterStatusGrid, RightButtonShowsTheLabelAsHint) {
  TestEnv env;
  MakeMeters(3);
  TMeterStatusForm f;
  f.SetGrid();
  const QString hint = f.MeterGrid->toolTip();
  f.MeterGridMouseDown(Qt::RightButton, f.MeterGrid->columnWidth(0) + 2, 3);
  EXPECT_EQ(f.MeterGrid->toolTip(), QStringLiteral("M2"));
  EXPECT_EQ(f.OldHint, hint);
  f.MeterGridMouseUp(Qt::RightButton);
  EXPECT_EQ(f.MeterGrid->toolTip(), hint);
}

TEST(AllMetersGraph, SetUpSizesTheFormAndTheAxis) {
  TestEnv env;
  struct Case {
    int meters, width, axisMax;
  } const cases[] = {{5, 250, 5}, {20, 370, 20}, {100, 970, 60}};
  for (const Case& c : cases) {
    MakeMeters(c.meters);
    TAllMeters f;
    f.SetUpGraph();
    EXPECT_EQ(f.width(), c.width) << c.meters;
    EXPECT_EQ(f.Chart1->xAxis->range().lower, -1);
    EXPECT_EQ(f.Chart1->xAxis->range().upper, c.axisMax);
    EXPECT_EQ(f.MIBGC, c.meters);
    EXPECT_EQ(f.x(), std::max(211 - c.width, 0));
  }
}

TEST(AllMetersGraph, ReadingsMoveTheMarkers) {
  TestEnv env;
  env.makeUserDir();
  MakeMeters(3, QStringLiteral("M"), [](int k, double& lo, double& hi) {
    if (k == 1) {
      lo = 1;
      hi = 9;
    }
  });
  TAllMeters f;
  f.SetUpGraph();
  // Only the meter with limits has triangles.
  ASSERT_EQ(f.HiSeries->data()->size(), 1);
  EXPECT_EQ(f.HiSeries->data()->begin()->key, 1);
  EXPECT_EQ(f.HiSeries->data()->begin()->value, 9);
  EXPECT_EQ(f.LoSeries->data()->begin()->value, 1);
  auto at = [](QCPGraph* g, int k) { return (g->data()->begin() + k)->value; };
  f.SetBar(QStringLiteral("M1"), 12.5);
  EXPECT_EQ(at(f.MySeries, 0), 12.5);
  EXPECT_EQ(at(f.MaxSeries, 0), 12.5);
  EXPECT_EQ(at(f.MinSeries, 0), 12.5);
  for (double v : {3.0, 7.0, 5.0, -999999.0}) f.SetBar(QStringLiteral("M2"), v);
  EXPECT_EQ(at(f.MySeries, 1), 5);
  EXPECT_EQ(at(f.MaxSeries, 1), 7);
  EXPECT_EQ(at(f.MinSeries, 1), 3);
  EXPECT_EQ(f.MaxAll, 12.5);
  EXPECT_EQ(f.MinAll, 0);
  // An unknown label is recorded once, however often it comes.
  for (int i = 0; i < 5; ++i) f.SetBar(QStringLiteral("Nowhere"), 1);
  EXPECT_EQ(env.lines(QStringLiteral("user/KVDiagnostic.txt")).filter(QStringLiteral("Error in: SetBar")).size(), 1);
}

// A reading that moves none of its bar's markers (value, highest, lowest) asks for no drawing.
TEST(AllMetersGraph, AReadingThatMovesNoMarkerAsksForNoDrawing) {
  TestEnv env;
  MakeMeters(2);
  TAllMeters f;
  f.SetUpGraph();
  ASSERT_FALSE(f.DrawingPending());
  struct Step {
    double value;
    bool draws;
  } const steps[] = {{0, false},  // the bars start at 0, and the highest and lowest markers with them
                     {5, true},  {5, false}, {3, true}, {5, true}, {4, true}, {4, false}, {7, true}, {7, false}};
  for (const Step& s : steps) {
    f.SetBar(QStringLiteral("M2"), s.value);
    f.RefreshBars();
    EXPECT_EQ(f.DrawingPending(), s.draws) << s.value;
    // The paced drawing follows within the interval.
    QElapsedTimer wait;
    wait.start();
    while (f.DrawingPending() && wait.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_FALSE(f.DrawingPending());
  }
  auto at = [](QCPGraph* g, int k) { return (g->data()->begin() + k)->value; };
  EXPECT_EQ(at(f.MySeries, 1), 7);
  EXPECT_EQ(at(f.MaxSeries, 1), 7);
  EXPECT_EQ(at(f.MinSeries, 1), 0);
}

// Rounds that follow each other faster than a chart can be drawn: the drawings are gathered, and the
// last one shows the last round's values.
TEST(AllMetersGraph, FastRoundsAreDrawnAtAPacedRate) {
  TestEnv env;
  MakeMeters(20);
  TAllMeters f;
  f.resize(400, 300);
  f.show();
  f.SetUpGraph();
  QCoreApplication::processEvents();
  int drawings = 0;
  QObject::connect(f.Chart1, &QCustomPlot::afterReplot, [&] { ++drawings; });
  QElapsedTimer t;
  t.start();
  constexpr int kRounds = 200;
  for (int round = 1; round <= kRounds; ++round) {
    QCoreApplication::processEvents();  // the loop's waits between rounds
    for (int k = 1; k <= 20; ++k) f.SetBar(QStringLiteral("M%1").arg(k), round);
    f.RefreshBars();
  }
  // However slow the machine, no more than one drawing per interval (and the first at once).
  EXPECT_LE(drawings, t.elapsed() / TAllMeters::LiveRedrawMs + 2);
  // The drawing still due comes, with the value axis fitted to the last values.
  QElapsedTimer wait;
  wait.start();
  const int before = drawings;
  while (drawings == before && wait.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_GT(drawings, before);
  EXPECT_GE(f.Chart1->yAxis->range().upper, double(kRounds));
}

TEST(AllMetersGraph, SetYAxisChecksItsInput) {
  TestEnv env;
  MakeMeters(2);
  TAllMeters f;
  f.SetUpGraph();
  struct Case {
    const char *max, *min, *message;
  } const cases[] = {{"50", "60", "Maximum must be greater than Minimum"},
                     {"abc", "0", "abc is not a valid maximum - enter an integer"},
                     {"50", "x", "x is not a valid minimum - enter an integer"}};
  for (const Case& c : cases) {
    env.dialogs.texts.clear();
    f.YMaxInput->setText(QString::fromLatin1(c.max));
    f.YMinInput->setText(QString::fromLatin1(c.min));
    f.YMaxBtnClick();
    EXPECT_EQ(env.dialogs.texts, QStringList{QString::fromLatin1(c.message)});
  }
  f.YMaxInput->setText(QStringLiteral("50"));
  f.YMinInput->setText(QStringLiteral("-5"));
  f.YMaxBtnClick();
  EXPECT_EQ(f.Chart1->yAxis->range().upper, 50);
  EXPECT_EQ(f.Chart1->yAxis->range().lower, -5);
  // Text typed later but not accepted leaves the range as it was.
  f.YMaxInput->setText(QStringLiteral("lots"));
  f.SetBar(QStringLiteral("M1"), 80);
  f.RefreshBars();
  EXPECT_EQ(f.Chart1->yAxis->range().upper, 50);
  f.YMaxInput->setText(QStringLiteral("0"));
  EXPECT_FALSE(f.YMinInput->isEnabled());
  EXPECT_EQ(f.YMinInput->text(), QStringLiteral("0"));
  f.YMaxBtnClick();
  EXPECT_GE(f.Chart1->yAxis->range().upper, 80);
}

TEST(AllMetersGraph, MarkerWidthsFollowTheChartWidth) {
  TestEnv env;
  MakeMeters(20);
  TAllMeters f;
  f.SetUpGraph();
  f.Chart1->resize(600, 300);
  f.Chart1Resize();
  EXPECT_EQ(f.MySeries->scatterStyle().size(), 10);
  EXPECT_EQ(f.MaxSeries->scatterStyle().size(), 5);
  EXPECT_EQ(f.HiSeries->scatterStyle().size(), 7);
}

TEST(AllMetersGraph, MarkerColours) {
  TestEnv env;
  MakeMeters(1, QStringLiteral("M"), [](int, double& lo, double& hi) {
    lo = -50;
    hi = 50;
  });
  TAllMeters f;
  f.resize(300, 400);
  f.show();
  f.SetUpGraph();
  f.SetBar(QStringLiteral("M1"), 20);
  f.SetBar(QStringLiteral("M1"), -20);
  f.SetBar(QStringLiteral("M1"), 0);
  f.Chart1->replot();
  const QImage img = f.Chart1->toPixmap().toImage();
  auto colourAt = [&](double value) {
    const int x = qRound(f.Chart1->xAxis->coordToPixel(0));
    const int y = qRound(f.Chart1->yAxis->coordToPixel(value));
    return img.pixelColor(x, y);
  };
  EXPECT_EQ(colourAt(0), QColor(0, 128, 0));      // value: green
  EXPECT_EQ(colourAt(20), QColor(255, 255, 0));   // maximum: yellow
  EXPECT_EQ(colourAt(-20), QColor(0, 255, 255));  // minimum: aqua
  EXPECT_EQ(colourAt(50), QColor(255, 0, 0));     // limit: red
}
