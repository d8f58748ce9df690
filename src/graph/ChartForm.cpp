/*
 * Graphs meter values from the combined log against time. FormShow reads the configuration that
 * goes with the log, the header line and every row into Store, then fills the Add Meter list.
 * DrawGraph gives each chosen meter a slot k with three series at 3k, 3k+1 and 3k+2 of series_
 * (values, lower and upper limit lines), placed on the left or right axis by the meter's parameter
 * type; DeleteMeterChange takes a slot back out. While logging, AddAPoint appends each reading to
 * Store and to its plotted series, then asks a RedrawPacer for a drawing. Each pan, zoom or
 * scaling command stores the axis ranges as a view, which Back and Fwd step through.
 */
#include "graph/ChartForm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRubberBand>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <qcustomplot.h>

#include "common/DateTimeUtil.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/WriteErrors.h"
#include "config/Model.h"
#include "config/RuntimeConfig.h"
#include "graph/RedrawPacer.h"
#include "library/Library.h"

TChartForm* ChartForm = nullptr;
// Labels of the plotted meters, by slot. MetersInPlotCount normally equals its length, and
// OldMetersInPlotCount keeps the count from before FormShow cleared them.
QStringList MetersInPlot;
int MetersInPlotCount = 0;
int OldMetersInPlotCount = 0;

namespace {

// One colour per slot, read by PaletteColour.
const unsigned kPalette[MaxMetersInPlot] = {0x0000FF, 0x808080, 0x008000, 0xFF00FF, 0xFFFF00, 0x800000, 0x800080, 0x000080};
// X values are day numbers, so one second is 1/86400 of a unit.
const double kOneSecond = 1.0 / 86400.0;

// Runs a handler; a failure is recorded as "Error in: " + its name + ": " + the message.
template <class F>
void guarded(const char* name, int level, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    WriteErrors(QStringLiteral("Error in: ") + QString::fromLatin1(name) + QStringLiteral(": "), QString::fromLocal8Bit(e.what()), level);
  }
}

// Text of the hint box shown while the mouse is over Label3. Empty entries become blank lines.
const char* const kHints[] = {
    "If you cannot see all the points in the graph, click Auto-Scale",
    "",
    "Left Mouse button:",
    "   Drag and drop - top left to bottom right - zoom",
    "   Drag and drop - bottom right to top left - undo zoom",
    "     (better to use Back and Fwd buttons than Undo Zoom)",
    "",
    "Right mouse button:",
    "   Drag to pan",
    "",
    "All movements must start within the plot area, but you can extend beyond",
    "",
    "If you have a wheel mouse, ",
    "click in Remove Meter and wheel to quickly remove all",
    "click in Add Meterand wheel to quickly add all",
    "",
    "Left axis is odd-numbered parameters, and series points are circles",
    "Grid is grey, title is black",
    "",
    "Right axis is even-numbered parameters, and series points are diamonds",
    "Grid is blue, title is blue",
    "",
    "Click on an axis (right on the line) to autoscale that axis",
    "",
    "If the current point is in view and the next point will be out of view the",
    "graph will scroll so the latest point is always visible.",
    "To stop the scrolling pan or zoom so the last point is not in view",
    "",
    "Choose Dots, Lines or Both to vary the display (stop logging to change this)",
    "Note that joining the dots is not strictly correct",
    "Values are unknown between readings logged",
};

// An out-of-range position, including -1 for a meter not found, gives the no-limit value.
double limitAt(const QVector<double>& v, int pos, double none) { return pos >= 0 && pos < v.size() ? v[pos] : none; }

}  // namespace

// Red comes from bits 0-7, green from 8-15 and blue from 16-23, so 0x123456 gives red 0x56, green
// 0x34 and blue 0x12.
QColor TChartForm::PaletteColour(unsigned v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }

