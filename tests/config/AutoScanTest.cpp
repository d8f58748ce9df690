// The auto scan and the flow-unit check of the configuration window against meter-sim, over a socat pty
// (COM4) and over TCP. Read time-outs are shortened (COMRTO, and ScanReadTimeout in Installation.txt) so
// that a full scan of 246 numbers fits a test run; the time taken is printed, never asserted.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <iostream>

#include "ConfigFormSupport.h"
#include "SimHarness.h"
#include "comms/CommsGlobals.h"

namespace {

using Findings = QList<QPair<int, QString>>;

// Reads the scan grid top to bottom, taking column 0 as the meter number through toInt (a
// non-numeric cell gives 0) and column 1 as the type text, so both cells of every row must exist.
Findings ScanRows(const TKVAdConfigForm& form) {
  Findings out;
  for (int r = 0; r < form.ScanGrid->rowCount(); ++r)
    out << qMakePair(form.ScanGrid->item(r, 0)->text().toInt(), form.ScanGrid->item(r, 1)->text());
  return out;
}

// Six meters at scattered numbers, one whose identification says it is neither "F" nor "X", one silent.
const QStringList kMeters = {"--meter", "3 F",   "--meter", "17 X",  "--meter", "58 P",  "--meter", "121 F",
                             "--meter", "200 X", "--meter", "246 P", "--meter", "90 F id=0x1200",
                             "--meter", "77 F fault=silent"};
// In ascending number order, the order the scan grid is expected to list its rows; meter 90 and
// the silent meter 77 produce no row.
const Findings kExpected = {{3, "F"}, {17, "X"}, {58, "P"}, {121, "F"}, {200, "X"}, {246, "P"}};

// Runs meter-sim for one test and writes the files the form reads to reach it: SerialPorts.txt for
// the pty and Installation.txt for the TCP port and scan timeout.
struct SimWorld {
  SimProcess sim;
  // Returns false as soon as a step fails, so the caller's ASSERT can print meter-sim's stderr.
  // The pty pair must exist before the sim is started, because its path is passed as the --rtu
  // argument.
  bool start(ConfigFormFixture& f, const QStringList& meters, bool pty) {
    QStringList args{"--tcp", "127.0.0.1:0"};
    if (pty) {
      if (!sim.startPty()) return false;
      args << "--rtu" << sim.simPty();
      // The form's COM4 is mapped to the client end of the pty, while the sim listens on the other
      // end.
      f.env.write("all/SerialPorts.txt", CrlfBytes({"COM4=" + sim.clientPty()}));
    }
    // The TCP address ends in port 0, so the real port is known only after the sim has started;
    // Installation.txt is therefore written afterwards.
    if (!sim.start(args + meters)) return false;
    f.env.write("all/Installation.txt",
                CrlfBytes({"ModbusTcpPort=" + QString::number(sim.port("tcp")), "ScanReadTimeout=200"}));
    return true;
  }
};

}  // namespace

// Scans every number over the serial link and checks both the finding list and the state the
// window is left in.
TEST(AutoScan, FullScanOverThePtyFindsEachMeterWithItsType) {
  ConfigFormFixture f;
  SimWorld w;
  ASSERT_TRUE(w.start(f, kMeters, true)) << w.sim.stderrText().toStdString();
  f.open();
  // Sets the serial read time-out to 100 ms for this scan; the printed line reports it with the
  // elapsed time.
  COMRTO = 100;
  f.typeAddresses({{1, "COM4"}});
  QElapsedTimer t;
  t.start();
  // Returns only when the scan has ended, so every check below sees the final state.
  f.form->AutoScanClick();
  std::cout << "full scan over the pty, 3 parameters, COMRTO 100 ms: " << t.elapsed() << " ms\n";
  EXPECT_EQ(ScanRows(*f.form), kExpected);
  EXPECT_EQ(f.form->LookingFor->text(), "(Done)");
  // No dialog may appear during a successful scan; any text shown is printed to help diagnosis.
  EXPECT_TRUE(f.env.dialogs.texts.isEmpty()) << f.env.dialogs.texts.join("|").toStdString();
  EXPECT_FALSE(Logging);
  EXPECT_TRUE(f.form->AutoScan->isEnabled());
  // The empty meter grid took the findings with automatic labels.
  for (int r = 1; r <= kExpected.size(); ++r) {
    // Row r of the meter grid takes finding r - 1: its number in column 1 and its automatic label
    // in column 4.
    EXPECT_EQ(f.meterCell(r, 1), QString::number(kExpected[r - 1].first));
    EXPECT_EQ(f.meterCell(r, 4), AutoLabel("A", QString::number(kExpected[r - 1].first), kExpected[r - 1].second));
  }
  // A worked label: prefix "A", number 3 padded to three digits, and type "F" give "A003F".
  EXPECT_EQ(f.meterCell(1, 4), "A003F");
  const QStringList diag = f.env.lines("user/KVDiagnostic.txt");
  // The diagnostic file must contain at least one line with the scan's connection time-out entry.
  EXPECT_TRUE(std::any_of(diag.begin(), diag.end(), [](const QString& l) { return l.contains("AutoScan: ConnectTO"); }));
}

