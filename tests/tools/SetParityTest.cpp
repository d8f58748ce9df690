// The parity window against meter-sim: the meter step, the power-cycle, the application step with the
// NET485 set-up, and what happens when a meter or an adapter does not take part.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "ToolRig.h"
#include "comms/MeterRead.h"
#include "comms/Sio.h"
#include "comms/VexoLoggerCoreForm.h"
#include "common/Clock.h"
#include "tools/SetParity.h"

namespace {

struct SetParityTest : ToolRig {
  std::unique_ptr<TSetParity> form;
  void SetUp() override {
    ToolRig::SetUp();
    Clock::UseVirtual(QDateTime::currentDateTime());  // the NET485 reboot wait passes at once
    form = std::make_unique<TSetParity>();
  }
  void TearDown() override { Clock::UseReal(); }
  // The parity register of each meter, from the simulator.
  QString parities() {
    QStringList out;
    for (const QString& l : sim.Command(QStringLiteral("get")))
      if (l.startsWith(QLatin1String("meter ")))
        out << l.section(QLatin1Char(' '), 1, 1) + QLatin1Char('=') +
                   l.section(QStringLiteral(" parity="), 1).section(QLatin1Char(' '), 0, 0);
    return out.join(QLatin1Char(' '));
  }
  bool answers(const QString& address, int meter) {
    const MeterParameter flow{4, 0, 1, QStringLiteral("F"), 0.1};
    if (address.startsWith(QLatin1String("COM"))) {
      COMTCP = QStringLiteral("COM");
      Port = 3;
      if (!Core().ConnectToPort(Port)) return false;
      const bool ok = ReadMeterParameter(meter, flow).ok();
      SioDone(Port);
      return ok;
    }
    COMTCP = QStringLiteral("TCP");
    IPAddress = address;
    if (!Core().ConnectToIP(address)) return false;
    const bool ok = ReadMeterParameter(meter, flow).ok();
    Core().DisConnectIP(address);
    return ok;
  }
};

TEST_F(SetParityTest, FullSequenceLeavesEveryMeterAnswering) {
  if (!start({"5 F flow=12.5 on=rtu", "6 F flow=3 on=rtu", "7 F flow=4 on=tcp"})) GTEST_SKIP() << "meter-sim is not built";
  edit({adapter(" A : COM4", {"F5", "F6"}), adapter(" B : 127.0.0.1", {"F7"})});
  form->show();
  EXPECT_TRUE(form->ParityNone->isChecked());
  EXPECT_FALSE(form->ParityOdd->isEnabled());
  EXPECT_EQ(form->ProgressGrid->item(0, 1)->text(), QStringLiteral(" B : 127.0.0.1"));
  EXPECT_EQ(form->ProgressGrid->item(2, 0)->text(), QStringLiteral("6"));

  form->ParityEven->click();
  EXPECT_TRUE(form->HasChanged);
  EXPECT_EQ(form->CellColour(0, 1), GridRed);
  form->Edit1->setText(QStringLiteral("1"));
  emit form->Edit1->textEdited(QStringLiteral("1"));
  EXPECT_EQ(TempStopBits, 2);  // in force only with the application step

  form->MeterParityBtn->click();
  EXPECT_EQ(env.dialogs.texts, QStringList{"Parities on all 3 meters changed to: Even.  Stop Bits = 1"});
  EXPECT_EQ(parities(), QStringLiteral("5=2 6=2 7=2"));
  EXPECT_EQ(form->CellColour(0, 2), GridGreen);
  EXPECT_EQ(form->CellColour(1, 1), GridGreen);
  EXPECT_TRUE(diagnostic().contains(QStringLiteral("Parity: 3 out of 3meters set for: Even")));
  EXPECT_EQ(Parity, 0);  // the program still talks None to the meters

  ASSERT_EQ(sim.Command(QStringLiteral("power *")).last(), QStringLiteral("ok"));
  env.dialogs.texts.clear();
  env.dialogs.answers = {true};  // the meters have been power-cycled
  form->TLXParitybtn->click();
  EXPECT_EQ(env.dialogs.texts, (QStringList{"Have the meters been power-cycled?",
                                            "NET485 at 127.0.0.1 reconfigured - Click OK then wait 5 seconds for device to reboot...",
                                            " Tellux parity set to: Even.  Stop bits = 1"}));
  EXPECT_EQ(SysParity, QStringLiteral("Even"));
  EXPECT_EQ(OldSysParity, QStringLiteral("None"));
  EXPECT_EQ(Parity, 2);
  EXPECT_EQ(TempStopBits, 1);
  EXPECT_EQ(env.read(QStringLiteral("user/ParityFile.txt")), QByteArray("Even\r\n1\r\n"));
  EXPECT_TRUE(sim.Status(QStringLiteral("tcp")).contains(QStringLiteral("parity=E stop=1")));
  // A pty carries no parity: the serial line is told what our port now uses.
  ASSERT_EQ(sim.Command(QStringLiteral("line rtu parity=E stop=1")).last(), QStringLiteral("ok"));
  EXPECT_TRUE(answers(QStringLiteral("COM4"), 5));
  EXPECT_TRUE(answers(QStringLiteral("COM4"), 6));
  EXPECT_TRUE(answers(QStringLiteral("127.0.0.1"), 7));
  EXPECT_FALSE(Logging);
  form->close();  // both steps ran: no question
  EXPECT_FALSE(form->isVisible());
}

TEST_F(SetParityTest, SilentMeterAndDownAdapterAreNamedAndCanBeRepeated) {
  if (!start({"5 F flow=12.5 on=rtu", "6 F flow=3 on=rtu fault=silent", "7 F flow=4 on=tcp"})) GTEST_SKIP() << "meter-sim is not built";
  ConnectTO = 300;
  // A second NET485 nobody answers for, between two adapters that do; a file adapter is left alone.
  edit({adapter(" A : COM4", {"F5", "F6"}), adapter(" B : 127.0.0.2", {"F8", "F9"}), adapter(" C : 127.0.0.1", {"F7"}),
        adapter(" D : OTHERMETERS", {"F20"})});
  form->show();
  // Each column has room for its adapter's entry, drawn 2 pixels in (" D : OTHERMETERS" is the longest).
  for (int c = 0; c < 4; ++c)
    EXPECT_GE(form->ProgressGrid->columnWidth(c), form->ProgressGrid->fontMetrics().horizontalAdvance(form->ProgressGrid->item(0, c)->text()) + 2) << c;
  form->ParityEven->click();
  form->MeterParityBtn->click();
  EXPECT_EQ(parities(), QStringLiteral("5=2 6=0 7=2"));
  const QString left = QStringLiteral("Not changed: COM4 meter 6, 127.0.0.2 meter 8, 127.0.0.2 meter 9 - do not power-cycle; fix and run again");
  EXPECT_EQ(env.dialogs.texts,
            (QStringList{"Could not set value (2) in Meter 6", "Could not connect to 127.0.0.2",
                         "2 out of 5 meters set for: Even" + CRLF + "Try repeating the changes - otherwise contact Vexo Meters" + CRLF +
                             left + ".  Read from file, not changed: OTHERMETERS meter 20"}));
  EXPECT_TRUE(diagnostic().contains(QStringLiteral("Parity: 2 out of 5meters set for: Even.  ") + left));
  EXPECT_EQ(form->CellColour(0, 1), GridGreen);
  EXPECT_EQ(form->CellColour(0, 2), GridRed);
  EXPECT_FALSE(Logging);

  // The application step asks first, naming them; Cancel changes nothing.
  env.dialogs.texts.clear();
  env.dialogs.answers = {false};
  form->TLXParitybtn->click();
  EXPECT_TRUE(env.dialogs.texts.value(0).startsWith(QStringLiteral("Not changed: COM4 meter 6, 127.0.0.2 meter 8")));
  EXPECT_EQ(env.dialogs.texts.size(), 1);
  EXPECT_EQ(SysParity, QStringLiteral("None"));

  // Fixed and repeated: every reachable meter changes; the down adapter is still named.
  ASSERT_EQ(sim.Command(QStringLiteral("clear 6")).last(), QStringLiteral("ok"));
  edit({adapter(" A : COM4", {"F5", "F6"}), adapter(" B : 127.0.0.2", {"F8"}), adapter(" C : 127.0.0.1", {"F7"})});
  env.dialogs.texts.clear();
  form->MeterParityBtn->click();
  EXPECT_EQ(parities(), QStringLiteral("5=2 6=2 7=2"));
  EXPECT_EQ(env.dialogs.texts.last(), "3 out of 4 meters set for: Even" + CRLF + "Try repeating the changes - otherwise contact Vexo Meters" +
                                          CRLF + "Not changed: 127.0.0.2 meter 8 - do not power-cycle; fix and run again");

  // OK to go on: the NET485 that cannot be reached is named in the result.
  env.dialogs.texts.clear();
  env.dialogs.answers = {true, true};
  form->TLXParitybtn->click();
  EXPECT_EQ(env.dialogs.texts.last(), " Tellux parity set to: Even.  Stop bits = 2" + CRLF +
                                          "NET485 not reconfigured: 127.0.0.2 - fix the connection and click Set Application Parity again");
  EXPECT_TRUE(sim.Status(QStringLiteral("tcp")).contains(QStringLiteral("parity=E")));
  EXPECT_EQ(SysParity, QStringLiteral("Even"));
}

TEST_F(SetParityTest, StopBitsAndClosing) {
  edit({adapter(" A : COM4", {"F5"})});
  form->show();
  for (const char* bad : {"0", "3", "x"}) {
    form->Edit1->setText(QString::fromLatin1(bad));
    emit form->Edit1->textEdited(QString::fromLatin1(bad));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("2")) << bad;
    EXPECT_EQ(form->NewStopBits, 2);
  }
  EXPECT_EQ(env.dialogs.texts, QStringList(3, "Invalid value for stop-bits - set to 2."));
  EXPECT_FALSE(form->HasChanged);

