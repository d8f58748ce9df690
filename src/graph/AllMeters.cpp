/*
 * Shows every meter at its own position on one chart. SetUpGraph lays out one key per meter from
 * AdMeters, along with the meter's limits. SetBar then overwrites that key's value, max and min
 * points in place as readings arrive. A RedrawPacer turns many such changes into at most one
 * drawing per LiveRedrawMs. The value axis either follows all points or holds the integer range
 * accepted by "Set Y axis", and marker sizes follow the chart's width on every resize. SetUpGraph
 * must run before SetBar, because SetBar edits points that only SetUpGraph creates.
 */
#include "graph/AllMeters.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <limits>
#include <qcustomplot.h>
#include <stdexcept>

#include "common/Colour.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/WriteErrors.h"
#include "config/Model.h"
#include "graph/RedrawPacer.h"

TAllMeters* AllMeters = nullptr;

namespace {
// Surrounding blanks and a sign are accepted, so " -5 " gives -5. An empty text, "5.0" or "5a"
// fail and leave v at 0.
bool isInteger(const QString& text, int& v) {
  bool ok = false;
  v = text.trimmed().toInt(&ok);
  return ok;
}
}  // namespace

TAllMeters::TAllMeters(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AllMeters"));
  setWindowTitle(QStringLiteral("Value, Min, Max, & Limits"));
  // The callback draws only while a live value is waiting. SetUpGraph's own drawing goes through
  // replotNow, which clears pending_ first.
  livePacer_ = new RedrawPacer(LiveRedrawMs, [this] {
    if (pending_) replotNow();
  }, this);
  auto* grid = new QGridLayout(this);
  auto* maxLbl = new QLabel(QStringLiteral("Y Axis Maximum (0 to autoscale)"), this);
  YMaxInput = new QLineEdit(QStringLiteral("0"), this);
  YMaxInput->setObjectName(QStringLiteral("YMaxInput"));
  auto* minLbl = new QLabel(QStringLiteral("Y Axis Minimum"), this);
  YMinInput = new QLineEdit(QStringLiteral("0"), this);
  YMinInput->setObjectName(QStringLiteral("YMinInput"));
  YMinInput->setToolTip(QStringLiteral("Minimum can be set if not autoscale"));
  // Starts disabled because the maximum starts at "0", which means autoscale and ignores the
  // minimum.
  YMinInput->setEnabled(false);
  YMaxBtn = new QPushButton(QStringLiteral("Set Y axis"), this);
  YMaxBtn->setObjectName(QStringLiteral("YMaxBtn"));
  // Holds the meters per page, read once by FormCreate. Being hidden, it keeps its initial 60.
  MPPPEdt = new QLineEdit(QStringLiteral("60"), this);
  MPPPEdt->setObjectName(QStringLiteral("MPPPEdt"));
  MPPPEdt->hide();
  Chart1 = new QCustomPlot(this);
  Chart1->setObjectName(QStringLiteral("Chart1"));
  Chart1->setToolTip(QStringLiteral("Value (green), Max (Yellow), Min (Blue), Limits (Red)"));
  Chart1->setMinimumHeight(200);
  // The filter catches the chart's resize events so that the marker sizes follow its width.
  Chart1->installEventFilter(this);
  // The overlay layer stays empty: drawn with the others, it saves clearing and blending a second
  // buffer at every drawing.
  Chart1->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
  for (QLineEdit* e : {YMaxInput, YMinInput}) e->setMaximumWidth(70);
  grid->addWidget(maxLbl, 0, 0);
  grid->addWidget(YMaxInput, 0, 1);
  grid->addWidget(minLbl, 1, 0);
  grid->addWidget(YMinInput, 1, 1);
  grid->addWidget(YMaxBtn, 0, 2, 2, 1);
  grid->addWidget(Chart1, 2, 0, 1, 3);
  grid->setRowStretch(2, 1);
  connect(YMaxInput, &QLineEdit::textChanged, this, [this] { YMaxInputChange(); });
  connect(YMaxBtn, &QPushButton::clicked, this, [this] { YMaxBtnClick(); });
  FormCreate();
}

