// What the simulated meters and the serial-device server do over time and on request: moving values,
// renumbering at address 247, the parity register, the set-up port, the description file and the
// process's life cycle.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <cmath>
#include <csignal>
#include <cstring>

#include "SimHarness.h"

namespace {

// Reads registers over TCP; empty when the meter gave no proper reply (within quietMs).
QList<quint16> Read(quint16 port, int unit, int fc, int reg, int count, int quietMs = 1000) {
  const QByteArray pdu = Bytes({fc, reg >> 8, reg & 0xFF, 0, count});
  const Received r = TcpExchange(port, TcpRequest(3, unit, pdu), kWholeFrame, quietMs);
  QList<quint16> out;
  if (r.bytes.size() != 9 + 2 * count || r.bytes[7] != static_cast<char>(fc)) return out;
  for (int i = 0; i < count; ++i)
    out << static_cast<quint16>((static_cast<quint8>(r.bytes[9 + 2 * i]) << 8) | static_cast<quint8>(r.bytes[10 + 2 * i]));
  return out;
}

// Writes one register over TCP; returns the reply's PDU (echo or exception), empty without a reply.
QByteArray Write(quint16 port, int unit, int reg, int value, int quietMs = 1000) {
  const Received r =
      TcpExchange(port, TcpRequest(4, unit, Bytes({6, reg >> 8, reg & 0xFF, value >> 8, value & 0xFF})), kWholeFrame, quietMs);
  return r.bytes.size() >= 8 ? r.bytes.mid(6) : QByteArray();
}

float Float(quint16 hi, quint16 lo) {
  const quint32 bits = (static_cast<quint32>(hi) << 16) | lo;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Sends keys to the set-up port 5 ms apart and collects everything until the device hangs up.
struct Session {
  QByteArray text;
  bool hungUp = false;
};
Session SetupSession(quint16 port, const QByteArray& keys, int maxMs = 5000) {
  Session s;
  QTcpSocket sock;
  sock.connectToHost("127.0.0.1", port);
  if (!sock.waitForConnected(2000)) return s;
  for (char k : keys) {
    sock.write(QByteArray(1, k));
    sock.waitForBytesWritten(500);
    QThread::msleep(5);
  }
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < maxMs && sock.state() == QAbstractSocket::ConnectedState) {
    sock.waitForReadyRead(100);
    s.text += sock.readAll();
  }
  s.text += sock.readAll();
  s.hungUp = sock.state() != QAbstractSocket::ConnectedState;
  return s;
}

}  // namespace

TEST(SimMeters, RenumberingThroughAddress247WhileTheButtonIsHeld) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:0", "--meter", "5 F flow=1", "--meter", "6 P"}));
  const quint16 port = sim.port("tcp");
  // Button not held: nobody answers at 247, and the meter's own address refuses the number.
  EXPECT_TRUE(Write(port, 247, 126, 9, kSilenceMs).isEmpty());
  EXPECT_EQ(Write(port, 5, 126, 9), Bytes({5, 0x86, 2}));
  EXPECT_TRUE(sim.command("hold 6").last().startsWith("error"));  // a pressure transmitter has no button
  ASSERT_EQ(sim.command("hold 5").last(), "ok");
  EXPECT_EQ(Read(port, 247, 3, 126, 1), QList<quint16>{5});
  EXPECT_EQ(Write(port, 247, 126, 247), Bytes({247, 0x86, 3}));  // 1 to 246 only
  EXPECT_EQ(Write(port, 247, 126, 9), Bytes({247, 6, 0, 126, 0, 9}));
  EXPECT_EQ(Read(port, 247, 3, 126, 1), QList<quint16>{9});
  EXPECT_EQ(Read(port, 9, 4, 0, 1), QList<quint16>{10});
  EXPECT_TRUE(Read(port, 5, 4, 0, 1, kSilenceMs).isEmpty());
  ASSERT_EQ(sim.command("release 9").last(), "ok");
  EXPECT_TRUE(Read(port, 247, 3, 126, 1, kSilenceMs).isEmpty());
  // A hold for a given time lets go by itself.
  ASSERT_EQ(sim.command("hold 9 1000").last(), "ok");
  EXPECT_EQ(Read(port, 247, 3, 126, 1), QList<quint16>{9});
  QThread::msleep(1500);
  EXPECT_TRUE(Read(port, 247, 3, 126, 1, kSilenceMs).isEmpty());
}

