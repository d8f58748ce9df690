// Bad days for the real program: `direvevizavo /StartLog` logging meter-sim every second loses its
// serial adapter in the middle of a round, or finds its user directory read-only for a while. Each time
// every line written before stays as it was, the program says what happened, and logging goes on once
// the adapter or the directory is back.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <functional>

#include "EndToEnd.h"

namespace {

using namespace e2e;

constexpr int kStartMs = 90000;  // start-up, going online and the first round
constexpr int kEventMs = 45000;  // any later awaited event

const QString kComb = QStringLiteral("ZelmorCD2009.txt");
const QString kUsage = QStringLiteral("ZelmorUD2009.txt");
const QString kDiag = QStringLiteral("KVDiagnostic.txt");
const QString kComms = QStringLiteral("CommsDiagnostic.txt");

// Runs a command to its end; true when it exited with code 0.
bool RunCommand(const QString& program, const QStringList& args, QByteArray* output = nullptr) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (output) *output = p.readAll();
  return ok;
}

class BadDays : public e2e::ProgramTest {
 protected:
  void TearDown() override {
    endChildren(30000);
    if (HasFailure()) printOutputAndFiles({kDiag, kComb});
  }

  QStringList data(const QString& name) const { return CrlfLines(ReadBytes(user(name))).mid(1); }

  // meter-sim with three "F" meters on the serial line (meter 2 answers 300 ms late, well within the
  // 1000 ms serial time-out, so that a round is long enough to be cut in the middle) and an "X" meter
  // behind the TCP adapter; the program's files for them.
  void startPeers() {
    ASSERT_NO_FATAL_FAILURE(startPty());
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--tcp", "127.0.0.1:0", "--rtu", path("sim-pty"), "--truth", path("truth.txt"),
                                            "--meter", "1 F flow=10 usage=1000 on=rtu", "--meter",
                                            "2 F flow=20 usage=2000 fault=delay:300 on=rtu", "--meter",
                                            "3 F flow=30 usage=3000 on=rtu", "--meter", "4 X flow=4.5 usage=4000 on=tcp"}));
    // Entries 1 ("F") and 6 ("X"); usage log on, export files off.
    ASSERT_NO_FATAL_FAILURE(writeProgramFiles({"V2.22", "TRUE", "FALSE", "2", "1", "6", "20", "-1", "L", "L"},
                                              {"Ad2.nn", "-1000", "0", "1000", "1000", "2",                                 //
                                               "COM", "Local", "TRUE", " B : COM4", "3", "F", "1", "-10000", "10000", "C1",  //
                                               "F", "2", "-10000", "10000", "C2", "F", "3", "-10000", "10000", "C3",        //
                                               "TCP", "Local", "TRUE", " A : 127.0.0.1", "1", "X", "4", "-10000", "10000", "T4"}));
  }

  // Starts the program; when `ownMount`, in a mount namespace of its own in which the user directory
  // is bound onto itself: that mount can be made read-only for the program alone (as root, file
  // permissions would not stop its writes), while the test still sees the files. unshare and sh exec,
  // so the program keeps the process id.
  void launch(bool ownMount) {
    if (ownMount)
      launchProgram({"unshare", "--mount", "--propagation", "private", "sh", "-c", "mount --bind \"$0\" \"$0\" && exec \"$@\"", userDir()});
    else
      launchProgram();
  }

  bool waitFor(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (logger_->state() == QProcess::NotRunning || t.elapsed() > limitMs) return false;
      logger_->waitForFinished(20);
    }
    return true;
  }

  // Ends the program as an operator's shutdown would; true when it closed cleanly.
  bool stop() {
    logger_->terminate();
    return logger_->waitForFinished(45000) && logger_->exitStatus() == QProcess::NormalExit && logger_->exitCode() == 0;
  }

  // The lines of both logs: whole, each with the header's columns.
  void expectWholeLines() {
    for (const QString& f : {kComb, kUsage}) {
      SCOPED_TRACE(f.toStdString());
      const QByteArray all = ReadBytes(user(f));
      EXPECT_TRUE(all.endsWith("\r\n"));
      const QStringList lines = CrlfLines(all);
      ASSERT_FALSE(lines.isEmpty());
      // A data line has no units column.
      for (qsizetype i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].count('\t'), lines[0].count('\t') - 1) << lines[i].toStdString();
    }
  }

};

}  // namespace

