#include "config/KVAdConfigForm.h"

#include "comms/CommsGlobals.h"

TKVAdConfigForm* KVAdConfigForm = nullptr;

TKVAdConfigForm::TKVAdConfigForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("KVAdConfigForm"));
  setWindowTitle(QStringLiteral("Adapter / Meter Configuration"));
  ConnectTO = 2000;
  RTOLI = 1000;
  CAdCount = 0;
}

bool TKVAdConfigForm::WriteConfigFile() { return WriteAdConfigFile(Values); }
bool TKVAdConfigForm::ReadConfigFile() { return ReadAdConfigFile(Values); }
bool TKVAdConfigForm::ReformatConfigFile(const QString& FileName) { return ReformatAdConfigFile(FileName, Values); }
