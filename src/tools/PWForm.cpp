/*
 * Shows a modal password prompt, checks each entry against the hidden PWNow field, and lets the
 * operator change, remove or reset the password. Each showing reads KVPW.txt through ReadPWFile
 * into PWNow; if the file holds the no-protection marker, the dialog sets PWCorrect and closes
 * itself at once. The event filter sends Enter in each password box to that box's handler, and
 * those handlers reveal the old, new and repeat controls in turn. Changes only alter PWNow and set
 * PWChanged; the file is written when the dialog finishes, through done and FormClose, and Gate
 * then returns PWCorrect.
 */
#include "tools/PWForm.h"

#include <QCheckBox>
#include <QFile>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/Dialogs.h"
#include "common/WriteErrors.h"
#include "tools/PasswordFile.h"

// Set once and read through the extern in the header.
TPWForm* PWForm = nullptr;
// Set true by an accepted entry or by a file that holds the no-protection marker; each showing
// with protection in force sets it back to false, so an earlier acceptance does not carry over.
bool PWCorrect = false;
// Set by a change, a removal or a reset to default; FormClose writes the file only while it is
// true. Only a showing that finds no protection clears it.
bool PWChanged = false;

namespace {
// CheckPWProc switches between these two texts, so a repeated failure still changes what the label
// shows.
const QString kWrong = QStringLiteral("Wrong Password!");
const QString kStillWrong = QStringLiteral("Still Wrong Password!");

// Both the main Return key and the keypad Enter key count.
bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// The password record holds at most 255 scrambled characters, ten of them the check suffix.
constexpr int kMaxPasswordLength = 255 - 10;
}  // namespace

TPWForm::TPWForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PWForm"));
  setWindowTitle(QStringLiteral("Password"));

  auto label = [this](const char* name, const QString& text) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    e->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // masked with "*"
    e->setMaxLength(kMaxPasswordLength);
    // Enter and focus-out in these boxes reach eventFilter before the box handles them.
    e->installEventFilter(this);
    return e;
  };
  auto button = [this](const char* name, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);  // Enter in a password box is that box's own command
    b->setDefault(false);
    return b;
  };

  PWBoxLabel = label("PWBoxLabel", QStringLiteral("Password? (then press enter)"));
  PWBox = edit("PWBox");
  PWOK = label("PWOK", QString());
  ChangePW = button("ChangePW", QStringLiteral("Change PassWord"));
  OldPWLabel = label("OldPWLabel", QStringLiteral("Old password? (then press enter)"));
  OldPW = edit("OldPW");
  OldPWOK = label("OldPWOK", QString());
  NewPWLabel = label("NewPWLabel", QStringLiteral("New password? (then press enter)"));
  NewPW = edit("NewPW");
  NewPW->setToolTip(QStringLiteral("New password must be letters only - no numbers!"));
  RepeatNewPWLabel = label("RepeatNewPWLabel", QStringLiteral("Retype new password"));
  RepeatNewPW = edit("RepeatNewPW");
  Warning = label("Warning", QStringLiteral("Password must be alpha only - no numbers.  It is case sensitive."));
  RemovePassword = new QCheckBox(QStringLiteral("Remove Password"), this);
  RemovePassword->setObjectName(QStringLiteral("RemovePassword"));
  RemovePassword->setToolTip(QStringLiteral("Removes password protection from your configuration files"));
  ForgotPWBtn = button("ForgotPWBtn", QStringLiteral("Forgotten Password?"));
  ClosePWForm = button("ClosePWForm", QStringLiteral("Close Password Form"));
  // Never shown. It carries the current password between ReadPWFile, the comparisons and
  // WritePWFile.
  PWNow = new QLineEdit(this);
  PWNow->setObjectName(QStringLiteral("PWNow"));
  PWNow->setMaxLength(32767);
  PWNow->hide();

  auto* grid = new QGridLayout(this);
  grid->addWidget(PWBoxLabel, 0, 0);
  grid->addWidget(PWBox, 0, 1);
  grid->addWidget(PWOK, 1, 0, 1, 2);
  grid->addWidget(ChangePW, 2, 0);
  grid->addWidget(ForgotPWBtn, 2, 1);
  grid->addWidget(OldPWLabel, 3, 0);
  grid->addWidget(OldPW, 3, 1);
  grid->addWidget(OldPWOK, 4, 0, 1, 2);
  grid->addWidget(NewPWLabel, 5, 0);
  grid->addWidget(NewPW, 5, 1);
  grid->addWidget(RepeatNewPWLabel, 6, 0);
  grid->addWidget(RepeatNewPW, 6, 1);
  grid->addWidget(Warning, 7, 0, 1, 2);
  grid->addWidget(RemovePassword, 8, 0, 1, 2);
  grid->addWidget(ClosePWForm, 9, 0, 1, 2);

  connect(ChangePW, &QPushButton::clicked, this, [this] { ChangePWClick(); });
  // Only the operator's clicks count: the box is also cleared by the program while it is hidden.
  connect(RemovePassword, &QCheckBox::clicked, this, [this] { RemovePasswordClick(); });
  connect(ForgotPWBtn, &QPushButton::clicked, this, [this] { ForgotPWBtnClick(); });
  connect(ClosePWForm, &QPushButton::clicked, this, [this] { ClosePWFormClick(); });

  // The prompt state, until the first showing sets it again.
  for (QWidget* w : ChangeControls()) w->hide();
  ForgotPWBtn->hide();
  // Changing the password is offered only after a correct entry, which enables this button in
  // CheckPWProc.
  ChangePW->setEnabled(false);
}

