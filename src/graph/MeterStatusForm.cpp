#include "graph/MeterStatusForm.h"

TMeterStatusForm* MeterStatusForm = nullptr;

TMeterStatusForm::TMeterStatusForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MeterStatusForm"));
  setWindowTitle(QStringLiteral("Meter Status"));
}