  // Parity changed, neither step run: both reminders; Cancel keeps the form, OK leaves everything as it was.
  env.dialogs.texts.clear();
  form->ParityEven->click();
  env.dialogs.answers = {false, true};
  form->close();
  EXPECT_TRUE(form->isVisible());
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(env.dialogs.texts.value(0), "Values changed but " + CRLF + " Set Meter Parities has not been run" + CRLF +
                                            " Set TLX Parities has not been run" + CRLF + "Exit anyway?");
  EXPECT_EQ(SysParity, QStringLiteral("None"));
  EXPECT_EQ(TempStopBits, 2);
  EXPECT_FALSE(QFile::exists(env.path(QStringLiteral("user/ParityFile.txt"))));
}

TEST_F(SetParityTest, ApplicationStepWithComOnlyAndNoAdapters) {
  for (bool none : {false, true}) {
    edit(none ? QVector<Ad>{} : QVector<Ad>{adapter(" A : COM4", {"F5"})});
    form->show();
    form->ParityEven->click();
    env.dialogs.texts.clear();
    form->TLXParitybtn->click();
    EXPECT_EQ(env.dialogs.texts.last(), QStringLiteral(" Tellux parity set to: Even.  Stop bits = 2"));
    EXPECT_EQ(Parity, 2);
    EXPECT_EQ(OldSysParity, QStringLiteral("None"));
    EXPECT_EQ(env.read(QStringLiteral("user/ParityFile.txt")), QByteArray("Even\r\n2\r\n"));
    form->hide();
    Parity = 0;
    SysParity = OldSysParity = QStringLiteral("None");
  }
}

}  // namespace
