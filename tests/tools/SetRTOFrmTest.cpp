// The response-time window: the recommended minimum log interval, the wait edits, and measurements over
// a pty and over TCP against meter-sim.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "ToolRig.h"
#include "config/KVAdConfigForm.h"
#include "tools/SetRTOFrm.h"

namespace {

TEST(MinLogIntervalTest, RecommendedMinimum) {
  // Inputs come first (waits, meter counts and flow-meter counts per transport, usage logging),
  // then the expected COM part, TCP part and rounded total.
  struct Case {
    int64_t comRto, tcpRto, comMeters, tcpMeters, comF, tcpF;
    bool usage;
    int64_t com, tcp, value;
  } cases[] = {
      {200, 200, 3, 0, 1, 0, true, 1250, 0, 1300},    // flow meters count twice while usages are logged
      {200, 200, 3, 0, 1, 0, false, 937, 0, 1000},    // ... and once otherwise
      {190, 200, 4, 0, 0, 0, true, 1200, 0, 1300},    // an exact multiple of 100 still gains 100
      {200, 1000, 2, 3, 2, 1, true, 1250, 5250, 6600},
      {0, 0, 0, 0, 0, 0, true, 0, 0, 100},
      // Waits and counts far beyond 32 bits' worth of product.
      {2147483647, 2147483647, 100000, 100000, 100000, 100000, true, 536870924250000, 536870924250000, 1073741848500100},
  };
  for (const Case& c : cases) {
    // The expected parts follow (wait + 50) × meters × 1.25, truncated, with flow meters added
    // once more when usage is logged; the total then rises to the next multiple of 100. For
    // example, (200+50)×(3+1)×1.25 = 1250, which rises to 1300. The last row needs 64-bit
    // arithmetic: (2147483647+50)×200000×1.25 = 536870924250000.
    const MinLogIntParts p = MinLogInterval(c.comRto, c.tcpRto, c.comMeters, c.tcpMeters, c.comF, c.tcpF, c.usage);
    // Each failure is tagged with the row's COM wait so the rows can be told apart.
    EXPECT_EQ(p.COMMinLogInt, c.com) << c.comRto;
    EXPECT_EQ(p.TCPMinLogInt, c.tcp) << c.comRto;
    EXPECT_EQ(p.MinLogIntValue, c.value) << c.comRto;
  }
}

TEST(PositiveIntegerTest, OnlyPositiveDecimalIntegers) {
  int v = 7;
  // Each rejected text must leave v at its previous 7. Signs, decimal separators, letters, hex and
  // values past int range are all refused.
  for (const char* bad : {"", "0", "-5", "+5", "5.0", "5,0", "abc", "12a", "99999999999", "0x10"}) {
    EXPECT_FALSE(PositiveInteger(QString::fromLatin1(bad), v)) << bad;
    EXPECT_EQ(v, 7);
  }
  // Surrounding spaces are tolerated, and the largest int is accepted.
  EXPECT_TRUE(PositiveInteger(QStringLiteral(" 250 "), v));
  EXPECT_EQ(v, 250);
  EXPECT_TRUE(PositiveInteger(QStringLiteral("2147483647"), v));
}

struct SetRTOFrmTest : ToolRig {
  std::unique_ptr<TSetRTOFrm> form;
  void SetUp() override {
    ToolRig::SetUp();
    form = std::make_unique<TSetRTOFrm>();  // its creation sets both waits to 200
    // The global points at this instance while the test runs, and TearDown clears it before the
    // fixture destroys the form.
    SetRTOFrm = form.get();
    // This is set after the form is created, so tests start from 300 rather than the 200 that
    // creation wrote.
    COMRTO = TCPRTO = 300;
  }
  void TearDown() override { SetRTOFrm = nullptr; }
  // The response times written for each meter, from the memo.
  QMap<int, QList<int>> times() const {
    QMap<int, QList<int>> out;
    static const QRegularExpression line(QStringLiteral("^Responses From Meter(\\d+): (.*)$"));
    for (const QString& l : form->MemoMain->toPlainText().split(QLatin1Char('\n'))) {
      const auto m = line.match(l);
      if (!m.hasMatch()) continue;
      // Lines for the same meter append to one list, so runs without a memo clear between them
      // accumulate. A -1 marks a read that got no answer.
      for (const QString& t : m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)) out[m.captured(1).toInt()] << t.toInt();
    }
    return out;
  }
  // findText gives -1 for a missing entry, which leaves the box with no selection.
  void choose(QComboBox* box, const QString& text) { box->setCurrentIndex(box->findText(text)); }
};

