// The real program end to end: `direvevizavo /StartLog` runs as a child process, offscreen, in temporary
// directories, and logs at a one-second interval from meter-sim (over TCP and over a serial pty) and from
// OtherMeters.txt. The tests look where an operator would: the log and diagnostic files of the user
// directory, and the program's exit. Every wait polls with a generous limit (the sanitizer build on a
// busy two-core machine starts the program slowly) and every child process is stopped at the end.
#include <gtest/gtest.h>

#include <QJsonObject>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

#include "EndToEnd.h"
#include "GatewayPeer.h"
#include "alerts/AlarmLogic.h"
#include "common/TextFile.h"

namespace {

using namespace e2e;

constexpr int kStartMs = 90000;  // start-up, going online and the first round
constexpr int kEventMs = 45000;  // any later awaited event
constexpr int kExitMs = 45000;   // the end of the last round and the close

const QString kComb = QStringLiteral("ZelmorCD2009.txt");
const QString kUsage = QStringLiteral("ZelmorUD2009.txt");
const QString kDiag = QStringLiteral("KVDiagnostic.txt");
const QString kComms = QStringLiteral("CommsDiagnostic.txt");
const QString kMarker = QStringLiteral("LoggerIsRunning.txt");

// Selection: library entries 1 ("F" flow, l/min), 5 ("P" pressure) and 6 ("X" flow, l/min); usage logged.
const QStringList kSelection = {"V2.22", "TRUE", "FALSE", "3", "1", "5", "6", "20", "-1", "L", "R", "L"};

struct Meter {
  QString type;
  int number;
  QString label;
};
struct Adapter {
  QString type;     // "TCP", "COM" or "OTH"
  QString address;  // the address entry, " A : 127.0.0.1"
  QList<Meter> meters;
};

// The time stamp of a log line: its first field, a day number (days since 30 December 1899, local time).
QString Stamp(const QString& line) { return line.section(QLatin1Char('\t'), 0, 0); }
QDateTime StampTime(const QString& line) {
  const qint64 ms = qRound64(Stamp(line).toDouble() * 86400000.0);
  return QDateTime(QDate(1899, 12, 30).addDays(ms / 86400000), QTime(0, 0).addMSecs(int(ms % 86400000)));
}
// A date-time of the diagnostic files.
QDateTime DiagTime(const QString& text) { return QDateTime::fromString(text, QStringLiteral("dd/MM/yyyy hh:mm:ss")); }

class LoggerEndToEnd : public e2e::ProgramTest {
 protected:
  void TearDown() override {
    // The program first (it may still be talking to the simulator), then the simulator, then socat.
    // A program still logging ends its round and closes on SIGTERM; a sanitizer report would show as a
    // non-zero exit code.
    if (logger_ && logger_->state() != QProcess::NotRunning) {
      endChild(logger_.get(), 30000);
      EXPECT_EQ(logger_->exitStatus(), QProcess::NormalExit) << "the program did not close on SIGTERM";
      EXPECT_EQ(logger_->exitCode(), 0);
    }
    for (QProcess* p : {sim_.get(), socat_.get(), xvfb_.get()}) endChild(p, 5000);
    if (HasFailure()) {
      dir_.setAutoRemove(false);  // the files and pictures of a failed test stay for a look
      std::cerr << "---- kept: " << dir_.path().toStdString() << "\n";
      printOutputAndFiles({kDiag, kComb});
      if (sim_) std::cerr << "---- meter-sim\n" << sim_->readAllStandardError().toStdString();
    }
  }

  static QString readAll(const QString& file) { return QString::fromLatin1(ReadBytes(file)); }

  // The complete (CR LF ended) lines of a file in the user directory; a line still being written is not
  // among them.
  QStringList lines(const QString& name) const { return CrlfLines(ReadBytes(user(name))); }
  QStringList data(const QString& name) const { return lines(name).mid(1); }  // without the header

