// TCP links and TCP exchanges: against a pymodbus TCP server and scripted fake peers on 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QWidget>
#include <cmath>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PeerSupport.h"
#include "TestEnv.h"
#include "comms/CommsGlobals.h"
#include "comms/Installation.h"
#include "comms/MeterRead.h"
#include "comms/VexoLoggerCoreForm.h"
#include "common/Globals.h"
#include "common/WriteErrors.h"

namespace {

// A port on 127.0.0.1 that nobody listens on.
int refusedPort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  const int p = s.serverPort();
  s.close();
  return p;
}

class TcpLink : public ::testing::Test {
 protected:
  void SetUp() override {
    env.makeUserDir();
    InitErrorAccounting();
    ProgDataDir = env.path(QStringLiteral("all/prog")) + QLatin1Char('/');
    ConnectTO = 1000;
    RTOLI = 400;
    IPAddress = QStringLiteral("127.0.0.1");
    COMTCP = QStringLiteral("TCP");
    Logging = false;
    UserStop = false;
  }
  void installation(const QString& text) { env.write(QStringLiteral("all/prog/Installation.txt"), text.toLatin1()); }
  void usePort(int port) { installation(QStringLiteral("ModbusTcpPort=%1\r\n").arg(port)); }
  void startFake(const QStringList& actions, int port = 0) {
    QStringList args{QStringLiteral("--log"), env.path(QStringLiteral("requests.log"))};
    if (port) args << QStringLiteral("--port") << QString::number(port);
    ASSERT_TRUE(peer.startPython(QStringLiteral("fake_peer.py"), args + QStringList{QStringLiteral("--tcp")} + actions))
        << peer.output().toStdString();
    usePort(peer.port());
  }
  QStringList requests() const {
    QFile f(env.path(QStringLiteral("requests.log")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  QString diagnostics() const { return QString::fromLatin1(env.read(QStringLiteral("user/KVDiagnostic.txt"))); }
  void request(int device, int fn, int reg, int count, const char* fmt, int value = 0) {
    TDevice_Value& d = Device_Value[0];
    d.Device = device;
    d.FnCode = fn;
    d.Reg1 = reg;
    d.RegCount = count;
    d.NumFormat = QString::fromLatin1(fmt);
    d.Value = value;
  }

  TestEnv env;
  Peer peer;
  TVexoLoggerCoreForm core;
};

}  // namespace

TEST_F(TcpLink, InstallationSettingsChooseThePort) {
  EXPECT_EQ(ModbusTcpPortFor(QStringLiteral("192.168.1.55")), 502);
  installation(QStringLiteral("# exception adapter\r\nExceptionAddress=203.0.113.7\r\n\r\n"));
  EXPECT_EQ(ModbusTcpPortFor(QStringLiteral("203.0.113.7")), 503);
  EXPECT_EQ(ModbusTcpPortFor(QStringLiteral(" 203.0.113.7 ")), 503);
  EXPECT_EQ(ModbusTcpPortFor(QStringLiteral("192.168.1.55")), 502);
  installation(QStringLiteral("modbustcpport = 1502\nExceptionAddress=203.0.113.7\nExceptionPort=1503\n"
                              "ModbusTcpPort=99999\nExceptionAddress=not-an-address\nnonsense\n"));
  EXPECT_EQ(ModbusTcpPortFor(QStringLiteral("192.168.1.55")), 1502);
  EXPECT_EQ(ModbusTcpPortFor(QStringLiteral("203.0.113.7")), 1503);
}

// The settings are read at every connect: an edit in place, a replacement by another file, a file
// longer than one read and a removal all count at once.
TEST_F(TcpLink, EveryChangeOfTheSettingsFileCountsAtOnce) {
  const QString host = QStringLiteral("192.168.1.55");
  installation(QStringLiteral("ModbusTcpPort=1502\r\n"));
  EXPECT_EQ(ModbusTcpPortFor(host), 1502);
  installation(QStringLiteral("ModbusTcpPort=1503\r\n"));
  EXPECT_EQ(ModbusTcpPortFor(host), 1503) << "edited in place";
  env.write(QStringLiteral("all/prog/next.txt"), "ModbusTcpPort=1504\r\n");
  ASSERT_EQ(::rename(env.path(QStringLiteral("all/prog/next.txt")).toLocal8Bit().constData(),
                     env.path(QStringLiteral("all/prog/Installation.txt")).toLocal8Bit().constData()),
            0);
  EXPECT_EQ(ModbusTcpPortFor(host), 1504) << "replaced";
  installation(QStringLiteral("# ") + QString(6000, QLatin1Char('x')) + QStringLiteral("\r\nModbusTcpPort=1505\r\n"));
  EXPECT_EQ(ModbusTcpPortFor(host), 1505) << "longer than one read";
  ASSERT_TRUE(QFile::remove(env.path(QStringLiteral("all/prog/Installation.txt"))));
  EXPECT_EQ(ModbusTcpPortFor(host), 502) << "removed";
  installation(QStringLiteral("ModbusTcpPort=1506\r\n"));
  EXPECT_EQ(ModbusTcpPortFor(host), 1506) << "back";

  // The settings file as a link to a file elsewhere: an edit of that file and a new link both count.
  auto local = [](const QString& p) { return p.toLocal8Bit(); };
  env.write(QStringLiteral("elsewhere/a.txt"), "ModbusTcpPort=1507\r\n");
  env.write(QStringLiteral("elsewhere/b.txt"), "ModbusTcpPort=1508\r\n");
  const QString inst = env.path(QStringLiteral("all/prog/Installation.txt"));
  ASSERT_TRUE(QFile::remove(inst));
  ASSERT_EQ(::symlink(local(env.path(QStringLiteral("elsewhere/a.txt"))).constData(), local(inst).constData()), 0);
  EXPECT_EQ(ModbusTcpPortFor(host), 1507) << "linked";
  env.write(QStringLiteral("elsewhere/a.txt"), "ModbusTcpPort=1509\r\n");
  EXPECT_EQ(ModbusTcpPortFor(host), 1509) << "linked file edited";
  ASSERT_TRUE(QFile::remove(inst));
  ASSERT_EQ(::symlink(local(env.path(QStringLiteral("elsewhere/b.txt"))).constData(), local(inst).constData()), 0);
  EXPECT_EQ(ModbusTcpPortFor(host), 1508) << "linked elsewhere";

  // Another settings directory, and back to the first: each holds its own file.
  const QString first = ProgDataDir;
  env.write(QStringLiteral("other/Installation.txt"), "ModbusTcpPort=1510\r\n");
  ProgDataDir = env.path(QStringLiteral("other")) + QLatin1Char('/');
  EXPECT_EQ(ModbusTcpPortFor(host), 1510) << "other directory";
  ProgDataDir = first;
  EXPECT_EQ(ModbusTcpPortFor(host), 1508) << "first directory again";
}

TEST_F(TcpLink, ExceptionAddressIsContactedOnItsOwnPort) {
  ASSERT_TRUE(peer.startPython(QStringLiteral("modbus_server.py"), {QStringLiteral("--tcp")})) << peer.output().toStdString();
  const int closed = refusedPort();
  installation(QStringLiteral("ModbusTcpPort=%1\r\nExceptionAddress=127.0.0.1\r\nExceptionPort=%2\r\n").arg(closed).arg(peer.port()));
  EXPECT_TRUE(core.ConnectToIP(QStringLiteral("127.0.0.1")));
  EXPECT_TRUE(core.DisConnectIP(QStringLiteral("127.0.0.1")));
  installation(QStringLiteral("ModbusTcpPort=%1\r\nExceptionAddress=127.0.0.2\r\nExceptionPort=%2\r\n").arg(closed).arg(peer.port()));
  EXPECT_FALSE(core.ConnectToIP(QStringLiteral("127.0.0.1")));
}

// Normal reads and a write through an independent Modbus TCP server; expected numbers are the test's.
TEST_F(TcpLink, ReadsAndWritesWithPymodbusTcpServer) {
  // 123456789 = 0x075BCD15 ("F": low word first); 12.5f = 0x41480000.
  ASSERT_TRUE(peer.startPython(QStringLiteral("modbus_server.py"),
                               {QStringLiteral("--tcp"), QStringLiteral("--unit"), QStringLiteral("17"), QStringLiteral("--ir"),
                                QStringLiteral("0=1234,0xCD15,0x075B,0xFF85,0x4148,0,65000,0xFFFF,0x8000,0x7FFF"),
                                QStringLiteral("--hr"), QStringLiteral("126=17")}))
      << peer.output().toStdString();
  usePort(peer.port());
  RTOLI = 2000;
  ASSERT_TRUE(core.ConnectToIP(IPAddress));

  struct Case {
    int reg, count;
    const char* fmt;
    bool single;
    double expected;
  } cases[] = {
      {0, 1, "U", false, 1234},   {1, 2, "F", false, 123456789}, {4, 2, "E", true, 12.5},    {3, 1, "N", false, -123},
      {6, 1, "", false, 65000},   {7, 1, "N", false, -1},        {8, 1, "N", false, -32768}, {9, 1, "N", false, 32767},
      {7, 1, "U", false, 65535},
  };
  int n = 0;
  for (const auto& c : cases) {
    request(17, 4, c.reg, c.count, c.fmt);
    Device_Value[0].ResponseTime = -1;
    core.getValuesIP(Device_Value, 0);
    EXPECT_EQ(Device_Value[0].MessageNumber, n) << c.reg;
    EXPECT_EQ(MessageNoReturned, n) << c.reg;
    ++n;
    EXPECT_EQ(c.single ? double(Device_Value[0].ValSingle) : double(Device_Value[0].Value), c.expected) << c.reg << c.fmt;
    EXPECT_GE(Device_Value[0].ResponseTime, 0);
  }
  EXPECT_EQ(MessageNo, n);

  // The one reading function over TCP.
  const MeterReading e = ReadMeterParameter(17, {4, 4, 2, QStringLiteral("E"), 4.0});
  EXPECT_DOUBLE_EQ(e.Reading, 12.5);
  EXPECT_DOUBLE_EQ(e.Value, 50.0);
  const MeterReading f = ReadMeterParameter(17, {4, 1, 2, QStringLiteral("F"), 0.001});
  EXPECT_DOUBLE_EQ(f.Reading, 123456789.0);
  EXPECT_NEAR(f.Value, 123456.789, 1e-6);

  // Write with function 6, then read it back.
  request(17, 6, 126, 1, "", 33);
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].Value, 33);
  EXPECT_EQ(Device_Value[0].ValSingle, 33.0f);
  request(17, 3, 126, 1, "");
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].Value, 33);
  EXPECT_TRUE(core.DisConnectIP(IPAddress));
  EXPECT_EQ(core.Client, nullptr);
  EXPECT_FALSE(core.DisConnectIP(IPAddress)) << "nothing left to disconnect";
  EXPECT_EQ(ErrorCount, 0);
  EXPECT_FALSE(diagnostics().contains(QStringLiteral("IO Error")));
}

