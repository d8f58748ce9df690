// Renumbering against meter-sim: the step-wise chain with the button held, not held and let go right
// after the write; a number already on the line; an adapter that cannot be reached; the fast change.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "ToolRig.h"
#include "config/Model.h"
#include "tools/MeterConfigForm.h"

namespace {

// Each test gets a new form after ToolRig's set-up has made the user directory and parameter
// tables.
struct MeterConfigFormTest : ToolRig {
  std::unique_ptr<TMeterConfigForm> form;
  void SetUp() override {
    ToolRig::SetUp();
    form = std::make_unique<TMeterConfigForm>();
  }
  // Sets the running configuration (Ads), which the form lists from, unlike ToolRig::edit, which
  // sets CAds.
  void runtime(const QVector<Ad>& ads) {
    Ads = ads;
    AdCount = static_cast<int>(ads.size());
  }
  void pick(QComboBox* box, const QString& text) {
    // setCurrentIndex does not emit activated, so it is emitted by hand to run the form's handlers
    // as a user's choice would. A text not in the box selects index -1.
    box->setCurrentIndex(box->findText(text));
    emit box->activated(box->currentIndex());
  }
  // Ping, lights confirmed, new number chosen and checked.
  void chain(const QString& meter, const QString& newNo) {
    pick(form->MeterToChange, meter);
    form->PingMeter->click();
    ASSERT_TRUE(form->PingOK->isChecked());
    form->SendRec->click();
    ASSERT_TRUE(form->NewMeterNumber->isEnabled());
    pick(form->NewMeterNumber, newNo);
    ASSERT_TRUE(form->CheckNewMeterNumber->isEnabled());
    form->CheckNewMeterNumber->click();
    ASSERT_TRUE(form->NewNoOK->isChecked());
    ASSERT_TRUE(form->SetMeterNumber->isEnabled());
  }
  // The numbers the simulator's meters answer at, taken from the "meter N ..." lines of "get",
  // e.g. "3 5 8 9".
  QString simNumbers() {
    QStringList out;
    for (const QString& l : sim.Command(QStringLiteral("get")))
      if (l.startsWith(QLatin1String("meter "))) out << l.section(QLatin1Char(' '), 1, 1);
    return out.join(QLatin1Char(' '));
  }
};

TEST_F(MeterConfigFormTest, ListsOnlyFlowMetersOfAdaptersWithMeters) {
  runtime({adapter(" A : COM4", {"X3", "F5", "F8"}), adapter(" B : OTHERMETERS", {"F20"}), adapter(" C : 127.0.0.1", {}),
           adapter(" D : 127.0.0.3", {"X4"})});
  form->show();
  // The list holds A and D: B is left out although it has a flow meter, and C has no meters. D's
  // meter list is empty because X4 is not a flow meter.
  EXPECT_EQ(form->SelectAd->count(), 2);
  EXPECT_EQ(form->MeterToChange->count(), 2);
  EXPECT_EQ(form->MeterToChange->itemText(1), QStringLiteral("8"));
  pick(form->SelectAd, QStringLiteral(" D : 127.0.0.3"));
  EXPECT_EQ(form->MeterToChange->count(), 0);
  EXPECT_TRUE(env.dialogs.texts.isEmpty());

  form->hide();
  runtime({adapter(" B : OTHERMETERS", {"F20"})});
  form->show();
  // With only the OTHERMETERS adapter left, the form has nothing to list and says so once it is
  // shown.
  EXPECT_EQ(env.dialogs.texts, QStringList{"There are no adapters with meters - no meter numbers can be changed"});
}

// The chain over COM with the button held, not held, and let go right after the write.
TEST_F(MeterConfigFormTest, StepWiseChainOverCom) {
  // "on=rtu" puts each meter on the serial line only.
  if (!start({"3 X flow=2 on=rtu", "5 F flow=12.5 on=rtu", "8 F flow=3 on=rtu", "9 F flow=1 on=rtu"})) GTEST_SKIP() << "meter-sim is not built";
  runtime({adapter(" A : COM4", {"X3", "F5", "F8"})});
  form->show();
  struct Case {
    const char* hold;  // the control command before "Set Meter Number", or nullptr
    const char* meter;
    const char* newNo;
    bool changes;
    QString shown;
    QString numbers;  // in the simulator afterwards
  } cases[] = {
      {nullptr, "8", "12", false,
       "Change was NOT successful - did you press and hold the button?" + CRLF + "Meter 8 still answers as 8", "3 5 8 9"},
      {"hold 8", "8", "12", true, QStringLiteral("Changed OK - Meter 8 changed to Meter 12"), "3 5 12 9"},
      {"hold 5 once", "5", "14", true, QStringLiteral("Changed OK - Meter 5 changed to Meter 14"), "3 14 12 9"},
  };
  // The cases run in order on the same meters, so each expected number list builds on the one
  // before. "release *" first clears any hold left from the previous case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meter);
    ASSERT_EQ(sim.Command(QStringLiteral("release *")).last(), QStringLiteral("ok"));
    env.dialogs.texts.clear();
    chain(QString::fromLatin1(c.meter), QString::fromLatin1(c.newNo));
    if (c.hold) {
      // Without a hold the meter keeps its number, as the first case shows.
      ASSERT_EQ(sim.Command(QString::fromLatin1(c.hold)).last(), QStringLiteral("ok"));
    }
    form->SetMeterNumber->click();
    EXPECT_EQ(env.dialogs.texts, QStringList{c.shown});
    EXPECT_EQ(simNumbers(), c.numbers);
    EXPECT_FALSE(Logging);
  }
  // Only the renumbered entries changed, each at its own position (the list holds the flow meters only).
  EXPECT_EQ(Ads[0].Number, (QVector<int32_t>{3, 14, 12}));
  // F5 was the first flow meter in the list, so its entry now reads 14.
  EXPECT_EQ(form->MeterToChange->itemText(0), QStringLiteral("14"));
  EXPECT_EQ(form->ChangeResult->text(), QStringLiteral("Meter 5 changed to Meter 14"));
  const QString d = diagnostic();
  EXPECT_TRUE(d.contains(QStringLiteral("Meter number change unsuccessful: 8 to 12")));
  EXPECT_TRUE(d.contains(QStringLiteral("Meter number changed: 5 to 14")));

