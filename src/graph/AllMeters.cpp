#include "graph/AllMeters.h"

TAllMeters* AllMeters = nullptr;

TAllMeters::TAllMeters(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AllMeters"));
  setWindowTitle(QStringLiteral("All Meters"));
}
