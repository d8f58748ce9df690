#include "alerts/SMSFrm.h"

TSMSFrm* SMSFrm = nullptr;

TSMSFrm::TSMSFrm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SMSFrm"));
  setWindowTitle(QStringLiteral("SMS Messaging and Audible Warnings"));
}
