#include "graph/MeterStatusForm.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/Globals.h"
#include "graph/ChartForm.h"

TMeterStatusForm* MeterStatusForm = nullptr;

TMeterStatusForm::TMeterStatusForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MeterStatusForm"));
  setWindowTitle(QStringLiteral("Meter Status"));
  auto* layout = new QVBoxLayout(this);
  MeterNow = new QLabel(QStringLiteral("(none)"), this);
  MeterNow->setObjectName(QStringLiteral("MeterNow"));
  TTNPR = new QLabel(QStringLiteral("0"), this);
  TTNPR->setObjectName(QStringLiteral("TTNPR"));
  layout->addWidget(MeterNow);
  layout->addWidget(TTNPR);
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
