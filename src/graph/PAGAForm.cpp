#include "graph/PAGAForm.h"

TPAGAForm* PAGAForm = nullptr;

TPAGAForm::TPAGAForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PAGAForm"));
  setWindowTitle(QStringLiteral("Param Alloc to Graph Axes"));
}
