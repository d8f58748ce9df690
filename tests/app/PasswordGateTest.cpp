/*
 * Drives the main window's three password-guarded menu commands through the password dialog and
 * checks which window each one opens. Each test builds a fresh TestEnv and starts the program
 * in-process with startProgram. runGuarded then invokes a command. Single-shot timers run inside
 * the modal dialog's event loop to type an entry, press Enter and close the dialog. The assertions
 * read the target form's visibility, the InvokePassword action's enabled state and the message
 * texts recorded in env.dialogs.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <functional>

#include "TestEnv.h"
#include "app/Startup.h"
#include "app/VexoLoggerUIF.h"
#include "config/KVAdConfigForm.h"
#include "library/MeterLibraryForm.h"
#include "tools/MeterConfigForm.h"
#include "tools/PWForm.h"
#include "tools/PasswordFile.h"

namespace {
// Must run before anything reads the global form pointers, since CreateForms is what sets them.
void startProgram(TestEnv& env) {
  InstallDeviceLibrary(env, QStringLiteral("run"));
  QDir::setCurrent(env.path(QStringLiteral("run")));
  CreateForms({QStringLiteral("direvevizavo")});
}

// target is a lambda so that the global form pointer is read when the test calls it, after
// CreateForms, and not when kOpeners is initialized.
struct Opener {
  const char* name;
  void (TVexoLoggerUIF::*click)();
  std::function<QWidget*()> target;
  QString refusal;
};

const Opener kOpeners[] = {
    {"Adapter / Meter Config", &TVexoLoggerUIF::KVTCPConfigMIClick, [] { return static_cast<QWidget*>(KVAdConfigForm); },
     QStringLiteral("A correct password has not been entered - Configuration cannot be changed")},
    {"Meter / Param Selection", &TVexoLoggerUIF::DeviceSelectionClick,
     [] { return static_cast<QWidget*>(MeterLibraryForm); },
     QStringLiteral("A correct password has not been entered - Device Selection cannot be changed")},
    {"Meter Renumbering", &TVexoLoggerUIF::MeterConfigClick, [] { return static_cast<QWidget*>(MeterConfigForm); },
     QStringLiteral("A correct password has not been entered - Meter numbers cannot be changed")},
};

// Runs a menu command whose password window, when it appears, gets `entry` typed and Enter pressed and
// is then closed. A watchdog closes a window left open, so a fault fails the test instead of hanging.
// Returns whether the password window stayed open for the operator.
bool runGuarded(const Opener& o, const QString& entry) {
  bool asked = false;
  bool timedOut = false;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  // PWForm is the context object, so the connection is dropped if the form goes away. reject()
  // ends the dialog's modal loop, which lets the blocked click call return.
  QObject::connect(&watchdog, &QTimer::timeout, PWForm, [&] {
    timedOut = true;
    PWForm->reject();
  });
  // Ten seconds is far beyond the 20 ms step below, so the watchdog only fires when the window was
  // left open.
  watchdog.start(10000);
  // The operator acts once the window has settled: a window that closes itself has done so by then.
  QTimer step;
  step.setSingleShot(true);
  QObject::connect(&step, &QTimer::timeout, PWForm, [&] {
    // The timer can also fire inside some other window's event loop while no password window is
    // showing. In that case nothing is typed and asked stays false.
    if (!PWForm->isVisible()) return;
    asked = true;
    PWForm->PWBox->setText(entry);
    // sendEvent delivers the key synchronously, so the entry has been handled before
    // ClosePWFormClick runs.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(PWForm->PWBox, &press);
    PWForm->ClosePWFormClick();
  });
  step.start(20);
  (VexoLoggerUIF->*o.click)();
  // Both checks run after the command has returned. A timeout means the watchdog, not the code
  // under test, closed the window.
  EXPECT_FALSE(timedOut) << o.name;
  EXPECT_FALSE(PWForm->isVisible()) << o.name;
  return asked;
}
}  // namespace

TEST(PasswordGate, WithoutProtectionEachCommandOpensItsWindowAtOnce) {
  TestEnv env;
  startProgram(env);
  // Each target is hidden again after its check, so the next command's visibility check starts
  // from a closed window.
  for (const Opener& o : kOpeners) {
    EXPECT_FALSE(runGuarded(o, QString())) << o.name;
    EXPECT_TRUE(o.target()->isVisible()) << o.name;
    o.target()->hide();
  }
  EXPECT_TRUE(env.dialogs.texts.filter(QStringLiteral("password"), Qt::CaseInsensitive).isEmpty());
}

TEST(PasswordGate, InvokedPasswordIsAskedForAndIsCaseSensitive) {
  TestEnv env;
  startProgram(env);
  // Two texts are recorded: the question, then a confirmation that names the password.
  VexoLoggerUIF->InvokePasswordClick();  // OK to the question
  EXPECT_FALSE(VexoLoggerUIF->InvokePassword->isEnabled());
  ASSERT_EQ(env.dialogs.texts.size(), 2);
  EXPECT_TRUE(env.dialogs.texts[1].startsWith(QStringLiteral("The password is set to -  TulipGrove")));
  for (const Opener& o : kOpeners) {
    env.dialogs.texts.clear();
    // The lowercase entry must be refused with exactly one message, the command's refusal text.
    // This shows that the check is case-sensitive.
    EXPECT_TRUE(runGuarded(o, QStringLiteral("tulipgrove"))) << o.name;
    EXPECT_FALSE(o.target()->isVisible()) << o.name;
    EXPECT_EQ(env.dialogs.texts, QStringList{o.refusal});

    env.dialogs.texts.clear();
    EXPECT_TRUE(runGuarded(o, PWDefault)) << o.name;
    EXPECT_TRUE(o.target()->isVisible()) << o.name;
    EXPECT_FALSE(env.dialogs.texts.contains(o.refusal)) << o.name;
    o.target()->hide();
  }
  // Once protection is on, the Options menu keeps InvokePassword disabled.
  VexoLoggerUIF->OptionsClick();
  EXPECT_FALSE(VexoLoggerUIF->InvokePassword->isEnabled());
}

TEST(PasswordGate, CancelledInvocationLeavesProtectionOff) {
  TestEnv env;
  startProgram(env);
  // The scripted operator declines the question, so only the question text is recorded and
  // protection stays off.
  env.dialogs.answers = {false};
  VexoLoggerUIF->InvokePasswordClick();
  EXPECT_EQ(env.dialogs.texts.size(), 1);
  EXPECT_TRUE(VexoLoggerUIF->InvokePassword->isEnabled());
  EXPECT_FALSE(runGuarded(kOpeners[0], QString()));
  EXPECT_TRUE(KVAdConfigForm->isVisible());
}

TEST(PasswordGate, DeletedPasswordFileFoundByTheOptionsMenuTurnsProtectionOn) {
  TestEnv env;
  startProgram(env);
  VexoLoggerUIF->OptionsClick();
  EXPECT_TRUE(VexoLoggerUIF->InvokePassword->isEnabled());
  // The first Options click saw the no-protection record and left Invoke enabled. Removing the
  // file makes the next click fall back to the default password.
  ASSERT_TRUE(QFile::remove(PWFileName()));
  VexoLoggerUIF->OptionsClick();
  EXPECT_EQ(env.dialogs.texts, QStringList{QStringLiteral("Password File has been deleted - Password set to default")});
  EXPECT_FALSE(VexoLoggerUIF->InvokePassword->isEnabled());
  EXPECT_TRUE(runGuarded(kOpeners[1], PWDefault));
  EXPECT_TRUE(MeterLibraryForm->isVisible());
}
