// meter-sim read by independent Modbus masters (mbpoll, pymodbus) over TCP and over a socat pty, so that
// the simulator is known to speak Modbus on its own terms, not just to agree with our client.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "SimHarness.h"

namespace {

// Each "--meter" value is a meter number, a type letter and its starting readings. Every test
// starts the simulator with these four meters, so the cases address them as units 5 to 8.
const QStringList kMeters = {
    "--meter", "5 F flow=12.5 usage=70000 units=1 temp=21.5",  // usage grows 1 litre in 288 s
    "--meter", "6 X flow=3.25 usage=1500 units=2",
    "--meter", "7 P pressure=-1.5",
    "--meter", "8 T temp=-4.75",
};

// One mbpoll read: the flags that pick unit, register type and format, the register number as
// mbpoll prints it in brackets, and a pattern for the value printed after it.
struct MbpollCase {
  const char* what;
  QStringList args;
  QString reference;  // the register shown
  QString expected;   // regular expression for the value
};

// Flow 12.5 in tenths is 125, and units=1 in the high byte is 0x0100. Pressure -1.5 in hundredths
// is -150, which as an unsigned 16-bit register is 65536 - 150 = 65386. "-B" gives high word first
// for the floats, while F's 32-bit usage is read low word first. The X usage pattern has no end
// anchor, so digits after 1.50 still match.
const MbpollCase kMbpollCases[] = {
    {"F flow, tenths", {"-a", "5", "-t", "3", "-r", "0"}, "0", "^125$"},
    {"F usage, 32 bits low word first", {"-a", "5", "-t", "3:int", "-r", "1"}, "1", "^70000$"},
    {"F units code in the high byte", {"-a", "5", "-t", "3:hex", "-r", "3"}, "3", "^0x0100$"},
    {"F temperature, tenths", {"-a", "5", "-t", "3", "-r", "5"}, "5", "^215$"},
    {"F firmware level", {"-a", "5", "-t", "4:hex", "-r", "16"}, "16", "^0x0F01$"},
    {"F identification", {"-a", "5", "-t", "4:hex", "-r", "20"}, "20", "^0x4600$"},
    {"F parity register", {"-a", "5", "-t", "4", "-r", "124"}, "124", "^0$"},
    {"X flow, float high word first", {"-a", "6", "-t", "3:float", "-B", "-r", "0"}, "0", "^3\\.25$"},
    {"X usage in m3", {"-a", "6", "-t", "3:float", "-B", "-r", "4"}, "4", "^1\\.50"},
    {"X units code", {"-a", "6", "-t", "3:hex", "-r", "3"}, "3", "^0x0200$"},
    {"X identification", {"-a", "6", "-t", "4:hex", "-r", "20"}, "20", "^0x5800$"},
    {"P pressure, signed hundredths", {"-a", "7", "-t", "4", "-r", "0"}, "0", "^65386 \\(-150\\)$"},
    {"T temperature, float", {"-a", "8", "-t", "3:float", "-B", "-r", "0"}, "0", "^-4\\.75$"},
};

void CheckMbpoll(const QStringList& transport) {
  for (const MbpollCase& c : kMbpollCases) {
    SCOPED_TRACE(c.what);
    // "-1" polls once, "-0" makes references zero-based so they match the register numbers, and
    // "-o 2" waits at most 2 seconds for a reply.
    const PeerResult r = RunPeer("mbpoll", QStringList{"-1", "-0", "-o", "2"} + transport + c.args);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    // Picks the "[n]: value" line for this case's register and captures its value, so the rest of
    // mbpoll's output is ignored.
    const QRegularExpression line("\\[" + c.reference + "\\]:\\s+([^\\n]+)");
    const QRegularExpressionMatch m = line.match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    EXPECT_TRUE(QRegularExpression(c.expected).match(m.captured(1).trimmed()).hasMatch())
        << "got " << m.captured(1).toStdString();
  }
}

}  // namespace