  // Starts the simulator with these meters (and a pty pair when an adapter is a COM port), writes the
  // per-machine and user files, starts the program and waits for its first combined-log line.
  void start(const QList<Adapter>& adapters, const QStringList& simMeters, const QString& economy) {
    ASSERT_NO_FATAL_FAILURE(launch(adapters, simMeters, economy, "-1000"));
    ASSERT_TRUE(waitFor([&] { return !data(kComb).isEmpty(); }, kStartMs)) << "no first round";
  }

  // The same without waiting; `interval` is the stored log interval.
  void launch(const QList<Adapter>& adapters, const QStringList& simMeters, const QString& economy,
              const QString& interval) {
    bool com = false;
    for (const Adapter& a : adapters) com = com || a.type == QLatin1String("COM");
    if (com) {
      ASSERT_NO_FATAL_FAILURE(startPty());
    }
    ASSERT_NO_FATAL_FAILURE(startSim(simMeters, com));

    // The interval, the economy, COMRTO and TCPRTO, then the adapter blocks.
    QStringList cfg{"Ad2.nn", interval, economy, "1000", "1000", QString::number(adapters.size())};
    for (const Adapter& a : adapters) {
      cfg << a.type << "Local" << "TRUE" << a.address << QString::number(a.meters.size());
      for (const Meter& m : a.meters) cfg << m.type << QString::number(m.number) << "-10000" << "10000" << m.label;
    }
    ASSERT_NO_FATAL_FAILURE(writeProgramFiles(kSelection, cfg, com, installation_));
    ASSERT_NO_FATAL_FAILURE(launchProgram({}, false, locale_));
  }

  // A private X display (Xvfb picks a free display number and writes it to its standard output); the
  // program then runs on it instead of offscreen.
  void startXvfb() {
    xvfb_ = NewChild();
    xvfb_->start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb_->waitForStarted(10000)) << "Xvfb did not start";
    QByteArray out;
    ASSERT_NO_FATAL_FAILURE(ReadFirstLine(*xvfb_, out, "Xvfb named no display"));
    display_ = ":" + QString::fromLatin1(out.trimmed());
  }

  // A tool run on the X display; its standard output, or an empty text when it failed.
  QString onDisplay(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
  }

  // A picture of the window titled exactly so, saved as `file` in the test's directory, with the window's
  // place on the screen (null when the window is not there).
  QImage windowPicture(const QString& title, const QString& file, QRect* where = nullptr) {
    const QString id = onDisplay("xdotool", {"search", "--name", "^" + title + "$"}).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (id.isEmpty()) return QImage();
    onDisplay("xdotool", {"windowraise", id});
    QRect g;
    for (const QString& l : onDisplay("xdotool", {"getwindowgeometry", "--shell", id}).split(QLatin1Char('\n'))) {
      const QString v = l.section(QLatin1Char('='), 1);
      if (l.startsWith("X=")) g.moveLeft(v.toInt());
      if (l.startsWith("Y=")) g.moveTop(v.toInt());
      if (l.startsWith("WIDTH=")) g.setWidth(v.toInt());
      if (l.startsWith("HEIGHT=")) g.setHeight(v.toInt());
    }
    if (g.isEmpty()) return QImage();
    if (where) *where = g;
    const QString png = path(file);
    QFile::remove(png);
    onDisplay("import", {"-window", "root", "-crop", QStringLiteral("%1x%2+%3+%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y()),
                         "+repage", png});
    return QImage(png);
  }

  // meter-sim on free ports (Modbus TCP and control), and on the pty when there is one.
  void startSim(const QStringList& meters, bool rtu) {
    QStringList args{"--tcp", "127.0.0.1:0", "--control", "0"};
    if (rtu) args << "--rtu" << path("sim-pty");
    for (const QString& m : meters) args << "--meter" << m;
    ASSERT_NO_FATAL_FAILURE(startSimulator(args));
    ASSERT_TRUE(tcpPort_ > 0 && controlPort_ > 0) << simReady_.toStdString();
  }

  // One command on meter-sim's control port; its last reply line ("ok" or "error ...").
  QString control(const QString& command) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, controlPort_);
    if (!s.waitForConnected(10000)) return QStringLiteral("no connection");
    s.write((command + QLatin1Char('\n')).toUtf8());
    s.waitForBytesWritten(10000);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
      qsizetype nl;
      while ((nl = got.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(got.left(nl)).trimmed();
        got.remove(0, nl + 1);
        if (line.startsWith("ok") || line.startsWith("error")) return line;
      }
      s.waitForReadyRead(200);
      got += s.readAll();
    }
    return QStringLiteral("no reply");
  }

  // Polls until `done` holds. False after limitMs, or when the program has ended without it.
  bool waitFor(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (logger_->state() == QProcess::NotRunning) return done();
      if (t.elapsed() > limitMs) return false;
      logger_->waitForFinished(100);  // also the pause between looks
    }
    return true;
  }

  // Waits for the program to end; true when it exited normally with code 0.
  bool waitForCleanExit() {
    if (logger_->state() != QProcess::NotRunning && !logger_->waitForFinished(kExitMs)) {
      ADD_FAILURE() << "the program did not end";
      return false;
    }
    EXPECT_EQ(logger_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(logger_->exitCode(), 0);
    return logger_->exitStatus() == QProcess::NormalExit && logger_->exitCode() == 0;
  }

  void signalProgram(int sig) { ::kill(static_cast<pid_t>(logger_->processId()), sig); }

  std::unique_ptr<QProcess> xvfb_;
  QString locale_ = QStringLiteral("C.UTF-8");  // the program's locale (LC_ALL and LANG)
  QStringList installation_;                    // further Installation.txt lines
};