TEST_F(SetRTOFrmTest, ShowingFillsListsCountsAndWaits) {
  COMRTO = 250;
  TCPRTO = 400;
  edit({adapter(" A : COM4", {"F5", "X7", "F8"}), adapter(" B : 127.0.0.1", {"F5", "P9"}),
        adapter(" C : COM5DELETED", {"F1"}), adapter(" D : OTHERMETERS", {"F11", "F12"})});
  form->show();
  EXPECT_EQ(form->COMSelect->count(), 1);
  EXPECT_EQ(form->IPSelect->itemText(0), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(form->COMMeterlabel->text(), QStringLiteral("3"));
  EXPECT_EQ(form->TCPMeterlabel->text(), QStringLiteral("2"));
  EXPECT_EQ(form->OTHMeterLabel->text(), QStringLiteral("2"));
  EXPECT_EQ(form->UserWaitCOM->text(), QStringLiteral("250"));
  EXPECT_EQ(form->ConfigWaitTCP->text(), QStringLiteral("400"));
  // (250+50)×5×1.25 + (400+50)×3×1.25 = 1875 + 1687 → 3600
  EXPECT_EQ(form->MinLogInt->text(), QStringLiteral("3600"));
  // Usage logging starts checked, and the save prompt stays hidden until a wait is edited.
  EXPECT_TRUE(form->LogUsage->isChecked());
  EXPECT_FALSE(form->SaveCOMLbl->isVisible());
}

TEST_F(SetRTOFrmTest, UserWaitChangesTheMinimumAndAsksForASave) {
  TKVAdConfigForm config;
  KVAdConfigForm = &config;
  edit({adapter(" A : COM4", {"F5"})});
  form->show();
  // The flag is cleared after showing, so only the edits below can set it.
  config.Values.ConfigChanged = false;
  const QString before = form->MinLogInt->text();
  form->UserWaitCOM->setText(QStringLiteral("abc"));  // not a number: the wait in force stays
  // Zero is refused like the non-number: COMRTO, the minimum and the changed flag all stay as they
  // were.
  form->UserWaitCOM->setText(QStringLiteral("0"));
  EXPECT_EQ(COMRTO, 300);
  EXPECT_EQ(form->MinLogInt->text(), before);
  EXPECT_FALSE(config.Values.ConfigChanged);
  form->UserWaitCOM->setText(QStringLiteral("950"));
  EXPECT_EQ(COMRTO, 950);
  // An accepted user wait becomes the wait in force and is copied into the configured field.
  EXPECT_EQ(form->ConfigWaitCOM->text(), QStringLiteral("950"));
  EXPECT_EQ(form->MinLogInt->text(), QStringLiteral("2600"));  // (950+50)×2×1.25 = 2500
  EXPECT_TRUE(config.Values.ConfigChanged);
  EXPECT_TRUE(form->SaveCOMLbl->isVisible());
  // The global must not outlive the local config.
  KVAdConfigForm = nullptr;
}

TEST_F(SetRTOFrmTest, NoAdapterChosen) {
  form->show();
  // Each button reports the missing selection on its own, which gives two identical dialogs.
  form->GetResponseTime->click();
  form->GetRTO->click();
  EXPECT_EQ(env.dialogs.texts, (QStringList{"First select an adapter", "First select an adapter"}));
}

// N = 3 and an adapter of 2 meters: 20 reads, each timed; one lost answer still counts.
TEST_F(SetRTOFrmTest, MeasuresEveryMeterOverPtyAndTcp) {
  if (!start({"5 F flow=12.5", "6 F flow=3 fault=silent*1"})) GTEST_SKIP() << "meter-sim is not built";
  edit({adapter(" A : COM4", {"F5", "F6"}), adapter(" B : 127.0.0.1", {"F5", "F6"})});
  form->show();
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "TCP" : "COM");
    form->MemoMain->clear();
    // silent*1 is set again before each pass, so meter 6 drops exactly one answer on each
    // transport.
    ASSERT_EQ(sim.Command(QStringLiteral("fault 6 silent*1")).last(), QStringLiteral("ok"));
    choose(tcp ? form->IPSelect : form->COMSelect, tcp ? QStringLiteral("127.0.0.1") : QStringLiteral("COM4"));
    (tcp ? form->GetRTO : form->GetResponseTime)->click();
    const auto t = times();
    ASSERT_EQ(t.keys(), (QList<int>{5, 6}));
    ASSERT_EQ(t[5].size(), 10);
    ASSERT_EQ(t[6].size(), 10);
    EXPECT_EQ(t[6].count(-1), 1);
    EXPECT_EQ(t[5].count(-1), 0);
    // Both the recommended wait and the result must equal the slowest single answer across both
    // meters. Because the maximum starts at -1, lost reads cannot raise it.
    int maxTime = -1;
    for (int v : t[5] + t[6]) maxTime = std::max(maxTime, v);
    QLabel* result = tcp ? form->ResponseTimeTCP : form->ResponseTime;
    QLabel* rec = tcp ? form->RecWaitTCP : form->RecWaitCOM;
    EXPECT_EQ(rec->text(), QString::number(maxTime));
    EXPECT_EQ(result->text(), QString::number(maxTime));
    // After each pass both buttons are enabled again and Logging is left false.
    EXPECT_TRUE(form->GetRTO->isEnabled());
    EXPECT_TRUE(form->GetResponseTime->isEnabled());
    EXPECT_FALSE(Logging);
  }
  EXPECT_TRUE(env.dialogs.texts.isEmpty()) << env.dialogs.texts.join(" | ").toStdString();
  EXPECT_EQ(COMRTO, 300);  // a measurement never changes the waits
  EXPECT_EQ(TCPRTO, 300);
}

