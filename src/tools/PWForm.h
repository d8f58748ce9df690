#pragma once
#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The "Password" window that guards the forms which change the configuration. Created once at start-up;
// the main window's configuration commands show it modally through Gate().
class TPWForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPWForm(QWidget* parent = nullptr);

  // The current password or the no-protection marker; repairs a missing or corrupt KVPW.txt.
  QString ReadPWFile();
  // Writes PWNow to KVPW.txt.
  bool WritePWFile();
  // Shows the window modally; true when a correct password was entered or no protection is in force.
  bool Gate();

  // Checks the entry in PWBox against PWNow.
  void CheckPWProc();

  // Handlers.
  void FormShow();
  void FormClose();
  void PWBoxKeyPress(int key);
  void PWBoxExit();
  void ChangePWClick();
  void OldPWKeyPress(int key);
  void NewPWKeyPress(int key);
  void RepeatNewPWKeyPress(int key);
  void RemovePasswordClick();
  void ForgotPWBtnClick();
  void ClosePWFormClick();

  QLabel* PWBoxLabel = nullptr;
  QLineEdit* PWBox = nullptr;
  QLabel* PWOK = nullptr;
  QPushButton* ChangePW = nullptr;
  QLabel* OldPWLabel = nullptr;
  QLineEdit* OldPW = nullptr;
  QLabel* OldPWOK = nullptr;
  QLabel* NewPWLabel = nullptr;
  QLineEdit* NewPW = nullptr;
  QLabel* RepeatNewPWLabel = nullptr;
  QLineEdit* RepeatNewPW = nullptr;
  QLabel* Warning = nullptr;
  QCheckBox* RemovePassword = nullptr;
  QPushButton* ForgotPWBtn = nullptr;
  QPushButton* ClosePWForm = nullptr;
  QLineEdit* PWNow = nullptr;  // hidden: the current password as read from the file, or the marker

 private:
  // The old/new/repeat boxes, their labels and results, the warning and "Remove Password".
  QList<QWidget*> ChangeControls() const;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;

 public:
  // Every way of closing the window (the button, the title bar, Escape) ends here.
  void done(int r) override;
};

extern TPWForm* PWForm;
extern bool PWCorrect;
extern bool PWChanged;