TEST_F(TcpLink, RefusedConnectionWhenNotLogging) {
  usePort(refusedPort());
  EXPECT_FALSE(core.ConnectToIP(QStringLiteral("127.0.0.1")));
  EXPECT_TRUE(diagnostics().contains(QStringLiteral("\tConnection lost to \t127.0.0.1  (not logging) Restore connection if possible")));
  EXPECT_FALSE(UserStop);
  // A request on the dead link: the write fails, no value, ResponseTime kept, the number still moves on.
  request(5, 4, 0, 1, "U");
  Device_Value[0].ResponseTime = 4242;
  Device_Value[0].ValSingle = 1.0f;
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].Value, NoValue);
  EXPECT_EQ(Device_Value[0].ValSingle, NoValueF);
  EXPECT_EQ(Device_Value[0].ResponseTime, 4242);
  EXPECT_EQ(MessageNo, 1);
  EXPECT_TRUE(diagnostics().contains(QStringLiteral("\tIO Error writing device values: Not connected.  RTOLI = 400.  Meter \t5")));
  EXPECT_EQ(ErrorCount, 0) << "lost links are recorded and shown, not counted";
}

// While logging, a lost link slows every request to its own connect attempt and recovers by itself.
TEST_F(TcpLink, LostLinkWhileLoggingAndRecovery) {
  startFake({QStringLiteral("raw:00TT000000050104020007")});
  const int port = peer.port();
  Logging = true;
  ASSERT_TRUE(core.ConnectToIP(IPAddress));
  request(1, 4, 0, 1, "U");
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].Value, 7);

  // The main window gets the input focus back from whatever window had it.
  QWidget mainWindow, other;
  mainWindow.setObjectName(QStringLiteral("VexoLoggerUIF"));
  mainWindow.show();
  other.show();
  other.activateWindow();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), &other);

  peer.stop();
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].Value, NoValue);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), &mainWindow);
  const QString diag = diagnostics();
  EXPECT_TRUE(diag.contains(QStringLiteral("\tConnection lost to \t127.0.0.1  Restore connection if possible")));
  EXPECT_TRUE(diag.contains(QStringLiteral("\tTellux will now run very slowly - 20 secs to respond to anything!\t")));
  EXPECT_TRUE(diag.contains(QStringLiteral("\tIf you restore the connection all will return to normal\t")));
  EXPECT_TRUE(UserStop);
  EXPECT_EQ(ErrorCount, 0);

  startFake({QStringLiteral("raw:00TT000000050104020009")}, port);
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].Value, 9) << "the next successful reconnection restores the link\n"
                                      << diagnostics().toStdString() << peer.output().toStdString();
}

