#pragma once
#include <QHash>
#include <QString>
#include <QVector>
#include <QWidget>

class QLabel;
class QPainter;
class QRect;
class QTableWidget;

// The "Meter Status Form": every configured meter as one cell of a grid, coloured by its status; a
// click shows or hides the meter's graph. Also the meter being polled and the countdown to the next
// round. Created once at start-up and shown or hidden for the life of the process.
class TMeterStatusForm : public QWidget {
  Q_OBJECT
 public:
  explicit TMeterStatusForm(QWidget* parent = nullptr);

  // Lays out and fills the grid from AdMeters and shows the form.
  void SetGrid();
  // Shows the graph window, adds the meter to it (or removes it when plotted) and clears
  // GraphNeedsDrawing.
  virtual void DrawGraph(const QString& MLabel);
  // Repaints the status grid from MeterStatusArray (once a round), unless the grid already shows
  // these statuses.
  virtual void RefreshGrid();

  // Handlers.
  void FormResize();
  void MeterGridDrawCell(QPainter& painter, const QRect& rect, int row, int col);
  void MeterGridMouseDown(Qt::MouseButton button, int x, int y);
  void MeterGridMouseUp(Qt::MouseButton button);
  void MeterGridSelectCell(int col, int row);

  QTableWidget* MeterGrid = nullptr;
  QLabel* MeterNow = nullptr;  // the meter being polled, "(none)" between rounds
  QLabel* TTNPR = nullptr;     // seconds to the next polling round
  QString OldHint;
  int Columns = 5;
  int Rows = 1;
  int LabelColWidth = 0;  // the column width the labels ask for, before the form's resize

  static constexpr int RowHeight = 17;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  QHash<QString, int> positions_;  // meter label -> meter position
  bool drawErrorRecorded_ = false;  // one error line per set-up, not one per paint
  // The statuses the whole grid was last painted with; empty when a paint since covered only part of
  // it, or the grid was laid out again.
  QVector<int> shownStatuses_;
};

extern TMeterStatusForm* MeterStatusForm;
