// The graph window in the running program, in-process on the virtual clock: the logging loop's first
// round opens it on the first meter and live points follow; "Meter Status" and "Graph Old Logs" with
// the real file dialog.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <qcustomplot.h>

#include "TestEnv.h"
#include "app/Startup.h"
#include "app/VexoLoggerUIF.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "graph/AllMeters.h"
#include "graph/ChartForm.h"
#include "graph/MeterStatusForm.h"
#include "logging/Rotation.h"

namespace {

// Latin-1 conversion for the plain ASCII literals used below.
QString S(const char* s) { return QString::fromLatin1(s); }

// Joins the lines with CRLF after each one, the way the program's text files are written. An empty
// list gives an empty array.
QByteArray crlf(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

// env{true} runs the virtual clock, so the logging waits cost no real time.
struct GraphWindow : ::testing::Test {
  TestEnv env{true};
  const QString userRel = S("home/Documents/ZelmorCorp/DireveVizavo/");

  void SetUp() override {
    QDir().mkpath(env.path(userRel));
    env.write(userRel + S("ZLMLConfig.txt"), crlf({"V2.22", "FALSE", "FALSE", "2", "1", "5", "0", "-1", "L", "R"}));
    // One OTHERMETERS adapter with two pressure meters: P1 with limits 1 and 5, and P2 with -10000
    // and 10000.
    env.write(userRel + S("AdConfig.txt"),
              crlf({"Ad2.nn", "-1000", "0", "200", "200", "1", "OTH", "Local", "TRUE", " A : OTHERMETERS", "2", "P", "1",
                    "1", "5", "P1", "P", "2", "-10000", "10000", "P2"}));
    // Raw values 250 and 300. P1 is then plotted as 2.5.
    env.write(userRel + S("OtherMeters.txt"), crlf({"1\tP\t250", "2\tP\t300"}));
    UseLocale("en_US");
    InstallDeviceLibrary(env, S("run"));
    QDir::setCurrent(env.path(S("run")));
    CreateForms({S("direvevizavo")});
    VexoLoggerUIF->FormShow();
  }
  // Logs until the store holds n rounds.
  void logRounds(int n) {
    // Runs at each wait of the loop. The Logging check keeps a second stop from being clicked
    // while the loop winds down.
    Clock::SetOnWait([n](int) {
      if (ChartForm->Store.PointCount() >= n && Logging) VexoLoggerUIF->StopLogClick();
    });
    // Returns only once the loop has ended.
    VexoLoggerUIF->StartLogClick();
    // Cleared so that later waits in the test run no stop.
    Clock::SetOnWait({});
  }
};

}  // namespace

TEST_F(GraphWindow, TheFirstRoundOpensTheGraphOnTheFirstMeterAndPointsFollow) {
  VexoLoggerUIF->menuOnLineClick();
  ASSERT_TRUE(VexoLoggerUIF->StartLog->isEnabled());
  EXPECT_EQ(ChartForm->windowTitle(), S("DireveVizavo Graph"));
  EXPECT_FALSE(ChartForm->isVisible());
  logRounds(4);
  ASSERT_TRUE(ChartForm->isVisible());
  EXPECT_EQ(MetersInPlot, QStringList{S("P1")});
  QCPGraph* p1 = ChartForm->Series(0);
  ASSERT_NE(p1, nullptr);
  // The first round's point read from the log, the later ones live.
  EXPECT_EQ(p1->data()->size(), ChartForm->Store.PointCount());
  EXPECT_GE(p1->data()->size(), 4);
  // P1's raw 250 read as 2.5.
  EXPECT_NEAR((p1->data()->constEnd() - 1)->value, 2.5, 1e-6);
  // P1's limits (1 and 5) drawn with every live point.
  EXPECT_EQ(ChartForm->Series(1)->data()->size(), p1->data()->size());
  EXPECT_EQ((ChartForm->Series(2)->data()->constEnd() - 1)->value, 5.0);
  EXPECT_TRUE(ChartForm->LastPointInView);
  EXPECT_GE(ChartForm->Chart1->xAxis->range().upper, (p1->data()->constEnd() - 1)->key);
  // The plot-style choices are back on once logging has stopped.
  EXPECT_TRUE(ChartForm->rbDots->isEnabled());
}

TEST_F(GraphWindow, MeterStatusWaitsForTheRoundsFilesThenSetsUpOnce) {
  VexoLoggerUIF->menuOnLineClick();
  VexoLoggerUIF->menuOfflineClick();  // closes the displays and forgets that they were set up
  ASSERT_FALSE(MeterStatusForm->isVisible());
  // While WritingLogs is set, the click must neither set up nor show the displays.
  WritingLogs = true;
  VexoLoggerUIF->MeterStatusClick();
  EXPECT_FALSE(VexoLoggerUIF->StatusSet);
  EXPECT_FALSE(MeterStatusForm->isVisible());
  WritingLogs = false;
  // A changed title shows whether set-up retitles the graph.
  ChartForm->setWindowTitle(S("x"));
  VexoLoggerUIF->MeterStatusClick();
  EXPECT_TRUE(VexoLoggerUIF->StatusSet);
  EXPECT_TRUE(MeterStatusForm->isVisible());
  EXPECT_TRUE(AllMeters->isVisible());
  EXPECT_EQ(ChartForm->windowTitle(), S("DireveVizavo Graph"));
  EXPECT_EQ(ChartForm->Store.YRecCount, 2);
  MeterStatusForm->hide();
  ChartForm->setWindowTitle(S("x"));
  VexoLoggerUIF->MeterStatusClick();  // only shows them again
  EXPECT_TRUE(MeterStatusForm->isVisible());
  // The title stays "x", so the second click set nothing up again.
  EXPECT_EQ(ChartForm->windowTitle(), S("x"));
}

TEST_F(GraphWindow, GraphOldLogsThroughTheRealFileDialog) {
  VexoLoggerUIF->menuOnLineClick();
  logRounds(2);
  VexoLoggerUIF->menuOfflineClick();
  ASSERT_TRUE(RenameLogFiles(true));  // ZelmorCD20091.txt with AdConfig1.txt beside it
  ASSERT_TRUE(QFile::exists(S("ZelmorCD20091.txt")));
  ASSERT_TRUE(QFile::exists(S("AdConfig1.txt")));
  // Shows the real QFileDialog, which the timer below operates.
  env.dialogs.realOpenFile = true;
  QStringList listed;
  bool answered = false;
  QTimer poll;
  int tries = 0;
  // Every 50 ms it looks for the modal file dialog and lists the names in its tree view. An empty
  // list is retried up to 100 times while the directory loads. It then types the log name and
  // presses Open. If the dialog's widgets are not found, it closes the dialog so that
  // GraphOldLogsClick still returns.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dlg) return;
    auto* view = dlg->findChild<QTreeView*>(S("treeView"));
    if (view && view->isVisible()) {
      QStringList names;
      for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i)
        names << view->model()->index(i, 0, view->rootIndex()).data().toString();
      if (names.isEmpty() && ++tries < 100) return;  // the directory is still being read
      listed = names;
    }
    answered = true;
    poll.stop();
    // The operator types the name and presses Open.
    auto* name = dlg->findChild<QLineEdit*>(S("fileNameEdit"));
    auto* buttons = dlg->findChild<QDialogButtonBox*>(S("buttonBox"));
    if (!name || !buttons || !buttons->button(QDialogButtonBox::Open)) {
      dlg->close();
      return;
    }
    name->setText(S("ZelmorCD20091.txt"));
    buttons->button(QDialogButtonBox::Open)->click();
  });
  poll.start(50);
  // After 20 s it closes any modal widget, so a dialog that was never answered cannot hang the
  // test.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  watchdog.start(20000);
  // Blocks in the dialog's event loop, where both timers fire.
  VexoLoggerUIF->GraphOldLogsClick();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(listed.contains(S("ZelmorCD20091.txt"))) << listed.join(S(",")).toStdString();
  // The dialog lists log files only, not their configuration or diagnostic files.
  EXPECT_FALSE(listed.contains(S("AdConfig1.txt")));
  EXPECT_FALSE(listed.contains(S("KVDiagnostic1.txt")));
  EXPECT_TRUE(IsGraphingOldLogs);
  EXPECT_TRUE(ChartForm->isVisible());
  EXPECT_EQ(ChartForm->windowTitle(), S("Values From ZelmorCD20091.txt"));
  // Two logged rounds give two points.
  EXPECT_EQ(ChartForm->Store.PointCount(), 2);
  ChartForm->DrawGraph(S("P2"));
  EXPECT_EQ(ChartForm->Series(0)->data()->size(), 2);
  // Going online ends the old log's graph: the live displays name the current log.
  VexoLoggerUIF->menuOnLineClick();
  EXPECT_FALSE(IsGraphingOldLogs);
  EXPECT_EQ(CombLogFileName, S("ZelmorCD2009.txt"));
  EXPECT_FALSE(ChartForm->isVisible());
}