TEST(SimMeters, ParityRegisterTakesEffectAtPowerUp) {
  SimProcess sim;
  ASSERT_TRUE(sim.startPty());
  ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:0", "--line", "bus rtu " + sim.simPty() + " parity=E", "--meter",
                         "5 F on=tcp", "--meter", "7 F on=bus parity=2", "--meter", "8 X on=bus"}));
  const quint16 port = sim.port("tcp");
  EXPECT_EQ(Write(port, 5, 124, 3), Bytes({5, 0x86, 3}));
  EXPECT_EQ(Write(port, 5, 124, 2), Bytes({5, 6, 0, 124, 0, 2}));
  EXPECT_EQ(Read(port, 5, 3, 124, 1), QList<quint16>{2});  // written, still answering with no parity
  ASSERT_EQ(sim.command("power 5").last(), "ok");
  EXPECT_TRUE(Read(port, 5, 3, 124, 1, kSilenceMs).isEmpty());  // now even parity on a line without
  // On a line with even parity only the meter set to even parity answers.
  const QByteArray read7 = WithCrc(Bytes({7, 3, 0, 124, 0, 1}));
  EXPECT_EQ(PtyExchange(sim.clientPty(), read7, 7).bytes, WithCrc(Bytes({7, 3, 2, 0, 2})));
  EXPECT_TRUE(PtyExchange(sim.clientPty(), WithCrc(Bytes({8, 3, 0, 124, 0, 1})), 7, kSilenceMs).bytes.isEmpty());
}

TEST(SimMeters, ValuesMoveWithTime) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:0",
                         "--meter", "1 F flow=3600 units=1 usage=100",        // 1 litre a second
                         "--meter", "2 F flow=600 units=0 uscale=10 usage=50",  // 10 l/s, 10 litres a count
                         "--meter", "3 X flow=3.6 units=2 usage=2000",          // 1 litre a second
                         "--meter", "4 F flow=sine:50:40:1",
                         "--meter", "5 F flow=walk:20:5:10:30"}));
  const quint16 port = sim.port("tcp");
  auto counter = [&](int unit) {
    const QList<quint16> r = Read(port, unit, 4, 1, 2);
    return r.size() == 2 ? static_cast<double>(r[0] + 65536.0 * r[1]) : -1.0;  // low word first
  };
  auto cubic = [&] {
    const QList<quint16> r = Read(port, 3, 4, 4, 2);
    return r.size() == 2 ? Float(r[0], r[1]) * 1000.0 : -1.0;  // m3, high word first
  };
  QElapsedTimer t;
  t.start();
  const double u1 = counter(1), u2 = counter(2), u3 = cubic();
  EXPECT_GE(u1, 100);
  EXPECT_GE(u2, 5);
  EXPECT_GE(u3, 2000);
  QList<quint16> sine, walk;
  while (t.elapsed() < 2300) {
    sine << Read(port, 4, 4, 0, 1);
    walk << Read(port, 5, 4, 0, 1);
    QThread::msleep(100);
  }
  const double seconds = t.elapsed() / 1000.0;
  // About one count a second each: the time between the readings, give or take a count.
  for (double d : {counter(1) - u1, counter(2) - u2, cubic() - u3}) {
    EXPECT_GE(d, std::floor(seconds) - 1.5);
    EXPECT_LE(d, std::ceil(seconds) + 1.5);
  }
  ASSERT_FALSE(sine.isEmpty());
  ASSERT_FALSE(walk.isEmpty());
  EXPECT_GE(*std::min_element(sine.begin(), sine.end()), 100);
  EXPECT_LE(*std::max_element(sine.begin(), sine.end()), 900);
  EXPECT_LT(*std::min_element(sine.begin(), sine.end()) + 300, *std::max_element(sine.begin(), sine.end()));
  EXPECT_GE(*std::min_element(walk.begin(), walk.end()), 100);
  EXPECT_LE(*std::max_element(walk.begin(), walk.end()), 300);
  EXPECT_NE(walk.first(), walk.last());
  // Values change on command.
  ASSERT_EQ(sim.command("set 4 flow=7.5 units=2").last(), "ok");
  EXPECT_EQ(Read(port, 4, 4, 0, 1), QList<quint16>{75});
  EXPECT_EQ(Read(port, 4, 4, 3, 1), QList<quint16>{0x0200});
  EXPECT_TRUE(sim.command("set 4 flow=fast").last().startsWith("error bad value \"fast\""));
}