TEST_F(BadDays, TheSerialAdapterLostInTheMiddleOfARoundAndBackLogsAgainAndKeepsEveryEarlierLine) {
  ASSERT_NO_FATAL_FAILURE(startPeers());
  ASSERT_NO_FATAL_FAILURE(launch(false));
  ASSERT_TRUE(waitFor([&] { return data(kComb).size() >= 2; }, kStartMs)) << "no rounds";

  // The link goes while meter 2's reply is on its way: meter 1 of that round has been read, meters 2
  // and 3 cannot be.
  const qsizetype served = ReadBytes(path("truth.txt")).count('\n');
  ASSERT_TRUE(waitFor([&] {
    const QList<QByteArray> truth = ReadBytes(path("truth.txt")).split('\n');
    for (qsizetype i = served; i < truth.size(); ++i)
      if (truth[i].split(' ').value(2) == "2") return true;
    return false;
  }, kEventMs));
  socat_->terminate();
  ASSERT_TRUE(socat_->waitForFinished(10000));
  const QByteArray comb = CompletePart(ReadBytes(user(kComb))), usage = CompletePart(ReadBytes(user(kUsage)));
  const qsizetype before = CrlfLines(comb).size();
  // A few rounds without the serial line, then it is back under the same name.
  ASSERT_TRUE(waitFor([&] { return data(kComb).size() >= before + 2; }, kEventMs));
  ASSERT_NO_FATAL_FAILURE(startPty());
  ASSERT_TRUE(waitFor([&] { return data(kComb).last().contains(QRegularExpression("^\\S+\t10.00\t20.00\t30.00\t4.50\t$")); },
                      kEventMs))
      << "the serial meters were not logged again";
  ASSERT_TRUE(stop());

  EXPECT_TRUE(ReadBytes(user(kComb)).startsWith(comb));
  EXPECT_TRUE(ReadBytes(user(kUsage)).startsWith(usage));
  expectWholeLines();
  const QStringList lines = data(kComb);
  // The round that was cut: meter 1 logged, meters 2 and 3 not; the TCP meter logged in every round.
  EXPECT_TRUE(lines[before - 1].contains(QRegularExpression("^\\S+\t10.00\t\t\t4.50\t$"))) << lines[before - 1].toStdString();
  for (const QString& l : lines) EXPECT_TRUE(l.endsWith("\t4.50\t")) << l.toStdString();
  // The lost port is reported, and its outage is on record from the cut round to the first round back.
  EXPECT_TRUE(ReadBytes(user(kDiag)).contains("\tCannot find Port - \tCOM4"));
  const QStringList comms = CrlfLines(ReadBytes(user(kComms)));
  QStringList outages;
  for (const QString& l : comms)
    if (l.startsWith(" B : COM4") || l.startsWith("C2") || l.startsWith("C3")) outages << l;
  EXPECT_FALSE(outages.isEmpty());
  for (const QString& l : outages) EXPECT_EQ(l.split('\t').size(), 4) << l.toStdString();
}

TEST_F(BadDays, TheUserDirectoryMadeReadOnlyLosesNothingWrittenSaysSoAndLogsAgainWhenWritable) {
  QByteArray why;
  if (!RunCommand("unshare", {"--mount", "--propagation", "private", "sh", "-c", "mount --bind \"$0\" \"$0\"", path("runtime")}, &why))
    GTEST_SKIP() << "no private mount namespace here: " << why.toStdString();
  ASSERT_NO_FATAL_FAILURE(startPeers());
  ASSERT_NO_FATAL_FAILURE(launch(true));
  ASSERT_TRUE(waitFor([&] { return data(kComb).size() >= 2; }, kStartMs)) << "no rounds";
  const QString pid = QString::number(logger_->processId());

  ASSERT_TRUE(RunCommand("nsenter", {"-t", pid, "-m", "mount", "-o", "remount,bind,ro", userDir()}, &why)) << why.toStdString();
  const QByteArray comb = CompletePart(ReadBytes(user(kComb))), usage = CompletePart(ReadBytes(user(kUsage)));
  const QByteArray diag = ReadBytes(user(kDiag));
  // Rounds go on: each one reports that the logs cannot be opened.
  const QByteArray failure = "\tFile error during File Append in main logging loop\tMCV";
  ASSERT_TRUE(waitFor([&] { return ReadBytes(path("program-output.txt")).count(failure) >= 3; }, kEventMs))
      << "no round reported the read-only directory";
  EXPECT_EQ(ReadBytes(user(kComb)), ReadBytes(user(kComb)).left(comb.size()));
  ASSERT_TRUE(RunCommand("nsenter", {"-t", pid, "-m", "mount", "-o", "remount,bind,rw", userDir()}, &why)) << why.toStdString();

  const qsizetype before = CrlfLines(comb).size() - 1;
  ASSERT_TRUE(waitFor([&] { return data(kComb).size() >= before + 2; }, kEventMs)) << "logging did not go on";
  ASSERT_TRUE(stop());

  EXPECT_TRUE(ReadBytes(user(kComb)).startsWith(comb));
  EXPECT_TRUE(ReadBytes(user(kUsage)).startsWith(usage));
  EXPECT_TRUE(ReadBytes(user(kDiag)).startsWith(diag));
  expectWholeLines();
  // The errors of the read-only rounds reached the diagnostic file once it could be written again, in
  // their order, before the lines that came after.
  const QStringList after = CrlfLines(ReadBytes(user(kDiag)).mid(diag.size()));
  const qsizetype firstFailure = after.indexOf(QRegularExpression(".*" + QRegularExpression::escape(QString::fromLatin1(failure)) + "$"));
  ASSERT_GE(firstFailure, 0) << "the file errors are not in " << kDiag.toStdString();
  EXPECT_GE(after.filter(QString::fromLatin1(failure)).size(), 3);
  EXPECT_TRUE(after.last().endsWith(" terminated")) << after.last().toStdString();
  for (const QString& f : {kComb, kUsage}) {
    const QStringList lines = data(f);
    for (qsizetype i = 1; i < lines.size(); ++i)
      EXPECT_GT(lines[i].section('\t', 0, 0).toDouble(), lines[i - 1].section('\t', 0, 0).toDouble()) << f.toStdString();
  }
}