TChartForm::TChartForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ChartForm"));
  setWindowTitle(QStringLiteral("Tellux Graph"));
  resize(1000, 650);
  // Live points come once per meter and round; the chart is drawn at most twice a second.
  // A hidden or minimised window is not drawn: nobody would see it. It is drawn when it is shown again.
  livePacer_ = new RedrawPacer(RedrawPacer::LiveIntervalMs, [this] {
    // Marks the points as waiting, so that a window hidden now draws them when it is shown or
    // restored.
    liveUndrawn_ = true;
    drawUndrawnLivePoints();
  }, this);

  auto button = [this](const char* name, const char* caption, const char* hint) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QString::fromLatin1(hint));
    return b;
  };
  AutoScale = button("AutoScale", "Auto-Scale", "fits all values into visible graph");
  DoubleY = button("DoubleY", "Double Y Axis", "Double the scale of the Y axis");
  DoubleX = button("DoubleX", "Double X Axis", "Double the scale of the X axis");
  BackBtn = button("BackBtn", "Back", "show previous screen scaling");
  FwdBtn = button("FwdBtn", "Fwd", "show next screen scaling");
  PrintChart = button("PrintChart", "PrintChart", "Prints the current chart on a single page");
  BackBtn->setEnabled(false);
  FwdBtn->setEnabled(false);

  AddMeter = new QComboBox(this);
  AddMeter->setObjectName(QStringLiteral("AddMeter"));
  AddMeter->setToolTip(QStringLiteral("add a meter to the graph"));
  DeleteMeter = new QComboBox(this);
  DeleteMeter->setObjectName(QStringLiteral("DeleteMeter"));
  DeleteMeter->setToolTip(QStringLiteral("remove a meter from the graph"));
  for (QComboBox* c : {AddMeter, DeleteMeter}) c->setMinimumContentsLength(12);

  const QString styleHint = QStringLiteral("Choose Dots, Lines or Both to vary the display (stop logging to change this)");
  auto radio = [this, &styleHint](const char* name, const char* caption) {
    auto* r = new QRadioButton(QString::fromLatin1(caption), this);
    r->setObjectName(QString::fromLatin1(name));
    r->setToolTip(styleHint);
    return r;
  };
  rbDots = radio("rbDots", "Dots");
  rbLines = radio("rbLines", "Lines");
  rbBoth = radio("rbBoth", "Both");
  rbDots->setChecked(true);

  UpDown1 = new QWidget(this);
  UpDown1->setObjectName(QStringLiteral("UpDown1"));
  UpDown1->setToolTip(QStringLiteral("Change the size of the dots.  Values allowed: 2 - 5"));
  UpDown1Left = new QToolButton(UpDown1);
  UpDown1Left->setObjectName(QStringLiteral("UpDown1Left"));
  UpDown1Left->setArrowType(Qt::LeftArrow);
  UpDown1Right = new QToolButton(UpDown1);
  UpDown1Right->setObjectName(QStringLiteral("UpDown1Right"));
  UpDown1Right->setArrowType(Qt::RightArrow);
  auto* ud = new QHBoxLayout(UpDown1);
  ud->setContentsMargins(0, 0, 0, 0);
  ud->addWidget(UpDown1Left);
  ud->addWidget(UpDown1Right);
  DotLineSizelbl = new QLabel(this);
  DotLineSizelbl->setObjectName(QStringLiteral("DotLineSizelbl"));

  Label3 = new QLabel(QStringLiteral("Hint - mouse over"), this);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->installEventFilter(this);
  Label4 = new QLabel(QStringLiteral("Can't see points in the graph? --->"), this);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->setStyleSheet(QStringLiteral("color: green; font-weight: bold"));
  HintsMemo = new QPlainTextEdit(this);
  HintsMemo->setObjectName(QStringLiteral("HintsMemo"));
  HintsMemo->setReadOnly(true);
  QStringList hints;
  for (const char* h : kHints) hints << QString::fromLatin1(h);
  HintsMemo->setPlainText(hints.join(QLatin1Char('\n')));
  HintsMemo->hide();

  Chart1 = new QCustomPlot(this);
  Chart1->setObjectName(QStringLiteral("Chart1"));
  Chart1->setToolTip(QStringLiteral("Use Auto-Scale To show all the points in the graph"));
  Chart1->setMinimumSize(400, 300);
  auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
  ticker->setDateTimeFormat(QStringLiteral("dd/MM hh:mm"));
  ticker->setDateTimeSpec(Qt::UTC);  // keys are wall-clock seconds (ChartKey): no zone shift
  Chart1->xAxis->setTicker(ticker);
  Chart1->xAxis->setTickLabelRotation(90);
  Chart1->yAxis2->setVisible(true);
  Chart1->yAxis2->setTickLabels(true);
  const QColor blue(0, 0, 255);
  Chart1->yAxis2->grid()->setVisible(true);
  Chart1->yAxis2->grid()->setPen(QPen(blue, 0, Qt::DotLine));
  Chart1->yAxis2->setLabelColor(blue);
  Chart1->yAxis->grid()->setPen(QPen(QColor(160, 160, 160), 0, Qt::DotLine));
  Chart1->legend->setVisible(true);
  Chart1->legend->setWrap(100);
  Chart1->setInteractions(QCP::Interactions());  // zoom and pan are the window's own (mouse handlers below)
  // The overlay layer stays empty (the zoom band is a widget of its own): drawn with the others, it
  // saves clearing and blending a second window-sized buffer at every drawing.
  Chart1->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
  // A rubber band owned by the chart shows the zoom rectangle while the left button is held.
  band_ = new QRubberBand(QRubberBand::Rectangle, Chart1);

  // Layout: the commands above the chart, the meter lists and display choices beside it.
  auto* top = new QHBoxLayout;
  for (QWidget* w : {static_cast<QWidget*>(Label4), static_cast<QWidget*>(AutoScale), static_cast<QWidget*>(DoubleY),
                     static_cast<QWidget*>(DoubleX), static_cast<QWidget*>(BackBtn), static_cast<QWidget*>(FwdBtn),
                     static_cast<QWidget*>(PrintChart)})
    top->addWidget(w);
  top->addStretch();
  top->addWidget(Label3);
  auto* side = new QVBoxLayout;
  auto* addLbl = new QLabel(QStringLiteral("Add Meter:"), this);
  auto* delLbl = new QLabel(QStringLiteral("Remove Meter:"), this);
  side->addWidget(addLbl);
  side->addWidget(AddMeter);
  side->addWidget(delLbl);
  side->addWidget(DeleteMeter);
  side->addSpacing(12);
  side->addWidget(rbDots);
  side->addWidget(rbLines);
  side->addWidget(rbBoth);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(UpDown1);
  sizeRow->addWidget(DotLineSizelbl);
  side->addLayout(sizeRow);
  side->addStretch();
  auto* mid = new QHBoxLayout;
  mid->addLayout(side);
  auto* chartArea = new QGridLayout;
  chartArea->addWidget(Chart1, 0, 0);
  // The hint box shares the chart's grid cell at its top right corner and is only shown on hover.
  chartArea->addWidget(HintsMemo, 0, 0, Qt::AlignRight | Qt::AlignTop);
  HintsMemo->setMinimumSize(470, 520);
  mid->addLayout(chartArea, 1);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top);
  all->addLayout(mid, 1);

  connect(AutoScale, &QPushButton::clicked, this, [this] { AutoScaleClick(false); });
  connect(DoubleY, &QPushButton::clicked, this, [this] { DoubleYClick(); });
  connect(DoubleX, &QPushButton::clicked, this, [this] { DoubleXClick(); });
  connect(BackBtn, &QPushButton::clicked, this, [this] { BackBtnClick(); });
  connect(FwdBtn, &QPushButton::clicked, this, [this] { FwdBtnClick(); });
  connect(PrintChart, &QPushButton::clicked, this, [this] { PrintChartClick(); });
  // The operator's choice of an item, not any change of the current index: removing the chosen item
  // changes the index too.
  connect(AddMeter, &QComboBox::textActivated, this, [this](const QString& t) {
    DrawGraph(t);
    // Clearing the choice leaves no current text, so choosing any label again emits textActivated
    // again.
    AddMeter->setCurrentIndex(-1);
  });
  // The handler reads the chosen label from the list's current text.
  connect(DeleteMeter, &QComboBox::textActivated, this, [this](const QString&) { DeleteMeterChange(); });
  connect(rbDots, &QRadioButton::clicked, this, [this] { rbDotsClick(); });
  connect(rbLines, &QRadioButton::clicked, this, [this] { rbLinesClick(); });
  connect(rbBoth, &QRadioButton::clicked, this, [this] { rbBothClick(); });
  connect(UpDown1Left, &QToolButton::clicked, this, [this] { UpDown1Click(false); });
  connect(UpDown1Right, &QToolButton::clicked, this, [this] { UpDown1Click(true); });
  connect(Chart1, &QCustomPlot::axisClick, this, [this](QCPAxis* a, QCPAxis::SelectablePart, QMouseEvent*) { Chart1ClickAxis(a); });
  connect(Chart1, &QCustomPlot::afterReplot, this, [this] { Chart1AfterDraw(); });
  connect(Chart1, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) { chartMousePress(e); });
  connect(Chart1, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { chartMouseMove(e); });
  connect(Chart1, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* e) { chartMouseRelease(e); });

  FormCreate();
}

// A slot without its series gives nullptr, which callers test before use.
QCPGraph* TChartForm::Series(int i) const { return i >= 0 && i < int(series_.size()) ? series_[size_t(i)] : nullptr; }

// Queued, so several requests in one event-loop pass produce a single drawing.
void TChartForm::replotLater() { Chart1->replot(QCustomPlot::rpQueuedReplot); }

// ---------------------------------------------------------------------------------------------------
// The log reader

