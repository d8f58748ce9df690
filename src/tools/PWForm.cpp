#include "tools/PWForm.h"

TPWForm* PWForm = nullptr;

TPWForm::TPWForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PWForm"));
  setWindowTitle(QStringLiteral("Password"));
}