TEST(SimSetupPort, BannerThenHangUpWithoutEnter) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:0", "--telnet", "0", "--setup-wait", "300"}));
  const Session s = SetupSession(sim.port("tcp-telnet"), {});
  EXPECT_TRUE(s.hungUp);
  // The device's software version sits nine characters after the first "version".
  const int at = static_cast<int>(s.text.indexOf("version"));
  ASSERT_GE(at, 0) << s.text.toStdString();
  EXPECT_EQ(s.text.mid(at + 9, 3), "6.1");
  EXPECT_TRUE(s.text.contains("meter-sim 1.0"));
}

TEST(SimSetupPort, KeyScriptSetsTheSerialLineAndTheDeviceReboots) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:0", "--telnet", "0", "--setup-wait", "2000", "--reboot", "2000",
                         "--meter", "5 F parity=2 flow=1"}));
  const quint16 port = sim.port("tcp");
  EXPECT_TRUE(Read(port, 5, 4, 0, 1, kSilenceMs).isEmpty());  // an even-parity meter behind a no-parity line
  // Enter, channel 1, baud rate kept, a wrong parity asked again, E, 2 stop bits, port kept, save.
  const Session s = SetupSession(sim.port("tcp-telnet"), "\r1\rX\rE\r2\r\r9");
  EXPECT_TRUE(s.hungUp);
  EXPECT_TRUE(s.text.contains("Invalid value")) << s.text.toStdString();
  EXPECT_TRUE(s.text.contains("Parameters stored")) << s.text.toStdString();
  EXPECT_FALSE(s.text.contains("Data bits (8) ?"));
  // Rebooting: both ports refuse connections, then the meter answers on the new line settings.
  EXPECT_FALSE(TcpExchange(port, TcpRequest(1, 5, Bytes({4, 0, 0, 0, 1})), 11).connected);
  EXPECT_TRUE(sim.command("status").first().contains("rebooting=1"));
  QElapsedTimer t;
  t.start();
  while (sim.command("status").first().contains("rebooting=1") && t.elapsed() < 10000) QThread::msleep(100);
  EXPECT_EQ(Read(port, 5, 4, 0, 1), QList<quint16>{10});
  EXPECT_EQ(sim.command("status").first().section(' ', 4, 6), "parity=E stop=2 down=0");
  EXPECT_TRUE(sim.command("status").first().contains("configured=1 rebooting=0"));
}

TEST(SimSetupPort, OlderSoftwareAsksForDataBitsAndExitWithoutSaveKeepsSettings) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:0", "--telnet", "0", "--version", "2.3"}));
  const Session s = SetupSession(sim.port("tcp-telnet"), "\r1\r\rE\r\r\r8");
  EXPECT_TRUE(s.hungUp);
  EXPECT_TRUE(s.text.contains("Software version V2.3"));
  EXPECT_TRUE(s.text.contains("Data bits (8) ?")) << s.text.toStdString();
  EXPECT_TRUE(s.text.contains("Exit without save"));
  EXPECT_EQ(sim.command("status").first().section(' ', 4, 4), "parity=N");
  EXPECT_TRUE(sim.command("status").first().contains("configured=0"));
}

