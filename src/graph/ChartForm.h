#pragma once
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
};

extern TChartForm* ChartForm;