// The constructor, FormShow and a finished change all hide this same set, so the window goes back
// to the bare prompt.
QList<QWidget*> TPWForm::ChangeControls() const {
  return {OldPWLabel, OldPW, OldPWOK, NewPWLabel, NewPW, RepeatNewPWLabel, RepeatNewPW, Warning, RemovePassword};
}

QString TPWForm::ReadPWFile() {
  auto setDefault = [this](const QString& message) {
    Dialogs::Info(message);
    PWNow->setText(PWDefault);
    WritePWFile();
    return PWDefault;
  };
  // A missing file, an unreadable record and a record shorter than the suffix are each replaced
  // with PWDefault and written back at once.
  if (!QFile::exists(PWFileName())) return setDefault(QStringLiteral("Password File has been deleted - Password set to default"));
  QString plain;
  if (!ReadPWRecord(plain) || plain.size() < PWCheckSuffix.size())
    return setDefault(QStringLiteral("Password File corrupt - Password set to default"));
  // Only the length of the suffix is removed from the end; its characters are not compared. With a
  // 10-character suffix, a 13-character record gives its first 3 characters as the password.
  QString pw = plain.left(plain.size() - PWCheckSuffix.size());
  // A stored "Blank" reads as an empty password, so an empty PWBox then matches.
  if (pw == QLatin1String("Blank")) pw.clear();
  PWNow->setText(pw);
  return pw;
}

// Writes whatever PWNow holds, the marker included. A failure is logged and returns false;
// FormClose does not look at the result.
bool TPWForm::WritePWFile() {
  if (WritePWRecord(PWNow->text())) return true;
  WriteErrors(QString(), QStringLiteral("Error in: WritePWFile: ") + PWFileName() + QStringLiteral(" could not be written"), 0);
  return false;
}

bool TPWForm::Gate() {
  // Blocks until done runs; FormShow has already run from showEvent by then.
  exec();
  return PWCorrect;
}

void TPWForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TPWForm::FormShow() {
  const QString pw = ReadPWFile();
  // With no protection the prompt is never shown to the operator.
  if (pw == PWNoProtectionMarker) {
    PWChanged = false;
    PWCorrect = true;
    // Posted, so that the modal call returns as soon as its loop starts.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    return;
  }
  ChangePW->show();
  ChangePW->setEnabled(false);
  for (QWidget* w : ChangeControls()) w->hide();
  ForgotPWBtn->hide();
  PWBox->clear();
  PWOK->clear();
  OldPW->clear();
  NewPW->clear();
  RepeatNewPW->clear();
  OldPWOK->clear();
  PWCorrect = false;
  PWNow->setText(pw);
  PWBox->setFocus();
}

// FormClose runs before the base done, so a changed password is on disk before exec returns to
// Gate.
void TPWForm::done(int r) {
  FormClose();
  QDialog::done(r);
}

void TPWForm::FormClose() {
  if (PWChanged) WritePWFile();
}