bool TChartForm::ReadLogFileHeaders(const QString& LogFileName) {
  bool result = false;
  try {
    // 1, 2. The configuration the log was written under.
    const QString cfg = ConfigNameForLog(LogFileName);
    if (QFileInfo::exists(cfg)) {
      ReadConfigFile(cfg);
    } else {
      Dialogs::Info(QStringLiteral("Config File ") + cfg + QStringLiteral(" not found - using current config values"));
      ReadConfigFile(QStringLiteral("AdConfig.txt"));
    }
    // Whatever follows, the rows stored so far belong to the old table: the store starts empty, so a
    // live point can never land beside value arrays of another length.
    Store.Clear();
    HasOldXn = false;
    // 3. The header line.
    QFile f(LogFileName);
    // A log that cannot be opened leaves the store empty.
    if (!f.open(QIODevice::ReadOnly)) return false;
    QByteArray line = f.readLine();
    f.close();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    const QString header = QString::fromLatin1(line);
    // 4. The Add Meter list.
    AddMeter->setEnabled(true);
    AddMeter->clear();
    // 5, 6. One series per meter column, each matched against the configuration.
    QStringList labels;
    QString bad;
    if (!HeaderLabels(header, labels, bad)) {
      WriteErrors(QStringLiteral("ReadLogFileHeaders: Could not find type for meter "), bad, 2);
      return false;
    }
    std::vector<TYRec> recs(size_t(labels.size()));
    for (int c = 0; c < labels.size(); ++c) {
      TYRec& r = recs[size_t(c)];
      r.MLabel = labels[c];
      // Every adapter meter with the label is checked, so the last match sets the type. A column
      // matching none keeps its starting type, and "fred" is taken as not found.
      for (int a = 0; a < AdCount && a < Ads.size(); ++a) {
        const Ad& ad = Ads[a];
        for (int j = 0; j < ad.MeterCount && j < ad.MLabel.size(); ++j)
          if (ad.MLabel[j] == r.MLabel) r.ParamType = ad.MPType.value(j);
      }
      // Any column without a type or meter position stops the read before SetLabels, so the store
      // then holds no columns.
      if (r.ParamType == QLatin1String("fred")) {
        WriteErrors(QStringLiteral("ReadLogFileHeaders: Could not find type for meter "), r.MLabel, 2);
        return false;
      }
      // The first meter with that label gives the position used to look up its limits in MeterLLim
      // and MeterULim.
      for (int m = 0; m < MeterCount && m < AdMeters.size(); ++m)
        if (AdMeters[m].MLabel == r.MLabel) {
          r.MeterPosition = m;
          break;
        }
      if (r.MeterPosition < 0) {
        WriteErrors(QStringLiteral("ReadLogFileHeaders: Could not find MeterPosition "), r.MLabel, 2);
        return false;
      }
    }
    // SetLabels creates the store's columns in header order; the types and positions are copied in
    // after it.
    Store.SetLabels(labels);
    for (size_t i = 0; i < recs.size(); ++i) {
      Store.Yrecs[i].ParamType = recs[i].ParamType;
      Store.Yrecs[i].MeterPosition = recs[i].MeterPosition;
    }
    // 7. The Add Meter list, 8. the view history.
    AddMetersToCombo();
    // Leaves room for view 0, which Chart1AfterDraw records after the first drawing.
    setHistorySize(1);
    result = true;
  } catch (const std::exception& e) {
    WriteErrors(QStringLiteral("Error in: ReadLogFileHeaders: "), QString::fromLocal8Bit(e.what()), 2);
    result = false;
  }
  return result;
}

bool TChartForm::ReadLogFileData(const QString& LogFileName) {
  try {
    LogColumn x;
    std::vector<LogColumn> y;
    bool inOrder = true;
    // ReadLogRows reads YRecCount value columns per row and reports through inOrder whether the
    // rows are in time order.
    const LogReadResult r = ReadLogRows(LogFileName, Store.YRecCount, x, y, inOrder);
    if (!r.opened) {
      Store.ClearRows();
      WriteErrors(QStringLiteral("Error in: ReadLogFileData: "), r.error, 2);
      return false;
    }
    Store.Adopt(std::move(x), std::move(y), inOrder);
    // The current log goes on growing while the window is open: only its latest rows are kept.
    if (!IsGraphingOldLogs) Store.KeepLatest(LiveStoreRows);
    if (r.badTimeRows > 0) {
      // One box for the first bad row; the others are counted in the diagnostic file. Such rows are not
      // stored: a time stamp of 0 would stretch the time axis over a century.
      Dialogs::Info(QStringLiteral("Invalid Date / Time format: ") + r.firstBadTime);
      if (r.badTimeRows > 1)
        WriteErrors(QStringLiteral("Invalid Date / Time format: rows not read: "), QString::number(r.badTimeRows), 0);
    }
    WriteErrors(QStringLiteral("Reading CombLogFile: "), LogFileName, 0);
    WriteErrors(QStringLiteral("PointCount: "), QString::number(Store.PointCount()), 0);
    const int n = Store.PointCount();
    // An empty log returns false. FormShow stores that in LogFileHasData, and DrawGraph then
    // refuses to draw.
    if (n == 0) return false;
    XAxisMinV = Store.X(0);
    XAxisMaxV = Store.X(n - 1);
    // Out of order, the first and last rows are not the time extremes, so the whole column is
    // scanned.
    if (!Store.InOrder()) {
      XAxisMinV = *std::min_element(Store.XData(), Store.XData() + n);
      XAxisMaxV = *std::max_element(Store.XData(), Store.XData() + n);
    }
    XAxisHasV = true;
    return true;
  } catch (const std::exception& e) {
    WriteErrors(QStringLiteral("Error in: ReadLogFileData: "), QString::fromLocal8Bit(e.what()), 2);
    return false;
  }
}

int TChartForm::FindYRecPos(const QString& MLabel) {
  const int r = Store.Find(MLabel);
  // An index outside the store's columns is treated like a missing label: -1, with a level-0 error
  // line.
  if (r < 0 || r >= Store.YRecCount) {
    WriteErrors(QStringLiteral("Label not found in Yrecs: "), MLabel, 0);
    return -1;
  }
  return r;
}

void TChartForm::AddMetersToCombo() {
  guarded("AddMetersToCombo", 2, [&] {
    for (int i = 0; i < Store.YRecCount; ++i) {
      const QString& l = Store.Yrecs[size_t(i)].MLabel;
      // A label already listed is not added twice.
      if (AddMeter->findText(l) >= 0) continue;
      // A sorted list: each label goes in at its alphabetical place.
      int at = 0;
      while (at < AddMeter->count() && AddMeter->itemText(at) < l) ++at;
      // QString's < compares UTF-16 code units, so the order is case-sensitive and "Zeta" comes
      // before "alpha".
      AddMeter->insertItem(at, l);
    }
    AddMeter->setCurrentIndex(-1);
  });
}

