// Scripted faults as a client sees them on the wire: raw requests over TCP and over the pty, raw bytes
// back. Expected frames are built here (with the tests' own CRC), not taken from the simulator.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

#include "SimHarness.h"

namespace {

// Meter 5 reads 125 (0x007D) in input register 0.
const QStringList kMeter = {"--meter", "5 F flow=12.5 usage=70000"};
const QByteArray kReadPdu = Bytes({0x04, 0x00, 0x00, 0x00, 0x01});
const QByteArray kReplyPdu = Bytes({0x04, 0x02, 0x00, 0x7D});

QByteArray RtuRequest() { return WithCrc(Bytes({5}) + kReadPdu); }
QByteArray TcpReply(int transaction, int unit, const QByteArray& pdu) { return TcpRequest(transaction, unit, pdu); }

struct FaultCase {
  const char* fault;
  QByteArray rtu;  // expected bytes over the serial line
  QByteArray tcp;  // expected bytes over TCP (request transaction number 0x0107)
  bool tcpClosed = false;
};

std::vector<FaultCase> Cases() {
  const QByteArray good = WithCrc(Bytes({5}) + kReplyPdu);
  QByteArray badCrc = good;
  badCrc[5] = static_cast<char>(badCrc[5] ^ 0x5A), badCrc[6] = static_cast<char>(badCrc[6] ^ 0x5A);
  const QByteArray tcpGood = TcpReply(0x0107, 5, kReplyPdu);
  return {
      {"none", good, tcpGood},
      {"silent", {}, {}},
      {"short", good.left(4), tcpGood.left(8)},
      {"short:2", good.left(2), tcpGood.left(2)},
      {"badcrc", badCrc, tcpGood},  // TCP frames have no CRC: the reply is whole
      {"wrongfc", WithCrc(Bytes({5, 0x05, 0x02, 0x00, 0x7D})), TcpReply(0x0107, 5, Bytes({0x05, 0x02, 0x00, 0x7D}))},
      {"wrongfc:3", WithCrc(Bytes({5, 0x03, 0x02, 0x00, 0x7D})), TcpReply(0x0107, 5, Bytes({0x03, 0x02, 0x00, 0x7D}))},
      {"wrongaddr", WithCrc(Bytes({6}) + kReplyPdu), TcpReply(0x0107, 6, kReplyPdu)},
      {"exception:2", WithCrc(Bytes({5, 0x84, 0x02})), TcpReply(0x0107, 5, Bytes({0x84, 0x02}))},
      {"exception:4", WithCrc(Bytes({5, 0x84, 0x04})), TcpReply(0x0107, 5, Bytes({0x84, 0x04}))},
      {"wrongtid", good, TcpReply(0x0108, 5, kReplyPdu)},  // serial frames carry no transaction number
      {"drop", {}, {}, true},
  };
}

void Arm(SimProcess& sim, const char* fault) {
  ASSERT_EQ(sim.command("clear 5").last(), "ok");
  if (QByteArray(fault) != "none") {
    ASSERT_EQ(sim.command(QString("fault 5 ") + fault).last(), "ok");
  }
}

}  // namespace

TEST(SimFaults, EachFaultOnTheSerialLine) {
  SimProcess sim;
  ASSERT_TRUE(sim.startPty());
  ASSERT_TRUE(sim.start(QStringList{"--rtu", sim.simPty()} + kMeter));
  for (const FaultCase& c : Cases()) {
    SCOPED_TRACE(c.fault);
    Arm(sim, c.fault);
    const Received r = PtyExchange(sim.clientPty(), RtuRequest(), std::max<int>(1, static_cast<int>(c.rtu.size())),
                                   c.rtu.isEmpty() ? kSilenceMs : 3000);
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.bytes.toHex(' '), c.rtu.toHex(' '));
  }
}

TEST(SimFaults, EachFaultOverTcp) {
  SimProcess sim;
  ASSERT_TRUE(sim.start(QStringList{"--tcp", "127.0.0.1:0"} + kMeter));
  for (const FaultCase& c : Cases()) {
    SCOPED_TRACE(c.fault);
    Arm(sim, c.fault);
    const Received r = TcpExchange(sim.port("tcp"), TcpRequest(0x0107, 5, kReadPdu), std::max<int>(1, static_cast<int>(c.tcp.size())),
                                   c.tcp.isEmpty() ? kSilenceMs : 3000);
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.bytes.toHex(' '), c.tcp.toHex(' '));
    EXPECT_EQ(r.closed, c.tcpClosed);
  }
}

