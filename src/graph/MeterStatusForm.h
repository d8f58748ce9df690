#pragma once
#include <QString>
#include <QWidget>

class QLabel;

// The "Meter Status" window: the status grid, the meter being polled and the countdown to the next
// round. Created once at start-up and shown or hidden for the life of the process.
class TMeterStatusForm : public QWidget {
  Q_OBJECT
 public:
  explicit TMeterStatusForm(QWidget* parent = nullptr);

  // Shows the graph window, adds the meter to it (or removes it when plotted) and clears
  // GraphNeedsDrawing.
  virtual void DrawGraph(const QString& MLabel);
  // Repaints the status grid from MeterStatusArray. Not filled in yet: the grid comes with this window.
  virtual void RefreshGrid() {}

  QLabel* MeterNow = nullptr;  // the meter being polled, "(none)" between rounds
  QLabel* TTNPR = nullptr;     // seconds to the next polling round
};

extern TMeterStatusForm* MeterStatusForm;