// ---------------------------------------------------------------------------------------------------
// The window

void TChartForm::FormCreate() {
  // Each slot's colour starts from the palette, with none in use.
  for (int i = 0; i < MaxMetersInPlot; ++i) MyColours[size_t(i)] = kPalette[i];
  ColourUsed.fill(false);
  // Matches the label's initial text; UpDown1Click keeps the size within 2..5.
  DotLineSize = 3;
  DotLineSizelbl->setText(QStringLiteral("3"));
}

void TChartForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The program's show, not a restore from minimised by the window system.
  if (!e->spontaneous()) FormShow();
  // Points that arrived while the window was hidden are drawn now.
  drawUndrawnLivePoints();
}

void TChartForm::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // A restore from minimised draws the points that waited meanwhile.
  if (e->type() == QEvent::WindowStateChange) drawUndrawnLivePoints();
}

void TChartForm::drawUndrawnLivePoints() {
  // The flag stays set while nothing can be seen, so the first visible moment draws once.
  if (!liveUndrawn_ || !isVisible() || isMinimized()) return;
  liveUndrawn_ = false;
  replotLater();
}

void TChartForm::closeEvent(QCloseEvent* e) {
  FormClose();
  QWidget::closeEvent(e);
}

void TChartForm::resetExtremes() {
  // With the flags unset, the next widen takes its value as both ends.
  YAxisHasV = YRAxisHasV = XAxisHasV = false;
  YAxisMaxV = YRAxisMaxV = XAxisMaxV = 0;
  YAxisMinV = YRAxisMinV = XAxisMinV = 0;
}

void TChartForm::FormShow() {
  guarded("TChartForm.FormShow", 2, [&] {
    resetExtremes();
    // The plotted meters are saved first, so that ChangeDotsLines can draw them again after this
    // reset.
    OldMetersInPlotCount = MetersInPlotCount;
    OldMetersInPlot = MetersInPlot;
    // Removed from the last slot down, each through the Remove Meter path, so that colours, series
    // and counts are released.
    for (int k = MetersInPlotCount - 1; k >= 0; --k) {
      DeleteMeter->setCurrentIndex(DeleteMeter->findText(MetersInPlot.value(k)));
      DeleteMeterChange();
    }
    AddMeter->clear();
    DeleteMeter->clear();
    MetersInPlot.clear();
    MetersInPlotCount = 0;
    SeriesCount = 0;
    OldPanZoomCount = PanZoomCount;
    PanZoomCount = PanZoomCountMax = 0;
    Scrolling = DoneFirst = LastPointInView = FirstLeft = FirstRight = false;
    LastPointXVal = 0;
    // Disabled until there is something to act on. ReadLogFileHeaders enables AddMeter, and
    // DrawGraph enables the scaling buttons and DeleteMeter.
    for (QWidget* w : {static_cast<QWidget*>(DoubleX), static_cast<QWidget*>(DoubleY), static_cast<QWidget*>(AutoScale),
                       static_cast<QWidget*>(BackBtn), static_cast<QWidget*>(FwdBtn), static_cast<QWidget*>(AddMeter),
                       static_cast<QWidget*>(DeleteMeter)})
      w->setEnabled(false);
    // The header must come first: it sets the store's columns, and ReadLogFileData reads that many
    // per row.
    ReadLogFileHeaders(CombLogFileName);
    LogFileHasData = ReadLogFileData(CombLogFileName);
    // Axis counts and titles start empty; DrawGraph builds them up again.
    LAxisCount = RAxisCount = 0;
    Chart1->yAxis->setLabel(QString());
    Chart1->yAxis2->setLabel(QString());
    replotLater();
  });
}

void TChartForm::FormClose() {
  // An old log's graph ends here: the live displays name the current log again.
  if (IsGraphingOldLogs) CombLogFileName = QStringLiteral("ZelmorCD2009.txt");
  IsGraphingOldLogs = false;
}

QString TChartForm::axisLetter(const QString& paramType, int* p) const {
  int found = -1;
  // The last slot with this type wins. Empty slots never match, so an empty type finds nothing.
  for (int i = 0; i < ParamSlots; ++i)
    if (!ParamMPTypes[size_t(i)].isEmpty() && ParamMPTypes[size_t(i)] == paramType) found = i;
  if (p) *p = found;
  // With no match, the letter is empty and p receives -1.
  return found < 0 ? QString() : ParamAxes[size_t(found)];
}

void TChartForm::widen(bool left, double v) {
  double& mn = left ? YAxisMinV : YRAxisMinV;
  double& mx = left ? YAxisMaxV : YRAxisMaxV;
  bool& has = left ? YAxisHasV : YRAxisHasV;
  // The first value on an axis sets both ends; later ones only widen them.
  if (!has) {
    mn = mx = v;
    has = true;
    return;
  }
  mn = std::min(mn, v);
  mx = std::max(mx, v);
}

