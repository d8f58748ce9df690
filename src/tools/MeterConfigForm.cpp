#include "tools/MeterConfigForm.h"

TMeterConfigForm* MeterConfigForm = nullptr;

TMeterConfigForm::TMeterConfigForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MeterConfigForm"));
  setWindowTitle(QStringLiteral("Meter Renumbering"));
}
