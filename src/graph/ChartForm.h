#pragma once
#include <QDateTime>
#include <QString>
#include <QWidget>

// The "Tellux Graph" window. Created once at start-up and shown or hidden for the life of the process.
class TChartForm : public QWidget {
  Q_OBJECT
 public:
  explicit TChartForm(QWidget* parent = nullptr);

  // Reads the header line of a combined log and builds the series table from it; true when every
  // meter column was matched. Not filled in yet: the log reader will build the series table here.
  bool ReadLogFileHeaders(const QString& LogFileName) { return false; }
  // Whether a meter is in the list of meters plotted in this window. Not filled in yet: no meter is
  // plotted until the graph window keeps its list.
  bool IsMeterPlotted(const QString& MLabel) const { return false; }
  // Whether the window is on screen.
  bool IsGraphVisible() const { return isVisible(); }

  // The logging loop's live feed: one value (or the no-value marker) of a meter at the round's sample
  // time. Not filled in yet: the point store and plotting come with the graph window.
  virtual void AddAPoint(const QString& MLabel, double Value, const QDateTime& SampleTime) {}
  // While logging runs, the plot-style choices and the up-down control are disabled. Not filled in yet.
  virtual void SetLoggingControlsEnabled(bool Enabled) {}
};

extern TChartForm* ChartForm;