TEST(SimPeers, MbpollReadsEveryMeterTypeOverTcp) {
  SimProcess sim;
  // Port 0 lets the system choose a free port; sim.port("tcp") reads back the one the simulator
  // got.
  ASSERT_TRUE(sim.start(QStringList{"--tcp", "127.0.0.1:0"} + kMeters));
  CheckMbpoll({"-m", "tcp", "-p", QString::number(sim.port("tcp")), "127.0.0.1"});
}

TEST(SimPeers, MbpollReadsEveryMeterTypeOverPty) {
  SimProcess sim;
  ASSERT_TRUE(sim.startPty());
  // startPty comes first because the simulator's --rtu argument is the pty path it made.
  ASSERT_TRUE(sim.start(QStringList{"--rtu", sim.simPty()} + kMeters));
  CheckMbpoll({"-m", "rtu", "-b", "9600", "-P", "none", sim.clientPty()});
}

TEST(SimPeers, MbpollSeesExceptionsAndSilence) {
  SimProcess sim;
  ASSERT_TRUE(sim.start(QStringList{"--tcp", "127.0.0.1:0"} + kMeters));
  // A 0.5 s timeout keeps the silent-unit case short.
  const QStringList tcp{"-1", "-0", "-o", "0.5", "-m", "tcp", "-p", QString::number(sim.port("tcp"))};
  // A register the meter does not have, a read-only register, and a meter that is not there.
  EXPECT_TRUE(RunPeer("mbpoll", tcp + QStringList{"-a", "5", "-t", "3", "-r", "7", "127.0.0.1"})
                  .out.contains("Illegal data address"));
  // Without "-t" mbpoll uses holding registers, and the value 1 after "--" turns the call into a
  // write to register 20.
  EXPECT_TRUE(RunPeer("mbpoll", tcp + QStringList{"-a", "5", "-r", "20", "127.0.0.1", "--", "1"})
                  .out.contains("Illegal data address"));
  // No meter 9 is configured, so nothing answers and only the timeout ends the call.
  EXPECT_TRUE(RunPeer("mbpoll", tcp + QStringList{"-a", "9", "-t", "3", "-r", "0", "127.0.0.1"})
                  .out.contains("timed out"));
}

TEST(SimPeers, PymodbusReadsAndWritesOverTcp) {
  SimProcess sim;
  ASSERT_TRUE(sim.start(QStringList{"--tcp", "127.0.0.1:0"} + kMeters));
  // Each spec reads as function:unit:register:count, or value for function 6, and gets one output
  // line that starts with the spec.
  const PeerResult r = RunPymodbus({"tcp", "127.0.0.1", QString::number(sim.port("tcp")), "r4:5:0:3", "r4:6:0:2",
                                    "w6:5:124:2", "r3:5:124:1", "w6:5:20:1"});
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
  const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 5) << r.out.toStdString();
  EXPECT_EQ(lines[0], "r4:5:0:3 125,4464,1");          // 70000 = 0x00011170, low word first
  EXPECT_EQ(lines[1], "r4:6:0:2 16464,0");             // 3.25 = 0x40500000, high word first
  EXPECT_EQ(lines[2], "w6:5:124:2 ok 124 2");          // the write is echoed ...
  EXPECT_EQ(lines[3], "r3:5:124:1 2");                 // ... and kept
  EXPECT_TRUE(lines[4].startsWith("w6:5:20:1 error")); // identification is read-only
}

TEST(SimPeers, PymodbusReadsAndWritesOverPty) {
  SimProcess sim;
  ASSERT_TRUE(sim.startPty());
  ASSERT_TRUE(sim.start(QStringList{"--rtu", sim.simPty()} + kMeters));
  // Here the parity register is written on unit 6 rather than 5.
  const PeerResult r = RunPymodbus({"rtu", sim.clientPty(), "r4:5:0:3", "w6:6:124:2", "r3:6:124:1", "r3:8:0:1"});
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
  const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
  EXPECT_EQ(lines[0], "r4:5:0:3 125,4464,1");
  EXPECT_EQ(lines[1], "w6:6:124:2 ok 124 2");
  EXPECT_EQ(lines[2], "r3:6:124:1 2");
  EXPECT_TRUE(lines[3].startsWith("r3:8:0:1 error"));  // a temperature sensor has no holding registers
}