  // A number another meter of the line answers at is not free.
  env.dialogs.texts.clear();
  // Meter 9 is on the line but not in Ads, so the check finds it by asking the line, not the
  // configuration.
  pick(form->MeterToChange, QStringLiteral("12"));
  form->PingMeter->click();
  form->SendRec->click();
  pick(form->NewMeterNumber, QStringLiteral("9"));
  form->CheckNewMeterNumber->click();
  EXPECT_EQ(env.dialogs.texts, QStringList{"Meter Number 9 already on the network"});
  EXPECT_FALSE(form->SetMeterNumber->isEnabled());
  EXPECT_FALSE(form->NewNoOK->isChecked());
}

TEST_F(MeterConfigFormTest, HeldButtonOverTcpAndUnreachableAdapter) {
  if (!start({"5 F flow=12.5 on=tcp"})) GTEST_SKIP() << "meter-sim is not built";
  ConnectTO = 300;
  runtime({adapter(" A : 127.0.0.1", {"F5"}), adapter(" B : 127.0.0.2", {"F7"})});
  form->show();
  chain(QStringLiteral("5"), QStringLiteral("21"));
  ASSERT_EQ(sim.Command(QStringLiteral("hold 5")).last(), QStringLiteral("ok"));
  form->SetMeterNumber->click();
  EXPECT_EQ(env.dialogs.texts, QStringList{"Changed OK - Meter 5 changed to Meter 21"});
  // A successful change also renumbers the entry in Ads.
  EXPECT_EQ(Ads[0].Number, QVector<int32_t>{21});

  env.dialogs.texts.clear();
  pick(form->SelectAd, QStringLiteral(" B : 127.0.0.2"));
  pick(form->MeterToChange, QStringLiteral("7"));
  form->PingMeter->click();
  EXPECT_EQ(env.dialogs.texts, QStringList{"Could not connect to 127.0.0.2"});
  EXPECT_FALSE(form->PingOK->isChecked());
  EXPECT_FALSE(form->SendRec->isEnabled());
  // A check that cannot reach the line does not call the number free.
  env.dialogs.texts.clear();
  // The check button stays disabled after the failed ping, and a disabled button ignores click(),
  // so the field is enabled by hand and the handler is called directly.
  form->NewMeterNumber->setEnabled(true);
  form->NewMeterNumber->setEditText(QStringLiteral("30"));
  form->CheckNewMeterNumberClick();
  EXPECT_EQ(env.dialogs.texts, QStringList{"Could not connect to 127.0.0.2"});
  EXPECT_FALSE(form->NewNoOK->isChecked());
  EXPECT_FALSE(form->SetMeterNumber->isEnabled());
  EXPECT_FALSE(Logging);
}

