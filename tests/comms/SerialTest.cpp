// The serial layer, serial links, serial reads and register writes: against a pymodbus RTU server and
// scripted fake peers on a socat pty pair.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cmath>
#include <QFile>
#include <QTimer>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "PeerSupport.h"
#include "TestEnv.h"
#include "comms/CommsGlobals.h"
#include "comms/MeterRead.h"
#include "comms/ModbusFrames.h"
#include "comms/Sio.h"
#include "comms/VexoLoggerCoreForm.h"
#include "common/Globals.h"
#include "common/WriteErrors.h"

namespace {

class SerialLink : public ::testing::Test {
 protected:
  void SetUp() override {
    env.makeUserDir();
    InitErrorAccounting();
    ProgDataDir = env.path(QStringLiteral("all/prog")) + QLatin1Char('/');
    COMRTO = 400;
    Parity = 0;
    TempStopBits = 2;
    Port = 3;
    COMTCP = QStringLiteral("COM");
  }
  void TearDown() override {
    for (int p = 0; p < 10; ++p) SioDone(p);
  }
  // A pty pair with COM4 mapped to the program's end.
  void makePty() {
    ASSERT_TRUE(pty.start());
    MapComPort(env.path(QStringLiteral("all/prog")), 3, pty.a());
  }
  void startFake(const QStringList& actions) {
    makePty();
    ASSERT_TRUE(peer.startPython(QStringLiteral("fake_peer.py"),
                                 QStringList{QStringLiteral("--log"), logPath(), QStringLiteral("--rtu"), pty.b()} + actions))
        << peer.output().toStdString();
    ASSERT_TRUE(core.ConnectToPort(Port));
  }
  QString logPath() const { return env.path(QStringLiteral("requests.log")); }
  QStringList requests() const {
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  QString diagnostics() const { return QString::fromLatin1(env.read(QStringLiteral("user/KVDiagnostic.txt"))); }
  void request(int device, int fn, int reg, int count, const char* fmt) {
    TDevice_Value& d = Device_Value[0];
    d.Device = device;
    d.FnCode = fn;
    d.Reg1 = reg;
    d.RegCount = count;
    d.NumFormat = QString::fromLatin1(fmt);
  }

  TestEnv env;
  PtyPair pty;
  Peer peer;
  TVexoLoggerCoreForm core;
};

}  // namespace

TEST_F(SerialLink, PortNamesResolveThroughSerialPortsFile) {
  EXPECT_EQ(SioPortLabel(3), QStringLiteral("COM4"));
  EXPECT_EQ(SioDeviceName(3), QStringLiteral("/dev/ttyS3"));
  env.write(QStringLiteral("all/prog/SerialPorts.txt"),
            "# adapters\r\ncom4 = /dev/ttyUSB0\r\nCOM12=/dev/ttyACM1\r\nbroken line\r\n");
  EXPECT_EQ(SioDeviceName(3), QStringLiteral("/dev/ttyUSB0"));
  EXPECT_EQ(SioDeviceName(11), QStringLiteral("/dev/ttyACM1"));
  EXPECT_EQ(SioDeviceName(0), QStringLiteral("/dev/ttyS0"));
}

TEST_F(SerialLink, SioCallsOnPortsThatAreNotOpen) {
  MapComPort(env.path(QStringLiteral("all/prog")), 8, env.path(QStringLiteral("no-such-device")));
  EXPECT_EQ(SioReset(8, 1024, 1024), SIO_NO_SUCH_PORT);
  EXPECT_EQ(SioReset(-1, 1024, 1024), SIO_NO_SUCH_PORT);
  const uint8_t b[8] = {};
  EXPECT_LT(SioGetc(8), 0);
  EXPECT_LT(SioPuts(8, b, 8), 0);
  EXPECT_LT(SioBaud(8, 5), 0);
  EXPECT_LT(SioDone(8), 0);
}

TEST_F(SerialLink, SioExchangesBytesWithThePeerEnd) {
  makePty();
  ASSERT_EQ(SioReset(3, 1024, 1024), 0);
  EXPECT_EQ(SioReset(3, 1024, 1024), SIO_ALREADY_OPEN);
  EXPECT_EQ(SioBaud(3, 5), 0);
  EXPECT_EQ(SioBaud(3, 10), SIO_RANGE);
  EXPECT_EQ(SioParms(3, 0, 0, 8), 0);
  EXPECT_EQ(SioParms(3, 2, 2, 8), 0) << "a virtual port takes any parity";
  EXPECT_EQ(SioParms(3, 3, 0, 8), SIO_RANGE);
  EXPECT_EQ(SioGetc(3), SIO_NO_DATA);
  QFile peerEnd(pty.b());
  ASSERT_TRUE(peerEnd.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
  const uint8_t out[3] = {0x00, 0x7F, 0xFF};
  EXPECT_EQ(SioPuts(3, out, 3), 3);
  EXPECT_EQ(SioEvent(3, EV_TXEMPTY), EV_TXEMPTY);
  EXPECT_EQ(SioTxQue(3), 0);
  ASSERT_TRUE(peerEnd.waitForReadyRead(2000) || peerEnd.bytesAvailable() >= 0);
  QByteArray got;
  QElapsedTimer t;
  t.start();
  while (got.size() < 3 && t.elapsed() < 2000) got += peerEnd.read(3 - got.size());
  EXPECT_EQ(got, QByteArray::fromHex("007fff"));
  peerEnd.write(QByteArray::fromHex("80ff01"));
  peerEnd.flush();
  ASSERT_TRUE(SioWaitRx(3, 2000));
  QList<int> in;
  while (in.size() < 3 && t.elapsed() < 4000) {
    const int c = SioGetc(3);
    if (c >= 0) in << c; else SioWaitRx(3, 50);
  }
  EXPECT_EQ(in, (QList<int>{0x80, 0xFF, 0x01}));
  EXPECT_EQ(SioDone(3), 0);
  EXPECT_EQ(SioReset(3, 1024, 1024), 0) << "a closed port opens again";
}

TEST_F(SerialLink, ConnectToPortReportsAFailedOpen) {
  MapComPort(env.path(QStringLiteral("all/prog")), 8, env.path(QStringLiteral("no-such-device")));
  EXPECT_FALSE(core.ConnectToPort(8));
  EXPECT_EQ(PortLabel, QStringLiteral("COM9"));
  EXPECT_TRUE(diagnostics().contains(QStringLiteral("\tCannot find Port - \tCOM9")));
  EXPECT_EQ(ErrorCount, 1);

  makePty();
  ASSERT_TRUE(core.ConnectToPort(3));
  EXPECT_FALSE(core.ConnectToPort(3));
  EXPECT_EQ(PortLabel, QStringLiteral("COM4"));
  EXPECT_TRUE(diagnostics().contains(QStringLiteral("\tPort already open - \tCOM4")));
  EXPECT_EQ(ErrorCount, 2);
}

#ifndef Q_OS_WIN
// A port another program holds is refused, and one open here is not given to another program.
TEST_F(SerialLink, APortHeldElsewhereIsRefused) {
  makePty();
  const QByteArray device = QFile::encodeName(pty.a());
  const int holder = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(SioReset(3, 1024, 1024), SIO_ALREADY_OPEN);
  ::close(holder);
  ASSERT_EQ(SioReset(3, 1024, 1024), 0);
  const int other = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_TRUE(other < 0 || ::flock(other, LOCK_EX | LOCK_NB) != 0);
  if (other >= 0) ::close(other);
}
#endif

TEST_F(SerialLink, StopBitCodes) {
  makePty();
  struct Case {
    int temp, code;
  } cases[] = {{1, 0}, {2, 2}};
  for (const auto& c : cases) {
    TempStopBits = c.temp;
    ASSERT_TRUE(core.ConnectToPort(3));
    EXPECT_EQ(StopBits, c.code);
    SioDone(3);
  }
}

// Normal reads from an independent Modbus RTU server; the expected numbers are the test's own.
TEST_F(SerialLink, ReadsFromPymodbusRtuServer) {
  makePty();
  // 123456789 = 0x075BCD15 ("F": low word first); 12.5f = 0x41480000; -123 = 0xFF85.
  ASSERT_TRUE(peer.startPython(QStringLiteral("modbus_server.py"),
                               {QStringLiteral("--rtu"), pty.b(), QStringLiteral("--unit"), QStringLiteral("17"),
                                QStringLiteral("--ir"), QStringLiteral("0=1234,0xCD15,0x075B,0xFF85,0x4148,0,65000"),
                                QStringLiteral("--hr"), QStringLiteral("20=0x4600")}))
      << peer.output().toStdString();
  COMRTO = 1000;
  ASSERT_TRUE(core.ConnectToPort(Port));

  request(17, 4, 0, 1, "U");
  Device_Value[0].ResponseTime = -1;
  EXPECT_EQ(core.getValue(Device_Value, 0), 1234);
  EXPECT_EQ(Device_Value[0].Value, 1234);
  EXPECT_EQ(Device_Value[0].HexValue, QStringLiteral("04D2"));
  EXPECT_GE(Device_Value[0].ResponseTime, 0);

  request(17, 4, 1, 2, "F");
  EXPECT_EQ(core.getValue(Device_Value, 0), 0);
  EXPECT_EQ(Device_Value[0].Value, 123456789);

  request(17, 4, 4, 2, "E");
  EXPECT_EQ(core.getValue(Device_Value, 0), 0);
  EXPECT_EQ(Device_Value[0].ValSingle, 12.5f);

  request(17, 4, 3, 1, "N");
  EXPECT_EQ(core.getValue(Device_Value, 0), -123);
  request(17, 4, 6, 1, "");
  EXPECT_EQ(core.getValue(Device_Value, 0), 65000);

  // The one reading function: dispatch on the adapter type, reading by format, factor applied.
  struct Case {
    MeterParameter p;
    double reading, value;
  } cases[] = {
      {{4, 0, 1, QStringLiteral("U"), 0.1}, 1234, 123.4},
      {{4, 1, 2, QStringLiteral("F"), 1.0}, 123456789, 123456789},
      {{4, 4, 2, QStringLiteral("E"), 2.0}, 12.5, 25.0},
      {{4, 3, 1, QStringLiteral("N"), 0.1}, -123, -12.3},
      {{3, 20, 1, QStringLiteral("H"), 1.0}, 0x4600, 0x4600},
  };
  for (const auto& c : cases) {
    const MeterReading r = ReadMeterParameter(17, c.p);
    EXPECT_DOUBLE_EQ(r.Reading, c.reading) << c.p.Reg1;
    EXPECT_NEAR(r.Value, c.value, 1e-9) << c.p.Reg1;
  }
  // A meter that is not there: no value, never scaled.
  const MeterReading none = ReadMeterParameter(18, {4, 0, 1, QStringLiteral("U"), 0.1});
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.Value, NoValue);
}

// Every failure of a serial read: the fake peer answers each request with the next action.
TEST_F(SerialLink, ReadFailures) {
  startFake({// 1 silent meter
             QStringLiteral("silent"),
             // 2 reply stops after 4 of 7 bytes
             QStringLiteral("raw:01040200"),
             // 3 bad CRC
             QStringLiteral("raw:01040200070000"),
             // 4 wrong function code, valid CRC
             QStringLiteral("rtu:0103020007"),
             // 5 another address, right function code, valid CRC: accepted
             QStringLiteral("rtu:0504020007"),
             // 6 two registers with a bad CRC
             QStringLiteral("raw:010404412000000000"),
             // 7 a good floating reading, then 8 silence: the old reading must not survive
             QStringLiteral("rtu:01040441200000"), QStringLiteral("silent"),
             // 9 an exception reply (5 bytes) where 7 are expected
             QStringLiteral("rtu:018402")});
  struct Case {
    const char* what;
    int regs;
    const char* fmt;
    int result;
    bool responseTimeKept;
  } cases[] = {
      {"silent", 1, "U", NoValue, true},         {"cut short", 1, "U", NoValue, true},
      {"bad CRC", 1, "U", NoValue, false},       {"wrong function", 1, "U", NoValue, false},
      {"other address", 1, "U", 7, false},       {"two registers, bad CRC", 2, "E", NoValue, false},
      {"good float", 2, "E", 0, false},          {"silent after a good float", 2, "E", NoValue, true},
      {"exception reply", 1, "U", NoValue, true},
  };
  for (const auto& c : cases) {
    request(1, 4, 0, c.regs, c.fmt);
    Device_Value[0].ResponseTime = 4242;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(core.getValue(Device_Value, 0), c.result) << c.what;
    if (c.responseTimeKept) {
      EXPECT_EQ(Device_Value[0].ResponseTime, 4242) << c.what;
      EXPECT_GE(t.elapsed(), COMRTO - 20) << c.what << ": gave up before the time-out";
    } else {
      EXPECT_NE(Device_Value[0].ResponseTime, 4242) << c.what;
    }
    if (c.result == NoValue) {
      EXPECT_EQ(Device_Value[0].Value, NoValue) << c.what;
      EXPECT_EQ(Device_Value[0].ValSingle, NoValueF) << c.what;
    }
  }
  EXPECT_EQ(Device_Value[0].HexValue, QString());
  EXPECT_EQ(requests().size(), 9);
  EXPECT_EQ(requests().value(0), QStringLiteral("01040000000131CA"));
  // Serial failures are silent here: the logging loop accounts for them.
  EXPECT_EQ(ErrorCount, 0);
}

// A reply from another meter polled on the same port is that meter's late reply, not this meter's;
// a reply from a number no meter of the port has is still taken.
TEST_F(SerialLink, AReplyFromAnotherMeterOfThePortIsNotTaken) {
  SetSerialLineMeterLookup([](int port, int address) { return port == Port && address == 5; });
  startFake({QStringLiteral("rtu:0504020007"), QStringLiteral("rtu:0904020008")});
  request(1, 4, 0, 1, "U");
  EXPECT_EQ(core.getValue(Device_Value, 0), NoValue);
  EXPECT_EQ(Device_Value[0].Value, NoValue);
  EXPECT_EQ(core.getValue(Device_Value, 0), 8);
  SetSerialLineMeterLookup(nullptr);
}

// Bytes that follow a reply are not taken for the next reply.
TEST_F(SerialLink, TrailingBytesDoNotLeakIntoTheNextReply) {
  startFake({QStringLiteral("raw:0104020005793301040200"), QStringLiteral("delay:50:rtu:0104020009")});
  request(1, 4, 0, 1, "U");
  EXPECT_EQ(core.getValue(Device_Value, 0), 5);
  EXPECT_EQ(core.getValue(Device_Value, 0), 9);
}

// A reply whose bytes arrive in pieces with pauses between them is read whole.
TEST_F(SerialLink, AReplyArrivingInPiecesIsAssembled) {
  startFake({QStringLiteral("raw:01+delay:30:raw:0402+delay:30:raw:0007F8F2")});
  request(1, 4, 0, 1, "U");
  EXPECT_EQ(core.getValue(Device_Value, 0), 7);
  EXPECT_EQ(Device_Value[0].HexValue, QStringLiteral("0007"));
}

TEST_F(SerialLink, DeviceThatVanishesMidExchange) {
  startFake({QStringLiteral("silent")});
  COMRTO = 3000;
  QTimer::singleShot(200, [this] { pty.kill(); });
  request(1, 4, 0, 1, "U");
  Device_Value[0].ResponseTime = 4242;
  EXPECT_EQ(core.getValue(Device_Value, 0), NoValue);
  EXPECT_EQ(Device_Value[0].ResponseTime, 4242);
  // Reading again from the dead port gives no value at once, without a crash.
  EXPECT_EQ(core.getValue(Device_Value, 0), NoValue);
  SioDone(Port);
  EXPECT_FALSE(core.ConnectToPort(Port));
  EXPECT_TRUE(diagnostics().contains(QStringLiteral("\tCannot find Port - \tCOM4")));
}

TEST_F(SerialLink, WriteAboveTheLimitIsRefusedAndNothingIsSent) {
  startFake({QStringLiteral("echo")});
  for (int v : {247, 255, -1}) {
    EXPECT_EQ(core.SetRegister1(9, 126, v), NoValue) << v;
    EXPECT_TRUE(env.dialogs.texts.contains(QStringLiteral("Cannot write values above 246 - you are trying to write ") +
                                           QString::number(v)))
        << v;
    EXPECT_TRUE(diagnostics().contains(QStringLiteral("\tCannot write values above 246 - you are trying to write\t") +
                                       QString::number(v)))
        << v;
  }
  EXPECT_EQ(ErrorCount, 3);
  EXPECT_EQ(core.SetRegister1(9, 126, 246), 246) << "246 itself is allowed";
  ASSERT_EQ(requests().size(), 1);
  const auto expected = SerialRequest(9, 6, 126, 246);
  EXPECT_EQ(requests()[0].toLatin1(), QByteArray(reinterpret_cast<const char*>(expected.data()), 8).toHex().toUpper());
}

TEST_F(SerialLink, WriteRegisterOutcomes) {
  startFake({QStringLiteral("echo"),                    // acknowledged
             QStringLiteral("rtu:098602"),              // refused: read-only register
             QStringLiteral("rtu:098603"),              // other exception, register 126: left to the caller
             QStringLiteral("rtu:098603"),              // other exception, register 124
             QStringLiteral("silent"),                  // silent meter
             QStringLiteral("rtu:0906012C0006"),        // an echo of another value is no acknowledgement
             QStringLiteral("raw:0906012C000500")});    // an echo with a bad CRC neither
  EXPECT_EQ(core.SetRegister1(9, 300, 5), 5);
  ASSERT_EQ(requests().size(), 1);
  EXPECT_TRUE(requests()[0].startsWith(QStringLiteral("0906012C0005"))) << "register 300 goes out as 01 2C";
  EXPECT_EQ(core.SetRegister1(9, 300, 5), NoValue);
  EXPECT_TRUE(diagnostics().contains(QStringLiteral("\tUnable to write to Register 300 in Device \t9  Read-only?")));
  EXPECT_EQ(ErrorCount, 1);
  EXPECT_EQ(core.SetRegister1(9, 126, 5), NoValue);
  EXPECT_EQ(ErrorCount, 1);
  EXPECT_EQ(core.SetRegister1(9, 124, 5), NoValue);
  EXPECT_TRUE(diagnostics().contains(QStringLiteral("\tUnknown error writing to Register 124 in Device \t9")));
  EXPECT_EQ(ErrorCount, 2);
  EXPECT_EQ(core.SetRegister1(9, 300, 5), NoValue);
  EXPECT_EQ(core.SetRegister1(9, 300, 5), NoValue);
  EXPECT_EQ(core.SetRegister1(9, 300, 5), NoValue);
  EXPECT_EQ(ErrorCount, 2) << "a silent or garbled meter is left to the caller";
  EXPECT_TRUE(env.dialogs.texts.isEmpty());
  const QStringList sent = requests();
  ASSERT_EQ(sent.size(), 7);
  EXPECT_TRUE(sent[2].startsWith(QStringLiteral("0906007E0005")));
  EXPECT_TRUE(sent[3].startsWith(QStringLiteral("0906007C0005")));
}

TEST_F(SerialLink, WriteWithoutAnOpenPortOrToARegisterOutOfReach) {
  EXPECT_EQ(core.SetRegister1(9, 124, 2), NoValue);
  EXPECT_EQ(env.dialogs.texts, QStringList{QStringLiteral("Unknown error writing to Register 124 in Device 9")});
  makePty();
  ASSERT_TRUE(core.ConnectToPort(Port));
  EXPECT_EQ(core.SetRegister1(9, 512, 2), NoValue);
  EXPECT_EQ(env.dialogs.texts.value(1), QStringLiteral("Unknown error writing to Register 512 in Device 9"));
  EXPECT_EQ(ErrorCount, 2);
}

// A write through an independent Modbus RTU server, read back with a serial read.
TEST_F(SerialLink, WriteAndReadBackWithPymodbus) {
  makePty();
  ASSERT_TRUE(peer.startPython(QStringLiteral("modbus_server.py"),
                               {QStringLiteral("--rtu"), pty.b(), QStringLiteral("--unit"), QStringLiteral("12"),
                                QStringLiteral("--hr"), QStringLiteral("124=0")}))
      << peer.output().toStdString();
  COMRTO = 1000;
  ASSERT_TRUE(core.ConnectToPort(Port));
  EXPECT_EQ(core.SetRegister1(12, 124, 2), 2);
  SioDone(Port);  // callers close the port after a write and reopen it for the read-back
  ASSERT_TRUE(core.ConnectToPort(Port));
  request(12, 3, 124, 1, "U");
  EXPECT_EQ(core.getValue(Device_Value, 0), 2);
}

// Serial replies of random length and content (see the TCP counterpart).
TEST_F(SerialLink, RandomRepliesAreHandledSafely) {
  QStringList actions;
  uint32_t seed = 4242;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < 25; ++i) {
    QByteArray reply;
    const int len = int(next() % 14);
    for (int k = 0; k < len; ++k) reply.append(char(next() & 0xFF));
    if (reply.isEmpty())
      actions << QStringLiteral("silent");
    else
      actions << (i % 2 ? QStringLiteral("rtu:") : QStringLiteral("raw:")) + QString::fromLatin1(reply.toHex());
  }
  startFake(actions);
  COMRTO = 100;
  for (int i = 0; i < 25; ++i) {
    request(int(next() % 3), int(next() % 2) ? 4 : 3, 0, 1 + i % 2, i % 2 ? "E" : "F");
    core.getValue(Device_Value, 0);
    EXPECT_TRUE(std::isfinite(Device_Value[0].ValSingle));
  }
  for (int i = 0; i < 10; ++i) core.SetRegister1(int(next() % 3), 126, int(next() % 247));
  EXPECT_EQ(requests().size(), 35);
}
