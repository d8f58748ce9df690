#include "tools/SetParity.h"

TSetParity* SetParity = nullptr;

TSetParity::TSetParity(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SetParity"));
  setWindowTitle(QStringLiteral("Set System Parity and Stop Bits"));
}