void TChartForm::DrawGraph(const QString& MLabel) {
  guarded("DrawGraph", 2, [&] {
    // 1. Nothing to draw.
    if (!LogFileHasData) {
      Dialogs::Info(QStringLiteral("No data in log file - Start logging and try again"));
      hide();
      return;
    }
    // 2, 3. The series and its axis.
    const int r = FindYRecPos(MLabel);
    if (r < 0) {
      WriteErrors(QStringLiteral("Unable to draw graph for"), MLabel, 2);
      return;
    }
    const TYRec& rec = Store.Yrecs[size_t(r)];
    int p = -1;
    const QString axis = axisLetter(rec.ParamType, &p);
    if (p < 0) {
      WriteErrors(QStringLiteral("Unable to get axis for"), rec.ParamType, 2);
      return;
    }
    // 4. A second request removes the meter.
    if (MetersInPlot.contains(MLabel)) {
      DeleteMeter->setCurrentIndex(DeleteMeter->findText(MLabel));
      DeleteMeterChange();
      return;
    }
    // 5. A full plot.
    if (MetersInPlotCount >= MaxMetersInPlot) {
      Dialogs::Info(QStringLiteral("Maximum meters in plot is ") + QString::number(MaxMetersInPlot) +
                    QStringLiteral(".  Please delete one before adding another."));
      return;
    }
    // 6. Colour.
    int c = 0;
    while (c < MaxMetersInPlot && ColourUsed[size_t(c)]) ++c;
    // Takes the first free palette entry, so colours freed by DeleteMeterChange are reused before
    // later ones.
    ColourUsed[size_t(c)] = true;
    const QColor colour = PaletteColour(MyColours[size_t(c)]);
    // 7. Axis titles.
    const bool left = axis == QLatin1String("L");
    const QString name = ParamNames[size_t(p)];
    // The first meter on an axis sets its title. Later ones append "  or  " and their parameter
    // name unless it is already there, so "Flow" then "Level" gives "Flow  or  Level".
    auto title = [&](QCPAxis* ax, int& count, bool& first) {
      ++count;
      if (!first) {
        ax->setLabel(name);
        first = true;
      } else if (!ax->label().contains(name)) {
        ax->setLabel(ax->label() + QStringLiteral("  or  ") + name);
      }
    };
    if (left) title(Chart1->yAxis, LAxisCount, FirstLeft);
    else if (axis == QLatin1String("R")) title(Chart1->yAxis2, RAxisCount, FirstRight);
    // 8-10. The data series and the two limit lines, on the meter's axis.
    QCPAxis* valueAxis = left ? Chart1->yAxis : Chart1->yAxis2;
    QCPGraph* data = Chart1->addGraph(Chart1->xAxis, valueAxis);
    // Dots draws markers only and Lines a line only; Both draws a line with markers. Marker size
    // is twice the dot size, so 3 gives 6.
    const bool lines = !rbDots->isChecked();
    data->setLineStyle(lines ? QCPGraph::lsLine : QCPGraph::lsNone);
    data->setPen(QPen(colour, DotLineSize));
    if (!lines || rbBoth->isChecked())
      data->setScatterStyle(QCPScatterStyle(left ? QCPScatterStyle::ssCircle : QCPScatterStyle::ssDiamond, colour, colour,
                                            DotLineSize * 2));
    data->setName(MLabel);
    ++SeriesCount;
    // The limit lines take the meter's colour, 1 pixel for the lower and 2 for the upper, and stay
    // out of the legend.
    QCPGraph* lower = Chart1->addGraph(Chart1->xAxis, valueAxis);
    lower->setPen(QPen(colour, 1));
    lower->removeFromLegend();
    ++SeriesCount;
    QCPGraph* upper = Chart1->addGraph(Chart1->xAxis, valueAxis);
    upper->setPen(QPen(colour, 2));
    upper->removeFromLegend();
    // Pushed in this order so that slot s's series sit at 3s, 3s+1 and 3s+2 of series_, which
    // DeleteMeterChange and AddAPoint rely on.
    series_.push_back(data);
    series_.push_back(lower);
    series_.push_back(upper);
    // 11. The slot.
    const int s = MetersInPlotCount;
    if (int(MeterSeries.size()) < 3 * s + 1) MeterSeries.resize(size_t(3 * s + 1), 0);
    MeterSeries[size_t(3 * s)] = 3 * s;
    // s equals the list's length, so the label goes on the end.
    MetersInPlot.insert(s, MLabel);
    // 12. Limits of the meter (by its position in the meter list) and the slot's line heights.
    SetULLimits(0);
    const double L = limitAt(MeterLLim, rec.MeterPosition, NoLowerLimit);
    const double U = limitAt(MeterULim, rec.MeterPosition, NoUpperLimit);
    // The slot's spaced heights, or the meter's real limits when SetULLimits gave no entry for
    // this slot.
    const double LG = MeterLLimG.value(s, L), UG = MeterULimG.value(s, U);
    // 13. The points: an old log whole, the current log's latest ones.
    const int n = Store.PointCount();
    // The current log draws only its latest LiveDrawPoints rows; an old log is drawn whole.
    const int first = IsGraphingOldLogs || n < LiveDrawPoints ? 0 : n - LiveDrawPoints;
    QVector<QCPGraphData> pts, lo, up;
    pts.reserve(n - first);
    const double* xs = Store.XData();
    const double* ys = Store.YData(r);
    for (int j = first; j < n; ++j) {
      // A row with no reading makes no point, and no limit point either, so the limit lines span
      // only where there are values.
      if (ys[j] == NoValue) continue;
      const double k = ChartKey(xs[j]);
      pts.append(QCPGraphData(k, ys[j]));
      // Auto-scale extents come only from the points drawn.
      widen(left, ys[j]);
      if (L != NoLowerLimit) lo.append(QCPGraphData(k, LG));
      if (U != NoUpperLimit) up.append(QCPGraphData(k, UG));
    }
    const bool sorted = Store.InOrder();
    // When the store is in time order, the sorted flag lets QCustomPlot skip sorting.
    data->data()->set(pts, sorted);
    lower->data()->set(lo, sorted);
    upper->data()->set(up, sorted);
    // 15. Auto-scale takes in the limit lines.
    if (L != NoLowerLimit) widen(left, L);
    if (U != NoUpperLimit) widen(left, U);
    // 16. Degenerate ranges.
    if (YAxisHasV && YAxisMinV == YAxisMaxV) YAxisMaxV += 1;
    if (YRAxisHasV && YRAxisMinV == YRAxisMaxV) YRAxisMaxV += 1;
    if (XAxisHasV && XAxisMinV == XAxisMaxV) XAxisMaxV += kOneSecond;
    // 17. Following the newest point.
    LastPointXVal = n > 0 ? Store.X(n - 1) : 0;
    // True unless the newest row lies after the recorded x extent.
    LastPointInView = !(LastPointXVal > XAxisMaxV);
    // 18, 19.
    if (MetersInPlotCount == 0)
      for (QPushButton* b : {AutoScale, DoubleX, DoubleY}) b->setEnabled(true);
    ++MetersInPlotCount;
    // SeriesCount grows by three per meter in all, matching the three that DeleteMeterChange takes
    // off.
    ++SeriesCount;
    DeleteMeter->addItem(MLabel);
    DeleteMeter->setCurrentIndex(-1);
    DeleteMeter->setEnabled(true);
    AddMeter->removeItem(AddMeter->findText(MLabel));
    AddMeter->setCurrentIndex(-1);
    if (AddMeter->count() == 0) AddMeter->setEnabled(false);
    // 20. The first meter is shown whole.
    if (MetersInPlotCount == 1) AutoScaleClick(true);
    // The first view of the history is the one now set up (the chart draws it at its next repaint).
    Chart1AfterDraw();
    replotLater();
  });
}

void TChartForm::SetULLimits(int MIPCOffset) {
  guarded("SetULLimits", 2, [&] {
    // Adding passes 0, when the new label is listed but not counted, so n is the new slot.
    // Deleting passes 1, after both the list and the count shrank. With 2 meters left after a
    // delete, n = 1 and slots 0 and 1 are spaced.
    const int n = std::min<int>(MetersInPlotCount - MIPCOffset, int(MetersInPlot.size()) - 1);
    std::vector<double> lower, upper;
    for (int k = 0; k <= n; ++k) {
      const int r = FindYRecPos(MetersInPlot[k]);
      // A label not in the store gives position -1, and so no limits.
      const int pos = r >= 0 ? Store.Yrecs[size_t(r)].MeterPosition : -1;
      lower.push_back(limitAt(MeterLLim, pos, NoLowerLimit));
      upper.push_back(limitAt(MeterULim, pos, NoUpperLimit));
    }
    const std::vector<double> lg = SpacedLimits(lower), ug = SpacedLimits(upper);
    // The height lists only grow, so entries past the current slots keep earlier values.
    if (MeterLLimG.size() < int(lg.size())) MeterLLimG.resize(int(lg.size()));
    if (MeterULimG.size() < int(ug.size())) MeterULimG.resize(int(ug.size()));
    // Series already drawn keep their points; the new heights reach points added later and later
    // drawings.
    for (size_t k = 0; k < lg.size(); ++k) {
      MeterLLimG[int(k)] = lg[k];
      MeterULimG[int(k)] = ug[k];
    }
  });
}