void TAllMeters::FormCreate() {
  Chart1->legend->setVisible(false);
  bool ok = false;
  MPPP = MPPPEdt->text().toInt(&ok);
  // A text that is not a number, or is below 1, falls back to 60. This keeps the page width in
  // SetUpGraph from coming out as 0.
  if (!ok || MPPP < 1) MPPP = 60;
  // Horizontal panning only, no zooming.
  Chart1->setInteraction(QCP::iRangeDrag, true);
  Chart1->axisRect()->setRangeDrag(Qt::Horizontal);
  Chart1->setInteraction(QCP::iRangeZoom, false);
  // Each series is markers only, with no joining line. BgrColour turns the integer into the
  // colour, and the size 2 is replaced by Chart1Resize.
  auto series = [this](const char* name, QCPScatterStyle::ScatterShape shape, int bgr) {
    QCPGraph* g = Chart1->addGraph();
    g->setName(QString::fromLatin1(name));
    g->setLineStyle(QCPGraph::lsNone);
    const QColor c = BgrColour(bgr);
    g->setPen(QPen(c));
    g->setScatterStyle(QCPScatterStyle(shape, c, c, 2));
    return g;
  };
  // Graphs added later are drawn over earlier ones, so the max and min markers sit above the value
  // marker and DummySeries lies under all of them. SetBar never changes DummySeries, so its zeros
  // keep 0 inside the autoscaled range.
  DummySeries = series("DummySeries", QCPScatterStyle::ssSquare, 0xFFFFFF);
  MySeries = series("MySeries", QCPScatterStyle::ssSquare, 0x008000);
  HiSeries = series("HiSeries", QCPScatterStyle::ssTriangleInverted, 0x0000FF);
  LoSeries = series("LoSeries", QCPScatterStyle::ssTriangle, 0x0000FF);
  MaxSeries = series("MaxSeries", QCPScatterStyle::ssSquare, 0x00FFFF);
  MinSeries = series("MinSeries", QCPScatterStyle::ssSquare, 0xFFFF00);
  Chart1->xAxis->setTickLabelRotation(90);
  Chart1->xAxis->setRange(-1, 1);
}

void TAllMeters::ClearSeries() {
  for (QCPGraph* g : {DummySeries, MySeries, HiSeries, LoSeries, MaxSeries, MinSeries}) g->data()->clear();
}

void TAllMeters::SetUpGraph() {
  try {
    MIBGC = 0;
    ClearSeries();
    MaxAll = MinAll = 0;
    MLabelsInBarGraph.clear();
    grLabel.clear();
    XValues.clear();
    HiValues.clear();
    LoValues.clear();
    MaxThisSession.clear();
    MinThisSession.clear();
    index_.clear();
    barErrorRecorded_ = false;
    QVector<double> keys, zeros, hiK, hiV, loK, loV;
    auto ticker = QSharedPointer<QCPAxisTickerText>::create();
    for (const AdMeter& m : AdMeters) {
      const int k = MIBGC++;
      // An adapter index outside Ads, or a meter index outside its limit lists, gives the no-limit
      // markers instead of a read out of range.
      const bool known = m.IJ[0] >= 0 && m.IJ[0] < Ads.size();
      const double hi = known ? Ads[m.IJ[0]].ULim.value(m.IJ[1], NoUpperLimit) : NoUpperLimit;
      const double lo = known ? Ads[m.IJ[0]].LLim.value(m.IJ[1], NoLowerLimit) : NoLowerLimit;
      MLabelsInBarGraph << m.MLabel;
      grLabel << m.MLabel;
      XValues << k;
      HiValues << hi;
      LoValues << lo;
      // Sentinels far outside normal readings, so a meter's first reading becomes both its session
      // max and min.
      MaxThisSession << -999999.0;
      MinThisSession << 999999.0;
      // A repeated label keeps its last bar in the hash, and SetBar's lookup then finds that bar.
      index_.insert(m.MLabel, k);
      keys << k;
      zeros << 0;
      ticker->addTick(k, m.MLabel);
      // Only a real limit gets a marker, so a meter without one has no point in HiSeries or
      // LoSeries.
      if (hi != NoUpperLimit) {
        hiK << k;
        hiV << hi;
      }
      if (lo != NoLowerLimit) {
        loK << k;
        loV << lo;
      }
    }
    barOfLabel_.clear();
    for (const QString& label : MLabelsInBarGraph) barOfLabel_ << index_.value(label);
    lastBar_ = -1;
    // One point per bar, with keys 0..n-1 in order. SetBar relies on this to reach bar k's point
    // as the k-th element of these four series.
    for (QCPGraph* g : {DummySeries, MySeries, MaxSeries, MinSeries}) g->setData(keys, zeros, true);
    HiSeries->setData(hiK, hiV, true);
    LoSeries->setData(loK, loV, true);
    Chart1->xAxis->setTicker(ticker);
    const int page = std::min(MIBGC, MPPP);
    // 15 pixels per bar in view plus 70, with a minimum of 250. For example, 10 meters give 220,
    // which is raised to 250, and 60 meters give 970.
    const int w = std::max(page * 15 + 70, 250);
    // The minimised state is read before the resize and move, and reapplied after them.
    const bool minimised = isMinimized();
    resize(w, height());
    move(std::max(211 - w, 0), y());
    if (minimised) showMinimized();
    // The range from -1 to the page size shows the first page of bars. Horizontal drag reaches the
    // rest.
    Chart1->xAxis->setRange(-1, page);
    Chart1Resize();
    applyValueAxis();
    replotNow();
  } catch (const std::exception& e) {
    WriteErrors(QString(), QStringLiteral("Error in: SetUpGraph: ") + QString::fromLocal8Bit(e.what()), 2);
  }
}

