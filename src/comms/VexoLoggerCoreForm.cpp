#include "comms/VexoLoggerCoreForm.h"

TVexoLoggerCoreForm* VexoLoggerCoreForm = nullptr;

TVexoLoggerCoreForm::TVexoLoggerCoreForm(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("VexoLoggerCoreForm"));
}