void TPWForm::CheckPWProc() {
  // The comparison is exact, so letter case matters.
  if (PWBox->text() == PWNow->text()) {
    PWOK->setText(QStringLiteral("Password accepted - close this form to continue"));
    ChangePW->setEnabled(true);
    PWCorrect = true;
    ClosePWForm->setFocus();
  } else {
    // "Wrong" becomes "Still Wrong"; "Still Wrong" or an empty label becomes "Wrong".
    PWOK->setText(PWOK->text() == kWrong ? kStillWrong : kWrong);
    ChangePW->setEnabled(false);
    ForgotPWBtn->show();
  }
}

void TPWForm::PWBoxKeyPress(int key) {
  if (isEnter(key)) CheckPWProc();
}

void TPWForm::PWBoxExit() { CheckPWProc(); }

void TPWForm::ChangePWClick() {
  OldPWLabel->show();
  OldPW->show();
  OldPW->setFocus();
}

void TPWForm::OldPWKeyPress(int key) {
  if (!isEnter(key)) return;
  // The old password is checked against PWNow again, separately from the first entry.
  if (OldPW->text() == PWNow->text()) {
    OldPWOK->setText(QStringLiteral("Old Password OK"));
    NewPWLabel->show();
    NewPW->show();
    // Unticked each time the controls appear, so a removal always needs a new click.
    RemovePassword->setChecked(false);
    RemovePassword->show();
    RepeatNewPWLabel->show();
    RepeatNewPW->show();
    Warning->show();
    NewPW->setFocus();
  } else {
    OldPWOK->setText(kWrong);
  }
  OldPWOK->show();
}

void TPWForm::NewPWKeyPress(int key) {
  if (isEnter(key)) RepeatNewPW->setFocus();
}

void TPWForm::RepeatNewPWKeyPress(int key) {
  if (!isEnter(key)) return;
  if (NewPW->text() != RepeatNewPW->text()) {
    Dialogs::Info(QStringLiteral("New Password and repeat don't match!  Re-enter"));
    NewPW->clear();
    RepeatNewPW->clear();
    NewPW->setFocus();
    return;
  }
  // The new password is only held in PWNow here; it reaches the file when the dialog closes.
  PWNow->setText(NewPW->text());
  Dialogs::Info(QStringLiteral("Password Changed.  Close password form to continue."));
  PWChanged = true;
  for (QWidget* w : ChangeControls()) w->hide();
  OldPW->clear();
  OldPWOK->clear();
  NewPW->clear();
  RepeatNewPW->clear();
  ChangePW->setEnabled(false);
  PWBox->clear();
  PWOK->clear();
  ClosePWForm->setFocus();
}

void TPWForm::RemovePasswordClick() {
  // Ignores a click that comes while the box is not shown as part of this window.
  if (!RemovePassword->isVisibleTo(this)) return;
  if (!Dialogs::OkCancel(QStringLiteral("Are you sure you want to remove Password protection?  "))) {
    RemovePassword->setChecked(false);  // protection stays, and the box says so
    return;
  }
  PWChanged = true;
  // The marker is written on close, and the next showing finds it and closes at once.
  PWNow->setText(PWNoProtectionMarker);
  close();
}

// PWCorrect stays false: the operator must still enter the default password in PWBox to be
// accepted.
void TPWForm::ForgotPWBtnClick() {
  Dialogs::Info(QStringLiteral("Password reset to default value"));
  PWNow->setText(PWDefault);
  PWChanged = true;
  PWBox->setFocus();
}

void TPWForm::ClosePWFormClick() { close(); }

bool TPWForm::eventFilter(QObject* obj, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (isEnter(key)) {
      if (obj == PWBox) PWBoxKeyPress(key);
      else if (obj == OldPW) OldPWKeyPress(key);
      else if (obj == NewPW) NewPWKeyPress(key);
      else if (obj == RepeatNewPW) RepeatNewPWKeyPress(key);
      else return QDialog::eventFilter(obj, e);
      // Consuming the key keeps Enter from reaching any other button of the dialog.
      return true;  // handled here, not passed on to the dialog's default button
    }
  } else if (e->type() == QEvent::FocusOut && obj == PWBox && isVisible()) {
    // Leaving the box for another control of this window checks the entry; the window itself losing
    // activation does not.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) PWBoxExit();
  }
  return QDialog::eventFilter(obj, e);
}