const QList<Adapter> kOneTcpMeter = {{"TCP", " A : 127.0.0.1", {{"X", 2, "FlowX"}}}};

}  // namespace

// The right-most red pixel in the lower half of a picture of the graph window (the legend and its red
// dot sit at the top), or -1. Meter 1's series is drawn in pure red; anti-aliased edges are left out.
static int RightmostRedInLowerHalf(const QImage& img) {
  for (int x = img.width() - 1; x >= 0; --x)
    for (int y = img.height() / 2; y < img.height(); ++y) {
      const QColor c = img.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) return x;
    }
  return -1;
}

// The program on an X display, as an operator sees it. The first round opens the graph window on the
// first meter with its one point; the operator widens the time axis (Double X Axis, five times), so
// that the following rounds fall inside the view; the next round's point is then drawn further right.
// The interval is long enough for the clicks and the first picture to come between the two rounds.
// The pictures go to the test's directory, which is kept when the test fails.
TEST_F(LoggerEndToEnd, TheFirstRoundOpensTheGraphAndTheNextRoundsPointIsDrawnFurtherRight) {
  for (const char* tool : {"Xvfb", "xdotool", "import"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs xvfb, xdotool and imagemagick)";
  ASSERT_NO_FATAL_FAILURE(startXvfb());
  ASSERT_NO_FATAL_FAILURE(launch(kOneTcpMeter, {"2 X flow=3.25 units=1 usage=5000 on=tcp"}, "0", "-15000"));
  const QString title = QStringLiteral("DireveVizavo Graph");
  ASSERT_TRUE(waitFor([&] { return !data(kComb).isEmpty(); }, kStartMs)) << "no first round";
  QRect g;
  ASSERT_TRUE(waitFor(
      [&] {
        const QImage img = windowPicture(title, "graph-opened.png", &g);
        return !img.isNull() && RightmostRedInLowerHalf(img) >= 0;
      },
      kEventMs))
      << "the first round opened no graph window with a red point";
  // "Double X Axis" sits at the same place of the window's button row on every start.
  for (int i = 0; i < 5; ++i)
    onDisplay("xdotool", {"mousemove", QString::number(g.x() + 478), QString::number(g.y() + 21), "click", "1"});
  QImage first;
  int firstX = -1;
  // Widened about the middle: the point moves from the left edge towards the middle once redrawn.
  waitFor(
      [&] {
        first = windowPicture(title, "graph-round-1.png");
        firstX = first.isNull() ? -1 : RightmostRedInLowerHalf(first);
        return firstX > first.width() * 3 / 10;
      },
      kEventMs);
  ASSERT_GT(firstX, first.width() * 3 / 10) << "the time axis was not widened (pictures in " << dir_.path().toStdString() << ")";
  ASSERT_EQ(data(kComb).size(), 1) << "the second round came before the first picture";

  ASSERT_TRUE(waitFor([&] { return data(kComb).size() >= 2; }, kEventMs)) << "no second round";
  QImage second;
  int secondX = -1;
  waitFor(
      [&] {
        second = windowPicture(title, "graph-round-2.png");
        secondX = second.isNull() ? -1 : RightmostRedInLowerHalf(second);
        return secondX > firstX + first.width() / 10;
      },
      kEventMs);
  EXPECT_GT(secondX, firstX + first.width() / 10) << "the newest point is not further right (pictures in " << dir_.path().toStdString() << ")";
}

TEST_F(LoggerEndToEnd, LogsTcpSerialAndOtherMetersValuesInTheHeaderColumnsOneLinePerRound) {
  // OTHERMETERS: a pressure meter whose raw value 1234 is scaled by the library's 0.01.
  ASSERT_TRUE(WriteFile(user("OtherMeters.txt"), Crlf({"7\tP\t1234"})));
  // TCP: an "X" flow meter (single-precision registers, usage in m3); serial: an "F" flow meter (flow in
  // tenths, 32-bit usage counter: 70500 litres at 1000 litres per count reads 70).
  ASSERT_NO_FATAL_FAILURE(start({{"TCP", " A : 127.0.0.1", {{"X", 2, "TcpX"}}},
                                 {"COM", " B : COM4", {{"F", 5, "ComF"}}},
                                 {"OTH", " C : OTHERMETERS", {{"P", 7, "OthP"}}}},
                                {"2 X flow=3.25 units=1 usage=5000 on=tcp",
                                 "5 F flow=12.5 units=0 usage=70500 uscale=1000 on=rtu"},
                                "0"));
  ASSERT_TRUE(waitFor([&] { return data(kComb).size() >= 3; }, kEventMs)) << "fewer than three rounds";
  signalProgram(SIGTERM);
  ASSERT_TRUE(waitForCleanExit());
  const QDateTime endedAt = QDateTime::currentDateTime();

  ASSERT_FALSE(lines(kComb).isEmpty());
  ASSERT_FALSE(lines(kUsage).isEmpty());
  EXPECT_EQ(lines(kComb)[0], "CombDateTime\tTcpX\tComF\tOthP\t{l/min}\t");
  EXPECT_EQ(lines(kUsage)[0], "UsageDateTime\tTcpX\tComF\t{l/min}\t");  // the pressure meter has no usage
  const QStringList comb = data(kComb), usage = data(kUsage);
  ASSERT_GE(comb.size(), 3);
  ASSERT_EQ(usage.size(), comb.size());  // one line of each per round (economy 0 writes every round)
  const QRegularExpression stampForm(QStringLiteral("^\\d{5}\\.\\d{6}$"));
  for (int i = 0; i < comb.size(); ++i) {
    SCOPED_TRACE(comb[i].toStdString());
    const QString t = Stamp(comb[i]);
    EXPECT_TRUE(stampForm.match(t).hasMatch());
    EXPECT_EQ(comb[i], t + "\t3.25\t12.50\t12.34\t");
    EXPECT_EQ(usage[i], t + "\t5.00\t70.00\t");
    EXPECT_GE(StampTime(comb[i]), startedAt_.addSecs(-2));
    EXPECT_LE(StampTime(comb[i]), endedAt.addSecs(2));
    if (i > 0) {
      EXPECT_GT(Stamp(comb[i]).toDouble(), Stamp(comb[i - 1]).toDouble());
    }
  }
}

TEST_F(LoggerEndToEnd, UnderASwedishLocaleNumbersUseItsDecimalCommaAndAnAsciiMinus) {
  // sv_SE writes numbers with a minus sign of its own (U+2212) and "," as decimal separator; the files
  // hold an ASCII minus and the ",".
  locale_ = QStringLiteral("sv_SE.UTF-8");
  ASSERT_NO_FATAL_FAILURE(start({{"TCP", " A : 127.0.0.1", {{"X", 2, "TcpX"}}}}, {"2 X flow=-3.25 units=1 usage=5000 on=tcp"}, "0"));
  ASSERT_TRUE(waitFor([&] { return data(kComb).size() >= 2; }, kEventMs)) << "fewer than two rounds";
  signalProgram(SIGTERM);
  ASSERT_TRUE(waitForCleanExit());
  const QRegularExpression line(QStringLiteral("^\\d{5},\\d{6}\t-3,25\t$"));
  for (const QString& l : data(kComb)) EXPECT_TRUE(line.match(l).hasMatch()) << l.toStdString();
  const QStringList diag = lines(kDiag);
  ASSERT_FALSE(diag.isEmpty());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d Version 2.24 initiated$"))
                  .match(diag.first())
                  .hasMatch())
      << diag.first().toStdString();
  EXPECT_FALSE(readAll(user(kDiag)).contains(QStringLiteral("Config File error")));
}

