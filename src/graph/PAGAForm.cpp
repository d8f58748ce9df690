/*
 * Builds the window that puts each selected parameter on the graph's left or right axis.
 * FormCreate makes ten fixed rows, each a label and an L/R drop-down. FormShow names, shows or
 * hides the rows from ParamMPTypes whenever the program shows the window. Each choice goes
 * straight into the shared ParamAxes.
 */
#include "graph/PAGAForm.h"

#include <QComboBox>
#include <QLabel>
#include <QShowEvent>
#include <algorithm>

#include "library/Library.h"

TPAGAForm* PAGAForm = nullptr;

TPAGAForm::TPAGAForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PAGAForm"));
  setWindowTitle(QStringLiteral("Param Alloc to Graph Axes"));
  auto* heading = new QLabel(QStringLiteral("Select Left or Right graph axis for each Parameter"), this);
  // 280 pixels wide; the heading and the window are widened where the font needs more.
  heading->setGeometry(16, 16, std::max(280, heading->sizeHint().width()), 20);
  // QRect::right() is left + width - 1, so a 280-pixel heading ends at 295 and the window is 312
  // wide.
  resize(std::max(300, heading->geometry().right() + 17), 420);
  auto* p = new QLabel(QStringLiteral("Parameter"), this);
  p->setGeometry(28, 60, 88, 20);
  auto* a = new QLabel(QStringLiteral("Axis"), this);
  a->setGeometry(168, 60, 60, 20);
  FormCreate();
}

void TPAGAForm::FormCreate() {
  // Only the first five positions get a default; rows 6 to 10 keep whatever ParamAxes holds.
  const char* defaults[] = {"L", "R", "L", "R", "L"};
  for (int i = 0; i < 5; ++i) ParamAxes[size_t(i)] = QString::fromLatin1(defaults[i]);
  for (int i = 0; i < 10; ++i) {
    auto* l = new QLabel(this);
    l->setObjectName(QStringLiteral("ParamLabel%1").arg(i));
    l->setGeometry(28, 90 + 30 * i, 88, 21);
    auto* c = new QComboBox(this);
    c->setObjectName(QStringLiteral("ASelect%1").arg(i));
    c->setGeometry(168, 90 + 30 * i, 60, 21);
    c->addItems({QStringLiteral("L"), QStringLiteral("R")});
    // findText gives -1 for any text but L or R, such as an empty one, and index -1 leaves the
    // drop-down blank.
    c->setCurrentIndex(c->findText(ParamAxes[size_t(i)]));
    connect(c, &QComboBox::textActivated, this, [this, i](const QString&) { ComboChange(i); });
    ParamLabel[size_t(i)] = l;
    ASelect[size_t(i)] = c;
  }
}

void TPAGAForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!e->spontaneous()) FormShow();
}

void TPAGAForm::FormShow() {
  for (int i = 0; i < 10; ++i) {
    const bool used = !ParamMPTypes[size_t(i)].isEmpty();
    ParamLabel[size_t(i)]->setText(used ? ParamMPTypes[size_t(i)] + QStringLiteral(" :  ") + ParamNames[size_t(i)] : QString());
    // 88 pixels wide, or up to the drop-down where the parameter's name needs more.
    ParamLabel[size_t(i)]->resize(std::clamp(ParamLabel[size_t(i)]->sizeHint().width(), 88, 168 - 28 - 6), 21);
    ParamLabel[size_t(i)]->setVisible(used);
    ASelect[size_t(i)]->setVisible(used);
    ASelect[size_t(i)]->setCurrentIndex(ASelect[size_t(i)]->findText(ParamAxes[size_t(i)]));
  }
}

void TPAGAForm::ComboChange(int Row) {
  if (Row >= 0 && Row < 10) ParamAxes[size_t(Row)] = ASelect[size_t(Row)]->currentText();
}