void TChartForm::DeleteMeterChange() {
  guarded("DeleteMeterChange", 0, [&] {
    const QString label = DeleteMeter->currentText();
    // With no selection, which is the state after every change, nothing happens.
    if (label.isEmpty()) return;
    // 1. The lists.
    AddMeter->setEnabled(true);
    // The label goes back into Add Meter at its alphabetical place, unless it is already there.
    if (AddMeter->findText(label) < 0) {
      int at = 0;
      while (at < AddMeter->count() && AddMeter->itemText(at) < label) ++at;
      AddMeter->insertItem(at, label);
    }
    AddMeter->setCurrentIndex(-1);
    DeleteMeter->removeItem(DeleteMeter->findText(label));
    DeleteMeter->setCurrentIndex(-1);
    if (DeleteMeter->count() == 0) DeleteMeter->setEnabled(false);
    // 2. The axis.
    const int r = Store.Find(label);
    // Looked up before the slot goes, so that the right axis count is lowered.
    const QString axis = r >= 0 ? axisLetter(Store.Yrecs[size_t(r)].ParamType) : QString();
    // 3. The slot, its colour and its three series.
    const int k = int(MetersInPlot.indexOf(label));
    // A label listed but not plotted stops here, after the lists are updated.
    if (k < 0) return;
    QCPGraph* data = Series(3 * k);
    if (data) {
      // The colour is released by matching the value series' pen against the palette entries in
      // use.
      for (int c = 0; c < MaxMetersInPlot; ++c)
        if (ColourUsed[size_t(c)] && PaletteColour(MyColours[size_t(c)]) == data->pen().color()) {
          ColourUsed[size_t(c)] = false;
          break;
        }
    }
    // Taken from the highest index down, each looked up in series_ before the erase below.
    for (int i = 2; i >= 0; --i) {
      QCPGraph* g = Series(3 * k + i);
      if (g) Chart1->removeGraph(g);
    }
    // The slot's three entries leave series_, so later slots move down by three and stay aligned
    // with MetersInPlot.
    series_.erase(series_.begin() + std::min<size_t>(series_.size(), size_t(3 * k)),
                  series_.begin() + std::min<size_t>(series_.size(), size_t(3 * k + 3)));
    MetersInPlot.removeAt(k);
    // 4. Counts.
    --MetersInPlotCount;
    SeriesCount -= 3;
    if (axis == QLatin1String("L")) --LAxisCount;
    if (axis == QLatin1String("R")) --RAxisCount;
    // 5. The remaining lines' heights.
    SetULLimits(1);
    // 6. An axis left without meters has no values.
    if (LAxisCount == 0) {
      // An empty axis is skipped by auto-scale and axis clicks; the other axis keeps its extents.
      YAxisHasV = false;
      Chart1->yAxis->setLabel(QString());
      FirstLeft = false;
    }
    if (RAxisCount == 0) {
      YRAxisHasV = false;
      Chart1->yAxis2->setLabel(QString());
      FirstRight = false;
    }
    // 7. Nothing plotted: the history starts again, and neither Back nor Fwd has anywhere to go.
    if (series_.empty()) {
      // DoneFirst is cleared so that the next drawing records view 0 again.
      DoneFirst = false;
      PanZoomCount = PanZoomCountMax = 0;
      BackBtn->setEnabled(false);
      FwdBtn->setEnabled(false);
    }
    replotLater();
  });
}

void TChartForm::AddAPoint(const QString& MLabel, double Value, const QDateTime& SampleTime) {
  guarded("AddAPoint", 2, [&] {
    // The time becomes a day number, the unit of the store's x values.
    const double Xn = DayNumber(SampleTime);
    // 1. The series.
    const int r = FindYRecPos(MLabel);
    if (r < 0) {
      WriteErrors(QStringLiteral("Unable to add a point for"), MLabel, 2);
      return;
    }
    // 2. The round's row: a new one for a new time stamp.
    int idx;
    // One row per time stamp: the meters of a round share a sample time and fill one row. Three
    // readings at 10:00:00 make one row, and a reading at 10:00:05 starts a second.
    if (!HasOldXn || Xn != OldXn) {
      idx = Store.AddRow(Xn, true);
      OldXn = Xn;
      HasOldXn = true;
    } else {
      idx = Store.PointCount() - 1;
    }
    // Every reading is stored, whether or not its meter is plotted.
    Store.SetY(r, idx, Value);
    if (idx == 0) hide();
    bool changed = false;
    // 4. A plotted meter's point.
    const int k = int(MetersInPlot.indexOf(MLabel));
    // Only a plotted meter with a real value adds points to the chart.
    const bool appended = k >= 0 && Value != NoValue && Series(3 * k);
    if (appended) {
      const double key = ChartKey(Xn);
      Series(3 * k)->addData(key, Value);
      // This time becomes the x maximum; the minimum is set only by the first point.
      XAxisMaxV = Xn;
      if (!XAxisHasV) XAxisMinV = Xn;
      XAxisHasV = true;
      widen(axisLetter(Store.Yrecs[size_t(r)].ParamType) == QLatin1String("L"), Value);
      const int pos = Store.Yrecs[size_t(r)].MeterPosition;
      // A limit line gets a point only if the meter has that limit, and the point sits at the
      // slot's spaced height.
      if (limitAt(MeterLLim, pos, NoLowerLimit) != NoLowerLimit && Series(3 * k + 1))
        Series(3 * k + 1)->addData(key, MeterLLimG.value(k));
      if (limitAt(MeterULim, pos, NoUpperLimit) != NoUpperLimit && Series(3 * k + 2))
        Series(3 * k + 2)->addData(key, MeterULimG.value(k));
      changed = true;
    }
    // 3. Chart series keep their latest points (trimmed after the append, so none ever holds more).
    // Only an append makes a series longer: a point of a meter not plotted (most of a round's points)
    // leaves them as they are.
    bool trimmed = false;
    if (appended)
      for (QCPGraph* g : series_) {
        const int size = g->data()->size();
        if (size <= LiveSeriesPoints) continue;
        // Drops the keys before the one at size - LiveSeriesPoints. With a cap of 1000 and 1001
        // points, the second point's key is the bound, so the first point goes.
        g->data()->removeBefore((g->data()->constBegin() + (size - LiveSeriesPoints))->key);
        trimmed = true;
      }
    if (trimmed && !series_.empty() && !series_[0]->data()->isEmpty()) {
      // The x minimum follows the oldest key left in slot 0's value series, converted back from a
      // chart key to a day number.
      XAxisMinV = DayFromKey(series_[0]->data()->constBegin()->key);
      XAxisHasV = true;
    }
    // 5. Following the newest point while it is in view.
    if (LastPointInView && ChartKey(Xn) > Chart1->xAxis->range().upper) {
      Chart1->xAxis->moveRange(ChartKey(Xn) - ChartKey(LastPointXVal));
      changed = true;
    }
    // 6.
    LastPointXVal = Xn;
    // Only a visible change asks the pacer for a drawing.
    if (changed) livePacer_->request();
  });
}

