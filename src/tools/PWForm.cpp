#include "tools/PWForm.h"

#include <QFile>

#include "common/Dialogs.h"
#include "tools/PasswordFile.h"

TPWForm* PWForm = nullptr;
bool PWCorrect = false;
bool PWChanged = false;

TPWForm::TPWForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PWForm"));
  setWindowTitle(QStringLiteral("Password"));
}

QString TPWForm::ReadPWFile() {
  auto setDefault = [this](const QString& message) {
    Dialogs::Info(message);
    PWNowText = PWDefault;
    WritePWFile();
    return PWDefault;
  };
  if (!QFile::exists(PWFileName())) return setDefault(QStringLiteral("Password File has been deleted - Password set to default"));
  QString plain;
  if (!ReadPWRecord(plain) || plain.size() < PWCheckSuffix.size())
    return setDefault(QStringLiteral("Password File corrupt - Password set to default"));
  QString pw = plain.left(plain.size() - PWCheckSuffix.size());
  if (pw == QLatin1String("Blank")) pw.clear();
  PWNowText = pw;
  return pw;
}

bool TPWForm::WritePWFile() { return WritePWRecord(PWNowText); }

bool TPWForm::Gate() {
  const QString pw = ReadPWFile();
  if (pw == PWNoProtectionMarker) {
    PWChanged = false;
    PWCorrect = true;
    return true;
  }
  PWCorrect = false;
  exec();
  return PWCorrect;
}
