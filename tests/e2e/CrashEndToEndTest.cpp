// The real program killed without warning: `direvevizavo /StartLog` logs meter-sim over TCP and over a
// serial pty every second (log economy 0, usage log and export files on), is killed with SIGKILL at a
// random moment, copied, and started again on the same user directory, thirty times. A moment is either
// any time after the start (start-up, going online, preparing the files) or any time after the run's
// first new round. The seed is printed; DV_CRASH_SEED repeats a run.
//
// What a kill may cost is the round under way; what it must never do is touch what was written before:
// every CR LF ended line of every copy is still in the final file, byte for byte at the same place.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <iostream>
#include <random>

#include "EndToEnd.h"

namespace {

using namespace e2e;

constexpr int kKills = 30;
constexpr int kStartMs = 90000;  // a generous limit for the first new round of a run

const QString kComb = QStringLiteral("ZelmorCD2009.txt");
const QString kUsage = QStringLiteral("ZelmorUD2009.txt");
const QString kDiag = QStringLiteral("KVDiagnostic.txt");
const QString kComms = QStringLiteral("CommsDiagnostic.txt");
const QStringList kFiles = {kComb, kUsage, kDiag, kComms};

// The CR LF ended lines of a file's bytes, as bytes.
QList<QByteArray> CompleteLines(const QByteArray& all) {
  QList<QByteArray> out;
  qsizetype from = 0, at;
  while ((at = all.indexOf("\r\n", from)) >= 0) {
    out << all.mid(from, at - from);
    from = at + 2;
  }
  return out;
}

class CrashEndToEnd : public e2e::ProgramTest {
 protected:
  void TearDown() override {
    endChildren(0);
    if (HasFailure()) printOutputAndFiles({kDiag});
  }

  int combLines() const { return int(CompleteLines(ReadBytes(user(kComb))).size()); }

  void startPeers() {
    ASSERT_NO_FATAL_FAILURE(startPty());
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--tcp", "127.0.0.1:0", "--rtu", path("sim-pty"), "--meter",
                                            "2 X flow=3.25 units=1 usage=5000 on=tcp", "--meter",
                                            "5 F flow=12.5 units=0 usage=70500 uscale=1000 on=rtu"}));
    // Entries 1 ("F") and 6 ("X"); usage log and export files on.
    ASSERT_NO_FATAL_FAILURE(writeProgramFiles({"V2.22", "TRUE", "TRUE", "2", "1", "6", "20", "-1", "L", "L"},
                                              {"Ad2.nn", "-1000", "0", "1000", "1000", "2",                                    //
                                               "TCP", "Local", "TRUE", " A : 127.0.0.1", "1", "X", "2", "-10000", "10000", "TcpX",  //
                                               "COM", "Local", "TRUE", " B : COM4", "1", "F", "5", "-10000", "10000", "ComF"}));
  }

  void launch() { ASSERT_NO_FATAL_FAILURE(launchProgram({}, true)); }

  // Waits until the combined log holds more complete lines than `before`; false when the program ended
  // or the limit passed.
  bool waitForNewRound(int before) {
    QElapsedTimer t;
    t.start();
    while (combLines() <= before) {
      if (logger_->state() == QProcess::NotRunning || t.elapsed() > kStartMs) return false;
      logger_->waitForFinished(20);
    }
    return true;
  }
};

}  // namespace

