// Going online, logging, spot checks and the command line, driven through the main window in-process on
// the virtual clock. The meters are OTHERMETERS devices whose values come from OtherMeters.txt, so that
// hour-long schedules run in milliseconds.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <functional>

#include "TestEnv.h"
#include "app/Startup.h"
#include "app/VexoLoggerUIF.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Termination.h"
#include "config/Model.h"
#include "alerts/SMSFrm.h"
#include "graph/AllMeters.h"
#include "graph/ChartForm.h"
#include "graph/MeterStatusForm.h"
#include "library/Library.h"
#include "logging/MeterStatus.h"
#include "logging/Rotation.h"

namespace {

QByteArray crlf(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

// Stands in for the graph window: records the loop's live feed and lets a test act at each point.
class RecordingChart : public TChartForm {
 public:
  QStringList points;
  std::function<void()> onPoint;
  void AddAPoint(const QString& MLabel, double Value, const QDateTime& SampleTime) override {
    points << MLabel + QLatin1Char('=') + QString::number(Value);
    if (onPoint) onPoint();
  }
};

// Stand in for the bar graph, the status window and the warning window: record what the loop calls.
QStringList g_calls;
class RecordingBars : public TAllMeters {
 public:
  void SetBar(const QString& MLabel, double Value) override { g_calls << QStringLiteral("SetBar %1 %2").arg(MLabel).arg(Value); }
};
class RecordingStatus : public TMeterStatusForm {
 public:
  void DrawGraph(const QString& MLabel) override {
    g_calls << QStringLiteral("DrawGraph ") + MLabel;
    TMeterStatusForm::DrawGraph(MLabel);
  }
};
class RecordingWarnings : public TSMSFrm {
 public:
  bool SendAlarm(int MOOL, int MOOLOld, int MND, int MNDOld) override {
    g_calls << QStringLiteral("SendAlarm %1 %2 %3 %4").arg(MOOL).arg(MOOLOld).arg(MND).arg(MNDOld);
    return true;
  }
  bool LoggingStartStop(bool Started) override {
    g_calls << QStringLiteral("LoggingStartStop %1").arg(Started);
    return true;
  }
};

struct LoggingFixture : ::testing::Test {
  TestEnv env{true};
  QString user;
  RecordingChart* chart = nullptr;

  // Two pressure transmitters on the OTHERMETERS pseudo-adapter; stored interval and economy as given.
  void writeConfig(int interval, const QString& economy, bool otherMetersFile = true) {
    user = env.path(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo"));
    QDir().mkpath(user);
    env.write(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/ZLMLConfig.txt"),
              crlf({"V2.22", "FALSE", "FALSE", "2", "1", "5", "0", "-1", "L", "R"}));
    env.write(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/AdConfig.txt"),
              crlf({"Ad2.nn", QString::number(interval), economy, "200", "200", "1", "OTH", "Local", "TRUE",
                    " A : OTHERMETERS", "2", "P", "1", "-10000", "10000", "P1", "P", "2", "-10000", "10000", "P2"}));
    if (otherMetersFile) setValues(250, 300);
  }
  void setValues(double p1, double p2) {
    env.write(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/OtherMeters.txt"),
              crlf({QStringLiteral("1\tP\t%1").arg(p1), QStringLiteral("2\tP\t%1").arg(p2)}));
  }
  void start() {
    // The alarm counts of the last round, as a new process has them (a test before this one in the same
    // process may have left a meter counted without data).
    MetersOOLOld = MetersNoDataOld = 0;
    UseLocale("en_US");
    InstallDeviceLibrary(env, QStringLiteral("run"));
    QDir::setCurrent(env.path(QStringLiteral("run")));
    CreateForms({QStringLiteral("direvevizavo")});
    delete ChartForm;
    ChartForm = chart = new RecordingChart();
    VexoLoggerUIF->FormShow();
  }
  QStringList userLines(const QString& name) { return env.lines(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/") + name); }
  QString memo() { return VexoLoggerUIF->MemoMain->toPlainText(); }
  // Stops logging once the loop has fed the graph n points.
  void stopAfterPoints(int n) {
    chart->onPoint = [this, n] {
      if (chart->points.size() == n) VexoLoggerUIF->StopLogClick();
    };
  }
};

}  // namespace

TEST_F(LoggingFixture, GoingOnlineTestsMetersAndSwitchesTheWindow) {
  writeConfig(-1000, QStringLiteral("0"));
  start();
  VexoLoggerUIF->menuOnLineClick();
  TVexoLoggerUIF* w = VexoLoggerUIF;
  EXPECT_EQ(w->windowTitle(), QStringLiteral("DireveVizavo: Online"));
  EXPECT_TRUE(w->menuOnLine->isChecked());
  EXPECT_FALSE(w->menuOffline->isChecked());
  EXPECT_TRUE(w->StartLog->isEnabled());
  EXPECT_TRUE(w->MeterConfig->isEnabled());
  EXPECT_FALSE(w->KVConfigMI->isEnabled());
  EXPECT_FALSE(w->ExistingLog->isEnabled());
  EXPECT_TRUE(memo().contains(QStringLiteral(" Connected OK to  A : OTHERMETERS")));
  EXPECT_TRUE(memo().contains(QStringLiteral("  Meter P1     = ") + QStringLiteral("   2.50")));
  EXPECT_TRUE(memo().contains(QStringLiteral(" Meters OK")));
  EXPECT_TRUE(memo().contains(QStringLiteral("  DireveVizavo Online")));
  EXPECT_EQ(userLines(QStringLiteral("ZelmorCD2009.txt")), QStringList{QStringLiteral("CombDateTime\tP1\tP2\t{l/min}\t")});
  EXPECT_TRUE(QDir(user + QStringLiteral("/Export")).exists());
  const QStringList diag = userLines(QStringLiteral("KVDiagnostic.txt"));
  EXPECT_TRUE(diag.contains(QStringLiteral("12/12/2026 10:00:00\tOnLine: ConnectTO\t1000")));
  EXPECT_TRUE(diag.contains(QStringLiteral("12/12/2026 10:00:00\tOnLine: RTOLI   \t455")));

  w->menuOfflineClick();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("DireveVizavo: Offline"));
  EXPECT_TRUE(w->menuOffline->isChecked());
  EXPECT_FALSE(w->StartLog->isEnabled());
  EXPECT_TRUE(w->KVConfigMI->isEnabled());
  EXPECT_TRUE(w->LogInterval->text().isEmpty());
}

TEST_F(LoggingFixture, NoAdapterConnectedKeepsTheWindowOffline) {
  writeConfig(-1000, QStringLiteral("0"), false);
  start();
  VexoLoggerUIF->menuOnLineClick();
  EXPECT_TRUE(memo().contains(QStringLiteral(" Could not connect to  A : OTHERMETERS")));
  EXPECT_TRUE(memo().contains(QStringLiteral(" No Adapters connected!")));
  EXPECT_FALSE(VexoLoggerUIF->menuOnLine->isChecked());
  EXPECT_FALSE(VexoLoggerUIF->StartLog->isEnabled());
  EXPECT_FALSE(QFile::exists(user + QStringLiteral("/ZelmorCD2009.txt")));
}

TEST_F(LoggingFixture, EachRoundWritesOneLineAndTheLastValuesEndTheLog) {
  writeConfig(-2000, QStringLiteral("0"));
  start();
  VexoLoggerUIF->menuOnLineClick();
  stopAfterPoints(6);  // three rounds of two meters
  VexoLoggerUIF->StartLogClick();
  const QStringList log = userLines(QStringLiteral("ZelmorCD2009.txt"));
  ASSERT_EQ(log.size(), 4);
  EXPECT_EQ(log[1], QStringLiteral("46368.416667\t2.50\t3.00\t"));  // 10:00:00 on 12 December 2026
  EXPECT_EQ(log[2], QStringLiteral("46368.416690\t2.50\t3.00\t"));  // two seconds later
  EXPECT_EQ(chart->points.first(), QStringLiteral("P1=2.5"));
  EXPECT_FALSE(Logging);
  EXPECT_FALSE(InLoggingLoop);
  EXPECT_FALSE(QFile::exists(user + QStringLiteral("/LoggerIsRunning.txt")));
  EXPECT_TRUE(memo().contains(QStringLiteral("  Logging started")));
  EXPECT_TRUE(memo().contains(QStringLiteral(" Current logging round finished")));
  EXPECT_TRUE(userLines(QStringLiteral("CommsDiagnostic.txt")).last().startsWith(QStringLiteral("Logging Period")));
  EXPECT_TRUE(VexoLoggerUIF->StartLog->isEnabled());
}

TEST_F(LoggingFixture, LogEconomyHoldsBackALineUntilTheChangeIsLargeEnough) {
  writeConfig(-2000, QStringLiteral("10"));
  start();
  VexoLoggerUIF->menuOnLineClick();
  setValues(10000, 300);  // P1 reads 100.00
  chart->onPoint = [this] {
    const qsizetype n = chart->points.size();
    if (n == 2) setValues(10500, 300);  // second round: 105, 5 % from the 100 written
    if (n == 4) setValues(11100, 300);  // third round: 111, 11 %
    if (n == 6) VexoLoggerUIF->StopLogClick();
  };
  VexoLoggerUIF->StartLogClick();
  QStringList values;
  for (const QString& l : userLines(QStringLiteral("ZelmorCD2009.txt")).mid(1)) values << l.section(QLatin1Char('\t'), 1, 1);
  EXPECT_EQ(values, (QStringList{"100.00", "105.00", "111.00"}));
}

TEST_F(LoggingFixture, StoppingAfterSkippedRoundsAppendsTheLastLineOnce) {
  writeConfig(-2000, QStringLiteral("10"));
  start();
  VexoLoggerUIF->menuOnLineClick();
  stopAfterPoints(8);  // four equal rounds: only the first is written during the run
  VexoLoggerUIF->StartLogClick();
  const QStringList log = userLines(QStringLiteral("ZelmorCD2009.txt"));
  ASSERT_EQ(log.size(), 3);
  EXPECT_TRUE(log[2].startsWith(QStringLiteral("46368.416736\t")));  // the fourth round, six seconds on
}

TEST_F(LoggingFixture, TooSevereMessagesAfterThe101stLateRound) {
  writeConfig(-2000, QStringLiteral("0"));
  start();
  VexoLoggerUIF->menuOnLineClick();
  chart->onPoint = [this] {
    if (chart->points.size() % 2 == 0) Clock::Advance(3000);  // every round lasts 3 s of a 2 s interval
    if (chart->points.size() == 2 * 105) VexoLoggerUIF->StopLogClick();
  };
  VexoLoggerUIF->StartLogClick();
  const QStringList diag = userLines(QStringLiteral("KVDiagnostic.txt"));
  EXPECT_EQ(diag.filter(QStringLiteral("Logging parameters too severe - now logging as fast as possible")).size(), 1);
  EXPECT_EQ(diag.filter(QStringLiteral("Use Options/Config to adjust Log Interval and/or Wait for device reply")).size(), 1);
  // Late rounds follow each other without waiting: 105 rounds in 105 × 3 s.
  EXPECT_EQ(userLines(QStringLiteral("ZelmorCD2009.txt")).size(), 106);
}

TEST_F(LoggingFixture, ScheduledChangeOfLogFilesStopsRotatesAndStartsAgain) {
  writeConfig(60, QStringLiteral("0"));  // one round an hour
  env.write(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/NewLogFileData.txt"), QByteArray("24\r\n"));
  start();
  SMSFrm->DoSMSStartStop->click();  // starts and stops are listed as warnings (near the computer)
  VexoLoggerUIF->FormActivate();  // reads the rotation choice: every 24 hours
  VexoLoggerUIF->menuOnLineClick();
  Clock::SetOnWait([](int) { Clock::Advance(5 * 60 * 1000); });  // the waits pass quickly
  stopAfterPoints(2 * 27);
  VexoLoggerUIF->StartLogClick();
  EXPECT_FALSE(InLoggingLoop);
  EXPECT_TRUE(QFile::exists(user + QStringLiteral("/ZelmorCD20091.txt")));
  EXPECT_TRUE(QFile::exists(user + QStringLiteral("/AdConfig1.txt")));
  const QStringList old = userLines(QStringLiteral("ZelmorCD20091.txt"));
  const QStringList fresh = userLines(QStringLiteral("ZelmorCD2009.txt"));
  EXPECT_EQ(old.size() - 1 + fresh.size() - 1, 27);
  EXPECT_EQ(fresh.first(), QStringLiteral("CombDateTime\tP1\tP2\t{l/min}\t"));
  EXPECT_GE(fresh.size(), 2);
  EXPECT_EQ(memo().count(QStringLiteral("  Logging started")), 2);
  // The change of files is no stop: the warnings list one start and the operator's stop only.
  const QString warnings = SMSFrm->Alarms->toPlainText();
  EXPECT_EQ(warnings.count(QStringLiteral("logging started")), 1);
  EXPECT_EQ(warnings.count(QStringLiteral("logging stopped")), 1);
}

TEST_F(LoggingFixture, RemovingTheRunningMarkerEndsLoggingAndTheApplication) {
  writeConfig(-2000, QStringLiteral("0"));
  start();
  VexoLoggerUIF->menuOnLineClick();
  Clock::SetOnWait([this](int) {
    if (userLines(QStringLiteral("ZelmorCD2009.txt")).size() == 3) QFile::remove(user + QStringLiteral("/LoggerIsRunning.txt"));
  });
  VexoLoggerUIF->StartLogClick();
  EXPECT_FALSE(Logging);
  EXPECT_TRUE(Termination::Requested());
  EXPECT_EQ(userLines(QStringLiteral("ZelmorCD2009.txt")).size(), 3);
  EXPECT_TRUE(userLines(QStringLiteral("KVDiagnostic.txt")).last().endsWith(QStringLiteral(" Version 2.24 terminated")));
}

TEST_F(LoggingFixture, ClosingAndGoingOfflineAreRefusedWhileLogging) {
  writeConfig(-2000, QStringLiteral("0"));
  start();
  VexoLoggerUIF->menuOnLineClick();
  chart->onPoint = [this] {
    if (chart->points.size() != 2) return;
    VexoLoggerUIF->menuOfflineClick();
    VexoLoggerUIF->StartLogClick();  // a second start inside the round
    VexoLoggerUIF->StopLogClick();
  };
  VexoLoggerUIF->StartLogClick();
  EXPECT_TRUE(env.dialogs.texts.contains(QStringLiteral("Data logging in progress!  Please stop logging before going Offline.")));
  EXPECT_TRUE(memo().contains(QStringLiteral(" Cannot start until current round of logging has finished")));
  EXPECT_TRUE(memo().contains(QStringLiteral("  Logging stopped  Wait for current logging round to finish...")));
  EXPECT_TRUE(VexoLoggerUIF->menuOnLine->isChecked());
}

TEST_F(LoggingFixture, SpotChecksShowOneParameterOfEveryMeter) {
  writeConfig(-2000, QStringLiteral("0"));
  start();
  VexoLoggerUIF->menuOnLineClick();
  VexoLoggerUIF->SpotCheckSetup();
  EXPECT_EQ(VexoLoggerUIF->SpotCheckBtn[1]->text(), QStringLiteral("Press"));
  EXPECT_FALSE(VexoLoggerUIF->SpotCheckUsage->isVisibleTo(VexoLoggerUIF));  // no usage logged
  VexoLoggerUIF->MemoMain->clear();
  setValues(123456, -999999);
  VexoLoggerUIF->SpotCheck(QStringLiteral("Pressure"));
  const QStringList lines = memo().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("  Meter P1  Pressure = 1,234.56"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral("  No value returned from meter P2"))) << lines[2].toStdString();
  EXPECT_TRUE(VexoLoggerUIF->SpotCheckBtn[1]->isEnabled());
  EXPECT_FALSE(QFile::exists(user + QStringLiteral("/LoggerIsRunning.txt")));
  EXPECT_EQ(userLines(QStringLiteral("ZelmorCD2009.txt")).size(), 1);  // nothing logged
}

TEST_F(LoggingFixture, TheLoopFeedsTheDisplaysAndTheWarnings) {
  writeConfig(-2000, QStringLiteral("0"));
  start();
  delete AllMeters;
  AllMeters = new RecordingBars();
  delete MeterStatusForm;
  MeterStatusForm = new RecordingStatus();
  delete SMSFrm;
  SMSFrm = new RecordingWarnings();
  VexoLoggerUIF->menuOnLineClick();
  QStringList ttnpr;
  Clock::SetOnWait([&ttnpr](int) { ttnpr << MeterStatusForm->TTNPR->text(); });
  chart->onPoint = [this] {
    if (chart->points.size() == 2) setValues(250, -999999);  // P2 falls silent in the second round
    if (chart->points.size() == 4) VexoLoggerUIF->StopLogClick();
  };
  VexoLoggerUIF->StartLogClick();
  EXPECT_EQ(chart->points, (QStringList{"P1=2.5", "P2=3", "P1=2.5", "P2=-999999"}));
  // "Stop Log" came from the graph feed, before the last bar.
  EXPECT_EQ(g_calls, (QStringList{"LoggingStartStop 1", "SetBar P1 2.5", "SetBar P2 3", "DrawGraph P1",
                                  "SetBar P1 2.5", "LoggingStartStop 0", "SetBar P2 -999999"}));
  // The countdown to the next round, in whole seconds (rounded), during the first wait.
  ASSERT_GE(ttnpr.size(), 2);
  EXPECT_EQ(ttnpr[1], QStringLiteral("2"));
  EXPECT_EQ(MeterStatusForm->MeterNow->text(), QStringLiteral("(none)"));
}

TEST_F(LoggingFixture, ChangedCountsOfMetersWithoutDataRaiseAnAlarm) {
  writeConfig(-2000, QStringLiteral("0"));
  start();
  delete SMSFrm;
  SMSFrm = new RecordingWarnings();
  VexoLoggerUIF->menuOnLineClick();
  chart->onPoint = [this] {
    if (chart->points.size() == 2) setValues(250, -999999);
    if (chart->points.size() == 6) VexoLoggerUIF->StopLogClick();
  };
  VexoLoggerUIF->StartLogClick();
  // Round 1: no meter without data; round 2: one; round 3 (stopping): the loop no longer alarms.
  EXPECT_EQ(g_calls.filter(QStringLiteral("SendAlarm")), QStringList{"SendAlarm 0 0 1 0"});
}

TEST_F(LoggingFixture, DisplayLogOnScreenShowsEveryLoggedValue) {
  writeConfig(-2000, QStringLiteral("0"));
  start();
  VexoLoggerUIF->menuOnLineClick();
  VexoLoggerUIF->LogToScreen->setChecked(true);
  VexoLoggerUIF->LogToScreenClick();
  stopAfterPoints(2);
  VexoLoggerUIF->StartLogClick();
  EXPECT_TRUE(memo().contains(QStringLiteral("  Display log screen started")));
  EXPECT_TRUE(memo().contains(QStringLiteral("  Meter P2  Pressure   =    3.00")));
  VexoLoggerUIF->LogToScreen->setChecked(false);
  VexoLoggerUIF->LogToScreenClick();
  EXPECT_TRUE(memo().endsWith(QStringLiteral("  Display log on screen stopped")));
}

TEST_F(LoggingFixture, GoingOnlineAgainDuringARoundLeavesTheRoundIntact) {
  writeConfig(-2000, QStringLiteral("0"));
  start();
  VexoLoggerUIF->menuOnLineClick();
  chart->onPoint = [this] {
    if (chart->points.size() == 1) {
      // The operator chooses "OnLine" while the round polls: the configuration is read again, now with
      // a single meter.
      env.write(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/AdConfig.txt"),
                crlf({"Ad2.nn", "-2000", "0", "200", "200", "1", "OTH", "Local", "TRUE", " A : OTHERMETERS", "1", "P", "1",
                      "-10000", "10000", "P1"}));
      VexoLoggerUIF->menuOnLineClick();
    }
    if (chart->points.size() == 3) VexoLoggerUIF->StopLogClick();
  };
  VexoLoggerUIF->StartLogClick();
  // The round that was running finished with both meters; the next polled the one left.
  EXPECT_EQ(chart->points, (QStringList{"P1=2.5", "P2=3", "P1=2.5"}));
  EXPECT_EQ(MeterCount, 1);
}

// ---- Stops and restarts ----

namespace {
enum class StopKind { Operator, System, MarkerRemoved };
}

class StopAtRotation : public LoggingFixture, public ::testing::WithParamInterface<StopKind> {};

TEST_P(StopAtRotation, AStopInTheRoundWhereNewLogFilesFallDueEndsLogging) {
  // A stop in the round that ends at the scheduled change of log files wins: logging ends, the files
  // stay where they are (they move at the next going online) and no new run starts.
  writeConfig(60, QStringLiteral("0"));  // one round an hour
  env.write(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/NewLogFileData.txt"), QByteArray("24\r\n"));
  start();
  VexoLoggerUIF->FormActivate();
  VexoLoggerUIF->menuOnLineClick();
  Clock::SetOnWait([](int) { Clock::Advance(5 * 60 * 1000); });
  bool stopped = false;
  chart->onPoint = [this, &stopped] {
    // The round whose end reaches the change of log files.
    if (!stopped && Clock::Now().addSecs(3600) >= VexoLoggerUIF->NewLogFileTime) {
      stopped = true;
      // Slow meters: the round's readings take an hour, so its end passes the change of log files
      // whatever cuts its wait short.
      Clock::Advance(3600 * 1000);
      switch (GetParam()) {
        case StopKind::Operator: VexoLoggerUIF->StopLogClick(); break;
        case StopKind::System: VexoLoggerUIF->SystemStopRequest(); break;
        case StopKind::MarkerRemoved: QFile::remove(user + QStringLiteral("/LoggerIsRunning.txt")); break;
      }
    }
    if (chart->points.size() >= 2 * 40) VexoLoggerUIF->StopLogClick();  // bounds a run that went on
  };
  VexoLoggerUIF->StartLogClick();
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(Logging);
  EXPECT_FALSE(InLoggingLoop);
  EXPECT_LT(chart->points.size(), 2 * 40);
  EXPECT_EQ(memo().count(QStringLiteral("  Logging started")), 1);
  EXPECT_FALSE(QFile::exists(user + QStringLiteral("/ZelmorCD20091.txt")));
  EXPECT_FALSE(VexoLoggerUIF->NewLogFileInProgress);
  EXPECT_FALSE(VexoLoggerUIF->SystemStopPending);
  const bool closes = GetParam() != StopKind::Operator;
  EXPECT_EQ(Termination::Requested(), closes);
  EXPECT_EQ(userLines(QStringLiteral("KVDiagnostic.txt")).last().endsWith(QStringLiteral(" Version 2.24 terminated")), closes);
}

INSTANTIATE_TEST_SUITE_P(Stops, StopAtRotation,
                         ::testing::Values(StopKind::Operator, StopKind::System, StopKind::MarkerRemoved),
                         [](const auto& info) {
                           switch (info.param) {
                             case StopKind::Operator: return std::string("StopLog");
                             case StopKind::System: return std::string("SystemStop");
                             default: return std::string("MarkerRemoved");
                           }
                         });

namespace {
// The warning window's start/stop call lets events run (it sends SMS): the main window may be
// activated, or a stop may arrive, between the end of one run and the start of the next.
class WarningsLettingEventsRun : public TSMSFrm {
 public:
  std::function<void(bool)> during;
  bool LoggingStartStop(bool Started) override {
    if (during) during(Started);
    return true;
  }
};
}  // namespace

TEST_F(LoggingFixture, AnActivationDuringAChangeOfLogFilesDoesNotCancelIt) {
  writeConfig(60, QStringLiteral("0"));
  env.write(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/NewLogFileData.txt"), QByteArray("24\r\n"));
  start();
  auto* warnings = new WarningsLettingEventsRun();
  delete SMSFrm;
  SMSFrm = warnings;
  warnings->during = [](bool started) {
    if (!started) VexoLoggerUIF->FormActivate();
  };
  VexoLoggerUIF->FormActivate();
  VexoLoggerUIF->menuOnLineClick();
  Clock::SetOnWait([](int) { Clock::Advance(5 * 60 * 1000); });
  stopAfterPoints(2 * 27);
  VexoLoggerUIF->StartLogClick();
  EXPECT_EQ(memo().count(QStringLiteral("  Logging started")), 2);
  EXPECT_TRUE(QFile::exists(user + QStringLiteral("/ZelmorCD20091.txt")));
  EXPECT_FALSE(InLoggingLoop);
}

TEST_F(LoggingFixture, AStopWhileAChangeOfLogFilesStopsTheRunStartsNoNewOne) {
  writeConfig(60, QStringLiteral("0"));
  env.write(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/NewLogFileData.txt"), QByteArray("24\r\n"));
  start();
  auto* warnings = new WarningsLettingEventsRun();
  delete SMSFrm;
  SMSFrm = warnings;
  int stops = 0;
  warnings->during = [&stops](bool started) {
    if (!started && ++stops == 1) VexoLoggerUIF->SystemStopRequest();  // SIGTERM while the run stops
  };
  VexoLoggerUIF->FormActivate();
  VexoLoggerUIF->menuOnLineClick();
  Clock::SetOnWait([](int) { Clock::Advance(5 * 60 * 1000); });
  chart->onPoint = [this] {
    if (chart->points.size() >= 2 * 40) VexoLoggerUIF->StopLogClick();  // bounds a run that went on
  };
  VexoLoggerUIF->StartLogClick();
  EXPECT_EQ(memo().count(QStringLiteral("  Logging started")), 1);
  EXPECT_LT(chart->points.size(), 2 * 40);
  EXPECT_TRUE(Termination::Requested());
  EXPECT_FALSE(VexoLoggerUIF->SystemStopPending);
  EXPECT_TRUE(userLines(QStringLiteral("KVDiagnostic.txt")).last().endsWith(QStringLiteral(" Version 2.24 terminated")));
}

TEST_F(LoggingFixture, EachRunCountsItsOwnLateRounds) {
  writeConfig(-2000, QStringLiteral("0"));
  start();
  VexoLoggerUIF->menuOnLineClick();
  chart->onPoint = [this] {
    if (chart->points.size() % 2 == 0) Clock::Advance(3000);  // every round overruns its 2 s interval
    if (chart->points.size() % (2 * 60) == 0) VexoLoggerUIF->StopLogClick();
  };
  VexoLoggerUIF->StartLogClick();  // 60 late rounds
  VexoLoggerUIF->StartLogClick();  // 60 more, in a run of their own
  EXPECT_EQ(chart->points.size(), 2 * 120);
  EXPECT_TRUE(userLines(QStringLiteral("KVDiagnostic.txt")).filter(QStringLiteral("Logging parameters too severe")).isEmpty());
}

TEST_F(LoggingFixture, AnEditedRotationIntervalIsCommittedByTheFirstGoingOnline) {
  writeConfig(-2000, QStringLiteral("0"));
  start();  // not yet activated: going online makes the first activation's reset itself
  VexoLoggerUIF->NewLog->setChecked(true);
  VexoLoggerUIF->SNLFEvery->setEnabled(true);
  VexoLoggerUIF->SNLFEvery->setText(QStringLiteral("24"));
  LogRotation.SNLFEveryChange();
  VexoLoggerUIF->menuOnLineClick();
  EXPECT_EQ(userLines(QStringLiteral("NewLogFileData.txt")), QStringList{QStringLiteral("24")});
  EXPECT_EQ(NewLogFileInterval, 24);
  EXPECT_TRUE(VexoLoggerUIF->NewLog->isChecked());
}

TEST_F(LoggingFixture, ButtonsAfterARoundFollowTheWindowGoneOffline) {
  writeConfig(-2000, QStringLiteral("0"));
  start();
  VexoLoggerUIF->menuOnLineClick();
  VexoLoggerUIF->SpotCheckSetup();
  chart->onPoint = [this] {
    if (chart->points.size() != 1) return;
    VexoLoggerUIF->StopLogClick();
    VexoLoggerUIF->menuOfflineClick();  // allowed once logging is stopped
  };
  VexoLoggerUIF->StartLogClick();
  EXPECT_EQ(VexoLoggerUIF->windowTitle(), QStringLiteral("DireveVizavo: Offline"));
  EXPECT_FALSE(VexoLoggerUIF->StartLog->isEnabled());
  EXPECT_FALSE(VexoLoggerUIF->StopLog->isEnabled());
  EXPECT_FALSE(VexoLoggerUIF->SpotCheckBtn[1]->isEnabled());
  EXPECT_FALSE(VexoLoggerUIF->SpotCheckUsage->isEnabled());
}

TEST_F(LoggingFixture, ATornOtherMetersLineInARoundIsRecordedOncePerRoundWithoutAMessage) {
  writeConfig(-2000, QStringLiteral("0"));
  start();
  VexoLoggerUIF->menuOnLineClick();
  // The other program is rewriting the file: both meters' lines are cut short.
  env.write(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/OtherMeters.txt"), QByteArray("1\tP\t\r\n2\tP"));
  stopAfterPoints(4);
  VexoLoggerUIF->StartLogClick();
  EXPECT_TRUE(env.dialogs.texts.isEmpty()) << env.dialogs.texts.join(" | ").toStdString();
  EXPECT_EQ(chart->points, (QStringList{"P1=-999999", "P2=-999999", "P1=-999999", "P2=-999999"}));
  EXPECT_EQ(userLines(QStringLiteral("KVDiagnostic.txt")).filter(QStringLiteral("OtherMeters File error.  Please check the file format")).size(), 2);
  // Outside logging the operator is told.
  VexoLoggerUIF->SpotCheck(QStringLiteral("Pressure"));
  EXPECT_EQ(env.dialogs.texts.count(QStringLiteral("OtherMeters File error.  Please check the file format")), 2);
}

TEST(CommandLine, InvalidSwitchesEndTheApplicationWithTheirMessage) {
  TestEnv env;
  InstallDeviceLibrary(env, QStringLiteral("run"));
  QDir::setCurrent(env.path(QStringLiteral("run")));
  CreateForms({QStringLiteral("direvevizavo"), QStringLiteral("/StartLog"), QStringLiteral("/StartLog")});
  EXPECT_TRUE(env.dialogs.texts.contains(QStringLiteral("Invalid command line parameters: /StartLog, /StartLog")));
  EXPECT_TRUE(Termination::Requested());
  EXPECT_FALSE(VexoLoggerUIF->menuOnLine->isChecked());
}