// With find-in-config selected, only the numbers already listed for the adapter are asked, not the
// full range.
TEST(AutoScan, FindInConfigOverTcpAsksOnlyTheConfiguredNumbers) {
  ConfigFormFixture f;
  SimWorld w;
  ASSERT_TRUE(w.start(f, kMeters, false)) << w.sim.stderrText().toStdString();
  f.writeConfig(ConfigLinesOf("1", {BlockOf("TCP", " A : 127.0.0.1",
                                           {{"F", 3, "a"}, {"X", 17, "b"}, {"P", 58, "c"}, {"F", 121, "d"}, {"X", 200, "e"},
                                            {"P", 246, "f"}, {"F", 90, "g"}, {"F", 77, "h"}})}));
  f.open();
  // Selects the scan mode that asks the configured numbers.
  f.form->AutoConfigrb->setChecked(true);
  QStringList asked;
  QTimer watch;
  // Each time the timer fires while the scan runs, records the number shown in LookingFor,
  // skipping empty text and a repeat of the last recorded value.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const QString n = f.form->LookingFor->text();
    if (!n.isEmpty() && (asked.isEmpty() || asked.last() != n)) asked << n;
  });
  watch.start(1);
  f.form->AutoScanClick();
  watch.stop();
  EXPECT_EQ(ScanRows(*f.form), kExpected);
  // 77 and 90 are allowed because they are configured, even though neither produces a finding.
  for (const QString& n : asked)
    EXPECT_TRUE(QStringList({"3", "17", "58", "77", "90", "121", "200", "246", "(Done)"}).contains(n)) << n.toStdString();
  // The meter grid held meters: nothing was copied into it.
  EXPECT_EQ(f.meterCell(1, 4), "a");
  Screenshot(f.form.get(), "config-form-after-scan.png");
}

// An abort requested while a read is waiting ends the scan once that read is over, keeping the
// findings made so far.
TEST(AutoScan, AbortDuringAWaitingReadEndsAfterIt) {
  ConfigFormFixture f;
  SimWorld w;
  ASSERT_TRUE(w.start(f, {"--meter", "3 F", "--meter", "17 X", "--meter", "30 F"}, false));
  f.open();
  f.typeAddresses({{1, "127.0.0.1"}});
  QStringList seen;
  QTimer op;
  QObject::connect(&op, &QTimer::timeout, [&] {
    const QString n = f.form->LookingFor->text();
    if (seen.isEmpty() || seen.last() != n) seen << n;
    // Clicks Abort once two findings are listed. AbortListVal stops a second click while the abort
    // is already pending.
    if (f.form->ScanGrid->rowCount() >= 2 && !f.form->AbortListVal) f.form->AbortBtn->click();
  });
  op.start(5);
  f.form->AutoScanClick();
  op.stop();
  EXPECT_EQ(ScanRows(*f.form), (Findings{{3, "F"}, {17, "X"}}));  // 30 was never reached
  EXPECT_EQ(f.form->LookingFor->text(), "(Done)");
  EXPECT_GT(seen.size(), 3);  // the window kept repainting its "Looking for" number
  EXPECT_FALSE(Logging);
  EXPECT_TRUE(f.form->AutoScan->isEnabled());
  EXPECT_TRUE(f.env.dialogs.texts.isEmpty());
}

// Checks three refusals in turn: a scan that finds nothing, an address that cannot be connected,
// and the diagnostic text for a lost link.
TEST(AutoScan, EmptyScanAndRefusedStarts) {
  ConfigFormFixture f;
  SimWorld w;
  // The sim answers only meter 245, while the config lists only meter 5, so the find-in-config
  // scan finds nothing.
  ASSERT_TRUE(w.start(f, {"--meter", "245 F"}, false));
  f.writeConfig(ConfigLinesOf("1", {BlockOf("TCP", " A : 127.0.0.1", {{"F", 5, "a"}})}));
  f.open();
  f.form->AutoConfigrb->setChecked(true);
  f.form->AutoScanClick();
  ASSERT_EQ(f.env.dialogs.texts.size(), 1);
  // The message starts with the address, the words "has no meters!", a CRLF and the start of a
  // checklist.
  EXPECT_TRUE(f.env.dialogs.texts[0].startsWith("127.0.0.1 has no meters!" + CRLF + "Please check:"));
  EXPECT_TRUE(f.env.lines("user/KVDiagnostic.txt").last().endsWith(" IP Address 127.0.0.1 has no meters"));

  // Nothing listens on this address's port: no connection.
  f.env.dialogs.texts.clear();
  // Adds a second adapter row whose address has no listener.
  f.typeAddresses({{2, "127.0.0.7"}});
  f.env.write("all/Installation.txt", CrlfBytes({"ModbusTcpPort=1", "ScanReadTimeout=200"}));
  // Index 1 selects the second adapter, the one just typed.
  f.select(1);
  f.form->AutoScanClick();
  EXPECT_EQ(f.env.dialogs.texts, QStringList{"Cannot connect to 127.0.0.7"});
  EXPECT_FALSE(Logging);
  // A lost link during a scan is not reported as a logging failure.
  const QString diag = f.env.lines("user/KVDiagnostic.txt").join("\n");
  // The diagnostic file must record the lost link as "(not logging)" and not as a slow-logging
  // warning.
  EXPECT_TRUE(diag.contains("(not logging)"));
  EXPECT_FALSE(diag.contains("run very slowly"));
}