TEST(SimProcessLife, DescriptionFilePutsMetersOnTheirLines) {
  SimProcess sim;
  QFile f(sim.tempPath("meters.txt"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("# two NET485 lines\n"
          "line a tcp 127.0.0.1:0\n"
          "line b tcp 127.0.0.1:0   # second box\n"
          "\n"
          "meter 5 F on=a flow=1\n"
          "meter 6 X on=b flow=2.5\n"
          "meter 7 F flow=3 hr300=17 ir40=-2\n");
  f.close();
  ASSERT_TRUE(sim.start({"--config", sim.tempPath("meters.txt")}));
  const quint16 a = sim.port("a"), b = sim.port("b");
  EXPECT_EQ(Read(a, 5, 4, 0, 1), QList<quint16>{10});
  EXPECT_TRUE(Read(b, 5, 4, 0, 1, kSilenceMs).isEmpty());
  const QList<quint16> x = Read(b, 6, 4, 0, 2);
  ASSERT_EQ(x.size(), 2);
  EXPECT_EQ(Float(x[0], x[1]), 2.5f);
  EXPECT_EQ(Read(a, 7, 4, 0, 1), QList<quint16>{30});
  EXPECT_EQ(Read(b, 7, 4, 0, 1), QList<quint16>{30});
  // Registers added by the description: a writable holding register and an input register.
  EXPECT_EQ(Read(a, 7, 4, 40, 1), QList<quint16>{0xFFFE});
  EXPECT_EQ(Write(a, 7, 300, 45), Bytes({7, 6, 1, 44, 0, 45}));
  EXPECT_EQ(Read(b, 7, 3, 300, 1), QList<quint16>{45});  // one meter, seen on both lines
}

TEST(SimProcessLife, BadDescriptionsAreRefusedWithTheReason) {
  struct Case {
    QStringList args;
    int exitCode;
    QString message;
  };
  const Case cases[] = {
      {{"--tcp", "127.0.0.1:0", "--frobnicate"}, 2, "unknown argument \"--frobnicate\""},
      {{"--tcp", "127.0.0.1:0", "--meter", "300 F"}, 2, "a meter is: <number 1-246> F|X|P|T"},
      {{"--tcp", "127.0.0.1:0", "--meter", "5 Q"}, 2, "a meter is: <number 1-246> F|X|P|T"},
      {{"--tcp", "127.0.0.1:0", "--meter", "5 F flow=sine:1"}, 2, "meter 5: bad value \"sine:1\""},
      {{"--tcp", "127.0.0.1:0", "--meter", "5 F fault=delay"}, 2, "fault \"delay\" needs an argument"},
      {{"--tcp", "127.0.0.1:0", "--meter", "5 F on=elsewhere"}, 1, "meter 5: no line \"elsewhere\""},
      {{"--tcp", "127.0.0.1:0", "--meter", "5 F", "--meter", "5 X"}, 1, "meter 5 twice on line tcp"},
      {{"--telnet", "9999"}, 2, "--telnet needs --tcp"},
      {{"--meter", "5 F"}, 1, "no line to serve"},
      {{"--rtu", "/nonexistent/tty"}, 1, "cannot open /nonexistent/tty"},
      {{"--tcp", "localhost:502"}, 1, "bad TCP address \"localhost:502\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const PeerResult r = RunPeer(QString(DV_BIN_DIR) + "/meter-sim", c.args, 5000);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(r.out.contains(c.message)) << r.out.toStdString();
  }
  // A port already taken.
  SimProcess first;
  ASSERT_TRUE(first.start({"--tcp", "127.0.0.1:0"}));
  const PeerResult r = RunPeer(QString(DV_BIN_DIR) + "/meter-sim", {"--tcp", first.endpoint("tcp")}, 5000);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.contains("cannot listen on " + first.endpoint("tcp"))) << r.out.toStdString();
}

TEST(SimProcessLife, EndsCleanlyOnTermAndInt) {
  for (int sig : {SIGTERM, SIGINT}) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:0", "--telnet", "0", "--control", "0", "--meter", "5 F"}));
    EXPECT_TRUE(sim.readyLine.contains(QRegularExpression("^ready tcp=127.0.0.1:\\d+ tcp-telnet=127.0.0.1:\\d+ "
                                                          "control=127.0.0.1:\\d+$")))
        << sim.readyLine.toStdString();
    EXPECT_EQ(sim.stop(sig), 0);
    EXPECT_TRUE(sim.stderrText().contains("meter-sim: stopped"));
  }
}
