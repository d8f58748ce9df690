#include "graph/MeterStatusForm.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>
#include <algorithm>
#include <stdexcept>

#include "common/Colour.h"
#include "common/Globals.h"
#include "common/WriteErrors.h"
#include "config/Model.h"
#include "graph/ChartForm.h"

TMeterStatusForm* MeterStatusForm = nullptr;

namespace {
// Paints every cell through the form's MeterGridDrawCell; a selected cell keeps its status colour.
class StatusCellDelegate : public QStyledItemDelegate {
 public:
  explicit StatusCellDelegate(TMeterStatusForm* form) : QStyledItemDelegate(form), form_(form) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    form_->MeterGridDrawCell(*painter, option.rect, index.row(), index.column());
  }

 private:
  TMeterStatusForm* form_;
};

const QString kGridHint =
    QStringLiteral("click on a cell to show or hide its graph.  (Will wait till the current logging round is finished)");
}  // namespace

TMeterStatusForm::TMeterStatusForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MeterStatusForm"));
  setWindowTitle(QStringLiteral("Meter Status Form"));
  setToolTip(QStringLiteral("Form width (and thus column width) can be resized"));
  setMinimumWidth(270);

  auto label = [this](const QString& name, const QString& text) {
    auto* l = new QLabel(text, this);
    l->setObjectName(name);
    return l;
  };
  auto* layout = new QGridLayout(this);
  const QString clickHint = QStringLiteral("Need to click while log files are not being written!");
  auto* caption1 = label(QStringLiteral("Label1"), QStringLiteral("Meters connected.  Click a meter to show / hide its graph. "));
  auto* caption2 = label(QStringLiteral("Label2"), QStringLiteral("Click once and wait till the current round of polling has finished "));
  caption1->setToolTip(clickHint);
  caption2->setToolTip(clickHint);
  layout->addWidget(caption1, 0, 0, 1, 4);
  layout->addWidget(caption2, 1, 0, 1, 4);

  MeterGrid = new QTableWidget(this);
  MeterGrid->setObjectName(QStringLiteral("MeterGrid"));
  MeterGrid->horizontalHeader()->hide();
  MeterGrid->verticalHeader()->hide();
  MeterGrid->verticalHeader()->setDefaultSectionSize(RowHeight);
  MeterGrid->verticalHeader()->setMinimumSectionSize(RowHeight);
  MeterGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  MeterGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  MeterGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  MeterGrid->setShowGrid(false);
  MeterGrid->setToolTip(kGridHint);
  MeterGrid->setItemDelegate(new StatusCellDelegate(this));
  MeterGrid->viewport()->installEventFilter(this);
  connect(MeterGrid, &QTableWidget::cellPressed, this, [this](int row, int col) {
    if (QGuiApplication::mouseButtons() & Qt::RightButton) return;  // the right button shows the label
    MeterGridSelectCell(col, row);
  });
  layout->addWidget(MeterGrid, 2, 0, 1, 4);

  // The legend: the seven status colours.
  const std::pair<int, const char*> legend[] = {{0xFFFFFF, "OK"},
                                                {0x0000FF, "Out of limits high"},
                                                {0xFF0000, "Out of limits low"},
                                                {0xFF00FF, "No limits set"},
                                                {0x00FFFF, "Was out of limits, now OK"},
                                                {0xFFFF00, "Meter data error"},
                                                {0x000000, "Adapter error"}};
  int i = 0;
  for (const auto& [bgr, text] : legend) {
    auto* swatch = label(QStringLiteral("Legend%1").arg(i), QString());
    swatch->setFixedSize(14, 14);
    swatch->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;").arg(BgrColour(bgr).name()));
    layout->addWidget(swatch, 3 + i / 2, (i % 2) * 2);
    layout->addWidget(label(QStringLiteral("LegendText%1").arg(i), QString::fromLatin1(text)), 3 + i / 2, (i % 2) * 2 + 1);
    ++i;
  }
  // The polling labels have a grid of their own, its first column as wide as the longer caption.
  auto* polling = new QGridLayout();
  polling->addWidget(label(QStringLiteral("Label3"), QStringLiteral("Polling Meter:")), 0, 0);
  MeterNow = label(QStringLiteral("MeterNow"), QStringLiteral("(none)"));
  polling->addWidget(MeterNow, 0, 1);
  polling->addWidget(label(QStringLiteral("Label4"), QStringLiteral("Time to next polling round (secs):")), 1, 0);
  TTNPR = label(QStringLiteral("TTNPR"), QStringLiteral("0"));
  polling->addWidget(TTNPR, 1, 1);
  polling->setColumnStretch(1, 1);
  layout->addLayout(polling, 7, 0, 1, 4);
  layout->setRowStretch(2, 1);
}

void TMeterStatusForm::SetGrid() {
  try {
    const int n = static_cast<int>(AdMeters.size());
    Columns = std::clamp(n, 5, 10);
    Rows = n / Columns + 1;
    LabelColWidth = MaxLabelLength * 8 + 1;
    const int gridWidth = (LabelColWidth + 1) * Columns + 1;
    positions_.clear();
    shownStatuses_.clear();
    drawErrorRecorded_ = false;
    MeterGrid->clear();
    MeterGrid->setColumnCount(Columns);
    MeterGrid->setRowCount(Rows);
    for (int c = 0; c < Columns; ++c) MeterGrid->setColumnWidth(c, LabelColWidth);
    for (int r = 0; r < Rows; ++r) MeterGrid->setRowHeight(r, RowHeight);
    for (int k = 0; k < n; ++k) {
      MeterGrid->setItem(k / Columns, k % Columns, new QTableWidgetItem(AdMeters[k].MLabel));
      positions_.insert(AdMeters[k].MLabel, k);
    }
    resize(std::max(gridWidth + 20, 420), Rows * RowHeight + 150);
    show();
    resize(width() + 1, height());  // runs FormResize
  } catch (const std::exception& e) {
    WriteErrors(QString(), QStringLiteral("Error in: SetGrid: ") + QString::fromLocal8Bit(e.what()), 2);
  }
}

void TMeterStatusForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  FormResize();
}

void TMeterStatusForm::FormResize() {
  if (!MeterGrid) return;
  const int colWidth = width() / (Columns + 1);
  for (int c = 0; c < MeterGrid->columnCount(); ++c) MeterGrid->setColumnWidth(c, colWidth);
  // (columns + 1) column widths: one column to spare beside the meters, as far as the form's margins
  // leave room, so that the grid never pushes the captions below it out of their space.
  const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
  MeterGrid->setFixedWidth(std::min((Columns + 1) * colWidth, width() - m.left() - m.right()));
}

void TMeterStatusForm::RefreshGrid() {
  // A fast line finishes many rounds a second, and painting every cell costs more than polling a
  // meter: when no status changed since the grid was last painted whole, it shows them already.
  if (!MeterGrid || !isVisible()) return;
  if (!shownStatuses_.isEmpty() && shownStatuses_ == MeterStatusArray) return;
  MeterGrid->viewport()->update();
}

void TMeterStatusForm::MeterGridDrawCell(QPainter& painter, const QRect& rect, int row, int col) {
  const QTableWidgetItem* item = MeterGrid->item(row, col);
  if (!item || item->text().isEmpty()) return;
  const QString label = item->text();
  const int k = positions_.value(label, -1);
  int bgr = 0xFFFFFF;
  if (k >= 0 && k < MeterStatusArray.size()) {
    bgr = MeterStatusArray[k];
  } else if (!drawErrorRecorded_) {
    // Recorded once per set-up: a paint runs many times, and counted errors end the program.
    drawErrorRecorded_ = true;
    WriteErrors(QString(), QStringLiteral("Error in: MeterGridDrawCell: no status for meter ") + label, 2);
  }
  painter.save();
  const QColor fill = BgrColour(bgr);
  painter.fillRect(rect, fill);
  // The label in white on the dark fills (red, blue, black), black on the light ones: weighed as the eye
  // sees them, pure blue is dark although its HSL lightness is a half.
  painter.setPen(qGray(fill.rgb()) < 100 ? Qt::white : Qt::black);
  painter.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, label);
  painter.setPen(Qt::gray);
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  painter.restore();
}

bool TMeterStatusForm::eventFilter(QObject* obj, QEvent* e) {
  if (MeterGrid && obj == MeterGrid->viewport()) {
    if (e->type() == QEvent::Paint) {
      // The cells are painted from MeterStatusArray as it is now; a paint of part of the grid leaves
      // the rest showing older statuses.
      const QRegion unpainted = QRegion(MeterGrid->viewport()->rect()) - static_cast<QPaintEvent*>(e)->region();
      if (unpainted.isEmpty() && !MeterStatusArray.isEmpty())
        shownStatuses_ = MeterStatusArray;
      else
        shownStatuses_.clear();
    } else if (e->type() == QEvent::MouseButtonPress) {
      auto* me = static_cast<QMouseEvent*>(e);
      MeterGridMouseDown(me->button(), me->position().toPoint().x(), me->position().toPoint().y());
    } else if (e->type() == QEvent::MouseButtonRelease) {
      MeterGridMouseUp(static_cast<QMouseEvent*>(e)->button());
    }
  }
  return QWidget::eventFilter(obj, e);
}

void TMeterStatusForm::MeterGridMouseDown(Qt::MouseButton button, int x, int y) {
  if (button != Qt::RightButton) return;
  const int colWidth = std::max(1, MeterGrid->columnWidth(0));
  const QTableWidgetItem* item = MeterGrid->item(y / RowHeight, x / colWidth);
  OldHint = MeterGrid->toolTip();
  const QString label = item ? item->text() : QString();
  MeterGrid->setToolTip(label);
  if (!label.isEmpty()) QToolTip::showText(MeterGrid->viewport()->mapToGlobal(QPoint(x, y)), label, MeterGrid);
}

void TMeterStatusForm::MeterGridMouseUp(Qt::MouseButton button) {
  if (button != Qt::RightButton || OldHint.isEmpty()) return;
  MeterGrid->setToolTip(OldHint);
}

void TMeterStatusForm::MeterGridSelectCell(int col, int row) {
  try {
    const QTableWidgetItem* item = MeterGrid->item(row, col);
    if (!item || item->text().isEmpty()) return;
    const QString label = item->text();
    const int k = positions_.value(label, -1);
    // The operator has seen a meter that came back within limits.
    if (k >= 0 && k < MeterStatusArray.size() && MeterStatusArray[k] == 0x00FFFF) {
      MeterStatusArray[k] = 0xFFFFFF;
      MeterGrid->viewport()->update();
    }
    if (WritingLogs)
      GraphNeedsDrawing = label;  // drawn by the logging loop once the round's files are closed
    else
      DrawGraph(label);
  } catch (const std::exception& e) {
    WriteErrors(QString(), QStringLiteral("Error in: MeterGridSelectCell: ") + QString::fromLocal8Bit(e.what()), 2);
  }
}

void TMeterStatusForm::DrawGraph(const QString& MLabel) {
  // Showing the graph window re-reads the current log; the meter is then added, or removed when it is
  // plotted already.
  if (ChartForm) {
    ChartForm->show();
    ChartForm->DrawGraph(MLabel);
  }
  GraphNeedsDrawing.clear();
}