TEST_F(SetRTOFrmTest, SilentMetersAndMissingLinks) {
  if (!start({"5 F flow=12.5 fault=silent"})) GTEST_SKIP() << "meter-sim is not built";
  COMRTO = 60;
  RTOLI = 60;
  TCPRTO = 60;
  edit({adapter(" A : COM4", {"F5"}), adapter(" B : 127.0.0.1", {"F5"}), adapter(" C : COM9", {"F5"}),
        adapter(" D : 127.0.0.2", {"F5"})});
  form->show();
  const QString none = QStringLiteral("No response from Meter 5 while measuring response times.") + CRLF +
                       "A meter slower than the wait in force reads as silent: raise the user value and measure again.";
  choose(form->COMSelect, QStringLiteral("COM4"));
  form->GetResponseTime->click();
  choose(form->IPSelect, QStringLiteral("127.0.0.1"));
  form->GetRTO->click();
  // Each transport reports the silent meter first and then that no value was set.
  EXPECT_EQ(env.dialogs.texts, (QStringList{none, "Values not set - no meters responded!", none,
                                            "Values not set - no meters responded!"}));
  // The memo is not cleared between the two runs, so 10 COM reads and 10 TCP reads of meter 5
  // accumulate into 20 entries, all -1.
  EXPECT_EQ(times()[5], QList<int>(20, -1));

  env.dialogs.texts.clear();
  ConnectTO = 300;
  choose(form->COMSelect, QStringLiteral("COM9"));
  form->GetResponseTime->click();
  // Nothing listens at 127.0.0.2 on the simulator's port.
  choose(form->IPSelect, QStringLiteral("127.0.0.2"));
  form->GetRTO->click();
  // A port and an address with nothing behind them each give one connection failure and no
  // measurement dialogs.
  EXPECT_EQ(env.dialogs.texts, (QStringList{"Cannot connect to COM9", "Cannot connect to 127.0.0.2"}));
  EXPECT_TRUE(form->GetRTO->isEnabled());
  EXPECT_FALSE(Logging);
  // A tool's lost link is not a logging outage: no slow-mode lines.
  EXPECT_FALSE(diagnostic().contains(QStringLiteral("run very slowly")));
  EXPECT_TRUE(diagnostic().contains(QStringLiteral("127.0.0.2  (not logging) Restore connection if possible")));
}

TEST_F(SetRTOFrmTest, CloseIsRefusedWhileMeasuring) {
  if (!start({"5 F flow=12.5 fault=delay:30"})) GTEST_SKIP() << "meter-sim is not built";
  edit({adapter(" A : COM4", {"F5"})});
  form->show();
  choose(form->COMSelect, QStringLiteral("COM4"));
  bool wasMeasuring = false;
  // The zero-delay timer fires while the click's measurement is still processing events. It
  // therefore sees Measuring() true and tries to close mid-run.
  QTimer::singleShot(0, form.get(), [&] {
    wasMeasuring = form->Measuring();
    form->close();
  });
  form->GetResponseTime->click();
  EXPECT_TRUE(wasMeasuring);
  EXPECT_EQ(env.dialogs.texts, QStringList{"Measurement in progress - please wait for it to finish before closing the Form"});
  EXPECT_TRUE(form->isVisible());
  // The refused close did not cut the run short: all ten reads of meter 5 were recorded.
  EXPECT_EQ(times()[5].size(), 10);
  // Once measuring has ended, the same close succeeds.
  form->close();
  EXPECT_FALSE(form->isVisible());
}

}  // namespace