TEST(SimFaults, CountedFaultsWearOffAndToggledFaultsComeAndGo) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:0", "--meter", "5 F flow=12.5 fault=silent*2"}));
  const QByteArray good = TcpReply(1, 5, kReplyPdu);
  auto exchange = [&] { return TcpExchange(sim.port("tcp"), TcpRequest(1, 5, kReadPdu), kWholeFrame).bytes; };
  auto silence = [&] { return TcpExchange(sim.port("tcp"), TcpRequest(1, 5, kReadPdu), 11, kSilenceMs).bytes; };
  EXPECT_TRUE(silence().isEmpty());
  EXPECT_TRUE(silence().isEmpty());
  EXPECT_EQ(exchange(), good);
  EXPECT_EQ(exchange(), good);
  // At run time: silent until cleared; a counted exception on top of a permanent delay.
  ASSERT_EQ(sim.command("fault 5 silent").last(), "ok");
  EXPECT_TRUE(silence().isEmpty());
  EXPECT_TRUE(silence().isEmpty());
  ASSERT_EQ(sim.command("clear 5 silent").last(), "ok");
  EXPECT_EQ(exchange(), good);
  ASSERT_EQ(sim.command("fault 5 delay:50 exception:4*1").last(), "ok");
  EXPECT_EQ(sim.command("get 5").first().section(" faults=", 1), "delay:50,exception:4*1");
  EXPECT_EQ(exchange(), TcpReply(1, 5, Bytes({0x84, 0x04})));
  EXPECT_EQ(exchange(), good);
  EXPECT_EQ(sim.command("get 5").first().section(" faults=", 1), "delay:50");
}

TEST(SimFaults, DelayHoldsTheReplyBack) {
  SimProcess sim;
  ASSERT_TRUE(sim.startPty());
  ASSERT_TRUE(sim.start(QStringList{"--tcp", "127.0.0.1:0", "--rtu", sim.simPty(), "--meter", "5 F flow=12.5 fault=delay:400"}));
  QElapsedTimer t;
  t.start();
  Received r = TcpExchange(sim.port("tcp"), TcpRequest(1, 5, kReadPdu), 11, 3000);
  EXPECT_GE(t.elapsed(), 400);
  EXPECT_EQ(r.bytes, TcpReply(1, 5, kReplyPdu));
  t.start();
  r = PtyExchange(sim.clientPty(), RtuRequest(), 7, 3000);
  EXPECT_GE(t.elapsed(), 400);
  EXPECT_EQ(r.bytes, WithCrc(Bytes({5}) + kReplyPdu));
}

TEST(SimFaults, SerialLineSkipsNoiseAndOtherAddresses) {
  SimProcess sim;
  ASSERT_TRUE(sim.startPty());
  ASSERT_TRUE(sim.start(QStringList{"--rtu", sim.simPty()} + kMeter));
  // Noise before a request, a request with a bad CRC, a request for a meter that is not there.
  EXPECT_EQ(PtyExchange(sim.clientPty(), Bytes({0xFF, 0x00, 0x13}) + RtuRequest(), 7).bytes,
            WithCrc(Bytes({5}) + kReplyPdu));
  QByteArray corrupt = RtuRequest();
  corrupt[7] = static_cast<char>(corrupt[7] ^ 1);
  EXPECT_TRUE(PtyExchange(sim.clientPty(), corrupt, 7, kSilenceMs).bytes.isEmpty());
  EXPECT_TRUE(PtyExchange(sim.clientPty(), WithCrc(Bytes({9}) + kReadPdu), 7, kSilenceMs).bytes.isEmpty());
  // Unknown function code: exception 1 once the line falls quiet.
  EXPECT_EQ(PtyExchange(sim.clientPty(), WithCrc(Bytes({5, 0x11})), 5).bytes, WithCrc(Bytes({5, 0x91, 0x01})));
}

