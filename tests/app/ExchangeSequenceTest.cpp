// Clicks that arrive while the main window talks to meters: every exchange lets the window handle
// events, so "OnLine", "Start Log", "OffLine" or a spot check can be chosen in the middle of another
// sequence of exchanges. The meters are meter-sim's, on a serial line (a socat pty) and behind a TCP
// adapter, with the same meter numbers on both lines and different values on each, so a reading taken
// over the wrong adapter shows in the log.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/prctl.h>

#include "TestEnv.h"
#include "app/Startup.h"
#include "app/VexoLoggerUIF.h"
#include "common/Globals.h"
#include "graph/ChartForm.h"

namespace {

QByteArray crlf(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

std::unique_ptr<QProcess> newChild() {
  auto p = std::make_unique<QProcess>();
  p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
  return p;
}

// Records the loop's points and lets a test act at each.
class PointHook : public TChartForm {
 public:
  int points = 0;
  std::function<void()> onPoint;
  void AddAPoint(const QString&, double, const QDateTime&) override {
    ++points;
    if (onPoint) onPoint();
  }
};

// Runs `f` at the window's next event turn, that is at the end of the next meter exchange.
void atNextExchange(std::function<void()> f) {
  QMetaObject::invokeMethod(VexoLoggerUIF, std::move(f), Qt::QueuedConnection);
}

// Runs `f` at the first event turn that comes while a logging round reads its meters (the turns of the
// wait between rounds pass it on to the next turn).
void whileARoundReads(std::function<void()> f) {
  atNextExchange([f = std::move(f)]() mutable {
    if (InLoggingLoop && WritingLogs) f();
    else whileARoundReads(std::move(f));
  });
}

class TwoAdapters : public ::testing::Test {
 protected:
  TestEnv env;  // the real clock: the exchanges are real
  std::unique_ptr<QProcess> socat, sim;
  PointHook* chart = nullptr;
  QString user;

  void SetUp() override {
    const QString progData = env.path(QStringLiteral("all/ZelmorCorp/DireveVizavo"));
    user = env.path(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo"));
    ASSERT_TRUE(QDir().mkpath(progData) && QDir().mkpath(user));

    socat = newChild();
    socat->start(QStringLiteral("socat"), {"pty,raw,echo=0,link=" + env.path("sim-pty"), "pty,raw,echo=0,link=" + env.path("app-pty")});
    ASSERT_TRUE(socat->waitForStarted(10000));
    QElapsedTimer t;
    t.start();
    while (!(QFileInfo::exists(env.path("sim-pty")) && QFileInfo::exists(env.path("app-pty")))) {
      ASSERT_LT(t.elapsed(), 30000) << "socat made no pty pair";
      QThread::msleep(20);
    }
    // Meters 5 and 6 on both lines, each with a flow of its own (tenths of l/min on the wire).
    sim = newChild();
    sim->start(QStringLiteral(DV_BIN_DIR "/meter-sim"),
               {"--tcp", "127.0.0.1:0", "--rtu", env.path("sim-pty"), "--meter", "5 F flow=12.5 on=rtu", "--meter",
                "6 F flow=13.5 on=rtu", "--meter", "5 F flow=77.5 on=tcp", "--meter", "6 F flow=78.5 on=tcp"});
    ASSERT_TRUE(sim->waitForStarted(10000));
    QByteArray out;
    t.start();
    while (!out.contains('\n')) {
      ASSERT_LT(t.elapsed(), 30000) << "meter-sim gave no ready line";
      ASSERT_NE(sim->state(), QProcess::NotRunning) << sim->readAllStandardError().toStdString();
      sim->waitForReadyRead(100);
      out += sim->readAllStandardOutput();
    }
    quint16 tcpPort = 0;
    for (const QString& tok : QString::fromUtf8(out.left(out.indexOf('\n'))).split(QLatin1Char(' ')))
      if (tok.startsWith(QLatin1String("tcp="))) tcpPort = tok.section(QLatin1Char(':'), -1).toUShort();
    ASSERT_GT(tcpPort, 0);

    env.write(QStringLiteral("all/ZelmorCorp/DireveVizavo/Installation.txt"), crlf({"ModbusTcpPort=" + QString::number(tcpPort)}));
    env.write(QStringLiteral("all/ZelmorCorp/DireveVizavo/SerialPorts.txt"), crlf({"COM4=" + env.path("app-pty")}));
    // Flow with its usage; a two-second interval.
    env.write(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/ZLMLConfig.txt"),
              crlf({"V2.22", "TRUE", "FALSE", "1", "1", "20", "-1", "L"}));
    env.write(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/AdConfig.txt"),
              crlf({"Ad2.nn", "-2000", "0", "1000", "1000", "2",                                   //
                    "COM", "Local", "TRUE", " A : COM4", "2", "F", "5", "-10000", "10000", "ComA5",  //
                    "F", "6", "-10000", "10000", "ComA6",                                          //
                    "TCP", "Local", "TRUE", " B : 127.0.0.1", "2", "F", "5", "-10000", "10000", "TcpB5",  //
                    "F", "6", "-10000", "10000", "TcpB6"}));

    UseLocale("en_US");
    InstallDeviceLibrary(env, QStringLiteral("run"));
    QDir::setCurrent(env.path(QStringLiteral("run")));
    CreateForms({QStringLiteral("direvevizavo")});
    delete ChartForm;
    ChartForm = chart = new PointHook();
    VexoLoggerUIF->FormShow();
  }

  void TearDown() override {
    for (QProcess* p : {sim.get(), socat.get()}) {
      if (!p || p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }

  QString memo() const { return VexoLoggerUIF->MemoMain->toPlainText(); }
  QStringList logData() const {
    QStringList l = env.lines(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/ZelmorCD2009.txt"));
    return l.mid(1);
  }
};

}  // namespace

TEST_F(TwoAdapters, OnLineChosenDuringARoundWaitsForTheRoundAndEveryValueKeepsItsMeter) {
  VexoLoggerUIF->menuOnLineClick();
  ASSERT_TRUE(memo().contains(QStringLiteral(" Meters OK"))) << memo().toStdString();
  chart->onPoint = [this] {
    // After the first round: "OnLine" arrives in the second round's first exchange.
    if (chart->points == 4) whileARoundReads([] { VexoLoggerUIF->menuOnLineClick(); });
    if (chart->points == 8) VexoLoggerUIF->StopLogClick();  // two rounds of four meters
  };
  VexoLoggerUIF->StartLogClick();

  const QStringList data = logData();
  ASSERT_EQ(data.size(), 2);
  for (const QString& line : data)
    EXPECT_EQ(line.section(QLatin1Char('\t'), 1), QStringLiteral("12.50\t13.50\t77.50\t78.50\t")) << line.toStdString();
  EXPECT_TRUE(memo().contains(QStringLiteral(" OnLine deferred: a logging round is reading the meters")));
  EXPECT_EQ(memo().count(QStringLiteral("  DireveVizavo Online")), 2);  // went online once the round was done
}

TEST_F(TwoAdapters, ASpotCheckRefusesOtherSequencesAndLeavesTheButtonsAsTheWindowIsNow) {
  VexoLoggerUIF->menuOnLineClick();
  VexoLoggerUIF->SpotCheckSetup();
  VexoLoggerUIF->MemoMain->clear();
  // During the spot check's first exchange: "OnLine", "Start Log", then "OffLine".
  atNextExchange([] {
    VexoLoggerUIF->menuOnLineClick();
    VexoLoggerUIF->StartLogClick();
    VexoLoggerUIF->menuOfflineClick();
  });
  VexoLoggerUIF->SpotCheck(QStringLiteral("Flow"));
  const QString m = memo();
  EXPECT_TRUE(m.contains(QStringLiteral(" OnLine refused: a spot check is reading the meters"))) << m.toStdString();
  EXPECT_TRUE(m.contains(QStringLiteral(" Start Log refused: a spot check is reading the meters"))) << m.toStdString();
  EXPECT_FALSE(m.contains(QStringLiteral("Logging started")));
  // Every meter read on its own line.
  for (const char* shown : {"Meter ComA5  Flow =   12.50", "Meter ComA6  Flow =   13.50", "Meter TcpB5  Flow =   77.50",
                            "Meter TcpB6  Flow =   78.50"})
    EXPECT_TRUE(m.contains(QString::fromLatin1(shown))) << shown << "\n" << m.toStdString();
  // The window went offline meanwhile: the spot checks stay off.
  EXPECT_EQ(VexoLoggerUIF->windowTitle(), QStringLiteral("DireveVizavo: Offline"));
  EXPECT_FALSE(VexoLoggerUIF->SpotCheckBtn[0]->isEnabled());
  EXPECT_FALSE(VexoLoggerUIF->StartLog->isEnabled());
}
