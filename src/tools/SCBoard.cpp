#include "tools/SCBoard.h"

TSCBoard* SCBoard = nullptr;

TSCBoard::TSCBoard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SCBoard"));
  setWindowTitle(QStringLiteral("SC Board / Adapter Check"));
}