TEST(SimFaults, ControlPortAndLineDown) {
  SimProcess sim;
  ASSERT_TRUE(sim.start(QStringList{"--tcp", "127.0.0.1:0", "--control", "127.0.0.1:0"} + kMeter));
  QTcpSocket control;
  control.connectToHost("127.0.0.1", sim.port("control"));
  ASSERT_TRUE(control.waitForConnected(2000));
  auto command = [&](const QByteArray& cmd) {
    control.write(cmd + "\n");
    QByteArray reply;
    while (!reply.endsWith('\n') && control.waitForReadyRead(2000)) reply += control.readAll();
    return reply.trimmed();
  };
  EXPECT_EQ(command("fault 5 wrongtid*1"), "ok");
  EXPECT_EQ(TcpExchange(sim.port("tcp"), TcpRequest(7, 5, kReadPdu), 11).bytes, TcpReply(8, 5, kReplyPdu));
  EXPECT_EQ(command("fault 5 nonsense"), QByteArray("error unknown fault \"nonsense\" (silent, short[:n], badcrc, "
                                                     "wrongfc[:fc], wrongaddr[:a], exception:<code>, delay:<ms>, "
                                                     "wrongtid, drop)"));
  EXPECT_TRUE(command("fault 12 silent").startsWith("error no meter 12"));
  // The whole line goes away (connections refused) and comes back on the same port.
  EXPECT_EQ(command("line tcp down"), "ok");
  EXPECT_FALSE(TcpExchange(sim.port("tcp"), TcpRequest(1, 5, kReadPdu), 11).connected);
  EXPECT_EQ(command("line tcp up"), "ok");
  EXPECT_EQ(TcpExchange(sim.port("tcp"), TcpRequest(1, 5, kReadPdu), 11).bytes, TcpReply(1, 5, kReplyPdu));
}

// The truth record: one line per request a meter heard, naming only the faults that act on the line's
// transport, with the wall-clock time it was answered.
TEST(SimFaults, TheTruthRecordNamesWhatWasServedAndWhichFaultsPlayed) {
  SimProcess sim;
  ASSERT_TRUE(sim.startPty());
  const QString truth = sim.tempPath("truth.txt");
  // Flow in l/h, so that the usage counter stays at 70000 litres for minutes.
  ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:0", "--rtu", sim.simPty(), "--truth", truth, "--meter", "5 F flow=12.5 units=1 usage=70000"}));
  const double before = double(QDateTime::currentMSecsSinceEpoch());
  struct Case {
    bool tcp;
    const char* fault;
    QByteArray pdu;
    const char* line;  // the record without its time
  } cases[] = {
      {true, "none", kReadPdu, "tcp 5 4 0 1 125 none"},
      {false, "badcrc", kReadPdu, "rtu 5 4 0 1 125 badcrc"},
      {true, "badcrc", kReadPdu, "tcp 5 4 0 1 125 none"},
      {true, "wrongtid", kReadPdu, "tcp 5 4 0 1 125 wrongtid"},
      {false, "wrongtid", kReadPdu, "rtu 5 4 0 1 125 none"},
      {false, "silent", kReadPdu, "rtu 5 4 0 1 - silent"},
      {true, "exception:4", kReadPdu, "tcp 5 4 0 1 - exception:4"},
      {false, "delay:50", kReadPdu, "rtu 5 4 0 1 125 delay:50"},
      {true, "none", Bytes({0x04, 0x00, 0x01, 0x00, 0x02}), "tcp 5 4 1 2 4464,1 none"},  // usage 70000 = 0x11170
      {true, "none", Bytes({0x04, 0x00, 0x09, 0x00, 0x01}), "tcp 5 4 9 1 - reply-exception:2"},
      // Due after the client gave up and closed: a second line says that it never went out.
      {true, "delay:600", kReadPdu, "tcp 5 4 0 1 125 delay:600"},
  };
  for (const Case& c : cases) {
    Arm(sim, c.fault);
    if (c.tcp)
      TcpExchange(sim.port("tcp"), TcpRequest(1, 5, c.pdu), kWholeFrame, kSilenceMs);
    else
      PtyExchange(sim.clientPty(), WithCrc(Bytes({5}) + c.pdu), 5, kSilenceMs);
  }
  const double after = double(QDateTime::currentMSecsSinceEpoch());
  auto record = [&] {
    QFile f(truth);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
  };
  QElapsedTimer wait;
  wait.start();
  while (record().size() <= qsizetype(std::size(cases)) && wait.elapsed() < 5000) QThread::msleep(20);
  ASSERT_EQ(sim.stop(SIGTERM), 0);
  QStringList lines = record();
  ASSERT_EQ(lines.size(), std::size(cases) + 1);
  const QString unsent = lines.takeLast();
  EXPECT_EQ(unsent, lines.last().section(' ', 0, 0) + " tcp 5 4 0 1 - delay:600,unsent");
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lines[qsizetype(i)].section(' ', 1), cases[i].line);
    const double ms = lines[qsizetype(i)].section(' ', 0, 0).toDouble();
    EXPECT_TRUE(ms >= before - 1 && ms <= after + 1) << lines[qsizetype(i)].toStdString();
  }
}