TEST_F(LoggerEndToEnd, SilentMeterGivesEmptyFieldsNotOkAndAnOutageLine) {
  ASSERT_NO_FATAL_FAILURE(start({{"TCP", " A : 127.0.0.1", {{"F", 1, "M1"}, {"F", 2, "M2"}}}},
                                {"1 F flow=12.5 usage=70500 uscale=1000", "2 F flow=20 usage=1500 uscale=1000"}, "0"));
  const QString answering = QStringLiteral("\t12.50\t20.00\t"), silent = QStringLiteral("\t12.50\t\t");
  ASSERT_TRUE(data(kComb)[0].endsWith(answering)) << data(kComb)[0].toStdString();

  ASSERT_EQ(control("fault 2 silent"), "ok");
  auto silentRounds = [&] {
    int n = 0;
    for (const QString& l : data(kComb)) n += l.endsWith(silent);
    return n;
  };
  ASSERT_TRUE(waitFor([&] { return silentRounds() >= 2; }, kEventMs)) << "the meter did not fall silent";
  ASSERT_EQ(control("clear 2"), "ok");
  ASSERT_TRUE(waitFor(
      [&] {
        const QStringList c = data(kComb);
        return c.last().endsWith(answering) && c[c.size() - 2].endsWith(silent) &&
               readAll(user(kComms)).contains(QStringLiteral("\nM2"));
      },
      kEventMs))
      << "the meter did not answer again";

  // The combined log: answering, then only silent rounds, then answering again.
  const QStringList comb = data(kComb), usage = data(kUsage);
  int first = 0;
  while (first < comb.size() && comb[first].endsWith(answering)) ++first;
  int back = first;
  while (back < comb.size() && comb[back].endsWith(silent)) ++back;
  ASSERT_GE(back - first, 2);
  ASSERT_LT(back, comb.size());
  for (int i = first; i < back; ++i) {
    EXPECT_EQ(comb[i], Stamp(comb[i]) + silent);
    // The same round's usage line has M2's field empty too.
    EXPECT_TRUE(usage.contains(Stamp(comb[i]) + "\t70.00\t\t")) << comb[i].toStdString();
  }
  for (int i = back; i < comb.size(); ++i) EXPECT_TRUE(comb[i].endsWith(answering)) << comb[i].toStdString();

  // KVDiagnostic.txt: the outage is reported once when it starts and once when it ends.
  int notOk = 0, ok = 0;
  for (const QString& l : lines(kDiag)) {
    notOk += l.endsWith("\tNot OK\tM2");
    ok += l.endsWith("\tOK: \tM2");
    EXPECT_FALSE(l.endsWith("\tM1")) << l.toStdString();
  }
  EXPECT_EQ(notOk, 1);
  EXPECT_EQ(ok, 1);

  // CommsDiagnostic.txt: label padded to its column, from the first silent round to the first answer.
  QStringList outage;
  for (const QString& l : lines(kComms))
    if (l.startsWith("M2")) outage << l;
  ASSERT_EQ(outage.size(), 1);
  const QStringList f = outage[0].split(QLatin1Char('\t'));
  ASSERT_EQ(f.size(), 4) << outage[0].toStdString();
  EXPECT_EQ(f[0], "M2" + QString(16, QLatin1Char(' ')));
  const QDateTime start = DiagTime(f[1]), end = DiagTime(f[2]);
  ASSERT_TRUE(start.isValid() && end.isValid()) << outage[0].toStdString();
  // The file keeps whole seconds, the log 1/1000000 of a day.
  EXPECT_LE(std::abs(start.msecsTo(StampTime(comb[first]))), 1500) << outage[0].toStdString();
  EXPECT_LE(std::abs(end.msecsTo(StampTime(comb[back]))), 1500) << outage[0].toStdString();
  EXPECT_LE(std::abs(f[3].toInt() - start.secsTo(end)), 1) << outage[0].toStdString();
  EXPECT_GE(f[3].toInt(), 1);
}