void TAllMeters::SetBar(const QString& MLabel, double flow) {
  if (flow == double(NoValue)) return;
  // Fast path: the logging loop sets meters in bar order, so the bar after the last one set
  // usually matches. With bars A, B, C and A just set, B is found at next = 1 without a hash
  // lookup; any other label goes through index_.
  const int next = lastBar_ + 1;
  int k = -1;
  if (next < barOfLabel_.size() && next < MLabelsInBarGraph.size() && MLabelsInBarGraph[next] == MLabel) {
    k = barOfLabel_[next];
    lastBar_ = next;
  } else {
    const auto it = index_.constFind(MLabel);
    if (it != index_.constEnd()) lastBar_ = k = it.value();
  }
  if (k < 0) {
    // Once per set-up: the loop calls this for every reading, and counted errors end the program.
    if (!barErrorRecorded_) {
      barErrorRecorded_ = true;
      WriteErrors(QString(), QStringLiteral("Error in: SetBar: no bar for meter ") + MLabel, 2);
    }
    return;
  }
  // References into the point data. They stay valid because SetUpGraph gave each series exactly
  // one point per bar, at position k.
  double& value = (MySeries->data()->begin() + k)->value;
  double& max = (MaxSeries->data()->begin() + k)->value;
  double& min = (MinSeries->data()->begin() + k)->value;
  // Measured before the writes below. A new value, or a new session extreme that moves its marker,
  // needs drawing.
  const bool changed = value != flow || (flow > MaxThisSession[k] && max != flow) || (flow < MinThisSession[k] && min != flow);
  value = flow;
  if (flow > MaxThisSession[k]) {
    MaxThisSession[k] = flow;
    max = flow;
    // MaxAll and MinAll start at 0, so MaxAll never falls below 0 and MinAll never rises above it.
    if (flow > MaxAll) MaxAll = flow;
  }
  if (flow < MinThisSession[k]) {
    MinThisSession[k] = flow;
    min = flow;
    if (flow < MinAll) MinAll = flow;
  }
  // A reading that moves no marker leaves the chart as it is drawn.
  if (!changed) return;
  pending_ = true;
  // A fast line polls far more meters a second than a chart can be drawn.
  livePacer_->request();
}

void TAllMeters::RefreshBars() {
  if (!pending_) return;
  // The axis is fitted here, and again by replotNow when the pacer fires.
  applyValueAxis();
  livePacer_->request();
}

