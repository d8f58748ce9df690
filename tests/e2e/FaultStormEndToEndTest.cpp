// The real program in a fault storm, checked against ground truth. `direvevizavo /StartLog` logs 20
// meters (ten on a serial pty, ten behind a TCP adapter) every second for two minutes, while meter-sim
// plays a seeded random schedule of every fault it knows: silence, short replies, bad CRCs, wrong
// function codes and addresses, exception replies, short and long delays, wrong transaction numbers,
// dropped connections and a TCP adapter that refuses connections for a while. meter-sim records every
// request a meter heard and what it served (--truth). Afterwards:
//   - every logged value (combined and usage log) equals the value of a reply the simulator served for
//     that meter within that round, one the program may take (on time, or late but otherwise sound);
//   - every empty field belongs to a round in which that meter gave no reply the program could take;
//   - every outage in CommsDiagnostic.txt covers a run of rounds in which that meter (or every meter of
//     that adapter) logged nothing, from its start round to the round it ended.
// Every meter's values move all the time and the meters' ranges do not overlap, so a value carried over
// from another round or taken from another meter's reply is caught. The seed is printed; DV_STORM_SEED
// repeats a schedule (the timing against the rounds differs from run to run).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <random>

#include "EndToEnd.h"
#include "common/DateTimeUtil.h"
#include "logging/LogFormat.h"