TEST_F(LoggerEndToEnd, LogEconomyWritesTheHeldBackLineWhenTheNextChangeComes) {
  ASSERT_NO_FATAL_FAILURE(start(kOneTcpMeter, {"2 X flow=100 units=1 usage=5000"}, "10"));
  ASSERT_EQ(data(kComb)[0], Stamp(data(kComb)[0]) + "\t100.00\t");

  // 105 is 5 % from the last written 100: the rounds reading it write no combined-log line. Two more
  // usage lines make sure that at least one whole round read 105.
  ASSERT_EQ(control("set 2 flow=105"), "ok");
  const qsizetype rounds = data(kUsage).size();
  ASSERT_TRUE(waitFor([&] { return data(kUsage).size() >= rounds + 2; }, kEventMs));
  EXPECT_EQ(data(kComb).size(), 1);

  // 111 is 11 % from 100: the last 105 line comes first, then the 111 line.
  ASSERT_EQ(control("set 2 flow=111"), "ok");
  ASSERT_TRUE(waitFor(
      [&] {
        const QStringList c = data(kComb);
        return c.size() >= 3 && data(kUsage).contains(Stamp(c[2]) + "\t5.00\t");
      },
      kEventMs));
  const QStringList comb = data(kComb), usage = data(kUsage);
  ASSERT_EQ(comb.size(), 3);
  EXPECT_EQ(comb[1], Stamp(comb[1]) + "\t105.00\t");
  EXPECT_EQ(comb[2], Stamp(comb[2]) + "\t111.00\t");
  // The held-back line is the one of the round just before the 111 round.
  const qsizetype at = usage.indexOf(Stamp(comb[2]) + "\t5.00\t");
  ASSERT_GT(at, 0);
  EXPECT_EQ(Stamp(usage[at - 1]), Stamp(comb[1]));
}