TEST_F(MeterConfigFormTest, FastChangeChecksTheNumberOnly) {
  if (!start({"5 F flow=12.5 on=rtu", "6 F flow=2 on=rtu"})) GTEST_SKIP() << "meter-sim is not built";
  runtime({adapter(" A : COM4", {"F5", "F6"})});
  form->show();
  form->FastChange->click();
  EXPECT_FALSE(form->PingMeter->isEnabled());
  EXPECT_TRUE(form->SetMeterNumber->isEnabled());
  EXPECT_TRUE(form->Instructions->toPlainText().startsWith(QStringLiteral("UNDER THIS OPTION NOTHING IS CHECKED!")));
  // "" and "abc" fail as non-integers, while 0 and 247 fall outside 1 to 246.
  for (const char* bad : {"", "abc", "0", "247"}) {
    form->NewMeterNumber->setEditText(QString::fromLatin1(bad));
    form->SetMeterNumber->click();
  }
  EXPECT_EQ(env.dialogs.texts, (QStringList{"Invalid New Meter Number - must be an integer", "Invalid New Meter Number - must be an integer",
                                            "New Meter Number must be 1 - 246, not 0", "New Meter Number must be 1 - 246, not 247"}));
  // A configured number asks first; Cancel sends nothing.
  env.dialogs.texts.clear();
  // The first dialog answer is no, which cancels the confirmation.
  env.dialogs.answers = {false};
  ASSERT_EQ(sim.Command(QStringLiteral("hold 5")).last(), QStringLiteral("ok"));
  form->NewMeterNumber->setEditText(QStringLiteral("6"));
  form->SetMeterNumber->click();
  // 6 belongs to meter F6 on the same adapter, so the question names COM4.
  EXPECT_EQ(env.dialogs.texts, QStringList{"Meter Number 6 is already configured on COM4" + CRLF + "Set it anyway?"});
  EXPECT_EQ(simNumbers(), QStringLiteral("5 6"));
  // A free number: the held meter takes it; the configuration is left to the operator.
  env.dialogs.texts.clear();
  form->NewMeterNumber->setEditText(QStringLiteral("40"));
  form->SetMeterNumber->click();
  // The old number is blank in this message; the new number goes to the meter that is held, here
  // 5.
  EXPECT_EQ(env.dialogs.texts, QStringList{"Changed OK - Meter  changed to Meter 40"});
  EXPECT_EQ(simNumbers(), QStringLiteral("40 6"));
  EXPECT_EQ(Ads[0].Number, (QVector<int32_t>{5, 6}));
}

}  // namespace
