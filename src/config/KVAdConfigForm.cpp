#include "config/KVAdConfigForm.h"

TKVAdConfigForm* KVAdConfigForm = nullptr;

TKVAdConfigForm::TKVAdConfigForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("KVAdConfigForm"));
  setWindowTitle(QStringLiteral("Adapter / Meter Configuration"));
}