TEST_F(LoggerEndToEnd, DeletingLoggerIsRunningEndsLoggingAfterTheRoundAndClosesTheProgram) {
  ASSERT_NO_FATAL_FAILURE(start(kOneTcpMeter, {"2 X flow=3.25 units=1 usage=5000"}, "0"));
  ASSERT_TRUE(QFileInfo::exists(user(kMarker)));
  ASSERT_TRUE(waitFor([&] { return data(kComb).size() >= 2; }, kEventMs));

  ASSERT_TRUE(QFile::remove(user(kMarker)));
  const qsizetype written = data(kComb).size();
  ASSERT_TRUE(waitForCleanExit());

  // At most the round under way when the file went is completed; every line is whole.
  const QStringList comb = data(kComb), usage = data(kUsage);
  EXPECT_LE(comb.size(), written + 1);
  EXPECT_EQ(usage.size(), comb.size());
  for (const QString& l : comb) EXPECT_EQ(l, Stamp(l) + "\t3.25\t");
  EXPECT_TRUE(readAll(user(kComb)).endsWith("\t\r\n"));
  EXPECT_FALSE(QFileInfo::exists(user(kMarker)));
  // The logging run was closed in the outage file.
  ASSERT_FALSE(lines(kComms).isEmpty());
  EXPECT_TRUE(lines(kComms).last().startsWith("Logging Period")) << lines(kComms).last().toStdString();
}