// Every failure of a TCP exchange, one scripted reply per request.
TEST_F(TcpLink, ExchangeFailures) {
  QByteArray big = "raw:00TT000000FF0104";
  big += QByteArray(253 * 2, 'A');
  startFake({QStringLiteral("silent"),                          // 0 no reply
             QStringLiteral("close"),                           // 1 connection closed
             QStringLiteral("raw:00TT00000005010402"),          // 2 body cut short
             QStringLiteral("raw:0099000000050104020007"),      // 3 wrong transaction number
             QStringLiteral("raw:00TT000000050204020007"),      // 4 another unit
             QStringLiteral("raw:00TT00000003018402"),          // 5 exception reply
             QStringLiteral("raw:00TT000000050104020007"),      // 6 one register where two were asked
             QStringLiteral("raw:00TT00000000"),                // 7 empty body
             QString::fromLatin1(big),                          // 8 a 255-byte body
             QStringLiteral("raw:00TT000000050103020007"),      // 9 another function code
             QStringLiteral("raw:00TT0000000701040441200000")}); // 10 good
  struct Case {
    const char* what;
    int regs;
    bool responseTimeSet;
    const char* diag;
  } cases[] = {
      {"silent", 1, false, "\tIO Error reading device values: Read timed out.  RTOLI = 400.  Meter \t1"},
      {"closed", 1, false, "\tIO Error reading device values: Connection closed by the adapter.  RTOLI = 400.  Meter \t1"},
      {"cut short", 1, false, "\tIO Error reading device values: Read timed out.  RTOLI = 400.  Meter \t1"},
      {"wrong transaction", 1, true, nullptr},
      {"other unit", 1, true, nullptr},
      {"exception", 1, true, "\tMeter: 1   Bytes expected: 5   Bytes returned: 3\t "},
      {"short body", 2, true, "\tMeter: 1   Bytes expected: 7   Bytes returned: 5\t "},
      {"empty body", 1, true, "\tMeter: 1   Bytes expected: 5   Bytes returned: 0\t "},
      {"long body", 1, true, "\tMeter: 1   Bytes expected: 5   Bytes returned: 255\t "},
      {"other function", 1, true, nullptr},
  };
  ASSERT_TRUE(core.ConnectToIP(IPAddress));
  int before = 0;
  for (const auto& c : cases) {
    request(1, 4, 0, c.regs, "E");
    Device_Value[0].ResponseTime = 4242;
    core.getValuesIP(Device_Value, 0);
    EXPECT_EQ(Device_Value[0].Value, NoValue) << c.what;
    EXPECT_EQ(Device_Value[0].ValSingle, NoValueF) << c.what;
    EXPECT_EQ(Device_Value[0].ResponseTime != 4242, c.responseTimeSet) << c.what;
    const QString diag = diagnostics();
    if (c.diag) EXPECT_TRUE(diag.mid(before).contains(QString::fromLatin1(c.diag))) << c.what << "\n" << diag.mid(before).toStdString();
    else EXPECT_EQ(diag.size(), before) << c.what << ": silent";
    before = diag.size();
  }
  // The reading failures also record what was sent.
  EXPECT_EQ(diagnostics().count(QStringLiteral("\tNo Write error - \n\rSent:  0  0  0  0  0  6  1  4  0  0  0  1\t ")), 1);
  EXPECT_EQ(diagnostics().count(QStringLiteral("No Write error - ")), 3);
  // The exception reply's own entry, beside the length entry.
  EXPECT_TRUE(diagnostics().contains(QStringLiteral("\tNo response from Meter 1\n\r on 127.0.0.1  Sent:  0  5  0  0  0  6  1  4  0  0  0  1"
                                                    "\n\r Recd Data2: 1  132  2\t ")));
  EXPECT_EQ(MessageNoReturned, 9);
  request(1, 4, 0, 2, "E");
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].ValSingle, 10.0f);
  EXPECT_EQ(Device_Value[0].HexValue, QStringLiteral("41200000"));
  EXPECT_EQ(ErrorCount, 0) << "all of kind 0";
  EXPECT_EQ(requests().size(), 11);
}

