/*
 * Drives the password form's modal gate the way an operator would, and checks what it accepts,
 * shows and stores. Each test builds a PWFixture, which writes the stored record into a fresh user
 * directory and clears the global PWCorrect and PWChanged flags. Its gate method then queues the
 * operator's steps to run once Gate has shown the window, with a watchdog standing by to close it.
 * Afterwards the record is read back as plain text and compared with the expected password plus
 * PWCheckSuffix. The environment's dialog log shows which messages the form raised on the way.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "TestEnv.h"
#include "common/Scramble.h"
#include "tools/PWForm.h"
#include "tools/PasswordFile.h"

namespace {
// The texts the form shows in PWOK. Repeated wrong entries switch between the first two rather
// than counting up.
const QString kWrong = QStringLiteral("Wrong Password!");
const QString kStillWrong = QStringLiteral("Still Wrong Password!");
const QString kAccepted = QStringLiteral("Password accepted - close this form to continue");

// Types into a password box and presses Enter, as the operator does.
void enter(QLineEdit* box, const QString& text) {
  box->setText(text);
  // setText alone triggers no check, so a real Return key press is sent straight to the box and
  // the form's own key handling checks the entry. sendEvent delivers it before returning.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(box, &press);
}

// A password form in a fresh user directory whose KVPW.txt holds `stored`.
struct PWFixture {
  // Declared before form, so the test environment exists when the form is built and is destroyed
  // after it.
  TestEnv env;
  TPWForm form;
  explicit PWFixture(const QString& stored) {
    env.makeUserDir();
    EXPECT_TRUE(WritePWRecord(stored));
    // PWCorrect and PWChanged are globals that outlive any one form, so every fixture resets them.
    // Without this, a case in a loop would see the previous case's result.
    PWCorrect = false;
    PWChanged = false;
  }
  // Runs the modal gate; `operatorSteps` runs once the window is up and must close it. A watchdog
  // closes a window left open, so a faulty form fails the test instead of hanging it.
  bool gate(const std::function<void()>& operatorSteps = {}) {
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // timedOut is captured by reference. The lambda can only fire while Gate is inside its modal
    // loop, which is before this function returns.
    QObject::connect(&watchdog, &QTimer::timeout, &form, [&] {
      timedOut = true;
      form.reject();
    });
    // After ten seconds, reject ends the modal loop so Gate returns, and the expectation below
    // records the failure.
    watchdog.start(10000);
    // A zero-delay single shot fires only when the event loop runs, which is after Gate has shown
    // the window and entered its modal loop, so the steps see a visible form.
    if (operatorSteps) QTimer::singleShot(0, &form, operatorSteps);
    const bool ok = form.Gate();
    EXPECT_FALSE(timedOut) << "the password window was left open";
    // Whichever path closed it, the window must be hidden once Gate returns.
    EXPECT_FALSE(form.isVisible());
    return ok;
  }
  // Enters `password` at the prompt and closes the window.
  bool gateWith(const QString& password) {
    // Capturing password by reference is sound here because gate runs the steps before it returns.
    return gate([&] {
      enter(form.PWBox, password);
      form.ClosePWFormClick();
    });
  }
  QString stored() const {
    // The plain record holds the password followed by PWCheckSuffix, so the tests compare it with
    // that sum.
    QString plain;
    EXPECT_TRUE(ReadPWRecord(plain));
    return plain;
  }
};
}  // namespace

// With the no-protection marker stored, Gate accepts without any entry and closes the window
// itself, so no steps are passed. The record is still written back with the suffix appended.
TEST(PWForm, NoProtectionOpensWithoutAsking) {
  PWFixture f(PWNoProtectionMarker);
  EXPECT_TRUE(f.gate());  // nothing typed: the window closes itself
  EXPECT_TRUE(PWCorrect);
  EXPECT_FALSE(PWChanged);
  EXPECT_TRUE(f.env.dialogs.texts.isEmpty());
  EXPECT_EQ(f.stored(), PWNoProtectionMarker + PWCheckSuffix);
}

TEST(PWForm, OnlyTheExactPasswordIsAccepted) {
  struct Case {
    QString entry;
    bool accepted;
  };
  const Case cases[] = {{QStringLiteral("TulipGrove"), true},
                        {QStringLiteral("tulipgrove"), false},
                        {QStringLiteral("TULIPGROVE"), false},
                        {QStringLiteral("TulipGrove "), false},
                        {QString(), false}};
  // A fresh fixture per case keeps earlier entries and the globals from leaking. Only the exact
  // text is accepted: a change of case, a trailing space or an empty entry is refused while a
  // password is set.
  for (const Case& c : cases) {
    PWFixture f(PWDefault);
    QString shown;
    const bool ok = f.gate([&] {
      enter(f.form.PWBox, c.entry);
      shown = f.form.PWOK->text();
      // These are checked while the window is still open. An accepted entry enables ChangePW and
      // hides ForgotPWBtn; a refused one does the reverse. isVisibleTo(&form) tests the widget's
      // own shown state relative to the form rather than the screen.
      EXPECT_EQ(f.form.ChangePW->isEnabled(), c.accepted) << c.entry.toStdString();
      EXPECT_EQ(f.form.ForgotPWBtn->isVisibleTo(&f.form), !c.accepted) << c.entry.toStdString();
      f.form.ClosePWFormClick();
    });
    EXPECT_EQ(ok, c.accepted) << c.entry.toStdString();
    EXPECT_EQ(shown, c.accepted ? kAccepted : kWrong) << c.entry.toStdString();
    EXPECT_TRUE(f.env.dialogs.texts.isEmpty());
    EXPECT_EQ(f.stored(), PWDefault + PWCheckSuffix);  // nothing changed, nothing rewritten
  }
}

TEST(PWForm, RepeatedWrongEntriesAlternateAndTheNextRequestStartsAfresh) {
  PWFixture f(PWDefault);
  QStringList shown;
  EXPECT_FALSE(f.gate([&] {
    for (const char* e : {"Tulip", "Grove", "tulipGrove"}) {
      enter(f.form.PWBox, QString::fromLatin1(e));
      shown << f.form.PWOK->text();
      EXPECT_TRUE(f.form.isVisible());  // Enter checks the entry; it never closes the window
    }
    f.form.ClosePWFormClick();
  }));
  EXPECT_EQ(shown, (QStringList{kWrong, kStillWrong, kWrong}));

  // A correct entry once does not carry over to the next request.
  EXPECT_TRUE(f.gateWith(PWDefault));
  bool promptClean = false;
  EXPECT_FALSE(f.gate([&] {
    promptClean = f.form.PWBox->text().isEmpty() && f.form.PWOK->text().isEmpty() &&
                  !f.form.ChangePW->isEnabled() && f.form.ChangePW->isVisibleTo(&f.form) &&
                  !f.form.ForgotPWBtn->isVisibleTo(&f.form) && !f.form.OldPW->isVisibleTo(&f.form);
    f.form.ClosePWFormClick();
  }));
  EXPECT_TRUE(promptClean);
}

TEST(PWForm, ChangingThePassword) {
  PWFixture f(PWDefault);
  TPWForm& w = f.form;
  EXPECT_TRUE(f.gate([&] {
    enter(w.PWBox, PWDefault);
    // ChangePW works only after a correct entry in PWBox. OldPW must then match before NewPW,
    // RepeatNewPW, Warning and RemovePassword appear.
    w.ChangePWClick();
    EXPECT_TRUE(w.OldPW->isVisibleTo(&w));
    EXPECT_FALSE(w.NewPW->isVisibleTo(&w));

    enter(w.OldPW, QStringLiteral("tulipgrove"));
    EXPECT_EQ(w.OldPWOK->text(), kWrong);
    EXPECT_TRUE(w.OldPWOK->isVisibleTo(&w));
    EXPECT_FALSE(w.NewPW->isVisibleTo(&w));

    enter(w.OldPW, PWDefault);
    EXPECT_EQ(w.OldPWOK->text(), QStringLiteral("Old Password OK"));
    for (QWidget* c : {static_cast<QWidget*>(w.NewPW), static_cast<QWidget*>(w.RepeatNewPW),
                       static_cast<QWidget*>(w.Warning), static_cast<QWidget*>(w.RemovePassword)})
      EXPECT_TRUE(c->isVisibleTo(&w)) << c->objectName().toStdString();
    EXPECT_FALSE(w.RemovePassword->isChecked());

    enter(w.NewPW, QStringLiteral("Meadow"));
    // Enter in NewPW only moves focus to RepeatNewPW. The Enter in RepeatNewPW compares the two,
    // and a mismatch clears both boxes and returns focus to NewPW.
    EXPECT_EQ(w.focusWidget(), w.RepeatNewPW);
    enter(w.RepeatNewPW, QStringLiteral("Meadows"));
    EXPECT_EQ(f.env.dialogs.texts.value(0), QStringLiteral("New Password and repeat don't match!  Re-enter"));
    EXPECT_TRUE(w.NewPW->text().isEmpty());
    EXPECT_TRUE(w.RepeatNewPW->text().isEmpty());
    EXPECT_EQ(w.focusWidget(), w.NewPW);

    enter(w.NewPW, QStringLiteral("Meadow"));
    enter(w.RepeatNewPW, QStringLiteral("Meadow"));
    EXPECT_EQ(f.env.dialogs.texts.value(1), QStringLiteral("Password Changed.  Close password form to continue."));
    EXPECT_TRUE(PWChanged);
    EXPECT_FALSE(w.NewPW->isVisibleTo(&w));
    EXPECT_FALSE(w.ChangePW->isEnabled());
    EXPECT_TRUE(w.PWBox->text().isEmpty());
    EXPECT_EQ(f.stored(), PWDefault + PWCheckSuffix);  // written when the window closes
    w.ClosePWFormClick();
  }));
  EXPECT_EQ(f.stored(), QStringLiteral("Meadow") + PWCheckSuffix);
  // From now on only the new password opens the gate.
  EXPECT_FALSE(f.gateWith(PWDefault));
  EXPECT_TRUE(f.gateWith(QStringLiteral("Meadow")));
}

TEST(PWForm, AnEmptyPasswordIsAcceptedAsAnEmptyEntry) {
  PWFixture f(PWDefault);
  TPWForm& w = f.form;
  EXPECT_TRUE(f.gate([&] {
    enter(w.PWBox, PWDefault);
    w.ChangePWClick();
    enter(w.OldPW, PWDefault);
    enter(w.NewPW, QString());
    enter(w.RepeatNewPW, QString());
    w.ClosePWFormClick();
  }));
  // The file holds the scrambled check suffix and nothing else.
  const QByteArray expected = EscapeLine(Encrypt(PWCheckSuffix.toLatin1(), PWFileKey)) + "\r\n";
  EXPECT_EQ(f.env.read(QStringLiteral("user/KVPW.txt")), expected);
  EXPECT_FALSE(f.gateWith(PWDefault));
  // With an empty password stored, only an empty entry is accepted.
  EXPECT_TRUE(f.gateWith(QString()));
}

TEST(PWForm, RemovingProtectionAsksFirst) {
  PWFixture f(PWDefault);
  TPWForm& w = f.form;
  // The dialog stub answers questions from answers in order. The first removal click therefore
  // gets Cancel and the second gets OK, so the same question is logged twice.
  f.env.dialogs.answers = {false, true};  // Cancel, then OK
  EXPECT_TRUE(f.gate([&] {
    w.RemovePasswordClick();  // hidden: not offered yet, so nothing happens
    EXPECT_TRUE(f.env.dialogs.texts.isEmpty());
    enter(w.PWBox, PWDefault);
    w.ChangePWClick();
    w.RemovePassword->setChecked(true);  // a stale tick, cleared by the program while the box is hidden
    enter(w.OldPW, PWDefault);
    EXPECT_FALSE(w.RemovePassword->isChecked());
    EXPECT_TRUE(f.env.dialogs.texts.isEmpty());

    w.RemovePassword->click();  // Cancel: protection stays and the box is cleared again
    EXPECT_FALSE(w.RemovePassword->isChecked());
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(PWChanged);
    w.RemovePassword->click();  // OK: the window closes itself
  }));
  EXPECT_EQ(f.env.dialogs.texts,
            QStringList(2, QStringLiteral("Are you sure you want to remove Password protection?  ")));
  // Accepted removal stores the no-protection marker, so the next gate needs no entry.
  EXPECT_EQ(f.stored(), PWNoProtectionMarker + PWCheckSuffix);
  EXPECT_TRUE(f.gate());  // no protection any more
}

TEST(PWForm, ForgottenPasswordResetsToTheDefault) {
  PWFixture f(QStringLiteral("Meadow"));
  TPWForm& w = f.form;
  EXPECT_TRUE(f.gate([&] {
    // A wrong entry reveals ForgotPWBtn. Clicking it resets the stored password to PWDefault,
    // reports this, and returns focus to PWBox, so the default is accepted in the same window.
    enter(w.PWBox, QStringLiteral("Forest"));
    ASSERT_TRUE(w.ForgotPWBtn->isVisibleTo(&w));
    w.ForgotPWBtn->click();
    EXPECT_EQ(f.env.dialogs.texts, QStringList{QStringLiteral("Password reset to default value")});
    EXPECT_EQ(w.focusWidget(), w.PWBox);
    enter(w.PWBox, PWDefault);
    EXPECT_EQ(w.PWOK->text(), kAccepted);
    w.ClosePWFormClick();
  }));
  EXPECT_EQ(f.stored(), PWDefault + PWCheckSuffix);
}

TEST(PWForm, MissingOrCorruptFileAsksForTheDefault) {
  struct Case {
    QByteArray content;  // empty: no file at all
    QString message;
  };
  const Case cases[] = {{QByteArray(), QStringLiteral("Password File has been deleted - Password set to default")},
                        {QByteArray("\r\n"), QStringLiteral("Password File corrupt - Password set to default")},
                        {QByteArray("short\r\n"), QStringLiteral("Password File corrupt - Password set to default")}};
  // The file is deleted, and bad content is written only in the two corrupt cases. A missing file
  // gives the deleted message, while a lone line end or the line "short" gives the corrupt one. In
  // each case the entry is refused, the default is stored, and the next gate accepts it.
  for (const Case& c : cases) {
    PWFixture f(PWNoProtectionMarker);
    QFile::remove(PWFileName());
    if (!c.content.isEmpty()) f.env.write(QStringLiteral("user/KVPW.txt"), c.content);
    EXPECT_FALSE(f.gateWith(QStringLiteral("Hb7RwKpLe")));
    EXPECT_EQ(f.env.dialogs.texts, QStringList{c.message});
    EXPECT_EQ(f.stored(), PWDefault + PWCheckSuffix);
    EXPECT_TRUE(f.gateWith(PWDefault));
  }
}

TEST(PWForm, StoredPasswordReadsBackWhateverItsBytes) {
  TestEnv env;
  env.makeUserDir();
  TPWForm form;
  // Every 8-bit character, including line ends and the escape character, fills the 255-character record.
  QString pw;
  // The values run through (b*7+1) mod 256, and 7 shares no factor with 256, so all 245 are
  // distinct. For example, b=0 gives 1 and b=37 gives 260-256=4.
  for (int b = 0; b < 245; ++b) pw += QChar(static_cast<char16_t>((b * 7 + 1) % 256));
  form.PWNow->setText(pw);
  ASSERT_TRUE(form.WritePWFile());
  // A single line shows that the line-end characters inside the password did not split the record.
  EXPECT_EQ(env.lines(QStringLiteral("user/KVPW.txt")).size(), 1);
  EXPECT_EQ(form.ReadPWFile(), pw);

  // A stored "Blank" is the empty password.
  ASSERT_TRUE(WritePWRecord(QStringLiteral("Blank")));
  // ReadPWFile maps the stored word to the empty string, and does so without raising any dialog.
  EXPECT_EQ(form.ReadPWFile(), QString());
  EXPECT_TRUE(env.dialogs.texts.isEmpty());
}
