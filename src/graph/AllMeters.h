#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include "graph/RedrawPacer.h"

class QCPGraph;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QPushButton;

// The "Value, Min, Max, & Limits" window: every meter side by side on one chart with its latest value,
// the highest and lowest value since set-up, and its limits as markers. Created once at start-up and
// shown or hidden for the life of the process.
class TAllMeters : public QWidget {
  Q_OBJECT
 public:
  explicit TAllMeters(QWidget* parent = nullptr);

  // Rebuilds the chart from the configuration (AdMeters and the adapters' limits).
  void SetUpGraph();
  // The logging loop's live feed: the meter's latest value (or the no-value marker, ignored). The chart
  // is redrawn at most every LiveRedrawMs; RefreshBars (at the end of a round) fits the value axis to
  // what is pending and asks for the drawing, which follows within that time.
  virtual void SetBar(const QString& MLabel, double flow);
  void RefreshBars();
  // Live values are waiting to be drawn.
  bool DrawingPending() const { return pending_; }
  static constexpr int LiveRedrawMs = RedrawPacer::LiveIntervalMs;

  // Handlers.
  void FormCreate();
  void YMaxInputChange();
  void YMaxBtnClick();
  void Chart1Resize();
  void ClearSeries();

  // Per meter, in AdMeters order.
  QStringList MLabelsInBarGraph;
  QStringList grLabel;
  QVector<double> XValues, HiValues, LoValues, MaxThisSession, MinThisSession;
  int MIBGC = 0;
  double MaxAll = 0, MinAll = 0;
  int MPPP = 60;
  int ChartWidth = 0;
  int InView = 1;

  QLineEdit* MPPPEdt = nullptr;  // hidden: meters per page
  QCustomPlot* Chart1 = nullptr;
  QCPGraph* DummySeries = nullptr;
  QCPGraph* MySeries = nullptr;
  QCPGraph* HiSeries = nullptr;
  QCPGraph* LoSeries = nullptr;
  QCPGraph* MaxSeries = nullptr;
  QCPGraph* MinSeries = nullptr;
  QLineEdit* YMaxInput = nullptr;
  QLineEdit* YMinInput = nullptr;
  QPushButton* YMaxBtn = nullptr;

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  void replotNow();
  void applyValueAxis();

  QHash<QString, int> index_;  // meter label -> k
  // Per bar, the bar its label finds in index_; and the bar last set. The logging loop sets the meters
  // in bar order, so the bar after the last one is tried before the hash.
  QVector<int> barOfLabel_;
  int lastBar_ = -1;
  bool autoY_ = true;          // the value axis follows all points
  double yMax_ = 0, yMin_ = 0;  // the range last accepted by "Set Y axis"
  bool pending_ = false;            // live values not drawn yet
  RedrawPacer* livePacer_ = nullptr;  // draws the live values
  bool barErrorRecorded_ = false;  // one error line per set-up for an unknown label
};

extern TAllMeters* AllMeters;