// A reply that comes in pieces, or with the connection's end right behind it, is read whole; a
// connection the adapter resets is a failed read like a closed one.
TEST_F(TcpLink, RepliesInPiecesAndConnectionEnds) {
  startFake({QStringLiteral("raw:00TT00+delay:50:raw:0000050104+delay:50:raw:020007"),
             QStringLiteral("raw:00TT000000050104020008+close"),
             QStringLiteral("reset"),
             QStringLiteral("raw:00TT000000050104020009")});
  RTOLI = 2000;
  struct Case {
    const char* what;
    int value;
    const char* diag;
  } cases[] = {
      {"in pieces", 7, nullptr},
      {"then closed", 8, nullptr},
      {"reset", NoValue, "\tIO Error reading device values: Connection closed by the adapter.  RTOLI = 2000.  Meter \t1"},
      {"next", 9, nullptr},
  };
  ASSERT_TRUE(core.ConnectToIP(IPAddress));
  int before = 0;
  for (const auto& c : cases) {
    request(1, 4, 0, 1, "U");
    core.getValuesIP(Device_Value, 0);
    EXPECT_EQ(Device_Value[0].Value, c.value) << c.what;
    const QString diag = diagnostics();
    if (c.diag) EXPECT_TRUE(diag.mid(before).contains(QString::fromLatin1(c.diag))) << c.what << "\n" << diag.mid(before).toStdString();
    else EXPECT_EQ(diag.size(), before) << c.what << ": silent";
    before = diag.size();
  }
  EXPECT_EQ(requests().size(), 4);
}