void TChartForm::SetLoggingControlsEnabled(bool Enabled) {
  // Changing these controls redraws the whole log through ChangeDotsLines.
  for (QWidget* w : {static_cast<QWidget*>(rbDots), static_cast<QWidget*>(rbLines), static_cast<QWidget*>(rbBoth),
                     static_cast<QWidget*>(UpDown1)})
    w->setEnabled(Enabled);
}

void TChartForm::ChangeDotsLines() {
  guarded("ChangeDotsLines", 2, [&] {
    // The ranges are saved here because FormShow and DrawGraph rescale the axes.
    const QCPRange x = Chart1->xAxis->range(), y = Chart1->yAxis->range(), y2 = Chart1->yAxis2->range();
    // FormShow rereads the log and removes every meter, and also restarts the view history. The
    // saved meters are then drawn again in their old order, so slots and colours repeat.
    FormShow();
    for (int i = 0; i < OldMetersInPlotCount && i < OldMetersInPlot.size(); ++i) DrawGraph(OldMetersInPlot[i]);
    Chart1->xAxis->setRange(x);
    Chart1->yAxis->setRange(y);
    Chart1->yAxis2->setRange(y2);
    Chart1->replot();
  });
}

void TChartForm::UpDown1Click(bool Right) {
  // Kept within 2..5; at either end, a click changes nothing and does not redraw.
  const int next = std::clamp(DotLineSize + (Right ? 1 : -1), 2, 5);
  if (next == DotLineSize) return;
  DotLineSize = next;
  DotLineSizelbl->setText(QString::number(DotLineSize));
  ChangeDotsLines();
}

void TChartForm::rbDotsClick() { ChangeDotsLines(); }
void TChartForm::rbLinesClick() { ChangeDotsLines(); }
void TChartForm::rbBothClick() { ChangeDotsLines(); }

void TChartForm::Label3MouseEnter() {
  HintsMemo->show();
  // Raised so that the hints sit above the chart in their shared cell.
  HintsMemo->raise();
}
void TChartForm::Label3MouseLeave() { HintsMemo->hide(); }

bool TChartForm::eventFilter(QObject* obj, QEvent* e) {
  if (obj == Label3) {
    if (e->type() == QEvent::Enter) Label3MouseEnter();
    if (e->type() == QEvent::Leave) Label3MouseLeave();
  }
  return QWidget::eventFilter(obj, e);
}

// ---------------------------------------------------------------------------------------------------
// Scaling and the view history

void TChartForm::ScaleAxis(QCPAxis* Axis, double aMin, double aMax) {
  guarded("ScaleAxis", 2, [&] {
    double lo, hi;
    ScaledRange(aMin, aMax, lo, hi);
    Axis->setRange(lo, hi);
    replotLater();
  });
}

void TChartForm::AutoScaleClick(bool Internal) {
  guarded("AutoScaleClick", 2, [&] {
    // Only axes that hold values are rescaled.
    if (YAxisHasV) ScaleAxis(Chart1->yAxis, YAxisMaxV, YAxisMinV);
    if (YRAxisHasV) ScaleAxis(Chart1->yAxis2, YRAxisMaxV, YRAxisMinV);
    if (XAxisHasV) ScaleAxis(Chart1->xAxis, ChartKey(XAxisMaxV), ChartKey(XAxisMinV));
    // Internal calls add no view.
    if (!Internal) ViewAdded();
  });
}

void TChartForm::Chart1ClickAxis(QCPAxis* Axis) {
  guarded("Chart1ClickAxis", 2, [&] {
    if (Axis == Chart1->yAxis) {
      if (YAxisHasV) ScaleAxis(Axis, YAxisMinV, YAxisMaxV);
    } else if (Axis == Chart1->yAxis2) {
      if (YRAxisHasV) ScaleAxis(Axis, YRAxisMinV, YRAxisMaxV);
    } else if (Axis == Chart1->xAxis) {
      if (XAxisHasV) ScaleAxis(Axis, ChartKey(XAxisMinV), ChartKey(XAxisMaxV));
    } else {
      // Clicks on any other axis do nothing and add no view.
      return;
    }
    ViewAdded();
  });
}

namespace {
void doubleRange(QCPAxis* a) {
  // Keeps the centre and doubles the width, so 10..20 becomes 5..25.
  const double c = a->range().center(), w = a->range().size();
  a->setRange(c - w, c + w);
}
}  // namespace

void TChartForm::DoubleXClick() {
  guarded("DoubleXClick", 2, [&] {
    doubleRange(Chart1->xAxis);
    ViewAdded();
    replotLater();
  });
}

void TChartForm::DoubleYClick() {
  guarded("DoubleYClick", 2, [&] {
    doubleRange(Chart1->yAxis);
    doubleRange(Chart1->yAxis2);
    ViewAdded();
    replotLater();
  });
}

void TChartForm::setHistorySize(int n) {
  // Sets all six lists to n entries, with new entries 0; a smaller n drops the views past it.
  for (auto* v : {&XAxisMin, &XAxisMax, &YAxisMin, &YAxisMax, &YRAxisMin, &YRAxisMax}) v->resize(size_t(n), 0.0);
}

void TChartForm::SetArraytoAxes(int I) {
  guarded("SetArrayToAxes", 2, [&] {
    // Sizing to I+1 drops every view after I, so a new view after Back replaces those Fwd could
    // have reached.
    setHistorySize(I + 1);
    const size_t i = size_t(I);
    XAxisMin[i] = Chart1->xAxis->range().lower;
    XAxisMax[i] = Chart1->xAxis->range().upper;
    YAxisMin[i] = Chart1->yAxis->range().lower;
    YAxisMax[i] = Chart1->yAxis->range().upper;
    YRAxisMin[i] = Chart1->yAxis2->range().lower;
    YRAxisMax[i] = Chart1->yAxis2->range().upper;
  });
}