namespace {

using namespace e2e;

constexpr int kStartMs = 120000;   // start-up, going online (twenty meters) and the first round
constexpr int kStormMs = 120000;   // the storm
constexpr int kMeters = 20;        // 1-10 on the serial line, 11-20 behind the TCP adapter
constexpr int kShortDelayMs = 20;  // a reply this late is still on time (the read time-outs are 200 ms)
constexpr int kLongDelayMs = 700;  // a reply this late comes after the program gave up

const QString kComb = QStringLiteral("ZelmorCD2009.txt");
const QString kUsage = QStringLiteral("ZelmorUD2009.txt");
const QString kComms = QStringLiteral("CommsDiagnostic.txt");
const QString kTcpAddress = QStringLiteral(" A : 127.0.0.1");

QString Label(int n) { return (n <= 10 ? QStringLiteral("C%1") : QStringLiteral("T%1")).arg(n, 2, 10, QLatin1Char('0')); }
bool IsX(int n) { return n % 2 == 0; }  // even meters are "X" meters (single-precision registers)

// One line of meter-sim's truth record.
struct Served {
  double ms = 0;  // wall clock, ms since 1970
  bool rtu = false;
  int meter = 0, fc = 0, reg = 0;
  QList<quint16> words;  // empty: no data went back
  QStringList faults;
  int delay() const {
    for (const QString& f : faults)
      if (f.startsWith(QLatin1String("delay:"))) return f.mid(6).toInt();
    return 0;
  }
  // A reply the program may take, whenever it came: data, and no fault that spoils the frame. A wrong
  // address (the meter's number + 1) is taken on a serial line when it is no other meter's of the line
  // (only meter 10's), never over TCP.
  bool sound() const {
    if (words.isEmpty()) return false;
    for (const QString& f : faults)
      if (!f.startsWith(QLatin1String("delay:")) && !(rtu && f == QLatin1String("wrongaddr") && meter == 10)) return false;
    return true;
  }
  bool late() const { return sound() && delay() > kShortDelayMs; }
  // A sound reply that also came within the read time-out.
  bool onTime() const { return sound() && delay() <= kShortDelayMs; }
};

std::vector<Served> ReadTruth(const QString& file) {
  std::vector<Served> out;
  for (const QByteArray& l : ReadBytes(file).split('\n')) {
    const QList<QByteArray> f = l.split(' ');
    if (f.size() != 8) continue;
    Served s;
    s.ms = f[0].toDouble();
    s.rtu = f[1] == "rtu";
    s.meter = f[2].toInt();
    s.fc = f[3].toInt();
    s.reg = f[4].toInt();
    if (f[6] != "-")
      for (const QByteArray& w : f[6].split(',')) s.words << quint16(w.toUInt());
    if (f[7] != "none") s.faults = QString::fromLatin1(f[7]).split(QLatin1Char(','));
    if (s.faults.contains(QLatin1String("unsent"))) {
      // A late reply that never went out (its line went down while it waited): the request's own line
      // came before, with the same time.
      for (auto e = out.rbegin(); e != out.rend(); ++e)
        if (e->ms == s.ms && e->meter == s.meter && e->fc == s.fc && e->reg == s.reg) {
          e->faults << QStringLiteral("unsent");
          break;
        }
      continue;
    }
    out.push_back(s);
  }
  return out;
}

float Single(quint16 high, quint16 low) {
  const quint32 bits = (quint32(high) << 16) | low;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The text the program logs for the words of a reply to meter n, by the library's parameters: "F" flow
// input register 0 in tenths, "F" usage registers 1-2 (low word first) in litres, "X" flow and usage as
// singles. Nothing when the words do not fit the parameter.
std::optional<QString> Decode(int n, bool usage, const QList<quint16>& w) {
  if (w.size() != (IsX(n) || usage ? 2 : 1)) return std::nullopt;
  double v;
  if (IsX(n))
    v = double(Single(w[0], w[1]));
  else if (usage)
    v = double(qint32((quint32(w[1]) << 16) | w[0]));
  else
    v = double(w[0]) * 0.1;
  return usage ? UsageValueText(v) : LogValueText(v);
}

// The text logged for a reply to the parameter's own request.
std::optional<QString> LoggedText(const Served& s, bool usage) {
  if (s.fc != 4 || s.reg != (usage ? (IsX(s.meter) ? 4 : 1) : 0)) return std::nullopt;
  return Decode(s.meter, usage, s.words);
}

double StampMs(const QString& line) {
  return double(FromDayNumber(line.section(QLatin1Char('\t'), 0, 0).toDouble()).toMSecsSinceEpoch());
}

class FaultStorm : public e2e::ProgramTest {
 protected:
  void TearDown() override {
    endChildren(30000);
    if (HasFailure()) printOutputAndFiles({kComms});
  }

  QStringList data(const QString& name) const { return CrlfLines(ReadBytes(user(name))).mid(1); }

  void startPeers() {
    ASSERT_NO_FATAL_FAILURE(startPty());
    // Meter n moves around 150·n (its own range) with a period of a few seconds; its usage starts far
    // from every other meter's.
    QStringList args{"--tcp", "127.0.0.1:0", "--rtu", path("sim-pty"), "--control", "0", "--truth", path("truth.txt")};
    for (int n = 1; n <= kMeters; ++n)
      args << "--meter"
           << QStringLiteral("%1 %2 flow=sine:%3:50:%4 units=0 usage=%5 on=%6")
                  .arg(n)
                  .arg(IsX(n) ? "X" : "F")
                  .arg(150 * n)
                  .arg(7 + n % 5)
                  .arg(100000 * n)
                  .arg(n <= 10 ? "rtu" : "tcp");
    ASSERT_NO_FATAL_FAILURE(startSimulator(args));
    ASSERT_NE(controlPort_, 0);
    control_.connectToHost(QHostAddress::LocalHost, controlPort_);
    ASSERT_TRUE(control_.waitForConnected(10000));

    // One-second interval, economy 0, serial read time-out 200 ms; the serial adapter first.
    QStringList cfg{"Ad2.nn", "-1000", "0", "200", "200", "2", "COM", "Local", "TRUE", " B : COM4", "10"};
    for (int n = 1; n <= 10; ++n) cfg << (IsX(n) ? "X" : "F") << QString::number(n) << "-10000" << "10000" << Label(n);
    cfg << "TCP" << "Local" << "TRUE" << kTcpAddress << "10";
    for (int n = 11; n <= 20; ++n) cfg << (IsX(n) ? "X" : "F") << QString::number(n) << "-10000" << "10000" << Label(n);
    // Library entries 1 ("F" flow, l/min) and 6 ("X" flow, l/min); usage log on, export files off.
    ASSERT_NO_FATAL_FAILURE(writeProgramFiles({"V2.22", "TRUE", "FALSE", "2", "1", "6", "20", "-1", "L", "L"}, cfg));
  }

  // One command on the control port; true when it was answered "ok".
  bool control(const QString& command) {
    control_.write((command + QLatin1Char('\n')).toUtf8());
    control_.waitForBytesWritten(10000);
    QElapsedTimer t;
    t.start();
    while (!control_.canReadLine() && t.elapsed() < 20000) control_.waitForReadyRead(100);
    return QString::fromUtf8(control_.readLine()).trimmed() == QLatin1String("ok");
  }

  QTcpSocket control_;
};

}  // namespace

TEST_F(FaultStorm, EveryLoggedValueWasServedInItsRoundAndEveryGapAndOutageHadNoReply) {
  std::mt19937 rng(randomSeed("DV_STORM_SEED", "fault storm", "the schedule"));

  ASSERT_NO_FATAL_FAILURE(startPeers());
  ASSERT_NO_FATAL_FAILURE(launchProgram());
  QElapsedTimer t;
  t.start();
  while (data(kComb).isEmpty()) {
    ASSERT_EQ(logger_->state(), QProcess::Running) << "the program ended before its first round";
    ASSERT_LT(t.elapsed(), kStartMs) << "no first round";
    logger_->waitForFinished(100);
  }

  // The storm. Meter 1 (the serial line's first) is never faulted: its request opens every round, which
  // tells the rounds apart in the truth record.
  const QStringList faults = {"silent",          "short",          "short:4",  "badcrc",
                              "wrongfc",         "wrongaddr",      "exception:2", "exception:4",
                              QStringLiteral("delay:%1").arg(kShortDelayMs), QStringLiteral("delay:%1").arg(kLongDelayMs),
                              "wrongtid",        "drop"};
  std::map<QString, int> played;
  t.start();
  qint64 tcpUpAt = -1;
  while (t.elapsed() < kStormMs) {
    ASSERT_EQ(logger_->state(), QProcess::Running) << "the program ended during the storm";
    if (tcpUpAt >= 0 && t.elapsed() >= tcpUpAt) {
      ASSERT_TRUE(control("line tcp up"));
      tcpUpAt = -1;
    }
    if (tcpUpAt < 0 && std::uniform_int_distribution<int>(0, 19)(rng) == 0) {
      // The adapter refuses connections for a few rounds.
      ASSERT_TRUE(control("line tcp down"));
      tcpUpAt = t.elapsed() + std::uniform_int_distribution<int>(1500, 4000)(rng);
      ++played["refused"];
    } else {
      // One fault at a time per meter: a late reply under a wrong address would be the next meter's
      // to any master.
      const int meter = std::uniform_int_distribution<int>(2, kMeters)(rng);
      const QString fault = faults[std::uniform_int_distribution<int>(0, int(faults.size()) - 1)(rng)];
      const int count = std::uniform_int_distribution<int>(1, 6)(rng);
      ASSERT_TRUE(control(QStringLiteral("clear %1").arg(meter)));
      ASSERT_TRUE(control(QStringLiteral("fault %1 %2*%3").arg(meter).arg(fault).arg(count))) << fault.toStdString();
      ++played[fault];
    }
    logger_->waitForFinished(std::uniform_int_distribution<int>(100, 700)(rng));
  }
  if (tcpUpAt >= 0) {
    ASSERT_TRUE(control("line tcp up"));
  }
  ASSERT_TRUE(control("clear *"));
  for (const auto& [name, n] : played) std::cout << "  " << name.toStdString() << " x" << n << std::endl;
  // With the storm over, a round logs every meter again.
  auto allLogged = [&] {
    const QStringList c = data(kComb);
    return !c.isEmpty() && !QRegularExpression(QStringLiteral("\t\t")).match(c.last()).hasMatch();
  };
  t.start();
  while (!allLogged()) {
    ASSERT_EQ(logger_->state(), QProcess::Running);
    ASSERT_LT(t.elapsed(), 60000) << "no round logged every meter after the storm";
    logger_->waitForFinished(100);
  }

  logger_->terminate();
  ASSERT_TRUE(logger_->waitForFinished(60000));
  EXPECT_EQ(logger_->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(logger_->exitCode(), 0);
  sim_->terminate();
  ASSERT_TRUE(sim_->waitForFinished(10000));

  const std::vector<Served> truth = ReadTruth(path("truth.txt"));
  const QStringList comb = data(kComb), usage = data(kUsage);
  ASSERT_GE(comb.size(), 60) << "too few rounds to judge";
  ASSERT_EQ(usage.size(), comb.size()) << "economy 0 writes both lines in every round";

  // Round k runs from meter 1's first request at or after its sample time to the next round's. A time
  // stamp keeps a millionth of a day (86.4 ms).
  std::vector<double> roundStart;
  for (const QString& l : comb) {
    const double s = StampMs(l);
    double first = -1;
    for (const Served& e : truth)
      if (e.rtu && e.meter == 1 && e.ms >= s - 100) {
        first = e.ms;
        break;
      }
    ASSERT_GE(first, 0) << "no request opened the round " << l.toStdString();
    ASSERT_LT(first, s + 900) << "the round's first request came long after its sample time " << l.toStdString();
    roundStart.push_back(first);
  }
  roundStart.push_back(roundStart.back() + 10000);

  // Fields of round k, meter n (1-based), in the combined (flow) or usage log.
  auto field = [&](const QStringList& log, size_t k, int n) { return log[qsizetype(k)].split(QLatin1Char('\t')).value(n); };
  // A reply on the serial line that a late reply to another request may have spoilt: late bytes
  // arriving while it was under way.
  auto spoilt = [&](const Served& e) {
    if (!e.rtu) return false;
    for (const Served& o : truth)
      if (o.rtu && &o != &e && !o.words.isEmpty() && o.ms < e.ms && o.ms + o.delay() > e.ms - 50 &&
          o.ms + o.delay() < e.ms + e.delay() + 100)
        return true;
    return false;
  };

  // TCP read time-outs the program recorded, by meter: a reply the simulator itself was too slow to
  // serve on a busy machine (its record has the time it answered, not the time the request came).
  std::map<int, std::vector<double>> timeouts;
  for (const QString& l : CrlfLines(ReadBytes(user("KVDiagnostic.txt")))) {
    const QStringList f = l.split(QLatin1Char('\t'));
    if (f.size() == 3 && f[1].startsWith(QLatin1String("IO Error reading device values: Read timed out.")))
      timeouts[f[2].toInt()].push_back(
          double(QDateTime::fromString(f[0], QStringLiteral("dd/MM/yyyy hh:mm:ss")).toMSecsSinceEpoch()));
  }
  auto timedOut = [&](int n, size_t k) {
    for (double t : timeouts[n])
      if (t >= roundStart[k] - 1000 && t < roundStart[k + 1] + 1000) return true;
    return false;
  };

  int values = 0, gaps = 0;
  std::map<std::pair<size_t, int>, bool> emptyFlow;  // (round, meter): no flow value logged
  for (size_t k = 0; k + 1 < roundStart.size(); ++k) {
    for (int n = 1; n <= kMeters; ++n) {
      for (bool isUsage : {false, true}) {
        const QString got = field(isUsage ? usage : comb, k, n);
        std::vector<const Served*> round;
        for (const Served& e : truth)
          if (e.meter == n && e.ms >= roundStart[k] && e.ms < roundStart[k + 1] && LoggedText(e, isUsage)) round.push_back(&e);
        SCOPED_TRACE((isUsage ? "usage " : "flow ") + Label(n).toStdString() + " round " + std::to_string(k + 1) + " " +
                     comb[qsizetype(k)].left(13).toStdString());
        if (!isUsage) emptyFlow[{k, n}] = got.isEmpty();
        if (!got.isEmpty()) {
          ++values;
          bool match = false;
          for (const Served* e : round) match = match || (e->sound() && *LoggedText(*e, isUsage) == got);
          // A serial reply names neither the register nor the request it answers: a reply that comes
          // after the program gave up on it may be taken for the same meter's next request of the same
          // length (another parameter, or the first request of the next round). Such a value is still
          // the meter's own, from a request of this round or the one just before.
          for (const Served& e : truth)
            match = match || (e.rtu && e.meter == n && e.late() && e.ms >= roundStart[k] - kLongDelayMs - 1000 &&
                              e.ms < roundStart[k + 1] && Decode(n, isUsage, e.words) == got);
          if (!match) {
            // Say what the value was: another round's, another meter's, or a spoilt reply's.
            std::string from = "nowhere";
            for (const Served& e : truth) {
              const auto text = LoggedText(e, isUsage);
              if (text && *text == got)
                from = "meter " + std::to_string(e.meter) + " at " + std::to_string(qint64(e.ms - roundStart[k])) +
                       " ms from the round's start, faults " + e.faults.join(',').toStdString();
            }
            ADD_FAILURE() << "logged " << got.toStdString() << " was not served in this round; it came from " << from;
          }
        } else {
          ++gaps;
          for (const Served* e : round)
            EXPECT_FALSE(e->onTime() && !spoilt(*e) && !(!e->rtu && timedOut(n, k)))
                << "empty, yet a sound reply was served on time at " << qint64(e->ms - roundStart[k])
                << " ms from the round's start (" << LoggedText(*e, isUsage)->toStdString() << ")";
        }
      }
    }
  }
  std::cout << values << " values and " << gaps << " empty fields in " << comb.size() << " rounds checked against "
            << truth.size() << " served requests" << std::endl;
  EXPECT_GT(gaps, 0) << "the storm left no gap";

  // Outages: from their start round to the round they ended (or the last round) the device logged
  // nothing; when ended, it logged again in the end round.
  const QStringList comms = CrlfLines(ReadBytes(user(kComms)));
  const qsizetype runStart = comms.lastIndexOf(QStringLiteral("New Logging Start"));
  ASSERT_GE(runStart, 0);
  // The rounds a diagnostic time (whole seconds) may name: a time stamp is off by up to 86.4 ms, so
  // the round of the second before or after can be among them.
  auto roundsAt = [&](const QString& when) {
    std::vector<size_t> out;
    const QDateTime at = QDateTime::fromString(when, QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    if (!at.isValid()) return out;
    const double ms = double(at.toMSecsSinceEpoch());
    for (size_t k = 0; k < size_t(comb.size()); ++k) {
      const double s = StampMs(comb[qsizetype(k)]);
      if (s >= ms - 100 && s < ms + 1100) out.push_back(k);
    }
    return out;
  };
  int outages = 0;
  for (qsizetype i = runStart + 1; i < comms.size(); ++i) {
    const QStringList f = comms[i].split(QLatin1Char('\t'));
    if (f.size() != 4 || f[0].startsWith(QLatin1String("Logging Period"))) continue;
    ++outages;
    SCOPED_TRACE(comms[i].toStdString());
    const QString device = f[0].trimmed();
    std::vector<int> meters;
    if (device == kTcpAddress.trimmed()) {
      for (int n = 11; n <= 20; ++n) meters.push_back(n);
    } else {
      for (int n = 1; n <= kMeters; ++n)
        if (Label(n) == device) meters.push_back(n);
    }
    ASSERT_FALSE(meters.empty()) << "an outage of an unknown device";
    auto allEmpty = [&](size_t k) {
      for (int n : meters)
        if (!emptyFlow[{k, n}]) return false;
      return true;
    };
    auto anyEmpty = [&](size_t k) {
      for (int n : meters)
        if (emptyFlow[{k, n}]) return true;
      return false;
    };
    // From a round in which the device logged nothing (an adapter's link can fail from any of its
    // meters on, so its first round may be partly logged), rounds without any of its values up to the
    // round that ended the outage, or to the last round for an outage still open. A meter's outage ends
    // with its value; an adapter's ends when its link opens again, possibly only for meters that then
    // fail on their own, so its end round need not hold a value.
    const bool open = f[2].trimmed().isEmpty();
    const bool adapter = meters.size() > 1;
    const std::vector<size_t> ends = open ? std::vector<size_t>{size_t(comb.size())} : roundsAt(f[2]);
    bool matched = false;
    for (size_t start : roundsAt(f[1])) {
      if (!anyEmpty(start)) continue;
      for (size_t end : ends) {
        if (end <= start) continue;
        bool between = true;
        for (size_t k = start + 1; k < end; ++k) between = between && allEmpty(k);
        matched = matched || (between && (open || adapter || !allEmpty(end)));
      }
    }
    EXPECT_TRUE(matched) << "no run of rounds without the device's values from the outage's start to its end";
  }
  std::cout << outages << " outages checked" << std::endl;
  EXPECT_GT(outages, 0);
  // A refused connection while logging is reported as a lost link.
  if (played["refused"] > 0) {
    EXPECT_TRUE(ReadBytes(user("KVDiagnostic.txt")).contains("\tConnection lost to \t"));
  }
}