// The first meter that answers and matches the flow kind of selection entry 0 decides the units.
// Each case builds its own adapter against one shared sim.
TEST(FlowUnits, TheFirstMeterOfTheFlowKindThatAnswersDecides) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:0", "--meter", "5 F fw=0x0D01 units=2", "--meter", "6 F fw=0x0E01 units=1",
                         "--meter", "7 F fw=0x0E01 units=2", "--meter", "8 X units=5", "--meter", "9 F fw=0x0E01 units=3",
                         "--meter", "10 F fw=0x0E01 units=0"}));
  // One scenario: the meters polled in order, the expected return value, selection entry 0
  // afterwards, UnitsTemperature, and the exact dialog texts.
  struct Case {
    const char* name;
    QString firstEntry;              // selection entry 0 before
    QList<std::pair<QString, int>> meters;
    bool result;
    QString entryAfter;
    int temperature;
    QStringList messages;
  };
  const QString changed = "Flow Meter Units have been AutoSelected - ";
  const Case cases[] = {
      {"fw13 not asked, fw14 code 1", "1", {{"F", 5}, {"F", 6}, {"F", 7}}, true, "2", 0,
       {changed + "l/h (CHANGED FROM l/min!)  Start new log files to avoid mixed units in a single file." + CRLF +
        "Contact ZelmorCorp for further information."}},
      {"X code 5", "6", {{"X", 8}}, true, "8", 20,
       {changed + "m3/h (CHANGED FROM l/min!)  Start new log files to avoid mixed units in a single file." + CRLF +
        "Contact ZelmorCorp for further information."}},
      {"unchanged units: no message", "1", {{"F", 10}}, true, "1", 0, {}},
      {"only meters of entry 0's kind", "1", {{"X", 8}, {"F", 6}}, true, "2", 0,
       {changed + "l/h (CHANGED FROM l/min!)  Start new log files to avoid mixed units in a single file." + CRLF +
        "Contact ZelmorCorp for further information."}},
      {"code 3 refused", "1", {{"F", 9}, {"F", 6}}, false, "1", 20,
       {"Invalid Units Selection: 3 from meter: 9." + CRLF + "Units unchanged: l/min" + CRLF +
        "Please contact ZelmorCorp and report this error."}},
  };
  for (const Case& c : cases) {
    // Selection of two entries, c.firstEntry and 5; the entry in position 0 is the one the check
    // may rewrite.
    ConfigFormFixture f({"V2.22", "TRUE", "FALSE", "2", c.firstEntry, "5", "20", "-1", "L", "R"});
    f.env.write("all/Installation.txt", CrlfBytes({"ModbusTcpPort=" + QString::number(sim.port("tcp"))}));
    f.open();
    // A snapshot of the selection file, used to prove a refused check saves nothing.
    const QByteArray before = f.env.read("user/ZLMLConfig.txt");
    // Builds the one adapter directly in CAds without going through AdConfig.txt. SizeMeters comes
    // before the per-meter arrays are filled by index.
    Ad a;
    a.AdType = "TCP";
    a.AddressEntry = " A : 127.0.0.1";
    a.SizeMeters(int(c.meters.size()));
    a.MeterCount = int(c.meters.size());
    for (int j = 0; j < a.MeterCount; ++j) {
      a.MPType[j] = c.meters[j].first;
      a.Number[j] = c.meters[j].second;
    }
    CAds = {a};
    CAdCount = 1;
    // In "only meters of entry 0's kind", X meter 8 is skipped under entry 1, and F meter 6 (units
    // 1) moves entry 0 to 2. In "code 3 refused", meter 9 decides, and meter 6 after it is not
    // used.
    EXPECT_EQ(f.form->CheckForUnitsSelection(), c.result) << c.name;
    EXPECT_EQ(f.env.dialogs.texts, c.messages) << c.name;
    EXPECT_EQ(TLXMLConfig[0], c.entryAfter) << c.name;
    EXPECT_EQ(UnitsTemperature, c.temperature) << c.name;
    if (!c.result) {
      EXPECT_EQ(f.env.read("user/ZLMLConfig.txt"), before) << c.name;  // nothing saved
    } else {
      // After an accepted check, the selection file is saved and its line at index 7 holds the
      // current UnitsSelection.
      EXPECT_EQ(f.env.lines("user/ZLMLConfig.txt").value(7), QString::number(UnitsSelection)) << c.name;
    }
    // The units check label is hidden again when the check ends, whatever the outcome.
    EXPECT_FALSE(f.form->CheckUnitslbl->isVisible()) << c.name;
    EXPECT_FALSE(Logging) << c.name;
  }
}
