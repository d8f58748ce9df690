#pragma once
#include <QString>
#include <QWidget>

// The "All Meters" window: a bar per meter. Created once at start-up and shown or hidden for the life
// of the process.
class TAllMeters : public QWidget {
  Q_OBJECT
 public:
  explicit TAllMeters(QWidget* parent = nullptr);

  // The logging loop's live feed: the meter's latest value (or the no-value marker). Not filled in yet:
  // the bars come with the bar graph window.
  virtual void SetBar(const QString& MLabel, double Value) {}
};

extern TAllMeters* AllMeters;