// While an exchange waits for its reply, events go on running (the window repaints); not only in the
// message-loop turn at the end of the exchange.
TEST_F(TcpLink, EventsRunWhileTheReplyIsAwaited) {
  startFake({QStringLiteral("delay:1000:raw:00TT000000050104020007")});
  RTOLI = 4000;
  ASSERT_TRUE(core.ConnectToIP(IPAddress));
  MessageNoReturned = 99;
  int seen = -1;
  QTimer::singleShot(0, [&seen] { seen = MessageNoReturned; });
  request(1, 4, 0, 1, "U");
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].Value, 7);
  EXPECT_EQ(seen, 99) << "the timer ran before the reply came";
}

// A connection request nobody answers ends at the connect time-out, as a lost link.
TEST_F(TcpLink, UnansweredConnectEndsAtTheTimeOut) {
  // A listener whose queue holds one connection already: the system drops further requests unanswered.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  QTcpSocket filler;
  filler.connectToHost(QHostAddress::LocalHost, ntohs(a.sin_port));
  ASSERT_TRUE(filler.waitForConnected(5000));
  usePort(ntohs(a.sin_port));
  ConnectTO = 200;
  EXPECT_FALSE(core.ConnectToIP(IPAddress));
  EXPECT_TRUE(diagnostics().contains(QStringLiteral("\tConnection lost to \t127.0.0.1  (not logging) Restore connection if possible")));
  request(1, 4, 0, 1, "U");
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].Value, NoValue);
  EXPECT_TRUE(diagnostics().contains(QStringLiteral("\tIO Error writing device values: Not connected.  RTOLI = 400.  Meter \t1")));
  ::close(listener);
}