TEST_F(GraphWindow, OldLogFailures) {
  // A header with no data lines.
  env.write(userRel + S("ZelmorCD20094.txt"), crlf({"CombDateTime\tP1\tP2\t{l/min}\t"}));
  // A meter label Q1 that the current configuration lacks.
  env.write(userRel + S("ZelmorCD20095.txt"), crlf({"CombDateTime\tQ1\t{l/min}\t", "46000.5\t1.00\t"}));
  const QString u = env.path(userRel);
  // Three picker answers in order. The empty one is a cancel.
  env.dialogs.paths = {u + S("ZelmorCD20094.txt"), u + S("ZelmorCD20095.txt"), QString()};
  VexoLoggerUIF->GraphOldLogsClick();
  VexoLoggerUIF->GraphOldLogsClick();
  VexoLoggerUIF->GraphOldLogsClick();  // cancelled
  // Each opened log reports its missing AdConfig file first, then its own failure. The cancel adds
  // no message.
  EXPECT_EQ(env.dialogs.texts,
            (QStringList{S("Config File AdConfig4.txt not found - using current config values"), u + S("ZelmorCD20094.txt has no data"),
                         S("Config File AdConfig5.txt not found - using current config values"),
                         S("Log file format error or log file and config file do not match - Terminating")}));
  EXPECT_FALSE(ChartForm->isVisible());
  EXPECT_FALSE(IsGraphingOldLogs);
}