void TAllMeters::applyValueAxis() {
  if (autoY_) {
    // All points of the six series.
    bool found = false;
    double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
    for (QCPGraph* g : {DummySeries, MySeries, HiSeries, LoSeries, MaxSeries, MinSeries}) {
      const QCPRange r = g->data()->valueRange(found);
      // Empty series are skipped, so they neither widen nor shrink the range.
      if (!g->data()->isEmpty()) {
        lo = std::min(lo, r.lower);
        hi = std::max(hi, r.upper);
      }
    }
    // When no series holds a point, the range is centred on 0.
    if (lo > hi) lo = hi = 0;
    // Adds a 5% margin on each side, or 1 when all points share one value. For example, 10 to 30
    // gives 9 to 31, and all points at 0 give -1 to 1.
    const double margin = hi > lo ? (hi - lo) * 0.05 : 1;
    Chart1->yAxis->setRange(lo - margin, hi + margin);
  } else {
    Chart1->yAxis->setRange(yMin_, yMax_);
  }
}

void TAllMeters::replotNow() {
  // Cleared first, so any SetBar that follows marks a fresh request.
  pending_ = false;
  applyValueAxis();
  // The queued replot merges with other requests in the same event-loop pass. A hidden window is
  // not drawn.
  if (isVisible()) Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TAllMeters::YMaxInputChange() {
  // Only the exact text "0" means autoscale. " 0" or "00" enable the minimum as well.
  if (YMaxInput->text() == QLatin1String("0")) {
    YMinInput->setText(QStringLiteral("0"));
    YMinInput->setEnabled(false);
  } else {
    YMinInput->setEnabled(true);
  }
}

void TAllMeters::YMaxBtnClick() {
  try {
    if (YMaxInput->text() == QLatin1String("0")) {
      autoY_ = true;
    } else {
      int mx = 0, mn = 0;
      if (!isInteger(YMaxInput->text(), mx)) {
        Dialogs::Info(YMaxInput->text() + QStringLiteral(" is not a valid maximum - enter an integer"));
        YMaxInput->setFocus();
        return;
      }
      if (!isInteger(YMinInput->text(), mn)) {
        Dialogs::Info(YMinInput->text() + QStringLiteral(" is not a valid minimum - enter an integer"));
        YMinInput->setFocus();
        return;
      }
      // A reversed or empty range is refused and the previous setting stays. For example, maximum
      // 100 with minimum 0 is accepted, but 50 with 50 is not.
      if (mn >= mx) {
        Dialogs::Info(QStringLiteral("Maximum must be greater than Minimum"));
        return;
      }
      autoY_ = false;
      yMax_ = mx;
      yMin_ = mn;
    }
    applyValueAxis();
    // Drawn at once rather than through the pacer.
    Chart1->replot();
  } catch (const std::exception& e) {
    WriteErrors(QString(), QStringLiteral("Error in: YMaxBtnClick: ") + QString::fromLocal8Bit(e.what()), 2);
  }
}

bool TAllMeters::eventFilter(QObject* obj, QEvent* e) {
  if (obj == Chart1 && e->type() == QEvent::Resize) Chart1Resize();
  // The event still reaches the chart after the sizes are updated.
  return QWidget::eventFilter(obj, e);
}

void TAllMeters::Chart1Resize() {
  ChartWidth = Chart1->width();
  // Kept at least 1 so that a graph with no meters does not divide by zero.
  InView = std::max(1, std::min(MIBGC, MPPP));
  // Value markers get a third of the width per bar in view and limit markers a quarter, each kept
  // within 2..10 pixels. A 900-pixel chart with 60 bars gives 5 and 3; with 10 bars, both reach
  // the cap of 10.
  const int wide = std::clamp(ChartWidth / (3 * InView), 2, 10);
  const int narrow = std::clamp(ChartWidth / (4 * InView), 2, 10);
  auto size = [](QCPGraph* g, int s) {
    QCPScatterStyle st = g->scatterStyle();
    st.setSize(s);
    g->setScatterStyle(st);
  };
  size(DummySeries, wide);
  size(MySeries, wide);
  // Max and min markers are half the value marker's size, so 5 gives 2 and they sit inside it.
  size(MaxSeries, wide / 2);
  size(MinSeries, wide / 2);
  size(HiSeries, narrow);
  size(LoSeries, narrow);
}