// A request handed to a connection that is not made yet goes out once it is made: here the listener's
// queue is full at the first connection request, which the system then repeats (after a second).
TEST_F(TcpLink, RequestWaitsForASlowConnection) {
  QTcpServer server;
  server.setListenBacklogSize(0);
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QTcpSocket filler;  // fills the queue until the server takes it in at its first event-loop turn
  filler.connectToHost(QHostAddress::LocalHost, server.serverPort());
  ASSERT_TRUE(filler.waitForConnected(5000));
  QByteArray received;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = server.nextPendingConnection()) {
      QObject::connect(s, &QTcpSocket::readyRead, s, [s, &received] {
        const QByteArray in = s->readAll();
        received += in;
        if (in.size() >= 12) s->write(in.left(2) + QByteArray::fromHex("00000005010402002A"));
      });
    }
  });
  usePort(server.serverPort());
  ConnectTO = 10000;
  RTOLI = 10000;
  request(1, 4, 0, 1, "U");
  MessageNo = 7;
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].Value, 42);
  EXPECT_EQ(received.toHex().toStdString(), "000700000006010400000001");
  EXPECT_FALSE(diagnostics().contains(QStringLiteral("Connection lost"))) << diagnostics().toStdString();
}

// With the reply in, the exchange is over: the adapter sees the connection closed at once, not when the
// next request makes a new one.
TEST_F(TcpLink, TheConnectionIsClosedOnceTheReplyIsIn) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  bool closed = false;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = server.nextPendingConnection()) {
      QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
        const QByteArray in = s->readAll();
        if (in.size() >= 12) s->write(in.left(2) + QByteArray::fromHex("00000005010402002A"));
      });
      QObject::connect(s, &QTcpSocket::disconnected, [&closed] { closed = true; });
    }
  });
  usePort(server.serverPort());
  RTOLI = 5000;
  request(1, 4, 0, 1, "U");
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].Value, 42);
  QElapsedTimer t;
  t.start();
  while (!closed && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_TRUE(closed) << "the adapter still holds the connection after the exchange";
}

