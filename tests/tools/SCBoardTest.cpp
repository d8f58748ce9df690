// The SC board and adapter test against meter-sim, and its settings file.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "ToolRig.h"
#include "config/AdapterSetup.h"
#include "tools/SCBoard.h"

namespace {

// ReadSCBoardFile returns 1 when there is no file, 0 after a good read, and 2 or 3 for the bad
// files below. Writing puts one field per CRLF line: meter, address, type, ConfigureNet485,
// CheckUsage, target, last meter, last flow. True is written as -1 and false as 0.
TEST(SCBoardFileTest, RoundTripAndLastMeterNumber) {
  TestEnv env;
  env.makeUserDir();
  SCBoardSettings s;
  EXPECT_EQ(ReadSCBoardFile(s), 1);
  s.MeterNo = "12";
  s.AdapterAddress = "192.168.1.57";
  s.AdapterType = "NET485";
  s.ConfigureNet485 = true;
  s.CheckUsage = false;
  s.TargetFlow = "499.9";
  s.LastMeterNo = 12;
  s.LastFlow = 4999;
  ASSERT_TRUE(WriteSCBoardFile(s));
  EXPECT_EQ(env.read("user/SCBoard.cfg"), QByteArray("12\r\n192.168.1.57\r\nNET485\r\n-1\r\n0\r\n499.9\r\n12\r\n4999\r\n"));
  SCBoardSettings r;
  ASSERT_EQ(ReadSCBoardFile(r), 0);
  EXPECT_EQ(r.AdapterAddress, s.AdapterAddress);
  EXPECT_TRUE(r.ConfigureNet485);
  EXPECT_FALSE(r.CheckUsage);
  EXPECT_EQ(r.LastMeterNo, 12);
  EXPECT_EQ(r.LastFlow, 4999);
  // A last meter number no board can have is no good result.
  for (const auto& [stored, read] : {std::pair{"-1", -1}, {"1", 1}, {"246", 246}, {"0", -1}, {"247", -1}, {"-5", -1}}) {
    // This file spells the flags TRUE and false, so words are read as well as numbers. A last
    // meter of 1 to 246 is kept and -1 stays -1, while 0, 247 and -5 all read back as -1.
    env.write("user/SCBoard.cfg", QByteArray("1\r\nCOM4\r\nUSOPTL4\r\nTRUE\r\nfalse\r\n500\r\n") + stored + "\r\n5000\r\n");
    ASSERT_EQ(ReadSCBoardFile(r), 0) << stored;
    EXPECT_EQ(r.LastMeterNo, read) << stored;
  }
  // A blank first line in a file that stops after two lines reads as 2.
  env.write("user/SCBoard.cfg", "\r\nCOM4\r\n");
  EXPECT_EQ(ReadSCBoardFile(r), 2);
  // "maybe" is no flag value, which gives 3 even though every other field is good.
  env.write("user/SCBoard.cfg", "1\r\nCOM4\r\nUSOPTL4\r\nmaybe\r\n0\r\n500\r\n-1\r\n0\r\n");
  EXPECT_EQ(ReadSCBoardFile(r), 3);
}

// Flow times ms is 1,800,000 in every case, so UsageDuration gives 3600 ms at 500 and 36000 ms at
// 50. RoundedSeconds goes to whole seconds: 2500 ms gives 2 and 1800 ms gives 2.
TEST(UsageDurationTest, ThreeCountsAtTheFlow) {
  struct Case {
    double flow;
    int64_t ms, seconds;
  } cases[] = {{500, 3600, 4}, {50, 36000, 36}, {720, 2500, 2}, {1000, 1800, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(UsageDuration(c.flow), c.ms) << c.flow;
    EXPECT_EQ(RoundedSeconds(c.ms), c.seconds) << c.flow;
  }
}

struct SCBoardTest : ToolRig {
  std::unique_ptr<TSCBoard> form;
  void SetUp() override {
    ToolRig::SetUp();
    // Set before the form is built, so the form sees this address from construction onwards.
    PCIPAddress = QStringLiteral("10.0.0.2");
    form = std::make_unique<TSCBoard>();
  }
  void enter(QLineEdit* e, const QString& text) {
    // setText fires no editing-finished handler, so each known box has its Exit handler called
    // directly, which validates and normalises the entry.
    e->setText(text);
    if (e == form->AdapterAddEdt) form->AdapterAddEdtExit();
    if (e == form->MeterEdt) form->MeterEdtExit();
    if (e == form->TargetFlowEdt) form->TargetFlowEdtExit();
  }
  // Settings: COM4, meter, target, usage check.
  void setUpBoard(const QString& address, const QString& meter, const QString& target, bool usage) {
    // Shows the form first, then clears the dialog texts so that messages raised on showing, such
    // as the no-config notice, are not counted.
    form->show();
    env.dialogs.texts.clear();
    enter(form->AdapterAddEdt, address);
    enter(form->MeterEdt, meter);
    enter(form->TargetFlowEdt, target);
    form->CheckUsageCB->setChecked(usage);
  }
};

// Showing with no config file raises the notice, selects USOPTL4 and disables the type group.
TEST_F(SCBoardTest, AddressEntryAndDefaults) {
  form->show();
  EXPECT_EQ(env.dialogs.texts, QStringList{"No config file yet, it will be written when you exit the program"});
  EXPECT_TRUE(form->TypeUSOPTL4->isChecked());
  EXPECT_FALSE(form->RadioGroup1->isEnabled());
  env.dialogs.texts.clear();
  // Spaces are removed and the letters upper-cased, so " com 5 " becomes COM5. An IP address
  // instead switches the type to NET485 and disables USOPTL4.
  enter(form->AdapterAddEdt, QStringLiteral(" com 5 "));
  EXPECT_EQ(form->AdAddress, QStringLiteral("COM5"));
  EXPECT_TRUE(form->TypeUSOPTL4->isChecked());
  enter(form->AdapterAddEdt, QStringLiteral("192.168.1.57"));
  EXPECT_TRUE(form->TypeNET485->isChecked());
  EXPECT_FALSE(form->TypeUSOPTL4->isEnabled());
  // Each bad address or meter number raises its own message, with the address echoed upper-cased,
  // so "netbox" is shown as NETBOX. Meter 0 labels the run as an adapter test.
  for (const char* bad : {"192.168.1.300", "COM0", "COM247", "netbox"}) enter(form->AdapterAddEdt, QString::fromLatin1(bad));
  for (const char* bad : {"", "x", "247"}) enter(form->MeterEdt, QString::fromLatin1(bad));
  EXPECT_EQ(env.dialogs.texts, (QStringList{"Invalid entry - 192.168.1.300", "Invalid entry - COM0", "Invalid entry - COM247",
                                            "Invalid entry - NETBOX", "Invalid meter number (blank)", "Invalid meter number - x",
                                            "Invalid meter number - 247"}));
  enter(form->MeterEdt, QStringLiteral("0"));
  EXPECT_EQ(form->TestingLbl->text(), QStringLiteral("Adapter"));
  EXPECT_EQ(form->Label15->text(), QStringLiteral("Adapter Overall:"));
  // Closing logs both the start and the end of the test, and writes the settings with meter 0.
  form->close();
  EXPECT_TRUE(diagnostic().contains(QStringLiteral("  SCAdTest initiated")));
  EXPECT_TRUE(diagnostic().contains(QStringLiteral("  SCAdTest terminated")));
  SCBoardSettings s;
  ASSERT_EQ(ReadSCBoardFile(s), 0);
  EXPECT_EQ(s.MeterNo, QStringLiteral("0"));
}

// Raw 5000 and 5001 against the target 500, and a low flow that would take too long to check.
TEST_F(SCBoardTest, FlowAgainstTarget) {
  // Flow 500 against a target of 500 matches, and so does 499.9 against 499.9, but 500.1 against
  // 500 does not. At flow 50 the usage check would take 36 s (UsageDuration(50) rounded), so it is
  // skipped with a message and the overall result is Unclear.
  if (!start({"5 F flow=500 on=rtu", "6 F flow=500.1 on=rtu", "7 F flow=50 on=rtu", "8 F flow=499.9 on=rtu"}))
    GTEST_SKIP() << "meter-sim is not built";
  struct Case {
    const char* meter;
    const char* target;
    bool usage;
    QString overall, flowText;
    QStringList shown;
  } cases[] = {
      {"5", "500", false, "OK", "Meter flow matches target (500)", {}},
      {"6", "500", false, "Unclear", "Meter flow(500.1) does not match target (500)", {}},
      {"8", "499.9", false, "OK", "Meter flow matches target (499.9)", {}},
      {"7", "50", true, "Unclear", "Meter flow matches target (50)", {"Usage not checked - would take 36 secs - meter flow too low"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meter);
    setUpBoard(QStringLiteral("COM4"), QString::fromLatin1(c.meter), QString::fromLatin1(c.target), c.usage);
    form->GoBtn->click();
    EXPECT_EQ(form->AdConnectedLbl->text(), QStringLiteral("Connected OK to COM4"));
    ASSERT_TRUE(form->ContinueBtn->isEnabled());
    EXPECT_TRUE(form->SetMeterBtn->isEnabled());
    form->ContinueBtn->click();
    EXPECT_EQ(form->OverallLbl->text(), c.overall);
    EXPECT_EQ(form->FlowErrLbl->text(), c.flowText);
    EXPECT_TRUE(form->MeterCB->isChecked());
    EXPECT_EQ(env.dialogs.texts, c.shown);
    // A finished board test records its meter number as LastMeterNo.
    EXPECT_EQ(form->LastMeterNo, QString::fromLatin1(c.meter).toInt());
    EXPECT_TRUE(form->OKBtn->isEnabled());
    EXPECT_FALSE(Logging);
    form->OKBtn->click();
    EXPECT_EQ(form->OverallLbl->text(), QStringLiteral("???"));
  }
  EXPECT_TRUE(diagnostic().contains(QStringLiteral("  SC Board test successful - Meter No = 5.  Usage Checked = False")));
}

// A board counting 3 usage counts in the time the flow gives: the check waits that long for real.
TEST_F(SCBoardTest, UsageFollowsTheFlow) {
  // At flow 500 the check really waits 3600 ms for three counts. Meter 5 passes, while meter 6
  // gives ten times the counts and ends Unclear.
  if (!start({"5 F flow=500 units=0 uscale=10 on=rtu", "6 F flow=500 units=0 uscale=1 on=rtu"})) GTEST_SKIP() << "meter-sim is not built";
  setUpBoard(QStringLiteral("COM4"), QStringLiteral("5"), QStringLiteral("500"), true);
  form->GoBtn->click();
  form->ContinueBtn->click();
  EXPECT_EQ(form->UsageErrLbl->text(), QStringLiteral("Usage matches meter flow"));
  EXPECT_TRUE(form->UsageCB->isChecked());
  EXPECT_EQ(form->OverallLbl->text(), QStringLiteral("OK"));
  EXPECT_TRUE(diagnostic().contains(QStringLiteral("SC Board test successful - Meter No = 5.  Usage Checked = True")));
  // Ten times the counts: the counter runs too fast for the flow.
  form->OKBtn->click();
  enter(form->MeterEdt, QStringLiteral("6"));
  form->GoBtn->click();
  form->ContinueBtn->click();
  EXPECT_TRUE(form->UsageErrLbl->text().startsWith(QStringLiteral("Usage increased "))) << form->UsageErrLbl->text().toStdString();
  EXPECT_EQ(form->OverallLbl->text(), QStringLiteral("Unclear"));
}

TEST_F(SCBoardTest, NumberSetAtTheButtonAddressThenAdapterTest) {
  // An adapter test (meter 0) needs a stored good board result first, so the first GO only raises
  // that request.
  if (!start({"9 F flow=500"})) GTEST_SKIP() << "meter-sim is not built";
  // No good result yet: an adapter test asks for one.
  setUpBoard(QStringLiteral("127.0.0.1"), QStringLiteral("0"), QStringLiteral("500"), false);
  form->GoBtn->click();
  EXPECT_EQ(env.dialogs.texts, QStringList{"Need to get a result from a 'good' Adapter and SC Board" + CRLF +
                                           "against which to test the next Adapter"});

  // The board answers as 9; the test gives it 5 with its button held.
  setUpBoard(QStringLiteral("COM4"), QStringLiteral("5"), QStringLiteral("500"), false);
  form->GoBtn->click();
  // The simulator holds the button of the board that answers as 9, so SetMeterBtn can renumber it
  // to 5. The flow read back then sets LastMeterNo to 5 and LastFlow to 5000, the raw reading of
  // flow 500.
  ASSERT_EQ(sim.Command(QStringLiteral("hold 9")).last(), QStringLiteral("ok"));
  form->SetMeterBtn->click();
  EXPECT_EQ(env.dialogs.texts, QStringList{"Meter number set"});
  EXPECT_EQ(form->MeterErrLbl->text(), QStringLiteral("Meter number must be OK - a flow value was returned"));
  EXPECT_EQ(form->OverallLbl->text(), QStringLiteral("OK"));
  EXPECT_EQ(form->LastMeterNo, 5);
  EXPECT_EQ(form->LastFlow, 5000);

  // The adapter under test (the TCP line) reads the same board.
  ASSERT_EQ(sim.Command(QStringLiteral("release *")).last(), QStringLiteral("ok"));
  setUpBoard(QStringLiteral("127.0.0.1"), QStringLiteral("0"), QStringLiteral("500"), false);
  // Chosen after setUpBoard, because entering an IP address switches the type to NET485.
  form->TypeX2->click();
  form->GoBtn->click();
  // The TCP adapter's reading is compared with the stored LastFlow, not with the target.
  EXPECT_EQ(form->FlowErrLbl->text(), QStringLiteral("Meter flow matches last value (5000)"));
  EXPECT_EQ(form->OverallLbl->text(), QStringLiteral("OK"));
  EXPECT_TRUE(diagnostic().contains(QStringLiteral("  Adapter test successful - Adapter Type = X2")));

  // Without the button the number is not set.
  env.dialogs.texts.clear();
  setUpBoard(QStringLiteral("COM4"), QStringLiteral("7"), QStringLiteral("500"), false);
  form->GoBtn->click();
  // With no button held, setting meter 7 fails and the overall result is NOT OK.
  form->SetMeterBtn->click();
  EXPECT_EQ(env.dialogs.texts, QStringList{"Meter number not set, please try again"});
  EXPECT_EQ(form->OverallLbl->text(), QStringLiteral("NOT OK"));
}

TEST_F(SCBoardTest, OKCountsUpTo255AndGoRefusesItThen) {
  form->show();
  env.dialogs.texts.clear();
  enter(form->MeterEdt, QStringLiteral("246"));
  // Each OK adds one to the meter number. Ten presses from 246 leave 256 in the box and raise the
  // beyond-255 message.
  for (int i = 0; i < 10; ++i) form->OKBtnClick();
  EXPECT_EQ(form->MeterEdt->text(), QStringLiteral("256"));
  EXPECT_EQ(env.dialogs.texts.value(0), QStringLiteral("Cannot increment Meter Number beyond 255 - set a new meter number"));
  env.dialogs.texts.clear();
  enter(form->MeterEdt, QStringLiteral("246"));
  form->OKBtnClick();  // 247
  // 247 is refused as an invalid meter number, and GO stays enabled so that a corrected number can
  // be tried.
  form->GoBtn->click();
  EXPECT_EQ(env.dialogs.texts, QStringList{"Invalid meter number - 247"});
  EXPECT_TRUE(form->GoBtn->isEnabled());
}

}  // namespace