TEST_F(LoggerEndToEnd, SigtermEndsTheRoundWithTheFinalLineAndTheTerminatedLine) {
  // Economy 10 % with a steady value: after the first line every round is held back, so the final line
  // is the one that stopping must add.
  ASSERT_NO_FATAL_FAILURE(start(kOneTcpMeter, {"2 X flow=3.25 units=1 usage=5000"}, "10"));
  ASSERT_TRUE(waitFor([&] { return data(kUsage).size() >= 3; }, kEventMs));
  ASSERT_EQ(data(kComb).size(), 1);

  signalProgram(SIGTERM);
  ASSERT_TRUE(waitForCleanExit());

  const QStringList comb = data(kComb), usage = data(kUsage);
  ASSERT_EQ(comb.size(), 2);
  ASSERT_FALSE(usage.isEmpty());
  EXPECT_EQ(comb[1], Stamp(usage.last()) + "\t3.25\t");  // the last round's values
  EXPECT_GT(Stamp(comb[1]).toDouble(), Stamp(comb[0]).toDouble());
  EXPECT_TRUE(readAll(user(kComb)).endsWith("\t3.25\t\r\n"));
  ASSERT_FALSE(lines(kDiag).isEmpty());
  EXPECT_TRUE(lines(kDiag).last().endsWith(" Version 2.24 terminated")) << lines(kDiag).last().toStdString();
  ASSERT_FALSE(lines(kComms).isEmpty());
  EXPECT_TRUE(lines(kComms).last().startsWith("Logging Period")) << lines(kComms).last().toStdString();
  EXPECT_FALSE(QFileInfo::exists(user(kMarker)));
}

// A 1 ms interval with 200 OTHERMETERS meters: every round overruns and the next follows at once, with
// no exchange to give the window a turn. A stop still ends the round and closes the program.
TEST_F(LoggerEndToEnd, SigtermWhileOtherMetersRoundsOverrunEndsLoggingWithTheTerminatedLine) {
  QStringList other;
  QList<Meter> meters;
  for (int n = 1; n <= 200; ++n) {
    other << QStringLiteral("%1\tP\t1234").arg(n);
    meters.append({"P", n, QStringLiteral("P%1").arg(n)});
  }
  ASSERT_TRUE(WriteFile(user("OtherMeters.txt"), Crlf(other)));
  ASSERT_NO_FATAL_FAILURE(launch({{"OTH", " A : OTHERMETERS", meters}}, {}, "0", "-1"));
  ASSERT_TRUE(waitFor([&] { return data(kComb).size() >= 3; }, kStartMs)) << "fewer than three rounds";

  signalProgram(SIGTERM);
  ASSERT_TRUE(waitForCleanExit());

  const QStringList comb = data(kComb);
  ASSERT_GE(comb.size(), 3);
  const QString values = QStringLiteral("\t12.34").repeated(200) + QLatin1Char('\t');
  for (const QString& l : comb) EXPECT_EQ(l, Stamp(l) + values);
  EXPECT_TRUE(readAll(user(kComb)).endsWith("\t12.34\t\r\n"));
  ASSERT_FALSE(lines(kDiag).isEmpty());
  EXPECT_TRUE(lines(kDiag).last().endsWith(" Version 2.24 terminated")) << lines(kDiag).last().toStdString();
  EXPECT_FALSE(QFileInfo::exists(user(kMarker)));
}