TEST_F(CrashEndToEnd, KilledAtRandomMomentsKeepsEveryCompletedLineAndRestartsOnTheSameFiles) {
  std::mt19937 rng(randomSeed("DV_CRASH_SEED", "crash test", "it"));

  ASSERT_NO_FATAL_FAILURE(startPeers());
  // The copies taken right after each kill, file by file.
  QList<QMap<QString, QByteArray>> copies;
  int killedLogging = 0;
  for (int k = 0; k < kKills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k + 1));
    const int before = combLines();
    ASSERT_NO_FATAL_FAILURE(launch());
    // Half of the kills come at any moment of the first three seconds after the start; the others at any
    // moment of the first 2.5 s of logging, which holds two or three rounds.
    const bool whileLogging = k == 0 || std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    if (whileLogging) {
      ASSERT_TRUE(waitForNewRound(before)) << "no round after the start";
      ++killedLogging;
    }
    const int waitMs = std::uniform_int_distribution<int>(0, whileLogging ? 2500 : 3000)(rng);
    logger_->waitForFinished(waitMs);
    ASSERT_EQ(logger_->state(), QProcess::Running) << "the program ended by itself";
    ::kill(static_cast<pid_t>(logger_->processId()), SIGKILL);
    ASSERT_TRUE(logger_->waitForFinished(10000));
    QMap<QString, QByteArray> copy;
    for (const QString& f : kFiles) copy[f] = ReadBytes(user(f));
    copies << copy;
  }
  // A last run: it must log again on the same files and close cleanly.
  const int before = combLines();
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(waitForNewRound(before)) << "no round after the last restart";
  ::kill(static_cast<pid_t>(logger_->processId()), SIGTERM);
  ASSERT_TRUE(logger_->waitForFinished(45000));
  EXPECT_EQ(logger_->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(logger_->exitCode(), 0);
  std::cout << killedLogging << " of " << kKills << " kills while logging, " << CompleteLines(ReadBytes(user(kComb))).size() - 1
            << " rounds logged" << std::endl;

  QMap<QString, QByteArray> final;
  for (const QString& f : kFiles) final[f] = ReadBytes(user(f));
  // Nothing was moved aside: the restarts continued the same files.
  EXPECT_FALSE(QFileInfo::exists(user("ZelmorCD20091.txt")));

  // 1. Every line completed before a kill is still there, byte for byte, at the same place.
  for (int k = 0; k < copies.size(); ++k)
    for (const QString& f : kFiles) {
      const QByteArray kept = CompletePart(copies[k][f]);
      EXPECT_TRUE(final[f].startsWith(kept)) << f.toStdString() << ": a line completed before kill " << k + 1
                                             << " was changed or removed";
    }

  // 2. One header per log; every line has the header's columns (less the units column) and a time stamp
  // that does not go backwards.
  const QRegularExpression stamp(QStringLiteral("^\\d{5}\\.\\d{6}$"));
  const QMap<QString, QByteArray> headers = {{kComb, "CombDateTime\tTcpX\tComF\t{l/min}\t"},
                                             {kUsage, "UsageDateTime\tTcpX\tComF\t{l/min}\t"}};
  for (const QString& f : {kComb, kUsage}) {
    SCOPED_TRACE(f.toStdString());
    EXPECT_TRUE(final[f].endsWith("\r\n"));
    const QList<QByteArray> lines = CompleteLines(final[f]);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], headers[f]);
    const qsizetype columns = headers[f].count('\t') - 1;
    double last = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray& l = lines[i];
      SCOPED_TRACE(l.toStdString());
      EXPECT_FALSE(l.contains("DateTime")) << "a second header";
      EXPECT_FALSE(l.contains('\r') || l.contains('\n')) << "a line glued to another";
      EXPECT_EQ(l.count('\t'), columns);
      const QString t = QString::fromLatin1(l.left(l.indexOf('\t')));
      EXPECT_TRUE(stamp.match(t).hasMatch());
      EXPECT_GE(t.toDouble(), last) << "time went backwards";
      last = t.toDouble();
    }
  }

  // 3. The diagnostic files are line files: CR LF ends, no stray control characters.
  for (const QString& f : {kDiag, kComms}) {
    SCOPED_TRACE(f.toStdString());
    ASSERT_FALSE(final[f].isEmpty());
    EXPECT_TRUE(final[f].endsWith("\r\n"));
    for (const QByteArray& l : CompleteLines(final[f]))
      for (char c : l) EXPECT_TRUE(c == '\t' || static_cast<unsigned char>(c) >= 0x20) << l.toStdString();
  }

  // 4. The export files hold whole lines: time, label, value.
  const QFileInfoList exports = QDir(user("Export")).entryInfoList(QDir::Files);
  EXPECT_FALSE(exports.isEmpty());
  for (const QFileInfo& fi : exports) {
    const QByteArray all = ReadBytes(fi.absoluteFilePath());
    EXPECT_EQ(CompletePart(all).size(), all.size()) << fi.fileName().toStdString();
    for (const QByteArray& l : CompleteLines(all)) EXPECT_EQ(l.count('\t'), 2) << fi.fileName().toStdString();
  }
}
