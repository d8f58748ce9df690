// A new user's first configuration, end to end and in-process: the program starts with no AdConfig.txt,
// the operator opens "Adapter / Meter Config" from the menu, types COM4 (a socat pty that SerialPorts.txt
// maps to meter-sim), runs Auto Scan and aborts it once the last meter is listed, sets a limit, checks
// the grid and clicks "Save and start logging". The program must go online with the saved file and log
// the scanned meters. Widgets are driven with clicks and keys; messages are answered by the scripted
// operator. The logging rounds run on the virtual clock; the serial exchanges are real.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "MeterSim.h"
#include "TestEnv.h"
#include "app/Startup.h"
#include "app/VexoLoggerUIF.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "config/KVAdConfigForm.h"
#include "graph/ChartForm.h"

namespace {

QByteArray crlf(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

// Stands in for the graph window: counts the loop's live points and clicks "Stop Log" after `stopAt`.
class StoppingChart : public TChartForm {
 public:
  int points = 0, stopAt = 0;
  void AddAPoint(const QString&, double, const QDateTime&) override {
    if (++points == stopAt) QTest::mouseClick(VexoLoggerUIF->StopLog, Qt::LeftButton);
  }
};

// The open cell editor of a grid (a line edit inside its viewport).
QLineEdit* CellEditor(QTableWidget* grid) {
  for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
    if (e->isVisible()) return e;
  return nullptr;
}

// The operator selects a cell, presses F2, types and presses Enter.
void TypeIntoCell(QTableWidget* grid, int row, int col, const QString& text) {
  grid->setFocus();
  grid->setCurrentCell(row, col);
  QTest::keyClick(grid, Qt::Key_F2);
  QLineEdit* editor = CellEditor(grid);
  ASSERT_NE(editor, nullptr) << "no cell editor at " << row << "," << col;
  editor->selectAll();
  QTest::keyClicks(editor, text);
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();  // the delegate commits the edit through a queued call
  ASSERT_EQ(grid->item(row, col) ? grid->item(row, col)->text() : QString(), text);
}

struct Case {
  const char* locale;
  QString limit;  // typed into the first meter's upper limit, and so on file
  QStringList values;  // the three meters' flows as logged
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.locale; }

class FirstConfiguration : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(FirstConfiguration, ScanSaveAndStartLoggingFromAFreshStart) {
  if (!MeterSim::Built()) GTEST_SKIP() << "meter-sim not built";
  const Case& c = GetParam();
  TestEnv env(true);
  UseLocale(c.locale);
  MeterSim sim;
  ASSERT_TRUE(sim.StartPty());
  // Meters 2, 5 and 9 answer on the serial line (flow in tenths: 125, 32, 70); every other number is silent.
  ASSERT_TRUE(sim.Start({"--rtu", sim.SimDevice(), "--meter", "2 F flow=12.5", "--meter", "5 F flow=3.2", "--meter",
                         "9 F flow=7"}));
  const QString user = QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/");
  QDir().mkpath(env.path(user));
  env.write(user + "ZLMLConfig.txt", crlf({"V2.22", "FALSE", "FALSE", "1", "1", "20", "-1", "L"}));  // Flow of "F" meters
  env.write("all/ZelmorCorp/DireveVizavo/SerialPorts.txt", crlf({"COM4=" + sim.ComDevice()}));
  InstallDeviceLibrary(env, QStringLiteral("run"));
  QDir::setCurrent(env.path(QStringLiteral("run")));

  CreateForms({QStringLiteral("direvevizavo")});
  auto* chart = new StoppingChart();
  delete ChartForm;
  ChartForm = chart;
  chart->stopAt = 6;  // two rounds of three meters
  VexoLoggerUIF->show();
  ASSERT_FALSE(QFile::exists(env.path(user + "AdConfig.txt")));

  // Options: Meter / Adapter Config.
  ASSERT_TRUE(VexoLoggerUIF->KVConfigMI->isEnabled());
  VexoLoggerUIF->KVConfigMI->trigger();
  TKVAdConfigForm* form = KVAdConfigForm;
  ASSERT_TRUE(form->isVisible());
  EXPECT_TRUE(form->Instructions->isVisible());  // the first-use steps
  EXPECT_FALSE(form->SaveAndLogBtn->isEnabled());

  // The window has the focus, so entering and leaving the adapter grid happen as for the operator.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  TypeIntoCell(form->AdAddrsGrid, 0, 1, QStringLiteral("COM4"));

  // Auto Scan; "Abort" once the third meter is listed. The scan keeps the window's events running.
  QTimer operatorHand;
  int lastAsked = 0;
  QObject::connect(&operatorHand, &QTimer::timeout, [&] {
    lastAsked = qMax(lastAsked, form->LookingFor->text().toInt());
    if (form->ScanGrid->rowCount() == 3 && !form->AbortListVal) QTest::mouseClick(form->AbortBtn, Qt::LeftButton);
  });
  operatorHand.start(5);
  QTest::mouseClick(form->AutoScan, Qt::LeftButton);
  operatorHand.stop();
  ASSERT_EQ(form->ScanGrid->rowCount(), 3) << env.dialogs.texts.join(" | ").toStdString();
  EXPECT_EQ(form->LookingFor->text(), QStringLiteral("(Done)"));
  EXPECT_LT(lastAsked, 246);  // aborted: the scan never reached the last number
  EXPECT_GE(lastAsked, 9);
  EXPECT_EQ(form->SelectAd->currentText(), QStringLiteral(" A : COM4"));
  // The empty meter grid took the findings with their labels.
  const QStringList labels = {"A002F", "A005F", "A009F"};
  for (int r = 0; r < 3; ++r) {
    ASSERT_NE(form->MetersGrid->item(r, 4), nullptr);
    EXPECT_EQ(form->MetersGrid->item(r, 4)->text(), labels[r]);
  }

  TypeIntoCell(form->MetersGrid, 0, 3, c.limit);
  QTest::mouseClick(form->CheckGrid, Qt::LeftButton);
  ASSERT_TRUE(form->SaveAndLogBtn->isEnabled());
  env.dialogs.texts.clear();
  QTest::mouseClick(form->SaveAndLogBtn, Qt::LeftButton);  // returns once logging has stopped

  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(VexoLoggerUIF->windowTitle(), QStringLiteral("DireveVizavo: Online"));
  const QStringList config = env.lines(user + "AdConfig.txt");
  const qsizetype block = config.indexOf(QStringLiteral(" A : COM4"));
  ASSERT_GE(block, 3) << config.join(" | ").toStdString();
  EXPECT_EQ(config.mid(block - 3, 5), (QStringList{"COM", "Local", "TRUE", " A : COM4", "3"}));
  EXPECT_EQ(config.mid(block + 2, 5), (QStringList{"F", "2", "-10000", c.limit, "A002F"}));

  const QStringList log = env.lines(user + "ZelmorCD2009.txt");
  ASSERT_GE(log.size(), 3) << env.dialogs.texts.join(" | ").toStdString();
  EXPECT_EQ(log[0], QStringLiteral("CombDateTime\tA002F\tA005F\tA009F\t{l/min}\t"));
  for (const QString& line : log.mid(1)) EXPECT_EQ(line.split('\t').mid(1, 3), c.values) << line.toStdString();
  EXPECT_EQ(env.dialogs.texts, QStringList{QStringLiteral("Configuration Updated")});  // no units change, no error

  VexoLoggerUIF->menuOfflineClick();
}

// Under a "." and a "," locale: the limit is typed and stored in the locale, as are the logged values.
INSTANTIATE_TEST_SUITE_P(Locales, FirstConfiguration,
                         ::testing::Values(Case{"en_US", "500.5", {"12.50", "3.20", "7.00"}},
                                           Case{"de_DE", "500,5", {"12,50", "3,20", "7,00"}}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.locale); });
