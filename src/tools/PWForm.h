#pragma once
#include <QDialog>

// The "Password" window that guards the forms which change the configuration.
class TPWForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPWForm(QWidget* parent = nullptr);

  // The current password or the no-protection marker; repairs a missing or corrupt KVPW.txt.
  QString ReadPWFile();
  bool WritePWFile();
  // Shows the window modally when protection is on; true when a correct password was entered or no
  // protection is in force.
  bool Gate();

  QString PWNowText;  // the hidden PWNow edit: the current password as read from the file
};

extern TPWForm* PWForm;
extern bool PWCorrect;
extern bool PWChanged;