TEST_F(LoggerEndToEnd, SigtermWhileGoingOnlineClosesWithoutStartingToLog) {
  // Three silent meters at a 10-second interval: the meter check of going online waits the 2-second
  // read time-out for each of them, a window in which the stop arrives.
  ASSERT_NO_FATAL_FAILURE(launch({{"TCP", " A : 127.0.0.1", {{"X", 2, "X2"}, {"X", 3, "X3"}, {"X", 4, "X4"}}}},
                                 {"2 X flow=1 fault=silent", "3 X flow=1 fault=silent", "4 X flow=1 fault=silent"}, "0",
                                 "-10000"));
  // Going online records its time-outs before it tests the adapters and checks the meters.
  ASSERT_TRUE(waitFor([&] { return readAll(user(kDiag)).contains("OnLine: RTOLI"); }, kStartMs));
  signalProgram(SIGTERM);
  ASSERT_TRUE(waitForCleanExit());

  const QStringList diag = lines(kDiag);
  QStringList ends;
  for (const QString& l : diag)
    if (l.endsWith(" terminated")) ends << l;
  EXPECT_EQ(ends.size(), 1) << ends.join(" | ").toStdString();
  // The stop came before the log files were prepared, that is, while going online.
  const qsizetype initialised = diag.indexOf(QRegularExpression(".*\\tLog files initialised\\t.*"));
  ASSERT_GE(initialised, 0);
  EXPECT_LT(diag.indexOf(QRegularExpression(".* terminated$")), initialised);
  EXPECT_TRUE(data(kComb).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(user(kMarker)));
  EXPECT_FALSE(QFileInfo::exists(user(kComms)));  // logging never started
}

TEST_F(LoggerEndToEnd, WarningsGoOutAsSmsInOrderWithoutHoldingTheRounds) {
  GatewayPeer gw;
  ASSERT_TRUE(gw.start());
  installation_ << "SmsGateway=" + gw.base();
  SMSSettings s;
  s.MyNumber = QStringLiteral("441234123434");
  s.TLXSS = s.Away = s.AudibleOn = QStringLiteral("true");
  ASSERT_TRUE(QDir().mkpath(user(QString())));
  ASSERT_TRUE(TextFile::WriteLines(user("ZSMS.txt"), SMSSettingsLines(s)));
  ASSERT_NO_FATAL_FAILURE(start({{"TCP", " A : 127.0.0.1", {{"F", 1, "M1"}, {"F", 2, "M2"}}}},
                                {"1 F flow=12.5 usage=70500 uscale=1000", "2 F flow=20 usage=1500 uscale=1000"}, "0"));
  ASSERT_EQ(control("fault 2 silent"), "ok");
  ASSERT_TRUE(waitFor([&] { return gw.requests().size() >= 2; }, kEventMs)) << "no warning of the silent meter";
  ASSERT_EQ(control("clear 2"), "ok");
  ASSERT_TRUE(waitFor([&] { return gw.requests().size() >= 3; }, kEventMs)) << "no warning of the meter's return";
  signalProgram(SIGTERM);
  ASSERT_TRUE(waitForCleanExit());

  const QString head = QStringLiteral("ZelmorCorp Meters DireveVizavo:   Message %1 of 10:  ");
  const QStringList texts = {"logging started", "Meters out of limits same at 0   Meters not returning data  UP  to 1",
                             "Meters out of limits same at 0   Meters not returning data down to 0", "logging stopped"};
  const QVector<QJsonObject> reqs = gw.requests();
  ASSERT_EQ(reqs.size(), 4);
  for (int i = 0; i < 4; ++i) {
    const QJsonObject f = reqs[i]["fields"].toObject();
    EXPECT_EQ(reqs[i]["method"].toString(), "POST");
    EXPECT_EQ(reqs[i]["rawpath"].toString(), "/eapi/submission/send_sms/2/2.0?");
    EXPECT_EQ(f["message"].toString(), head.arg(i + 1) + texts[i]);
    EXPECT_EQ(f["msisdn"].toString(), "441234123434");
    EXPECT_EQ(f["username"].toString(), "direvevizavo");
    EXPECT_EQ(f["password"].toString(), "7kq4m1958");
    EXPECT_EQ(f["test_always_succeed"].toString(), "0");
    EXPECT_EQ(f.size(), 5);
  }
  SMSSettings saved;
  QStringList lines;
  ASSERT_TRUE(TextFile::ReadLines(user("ZSMS.txt"), lines));
  ApplySMSSettingsLines(lines, saved);
  EXPECT_EQ(saved.VexoCredits, "21");
}
