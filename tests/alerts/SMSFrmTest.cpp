/*
 * Tests the SMS warning form TSMSFrm against GatewayPeer, a local gateway that records every
 * request it receives. Each test runs in a fixture that sets up a fresh user directory, points the
 * data-directory globals at the source data and that directory, and writes an Installation.txt
 * naming the peer as the gateway before building the form. A test writes ZSMS.txt and reloads it
 * through settings(), then drives SendAlarm, LoggingStartStop or TestLinkClick. Sending finishes
 * in the background, so a test must call WaitForSending before it reads the warning list, the
 * recorded sounds or the gateway's requests.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <memory>

#include "GatewayPeer.h"
#include "TestEnv.h"
#include "alerts/SMSFrm.h"
#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Globals.h"
#include "common/TextFile.h"

namespace {
// Every message that reaches the gateway starts with this text; it never appears in the form's own
// warning list.
const QString kPrefix = QStringLiteral("ZelmorCorp Meters DireveVizavo: ");

// The warning window in a fresh user directory, the program's data files, and the stand-in gateway
// named in Installation.txt as the maker's gateway.
struct SMSFixture : ::testing::Test {
  // env.dialogs records the message-box texts, the notice log and the sounds played, and onInfo
  // lets a test react to a message box.
  TestEnv env{true};
  GatewayPeer gw;
  // Handed to the form as SMSOnOff, so tests can read the ON/OFF status the form writes there.
  QLabel smsOnOff;
  std::unique_ptr<TSMSFrm> form;

  void SetUp() override {
    env.makeUserDir();
    MainDirectory = QStringLiteral(DV_SOURCE_DATA_DIR "/");
    ProgDataDir = env.path(QStringLiteral("all")) + QLatin1Char('/');
    // The gateway must be running before its address can go into Installation.txt.
    ASSERT_TRUE(gw.start());
    env.write(QStringLiteral("all/Installation.txt"),
              ("SmsGateway=" + gw.base() + "\r\nSmsProviderSite=TextGateway\r\n").toLatin1());
    form = std::make_unique<TSMSFrm>();
    form->SMSOnOff = &smsOnOff;
    // A short timeout lets a send to a gateway that never answers end as a failure within the
    // test. The "hang" mode below depends on this.
    form->SetSendTimeoutMs(1500);
  }
  void TearDown() override {
    // form is declared after gw, so it is destroyed first. Waiting here keeps any send from
    // outliving the form or the gateway.
    if (form) form->WaitForSending();
  }
  // Settings as the operator leaves them, then loaded as at start-up.
  void settings(const std::function<void(SMSSettings&)>& edit) {
    SMSSettings s;
    // A 12-digit number and Away set to true are the baseline, so messages go out unless a test
    // changes them.
    s.MyNumber = QStringLiteral("441234123434");
    s.Away = QStringLiteral("true");
    edit(s);
    // ASSERT inside a void helper returns only from the helper. If writing fails, ReadSMSFile is
    // skipped and the test itself goes on.
    ASSERT_TRUE(TextFile::WriteLines(UserFile(QStringLiteral("ZSMS.txt")), SMSSettingsLines(s)));
    form->ReadSMSFile();
  }
  // The warning list without its heading, each line without its date and time.
  QStringList warnings() const {
    // The stamp is taken at call time, so it matches lines written within the same clock reading.
    // A line without it gets "?" in front, which shows the mismatch in the failure output. mid(1)
    // drops the heading line.
    const QString stamp = LocaleDateTimeText(Clock::Now()) + QLatin1Char(' ');
    QStringList out;
    for (const QString& l : form->Alarms->toPlainText().split(QLatin1Char('\n')).mid(1))
      out << (l.startsWith(stamp) ? l.mid(stamp.size()) : QStringLiteral("?") + l);
    return out;
  }
  QStringList sounds() const {
    QStringList names;
    // Only the base name is kept, so a path like .../AlarmTone.ext compares as "AlarmTone".
    for (const QString& p : env.dialogs.sounds) names << QFileInfo(p).baseName();
    return names;
  }
  QStringList sentMessages() const {
    QStringList m;
    // Gives one message text per recorded request, in the order they arrived.
    for (const QJsonObject& r : gw.requests()) m << r[QStringLiteral("fields")].toObject()[QStringLiteral("message")].toString();
    return m;
  }
};
}  // namespace

TEST_F(SMSFixture, FirstStartWritesAndShowsTheDefaults) {
  // With no ZSMS.txt present, reading writes the 12 default lines and leaves messaging off.
  form->ReadSMSFile();
  EXPECT_EQ(env.lines(QStringLiteral("user/ZSMS.txt")).size(), 12);
  EXPECT_EQ(smsOnOff.text(), QStringLiteral("SMS messaging is OFF"));
  form->show();
  EXPECT_EQ(form->NumToCall->text(), QStringLiteral("Number to Call"));
  EXPECT_TRUE(form->DoSMSNoData->isChecked());
  EXPECT_TRUE(form->DoSMSOOL->isChecked());
  EXPECT_FALSE(form->DoSMSStartStop->isChecked());
  EXPECT_TRUE(form->Nearrb->isChecked());
  EXPECT_TRUE(form->UseVexorb->isChecked());
  EXPECT_FALSE(form->UserNameEdt->isVisibleTo(form.get()));
  EXPECT_EQ(form->CreditsRemaining->text(), QStringLiteral("25"));
  EXPECT_FALSE(form->AudioMessages->isChecked());
  EXPECT_TRUE(form->Voicerb->isChecked());
  EXPECT_FALSE(form->Voicerb->isEnabled());
  EXPECT_FALSE(form->TASlbl->isVisibleTo(form.get()));
  // The joined texts are printed only if a message box was unexpectedly shown.
  EXPECT_TRUE(env.dialogs.texts.isEmpty()) << env.dialogs.texts.join(QLatin1Char('|')).toStdString();
}

TEST_F(SMSFixture, TheNumberIsCheckedOnLeavingItsFieldOnce) {
  const QString refused = QStringLiteral("Not a valid number - must be 11 or 12 digits, no spaces") + CRLF +
                          QStringLiteral("Don't forget the country code!");
  // The message box takes the focus, which ends the editing again: that must not check twice.
  env.dialogs.onInfo = [&](const QString&) { emit form->NumToCall->editingFinished(); };
  // Twelve digits are accepted and stored. Ten digits, or a leading '+', are refused and clear
  // MyNumber.
  for (const auto& [text, ok] : {std::pair{"441234123434", true}, {"4412341234", false}, {"+44123412343", false}}) {
    // Cleared in each round so a case compares only its own message boxes.
    env.dialogs.texts.clear();
    form->NumToCall->setText(QString::fromLatin1(text));
    emit form->NumToCall->editingFinished();
    EXPECT_EQ(form->MyNumber, ok ? QString::fromLatin1(text) : QString()) << text;
    EXPECT_EQ(env.dialogs.texts, ok ? QStringList() : QStringList{refused}) << text;
  }
}

TEST_F(SMSFixture, AwayNeedsAChangeToMonitor) {
  form->ReadSMSFile();
  // The defaults watch both no-data and out-of-limits. Turning one off leaves the other, so no
  // complaint is shown.
  form->DoSMSNoData->click();
  EXPECT_TRUE(env.dialogs.texts.isEmpty());
  // Turning off the last change is refused with a message, yet MOOL still records "false".
  form->DoSMSOOL->click();
  EXPECT_EQ(env.dialogs.texts, QStringList{"Select at least one change to be monitored"});
  EXPECT_EQ(form->MOOL, QStringLiteral("false"));
  // Nothing is monitored now, so Away cannot be chosen: Near stays checked and Away stays "false".
  form->Farrb->click();
  EXPECT_EQ(env.dialogs.texts.last(), QStringLiteral("Select some changes to monitor"));
  EXPECT_TRUE(form->Nearrb->isChecked());
  EXPECT_EQ(form->Away, QStringLiteral("false"));
  // Selecting start/stop gives Away something to monitor, so this time it is accepted and
  // messaging turns on.
  form->DoSMSStartStop->click();
  form->Farrb->click();
  EXPECT_EQ(form->Away, QStringLiteral("true"));
  EXPECT_EQ(smsOnOff.text(), QStringLiteral("SMS messaging is ON"));
}

TEST_F(SMSFixture, RegionsAreLookedUpBySelectionAndAtStart) {
  form->Regioncb->setEditText(QStringLiteral("Mars"));
  // An unknown region brings a message and leaves RegionURL empty.
  form->RegioncbSelect();
  EXPECT_EQ(env.dialogs.texts, QStringList{"Could not find URL for Region: Mars"});
  EXPECT_TRUE(form->RegionURL.isEmpty());
  // The region stored in the file is looked up on loading. UseVexo "false" selects the own-account
  // button.
  settings([](SMSSettings& s) {
    s.UseVexo = QStringLiteral("false");
    s.Region = QStringLiteral("Europe");
  });
  EXPECT_TRUE(form->RegionURL.startsWith(QStringLiteral("http://europe.")));
  EXPECT_TRUE(form->UseOwnrb->isChecked());
}

TEST_F(SMSFixture, WarningsListedOrSentWithTheirSounds) {
  struct Case {
    bool away, audible, voice;
    // N and N0 are the current and previous out-of-limits counts; D and D0 are the same for meters
    // not returning data. For example, N=2, N0=0 reads " UP  to 2", and D=1, D0=1 reads "same at
    // 1".
    int N, N0, D, D0;
    QString text;
    QStringList sounds;
  };
  // Voice off gives the single tone. Voice on with rising no-data gives "MND" then "Increased".
  // Audible off gives no sound at all.
  const Case cases[] = {
      {false, true, false, 2, 0, 1, 1, "Meters out of limits  UP  to 2   Meters not returning data same at 1", {"AlarmTone"}},
      {true, true, false, 2, 0, 1, 1, "Meters out of limits  UP  to 2   Meters not returning data same at 1", {"AlarmTone"}},
      {true, true, true, 3, 3, 1, 0, "Meters out of limits same at 3   Meters not returning data  UP  to 1", {"MND", "Increased"}},
      {true, false, true, 0, 2, 0, 1, "Meters out of limits down to 0   Meters not returning data down to 0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // A new form for each case restarts the message numbering at "1 of 10".
    form = std::make_unique<TSMSFrm>();
    form->SMSOnOff = &smsOnOff;
    env.dialogs.sounds.clear();
    // The gateway keeps requests across cases, so only those after this count belong to the case.
    const int before = gw.requests().size();
    settings([&](SMSSettings& s) {
      s.Away = c.away ? QStringLiteral("true") : QStringLiteral("false");
      s.AudibleOn = c.audible ? QStringLiteral("true") : QStringLiteral("false");
      s.VoiceOn = c.voice ? QStringLiteral("true") : QStringLiteral("false");
    });
    EXPECT_TRUE(form->SendAlarm(c.N, c.N0, c.D, c.D0));
    form->WaitForSending();
    EXPECT_EQ(sounds(), c.sounds);
    const QStringList sent = sentMessages().mid(before);
    if (c.away) {
      // When away, the warning is listed with its number and sent with kPrefix, and one credit is
      // spent (25 to 24). When near, it is only listed, without a number.
      EXPECT_EQ(warnings(), QStringList{"  Message 1 of 10:  " + c.text});
      EXPECT_EQ(sent, QStringList{kPrefix + "  Message 1 of 10:  " + c.text});
      EXPECT_EQ(form->TestResult->text(), QStringLiteral("Return Code 0: Description - IN_PROGRESS"));
      EXPECT_EQ(form->CreditsRemaining->text(), QStringLiteral("24"));
    } else {
      EXPECT_EQ(warnings(), QStringList{c.text});
      EXPECT_TRUE(sent.isEmpty());
    }
    EXPECT_EQ(form->AllInLimits->text(), c.N ? QString::number(c.N) + QStringLiteral(" NOT In Limits") : QStringLiteral("All In Limits"));
  }
}

TEST_F(SMSFixture, StartAndStopAloneAreReportedWithTones) {
  settings([](SMSSettings& s) {
    s.NDFM = s.MOOL = QStringLiteral("false");
    s.TLXSS = s.AudibleOn = QStringLiteral("true");
  });
  EXPECT_TRUE(form->LoggingStartStop(true));
  EXPECT_EQ(form->Logging->text(), QStringLiteral("Logging"));
  // With no-data and out-of-limits unwatched, SendAlarm only updates the labels and still returns
  // true.
  EXPECT_TRUE(form->SendAlarm(1, 0, 2, 0));  // labels only
  EXPECT_EQ(form->AllSendingData->text(), QStringLiteral("2 NOT Sending Data"));
  EXPECT_TRUE(form->LoggingStartStop(false));
  EXPECT_FALSE(form->AllSendingData->isVisibleTo(form.get()));
  form->WaitForSending();
  EXPECT_EQ(sentMessages(), (QStringList{kPrefix + "  Message 1 of 10:  logging started", kPrefix + "  Message 2 of 10:  logging stopped"}));
  // Starting plays the clear tone and stopping plays the alarm tone.
  EXPECT_EQ(sounds(), (QStringList{"ClearTone", "AlarmTone"}));

  // Start/stop was the only change selected, so clicking it leaves nothing to monitor.
  form->DoSMSStartStop->click();  // now nothing is selected
  EXPECT_FALSE(form->SendAlarm(0, 1, 0, 2));
  EXPECT_EQ(warnings().last(), QStringLiteral("No change to be monitored has been selected - no message sent"));
}

TEST_F(SMSFixture, TheEleventhMessageIsTheLimitAndTheTwelfthIsOnlyListed) {
  settings([](SMSSettings&) {});
  // Twelve rounds, each one more meter out of limits.
  for (int i = 1; i <= 12; ++i) {
    form->SendAlarm(i, i - 1, 0, 0);
    form->WaitForSending();
  }
  const QStringList sent = sentMessages();
  // Messages 1 to 10 carry their numbers and the 11th is the limit notice. The 12th is listed but
  // not sent and is not reported as a failure.
  ASSERT_EQ(sent.size(), 11);
  EXPECT_EQ(sent[9], kPrefix + "  Message 10 of 10:  Meters out of limits  UP  to 10   Meters not returning data same at 0");
  EXPECT_EQ(sent[10], kPrefix + "Max messages exceeded - No more messages will be sent until the count in the UIF is refreshed");
  EXPECT_TRUE(form->LastMessageSent);
  const QStringList w = warnings();
  EXPECT_EQ(w.last(), QStringLiteral("Meters out of limits  UP  to 12   Meters not returning data same at 0"));
  EXPECT_TRUE(w.filter(QStringLiteral("Unable")).isEmpty());
  // Each of the 11 sends cost one credit: 25 - 11 = 14.
  EXPECT_EQ(form->VexoCredits, QStringLiteral("14"));

  // Double-clicking resets the remaining count to 10, so the next warning goes out again as
  // "Message 1 of 10".
  form->MessagesRemainingVexolblDblClick();
  EXPECT_EQ(form->MessagesRemainingVexolbl->text(), QStringLiteral("10"));
  form->SendAlarm(0, 12, 0, 0);
  form->WaitForSending();
  EXPECT_EQ(sentMessages().last(), kPrefix + "  Message 1 of 10:  Meters out of limits down to 0   Meters not returning data same at 0");
}

TEST_F(SMSFixture, CreditsRunOutWithoutGivingAnyAway) {
  settings([](SMSSettings& s) { s.VexoCredits = QStringLiteral("2"); });
  // Three warnings before any answer: the third finds both credits spoken for.
  EXPECT_TRUE(form->SendAlarm(1, 0, 0, 0));
  EXPECT_TRUE(form->SendAlarm(2, 1, 0, 0));
  EXPECT_FALSE(form->SendAlarm(3, 2, 0, 0));
  const QString none = QStringLiteral("No remaining ZelmorCorp credits - please purchase your own at TextGateway");
  EXPECT_EQ(env.dialogs.log.filter(QStringLiteral("Notice: ")), QStringList{"Notice: " + none});
  form->WaitForSending();
  EXPECT_EQ(gw.requests().size(), 2);
  EXPECT_EQ(form->VexoCredits, QStringLiteral("0"));
  // Running out shows the form with the own-account choice selected and the credit option
  // disabled.
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->UseOwnrb->isChecked());
  EXPECT_FALSE(form->UseVexorb->isEnabled());
  EXPECT_EQ(form->UseVexo, QStringLiteral("false"));
  EXPECT_EQ(env.dialogs.log.filter(QStringLiteral("Notice: ")).last(),
            "Notice: Your message was sent, but you have no ZelmorCorp credits left." + CRLF +
                "To send further messages you must register At TextGateway" + CRLF +
                "and enter your username and password in the SMS Messaging form.");
  const QStringList w = warnings();
  EXPECT_TRUE(w.contains(none));
  EXPECT_TRUE(w.contains(" Unable to send: Meters out of limits  UP  to 3   Meters not returning data same at 0 Internet connected?"));
  // The count of 0 is also saved to ZSMS.txt, as reading the file back shows.
  SMSSettings saved;
  QStringList lines;
  ASSERT_TRUE(TextFile::ReadLines(UserFile(QStringLiteral("ZSMS.txt")), lines));
  ApplySMSSettingsLines(lines, saved);
  EXPECT_EQ(saved.VexoCredits, QStringLiteral("0"));
}

TEST_F(SMSFixture, EveryFailureIsReportedAsNotSentAndCostsNothing) {
  // One gateway fault per round. Each must end as "Unable to send" after the wait.
  const char* modes[] = {"refuse", "http500", "nobar", "redirect", "close", "hang"};
  settings([](SMSSettings&) {});
  int n = 0;
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    gw.setMode(QString::fromLatin1(mode));
    ++n;
    EXPECT_TRUE(form->SendAlarm(n, n - 1, 0, 0));
    // The warning is on its way and the caller goes on: nothing is known yet.
    EXPECT_EQ(form->SendsInFlight(), 1);
    EXPECT_TRUE(warnings().filter(QStringLiteral("Unable")).isEmpty());
    form->WaitForSending();
    EXPECT_EQ(warnings().last(), QStringLiteral(" Unable to send: Meters out of limits  UP  to %1   Meters not returning data same at 0 Internet connected?").arg(n));
    // A failed send spends no credit, while MessagesSent still counts the attempt (6 in total).
    EXPECT_EQ(form->VexoCredits, QStringLiteral("25"));
    // Resetting the list to its heading keeps this round's "Unable" line from failing the next
    // round's check.
    form->Alarms->setPlainText(QStringLiteral("Warnings"));
  }
  EXPECT_EQ(form->TestResult->text(), QStringLiteral("Return Code 23: Description - invalid credentials"));
  // Each request, whatever the fault, went to the same send path.
  for (const QJsonObject& r : gw.requests()) EXPECT_EQ(r[QStringLiteral("path")].toString(), QStringLiteral("/eapi/submission/send_sms/2/2.0"));
  EXPECT_EQ(form->MessagesSent, 6);
}

TEST_F(SMSFixture, OwnAccountCredentialsTravelOnlyInTheBody) {
  // The reserved characters, the space and the non-ASCII letter check that the form-encoded body
  // round-trips exactly.
  const QString password = QStringLiteral("&=+% \u00e9");
  settings([&](SMSSettings& s) {
    s.Away = QStringLiteral("false");  // the test message goes out near or away
    s.UseVexo = QStringLiteral("false");
    s.AUserName = QStringLiteral("me & you");
    s.APassword = password;
  });
  // The own account sends to RegionURL, here pointed at the peer.
  form->RegionURL = gw.base() + QStringLiteral("/region/send");
  form->TestLinkClick();
  form->WaitForSending();
  const QVector<QJsonObject> reqs = gw.requests();
  ASSERT_EQ(reqs.size(), 1);
  const QJsonObject r = reqs[0];
  const QJsonObject f = r[QStringLiteral("fields")].toObject();
  EXPECT_EQ(r[QStringLiteral("method")].toString(), QStringLiteral("POST"));
  EXPECT_EQ(r[QStringLiteral("rawpath")].toString(), QStringLiteral("/region/send"));
  EXPECT_EQ(r[QStringLiteral("headers")].toObject()[QStringLiteral("content-type")].toString(),
            QStringLiteral("application/x-www-form-urlencoded"));
  EXPECT_EQ(r[QStringLiteral("headers")].toObject()[QStringLiteral("accept")].toString(), QStringLiteral("text/html, */*"));
  EXPECT_EQ(f[QStringLiteral("username")].toString(), QStringLiteral("me & you"));
  EXPECT_EQ(f[QStringLiteral("password")].toString(), password);
  EXPECT_EQ(f[QStringLiteral("msisdn")].toString(), QStringLiteral("441234123434"));
  // The test message is numbered out of 20, not out of 10.
  EXPECT_EQ(f[QStringLiteral("message")].toString(), kPrefix + QStringLiteral("  Message 1 of 20:  ** TEST ** Message"));
  EXPECT_EQ(f[QStringLiteral("test_always_succeed")].toString(), QStringLiteral("0"));
  // Neither the username nor the password may appear in the warning list.
  EXPECT_FALSE(form->Alarms->toPlainText().contains(QStringLiteral("me & you")));
  EXPECT_EQ(form->VexoCredits, QStringLiteral("25"));  // the own account's credits are not counted here
}

TEST_F(SMSFixture, NoNumberNoMessage) {
  // The number field's placeholder text counts as no number at all.
  settings([](SMSSettings& s) { s.MyNumber = QStringLiteral("Number to Call"); });
  EXPECT_FALSE(form->SendAlarm(1, 0, 0, 0));
  EXPECT_EQ(env.dialogs.log, QStringList{"Notice: Number to call not set"});
  EXPECT_EQ(warnings(), (QStringList{"Number to call not set",
                                     " Unable to send: Meters out of limits  UP  to 1   Meters not returning data same at 0 Internet connected?"}));
  EXPECT_EQ(form->MessagesSent, 0);
  // With no number set, the test link asks for one and sends nothing.
  form->TestLinkClick();
  EXPECT_EQ(env.dialogs.texts.last(), QStringLiteral("Enter a number to call"));
  EXPECT_TRUE(gw.requests().isEmpty());
}