TEST_F(TcpLink, WrongTransactionNumberIsNotTakenAsTheReply) {
  startFake({QStringLiteral("raw:0099000000050104020007")});
  ASSERT_TRUE(core.ConnectToIP(IPAddress));
  MessageNo = 0x98;
  request(1, 4, 0, 1, "U");
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].Value, NoValue);
  EXPECT_EQ(MessageNoReturned, 0x99);
  EXPECT_EQ(MessageNo, 0x99);
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].Value, 7) << "now the numbers pair";
}

// The transaction number runs 0..255 and wraps; every reply is paired with its own request.
TEST_F(TcpLink, TransactionNumberWrapsAfter255) {
  startFake({QStringLiteral("raw:00TT000000050104020ATT")});
  ASSERT_TRUE(core.ConnectToIP(IPAddress));
  request(1, 4, 0, 1, "U");
  for (int i = 0; i < 256; ++i) {
    core.getValuesIP(Device_Value, 0);
    ASSERT_EQ(Device_Value[0].Value, 0x0A00 + i) << i;
    ASSERT_EQ(Device_Value[0].MessageNumber, i);
  }
  EXPECT_EQ(MessageNo, 0);
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].MessageNumber, 0);
  EXPECT_EQ(Device_Value[0].Value, 0x0A00);
  const QStringList sent = requests();
  ASSERT_EQ(sent.size(), 257);
  EXPECT_EQ(sent[255], QStringLiteral("00FF00000006010400000001"));
  EXPECT_EQ(sent[256], QStringLiteral("000000000006010400000001"));
}

TEST_F(TcpLink, MoreThanOneRecordAndUnwritableValues) {
  startFake({QStringLiteral("raw:00TT00000006010600050021")});
  ASSERT_TRUE(core.ConnectToIP(IPAddress));
  TDevice_Value two[2];
  two[0].Device = 1;
  two[0].FnCode = 6;
  two[0].Reg1 = 5;
  two[0].Value = 33;
  core.getValuesIP(two, 1);
  EXPECT_TRUE(diagnostics().contains(QStringLiteral("\terror - Device Count = \t2")));
  EXPECT_EQ(ErrorCount, 1);
  EXPECT_EQ(two[0].Value, 33) << "the first record is still served";
  request(1, 6, 5, 1, "", 300);
  core.getValuesIP(Device_Value, 0);
  EXPECT_EQ(Device_Value[0].Value, NoValue);
  EXPECT_TRUE(diagnostics().contains(QStringLiteral("\tIO Error writing device values: value 300 does not fit one byte")));
  EXPECT_EQ(requests().size(), 1) << "nothing sent for a value that does not fit";
}

// Replies of random length and content: no value or a value, never a read outside the reply, never a
// wait without end (run under the sanitizers in CI).
TEST_F(TcpLink, RandomRepliesAreHandledSafely) {
  QStringList actions;
  uint32_t seed = 777;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < 25; ++i) {
    QByteArray reply;
    const int len = int(next() % 24);
    for (int k = 0; k < len; ++k) reply.append(char(next() & 0xFF));
    if (i % 3 == 0 && reply.size() >= 6) reply[5] = char(reply.size() - 6);  // a consistent length byte
    actions << QStringLiteral("raw:") + QString::fromLatin1(reply.toHex());
  }
  for (QString& a : actions)
    if (a == QLatin1String("raw:")) a = QStringLiteral("silent");
  startFake(actions);
  RTOLI = 100;
  ASSERT_TRUE(core.ConnectToIP(IPAddress));
  for (int i = 0; i < 25; ++i) {
    request(int(next() % 3), 4, 0, 1 + i % 2, i % 2 ? "E" : "N");
    core.getValuesIP(Device_Value, 0);
    EXPECT_TRUE(std::isfinite(Device_Value[0].ValSingle));
  }
  EXPECT_EQ(MessageNo, 25);
}
