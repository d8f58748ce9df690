#pragma once
#include <QWidget>

// The "Tellux Graph" window. Created once at start-up and shown or hidden for the life of the process.
class TChartForm : public QWidget {
  Q_OBJECT
 public:
  explicit TChartForm(QWidget* parent = nullptr);
};

extern TChartForm* ChartForm;
