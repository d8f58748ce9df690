#include "tools/SetRTOFrm.h"

TSetRTOFrm* SetRTOFrm = nullptr;

TSetRTOFrm::TSetRTOFrm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SetRTOFrm"));
  setWindowTitle(QStringLiteral("Meter Response Times"));
}
