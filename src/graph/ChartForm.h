#pragma once
// The graph window: up to eight meters plotted against time from the point store (graph/LogStore.h),
// read from a combined log and extended live by the logging loop; limit lines, left and right axes,
// and a history of the views the operator has zoomed or panned to.
#include <QDateTime>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <vector>

#include "graph/LogStore.h"

class QCustomPlot;
class QCPAxis;
class QCPGraph;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QRubberBand;
class QToolButton;
class RedrawPacer;
class QMouseEvent;

// The plotted labels by plot slot (dense), and their count; the count before the last re-show.
extern QStringList MetersInPlot;
extern int MetersInPlotCount;
extern int OldMetersInPlotCount;

// The palette size: at most this many meters in one plot.
constexpr int MaxMetersInPlot = 8;

class TChartForm : public QWidget {
  Q_OBJECT
 public:
  explicit TChartForm(QWidget* parent = nullptr);

  // ---- The log reader ----
  // Reads the header of a combined log, loads the configuration it was written under and builds the
  // series table (emptying every stored row); true when every meter column was matched.
  bool ReadLogFileHeaders(const QString& LogFileName);
  // Reads every data row into the store; true when at least one row was read. The current log is held
  // to its latest LiveStoreRows rows, an old log whole.
  bool ReadLogFileData(const QString& LogFileName);
  // Index of the first series with this label, or -1 (recorded in the diagnostic file).
  int FindYRecPos(const QString& MLabel);
  // The series labels into the "Add Meter" list.
  void AddMetersToCombo();

  // ---- Plotting ----
  void FormCreate();
  void FormShow();
  void FormClose();
  // Adds the meter to the plot, or removes it when it is plotted already.
  void DrawGraph(const QString& MLabel);
  // Removes the meter named in the DeleteMeter list's current text.
  void DeleteMeterChange();
  void SetULLimits(int MIPCOffset);
  void ChangeDotsLines();
  // Left arrow (false) makes the dots smaller, right arrow (true) larger, 2 to 5.
  void UpDown1Click(bool Right);
  void rbDotsClick();
  void rbLinesClick();
  void rbBothClick();
  void Label3MouseEnter();
  void Label3MouseLeave();

  // Whether a meter is in the list of meters plotted in this window.
  bool IsMeterPlotted(const QString& MLabel) const { return MetersInPlot.contains(MLabel); }
  // Whether the window is on screen.
  bool IsGraphVisible() const { return isVisible(); }

  // The logging loop's live feed: one value (or the no-value marker) of a meter at the round's sample
  // time. Stored for every meter, drawn for plotted ones.
  virtual void AddAPoint(const QString& MLabel, double Value, const QDateTime& SampleTime);
  // While logging runs, the plot-style choices and the up-down control are disabled.
  virtual void SetLoggingControlsEnabled(bool Enabled);

  // ---- Scaling and the view history ----
  // Fits every value into view; the operator's press (Internal false) adds a history entry.
  void AutoScaleClick(bool Internal = false);
  // Scales an axis to the values between aMin and aMax (either order) plus a tenth on each side.
  void ScaleAxis(QCPAxis* Axis, double aMin, double aMax);
  void Chart1ClickAxis(QCPAxis* Axis);
  void DoubleXClick();
  void DoubleYClick();
  void ViewAdded();
  void SetArraytoAxes(int I);
  void SetAxestoArray(int I);
  void Chart1AfterDraw();
  void Chart1Zoom();
  void Chart1UndoZoom();
  void Chart1Scroll();
  void Chart1MouseUp();
  void BackBtnClick();
  void FwdBtnClick();
  void PrintChartClick();

  // ---- The store and the window's state ----
  TLogStore Store;
  bool LogFileHasData = false;

  std::array<unsigned, MaxMetersInPlot> MyColours{};
  std::array<bool, MaxMetersInPlot> ColourUsed{};
  int SeriesCount = 0;
  std::vector<int> MeterSeries;
  // Extremes of the values (time stamps as day numbers) on each axis; the flags say whether any value
  // has been seen, so that no value is mistaken for "none yet".
  double YAxisMaxV = 0, YAxisMinV = 0, YRAxisMaxV = 0, YRAxisMinV = 0, XAxisMaxV = 0, XAxisMinV = 0;
  bool YAxisHasV = false, YRAxisHasV = false, XAxisHasV = false;
  // The view history, in chart units (bottom axis: see ChartKey).
  std::vector<double> XAxisMin, XAxisMax, YAxisMin, YAxisMax, YRAxisMin, YRAxisMax;
  int PanZoomCount = 0;
  int PanZoomCountMax = 0;
  int OldPanZoomCount = 0;
  QStringList OldMetersInPlot;
  bool Scrolling = false;
  bool DoneFirst = false;
  double OldXn = 0;
  bool HasOldXn = false;
  bool LastPointInView = false;
  double LastPointXVal = 0;
  int DotLineSize = 3;
  bool FirstLeft = false, FirstRight = false;
  int LAxisCount = 0, RAxisCount = 0;

  // ---- Controls ----
  QPushButton* AutoScale = nullptr;
  QPushButton* DoubleY = nullptr;
  QPushButton* DoubleX = nullptr;
  QPushButton* BackBtn = nullptr;
  QPushButton* FwdBtn = nullptr;
  QComboBox* AddMeter = nullptr;
  QComboBox* DeleteMeter = nullptr;
  QPushButton* PrintChart = nullptr;
  QRadioButton* rbDots = nullptr;
  QRadioButton* rbLines = nullptr;
  QRadioButton* rbBoth = nullptr;
  QWidget* UpDown1 = nullptr;
  QToolButton* UpDown1Left = nullptr;
  QToolButton* UpDown1Right = nullptr;
  QLabel* DotLineSizelbl = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QPlainTextEdit* HintsMemo = nullptr;
  QCustomPlot* Chart1 = nullptr;

  // The chart series of plot slot k: data 3k, lower limit 3k+1, upper limit 3k+2.
  QCPGraph* Series(int i) const;
  // The colour of a palette value (blue in the high byte, red in the low byte).
  static QColor PaletteColour(unsigned v);

 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  QString axisLetter(const QString& paramType, int* p = nullptr) const;
  void widen(bool left, double v);
  void chartMousePress(QMouseEvent* e);
  void chartMouseMove(QMouseEvent* e);
  void chartMouseRelease(QMouseEvent* e);
  void resetExtremes();
  void setHistorySize(int n);
  void replotLater();
  void drawUndrawnLivePoints();
  std::vector<QCPGraph*> series_;
  RedrawPacer* livePacer_ = nullptr;  // draws the logging loop's live points
  bool liveUndrawn_ = false;  // live points came while the window was hidden or minimised
  QRubberBand* band_ = nullptr;
  QPoint bandStart_;
  bool banding_ = false;
  QPoint panLast_;
  bool panning_ = false;
};

extern TChartForm* ChartForm;
