#include "graph/ChartForm.h"

TChartForm* ChartForm = nullptr;

TChartForm::TChartForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ChartForm"));
  setWindowTitle(QStringLiteral("Tellux Graph"));
}