void TChartForm::SetAxestoArray(int I) {
  guarded("SetAxesToArray", 2, [&] {
    // An index outside the history is ignored.
    if (I < 0 || size_t(I) >= XAxisMin.size()) return;
    const size_t i = size_t(I);
    Chart1->xAxis->setRange(XAxisMin[i], XAxisMax[i]);
    Chart1->yAxis->setRange(YAxisMin[i], YAxisMax[i]);
    Chart1->yAxis2->setRange(YRAxisMin[i], YRAxisMax[i]);
    // Following the newest point resumes when the restored view includes it.
    LastPointInView = Chart1->xAxis->range().upper >= ChartKey(LastPointXVal);
    replotLater();
  });
}

void TChartForm::ViewAdded() {
  guarded("ViewAdded", 2, [&] {
    // The new view goes after the current one and becomes the last, so Fwd has nowhere to go.
    ++PanZoomCount;
    SetArraytoAxes(PanZoomCount);
    PanZoomCountMax = PanZoomCount;
    BackBtn->setEnabled(true);
    FwdBtn->setEnabled(false);
    LastPointInView = Chart1->xAxis->range().upper >= ChartKey(LastPointXVal);
  });
}

void TChartForm::Chart1AfterDraw() {
  guarded("Chart1AfterDraw", 2, [&] {
    // Once per plot after a reset, and only with a meter drawn, this records the view the chart
    // was first drawn with.
    if (DoneFirst || series_.empty()) return;
    SetArraytoAxes(PanZoomCount);
    DoneFirst = true;
  });
}

void TChartForm::Chart1Zoom() { ViewAdded(); }

void TChartForm::Chart1UndoZoom() {
  // The reverse rubber band shows every value, as Auto-Scale does, as one new view.
  AutoScaleClick(true);
  ViewAdded();
}

// Set on each move while panning; Chart1MouseUp turns the whole pan into a single view.
void TChartForm::Chart1Scroll() { Scrolling = true; }

void TChartForm::Chart1MouseUp() {
  if (!Scrolling) return;
  ViewAdded();
  Scrolling = false;
}

void TChartForm::BackBtnClick() {
  guarded("BackBtnClick", 2, [&] {
    // At view 0, Back only disables itself.
    if (PanZoomCount <= 0) {
      BackBtn->setEnabled(false);
      return;
    }
    --PanZoomCount;
    SetAxestoArray(PanZoomCount);
    FwdBtn->setEnabled(true);
    if (PanZoomCount == 0) BackBtn->setEnabled(false);
  });
}

void TChartForm::FwdBtnClick() {
  guarded("FwdBtnClick", 2, [&] {
    // Fwd stops at the last recorded view.
    if (PanZoomCount >= PanZoomCountMax) return;
    ++PanZoomCount;
    SetAxestoArray(PanZoomCount);
    BackBtn->setEnabled(true);
    if (PanZoomCount == PanZoomCountMax) FwdBtn->setEnabled(false);
  });
}

void TChartForm::PrintChartClick() {
  guarded("PrintChartClick", 2, [&] {
    QPrinter printer;
    printer.setPageOrientation(QPageLayout::Landscape);
    // A cancelled printer set-up prints nothing.
    if (!Dialogs::SetUpPrinter(printer)) return;
    QCPPainter painter;
    if (!painter.begin(&printer)) {
      WriteErrors(QStringLiteral("Error in: PrintChartClick: "), QStringLiteral("the printer could not be started"), 2);
      return;
    }
    // The chart as it stands on screen, scaled to fill one page.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // Kept at least 1 so that a collapsed chart does not divide by zero.
    const int w = std::max(1, Chart1->width()), h = std::max(1, Chart1->height());
    // The same factor on both sides keeps the chart's shape. A 3000 by 2000 page with a 1000 by
    // 650 chart gives 3, not 3.08.
    const double scale = std::min(double(page.width()) / w, double(page.height()) / h);
    // Drawn as vectors without cached pixmaps, so the page is not a scaled screen image.
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    painter.scale(scale, scale);
    Chart1->toPainter(&painter, w, h);
    painter.end();
  });
}

// ---------------------------------------------------------------------------------------------------
// The mouse: the left button draws a rubber band (top left to bottom right zooms, the reverse shows
// everything again), the right button pans.

void TChartForm::chartMousePress(QMouseEvent* e) {
  // Presses outside the plot area, such as on the axes or margins, start nothing.
  if (!Chart1->axisRect()->rect().contains(e->pos())) return;
  if (e->button() == Qt::LeftButton) {
    banding_ = true;
    bandStart_ = e->pos();
    // The band starts with zero size at the press point and grows with mouse moves.
    band_->setGeometry(QRect(bandStart_, QSize()));
    band_->show();
  } else if (e->button() == Qt::RightButton) {
    panning_ = true;
    panLast_ = e->pos();
  }
}

void TChartForm::chartMouseMove(QMouseEvent* e) {
  // normalized lets the band follow the mouse in any direction from its start.
  if (banding_) band_->setGeometry(QRect(bandStart_, e->pos()).normalized());
  if (panning_) {
    const QPoint d = e->pos() - panLast_;
    // Without movement, nothing is redrawn.
    if (d.isNull()) return;
    for (QCPAxis* a : {Chart1->xAxis, Chart1->yAxis, Chart1->yAxis2}) {
      const bool horizontal = a->orientation() == Qt::Horizontal;
      // Each axis moves by the coordinate distance between the last pixel and the current one, so
      // the point under the cursor stays under it. pixelToCoord accounts for y growing downward.
      const double from = a->pixelToCoord(horizontal ? panLast_.x() : panLast_.y());
      const double to = a->pixelToCoord(horizontal ? e->pos().x() : e->pos().y());
      a->moveRange(from - to);
    }
    panLast_ = e->pos();
    Chart1Scroll();
    replotLater();
  }
}

void TChartForm::chartMouseRelease(QMouseEvent* e) {
  if (banding_ && e->button() == Qt::LeftButton) {
    banding_ = false;
    band_->hide();
    const QPoint end = e->pos();
    const int dx = end.x() - bandStart_.x(), dy = end.y() - bandStart_.y();
    if (std::abs(dx) < 4 || std::abs(dy) < 4) return;  // a click, not a band
    if (dx > 0 && dy > 0) {
      // Pixel y grows downward, so the band's bottom edge (end) is the lower value and its top
      // (start) the upper.
      Chart1->xAxis->setRange(Chart1->xAxis->pixelToCoord(bandStart_.x()), Chart1->xAxis->pixelToCoord(end.x()));
      for (QCPAxis* a : {Chart1->yAxis, Chart1->yAxis2})
        a->setRange(a->pixelToCoord(end.y()), a->pixelToCoord(bandStart_.y()));
      Chart1Zoom();
      replotLater();
    } else if (dx < 0 && dy < 0) {
      Chart1UndoZoom();
    }
  }
  if (panning_ && e->button() == Qt::RightButton) {
    panning_ = false;
    // The pan just ended is recorded as one view.
    Chart1MouseUp();
  }
}
