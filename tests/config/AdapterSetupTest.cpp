// This PC's address, the address check, the NET485 set-up over the set-up port of meter-sim, and the
// connection test of the adapter grid.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>

#include "ToolRig.h"
#include "config/AdapterSetup.h"

namespace {

// The diagnostic line written when no connection is made to the set-up port; the tests expect it
// followed by a tab and the address tried.
const QString kUnable = QStringLiteral("Unable to establish Telnet connection to; ");

// ParseIP fills the octets only for four dot-separated runs of one to three digits, each within 0
// to 255. A dotted text it rejects puts 999 in the first octet. "netbox" and "" expect 0, the same
// as the zeroed start. Signs, spaces, empty parts, 300 and the five digits of "00012" are all
// rejected.
TEST(ParseIPTest, FourPartsOfDigitsOnly) {
  struct Case {
    const char* text;
    int first;
  } cases[] = {
      {"192.168.1.57", 192}, {"0.0.0.0", 0},          {"255.255.255.255", 255}, {"192.168.1.300", 999},
      {"netbox", 0},         {"10.0.0", 999},         {"1.2.3.4.5", 999},       {"1.2.3.", 999},
      {"1..3.4", 999},       {"+1.2.3.4", 999},       {" 1.2.3.4", 999},        {"1.2.3.4a", 999},
      {"-0.1.2.3", 999},     {"00012.1.1.1", 999},    {"", 0},
  };
  for (const Case& c : cases) {
    // Zeroed for every case, so a text that leaves the octets alone shows 0 rather than the
    // previous case's value.
    IPOctets o{};
    ParseIP(QString::fromLatin1(c.text), o);
    EXPECT_EQ(o[0], c.first) << c.text;
  }
  // The loop checks only the first octet, so one full parse confirms that all four parts land in
  // order.
  IPOctets o{};
  ParseIP(QStringLiteral("10.20.30.40"), o);
  EXPECT_EQ(o, (IPOctets{10, 20, 30, 40}));
}

// FindPCIP takes the addresses in the order the source gives them, skips the IPv6 one and returns
// the first IPv4 one. With no IPv4 address it returns the fixed "No TCP/IP Connection" text, which
// TestConnections treats as a stop.
TEST(FindPCIPTest, FirstIPv4AddressOrNone) {
  SetLocalAddressSource([] { return QStringList{"fe80::1", "10.1.2.3", "192.168.0.9"}; });
  EXPECT_EQ(FindPCIP(), QStringLiteral("10.1.2.3"));
  SetLocalAddressSource([] { return QStringList{"fe80::1"}; });
  EXPECT_EQ(FindPCIP(), QStringLiteral("No TCP/IP Connection"));
  // Clears the stub so the fake address list does not reach later tests.
  SetLocalAddressSource(nullptr);
}

// The first two lines are headers, and blank or space-only lines add no key. With parity Even and
// one stop bit, the five commands type "\r", "1", "E", "1", "9". The record writes " : " where the
// carriage return is typed.
TEST(Net485KeysTest, ScriptCommandsBecomeKeys) {
  QVector<Net485Key> keys;
  ASSERT_TRUE(Net485Keys({"header", "header", "cr", "", "1", "NOE", "   ", "Stop", "9600"}, "Even", 1, keys));
  QByteArray typed;
  QString record;
  for (const Net485Key& k : keys) typed += k.Key, record += k.Record;
  EXPECT_EQ(typed, QByteArray("\r1E19"));
  EXPECT_EQ(record, QStringLiteral(" : 1E19"));
  // Two headers followed only by blank lines leave no command, which counts as a failure.
  EXPECT_FALSE(Net485Keys({"header", "header", "", "  "}, "None", 2, keys));  // no command
  EXPECT_FALSE(Net485Keys({"header only"}, "None", 2, keys));
}

// meter-sim with one TCP line and its set-up port, reached through the installation settings, on the
// virtual clock (the device's reboot wait takes no time).
struct SetupFixture : ToolRig {
  SetupFixture() : ToolRig(true) {}
  void SetUp() override {
    ToolRig::SetUp();
    SysParity = QStringLiteral("Even");
  }
  bool start(const QStringList& extra = {}) {
    // Port 0 lets the system choose a free port, which the tests read back through sim.Port. The
    // extra arguments are appended after these. run returns false when the simulator cannot be
    // started, and each test then skips.
    return run(QStringList{"--tcp", "127.0.0.1:0", "--setup-wait", "150", "--reboot", "0", "--meter", "5 F flow=12.5"} + extra);
  }
};

// The set-up under both decimal separators: the version is always read with ".".
class DoTelnetVersions : public SetupFixture, public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {};

TEST_P(DoTelnetVersions, ScriptOfTheVersionSetsParityAndStopBits) {
  const auto [version, locale] = GetParam();
  // Under de_DE the decimal separator is a comma, yet "2.5" and "6.1" must still choose the right
  // script.
  UseLocale(locale);
  if (!start({"--telnet", "0", "--version", version})) GTEST_SKIP() << "meter-sim is not built";
  // The device ends with stop=2 for both versions while DoTelnet is given only the parity.
  ASSERT_TRUE(DoTelnet(QStringLiteral("127.0.0.1"), QStringLiteral("Even")));
  const QString status = sim.Status(QStringLiteral("tcp"));
  EXPECT_TRUE(status.contains(QStringLiteral("parity=E stop=2"))) << status.toStdString();
  EXPECT_TRUE(status.contains(QStringLiteral("configured=1"))) << status.toStdString();
  // Version 2.5 uses the 23 script, whose record has an extra "8 : " field. Version 6.1 uses the
  // 33 script.
  const bool old = QString::fromLatin1(version) == QLatin1String("2.5");
  const QString d = diagnostic();
  EXPECT_TRUE(d.contains(QStringLiteral("Extracted Version:     ") + version)) << d.toStdString();
  EXPECT_TRUE(d.contains(QStringLiteral("Telnet Config File:     ") + (old ? "Net485Config23.txt" : "Net485Config33.txt")));
  EXPECT_TRUE(d.contains(QStringLiteral("NET485 Config:  : 19600 : ") + (old ? "8 : " : "") + "E : 2 :  : 9")) << d.toStdString();
  EXPECT_TRUE(d.contains(QStringLiteral("S/W Version:   Version 2.24")));
  // Only the reboot prompt is shown; success writes nothing else for the operator.
  EXPECT_EQ(env.dialogs.texts,
            QStringList{"NET485 at 127.0.0.1 reconfigured - Click OK then wait 5 seconds for device to reboot..."});
}

// Both script versions under both decimal separators, four runs in all.
INSTANTIATE_TEST_SUITE_P(, DoTelnetVersions,
                         ::testing::Values(std::make_tuple("2.5", "en_GB"), std::make_tuple("6.1", "en_GB"),
                                           std::make_tuple("2.5", "de_DE"), std::make_tuple("6.1", "de_DE")));

TEST_F(SetupFixture, OptionRequestsAreRefused) {
  if (!start({"--telnet", "0"})) GTEST_SKIP() << "meter-sim is not built";
  // "negotiate" makes the device send Telnet option requests before it talks.
  ASSERT_EQ(sim.Command(QStringLiteral("setup tcp negotiate")).last(), QStringLiteral("ok"));
  ASSERT_TRUE(DoTelnet(QStringLiteral("127.0.0.1"), QStringLiteral("None")));
  const QString status = sim.Status(QStringLiteral("tcp"));
  // Three requests on each of the two connections, each refused.
  EXPECT_TRUE(status.contains(QStringLiteral("refused=6"))) << status.toStdString();
  EXPECT_TRUE(status.contains(QStringLiteral("parity=N stop=2"))) << status.toStdString();
  // 0xFF is the Telnet IAC byte; the option bytes must not reach the recorded response.
  EXPECT_FALSE(diagnostic().contains(QChar(0xFF)));
}

// Every way the set-up fails: false, the device left as it was, and what the operator and the
// diagnostic file are told.
TEST_F(SetupFixture, FailuresLeaveTheDeviceUnchanged) {
  if (!start({"--telnet", "0"})) GTEST_SKIP() << "meter-sim is not built";
  const QString brokenDir = env.path(QStringLiteral("broken")) + QLatin1Char('/');
  QDir().mkpath(brokenDir);
  // Two headers followed only by blank lines give the script no command, the same case Net485Keys
  // rejects.
  env.write(QStringLiteral("broken/Net485Config33.txt"), "header\r\nheader\r\n\r\n   \r\n");
  struct Case {
    const char* fault;
    QString mainDir;
    QString shown;      // the message shown, or empty for none
    QString recorded;   // a diagnostic text
  } cases[] = {
      {"noversion", MainDirectory, QString(), kUnable + "\t127.0.0.1"},
      {"badversion", MainDirectory, QString(), QStringLiteral("Extracted Version:     x.y")},
      {"hangup:3", MainDirectory, QStringLiteral("I/O failure - Class = RemoteHostClosedError Please check connections to 127.0.0.1"),
       QStringLiteral("I/O failure - Class = RemoteHostClosedError")},
      {"clear", env.path(QStringLiteral("nowhere")) + QLatin1Char('/'), QStringLiteral("Cannot find :Net485Config33.txt"),
       QStringLiteral("Cannot find :Net485Config33.txt")},
      {"clear", brokenDir, QStringLiteral("Net485Config33.txt format error"), QStringLiteral("Net485Config33.txt format error")},
  };
  // The tests point MainDirectory at missing or broken script folders, so the real value is kept
  // and put back at the end.
  const QString dataDir = MainDirectory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Clearing first keeps one case's fault from adding to the next.
    ASSERT_EQ(sim.Command(QStringLiteral("setup tcp clear")).last(), QStringLiteral("ok"));
    ASSERT_EQ(sim.Command(QStringLiteral("setup tcp ") + c.fault).last(), QStringLiteral("ok"));
    MainDirectory = c.mainDir;
    env.dialogs.texts.clear();
    // Removing the diagnostic file means each case reads only what its own run wrote.
    QFile::remove(env.path(QStringLiteral("user/KVDiagnostic.txt")));
    EXPECT_FALSE(DoTelnet(QStringLiteral("127.0.0.1"), QStringLiteral("Even")));
    // The missing version and the bad version show no dialog; the other three faults each show
    // exactly one.
    EXPECT_EQ(env.dialogs.texts, c.shown.isEmpty() ? QStringList() : QStringList{c.shown});
    const QString d = diagnostic();
    EXPECT_TRUE(d.contains(c.recorded)) << d.toStdString();
    EXPECT_TRUE(d.contains(QStringLiteral("Telnet response:       "))) << d.toStdString();
    EXPECT_FALSE(d.contains(QStringLiteral("NET485 Config:")));
    // The set-up port refuses nothing here, so configured=0 shows that no key reached the line
    // settings.
    EXPECT_TRUE(sim.Status(QStringLiteral("tcp")).contains(QStringLiteral("configured=0")));
  }
  MainDirectory = dataDir;
  EXPECT_EQ(QDir::currentPath(), env.path(QStringLiteral("user")));  // the current directory never moves
}

TEST_F(SetupFixture, SilentOrClosedPortGivesUp) {
  if (!start({"--telnet", "0"})) GTEST_SKIP() << "meter-sim is not built";
  // A port that accepts and never speaks: the banner read ends by itself, without a version.
  ASSERT_EQ(sim.Command(QStringLiteral("setup tcp silent")).last(), QStringLiteral("ok"));
  EXPECT_FALSE(DoTelnet(QStringLiteral("127.0.0.1"), QStringLiteral("Even")));
  EXPECT_TRUE(diagnostic().contains(kUnable + "\t127.0.0.1"));
  // Nobody listening on the set-up port.
  QFile::remove(env.path(QStringLiteral("user/KVDiagnostic.txt")));
  // The Modbus port stays the simulator's, and port 1 has no listener, so only the set-up
  // connection fails.
  env.write(QStringLiteral("all/Installation.txt"),
            QStringLiteral("ModbusTcpPort=%1\r\nTelnetPort=1\r\n").arg(sim.Port(QStringLiteral("tcp"))).toLatin1());
  EXPECT_FALSE(DoTelnet(QStringLiteral("127.0.0.1"), QStringLiteral("Even")));
  EXPECT_TRUE(diagnostic().contains(kUnable + "\t127.0.0.1"));
  // Neither a silent port nor a closed one shows a dialog; both are only recorded.
  EXPECT_TRUE(env.dialogs.texts.isEmpty()) << env.dialogs.texts.join(" | ").toStdString();
}

// ---- connection test ---------------------------------------------------------------------------------

Ad gridAd(const QString& entry, bool configured, const QString& localPublic = QStringLiteral("Local")) {
  // The adapter comes from the shared rig helper with an empty second argument. Only the
  // Local/Public mark is set here.
  Ad a = ToolRig::adapter(entry, {}, configured);
  a.LocalPublic = localPublic;
  return a;
}

struct ConnectionTestFixture : SetupFixture {
  ConnectionTest test;
  void grid(const QVector<Ad>& ads) {
    // Loads the rows into the adapter grid used by TestConnections (CAds).
    edit(ads);
    test.Addresses.clear();
    for (const Ad& a : ads) test.Addresses << a.AddressEntry.mid(5);
  }
};

TEST_F(ConnectionTestFixture, NewTcpAdapterIsSetUpAndBecomesLocal) {
  if (!start({"--telnet", "0"})) GTEST_SKIP() << "meter-sim is not built";
  // Any IPv4 text will do; without one, TestConnections stops before testing (see the last test).
  PCIPAddress = QStringLiteral("10.0.0.2");
  grid({gridAd(QStringLiteral(" A : 127.0.0.1"), false, QStringLiteral("Public"))});
  bool advanced = false;
  test.OnAllConnected = [&] { advanced = true; };
  TestConnections(test);
  EXPECT_TRUE(test.AllConnectedOK);
  EXPECT_TRUE(advanced);
  EXPECT_TRUE(test.ConfigChanged);
  // An unconfigured TCP adapter whose set-up succeeds is marked configured and Local, and the
  // config counts as changed.
  EXPECT_TRUE(CAds[0].AdConfigured);
  EXPECT_EQ(CAds[0].LocalPublic, QStringLiteral("Local"));
  EXPECT_TRUE(sim.Status(QStringLiteral("tcp")).contains(QStringLiteral("parity=E stop=2")));
  EXPECT_EQ(env.dialogs.texts.last(), QStringLiteral("All adapters connected OK"));

  // Configured now: a second test only connects.
  env.dialogs.texts.clear();
  // A hang-up on the set-up port would fail a set-up, so the OK message shows the configured
  // adapter is only connected this time.
  ASSERT_EQ(sim.Command(QStringLiteral("setup tcp hangup:1")).last(), QStringLiteral("ok"));
  TestConnections(test);
  EXPECT_EQ(env.dialogs.texts, QStringList{"All adapters connected OK"});
  EXPECT_EQ(CAds[0].LocalPublic, QStringLiteral("Local"));
}

TEST_F(ConnectionTestFixture, WithoutSetUpPortTheAdapterIsPublic) {
  // "off" starts no set-up port at all.
  if (!start({"--telnet", "off"})) GTEST_SKIP() << "meter-sim is not built";
  PCIPAddress = QStringLiteral("10.0.0.2");
  grid({gridAd(QStringLiteral(" B : 127.0.0.1"), false)});
  test.Addresses = QStringList{QString(), QStringLiteral("127.0.0.1")};  // row 2 carries letter B
  TestConnections(test);
  EXPECT_TRUE(test.AllConnectedOK);
  EXPECT_TRUE(CAds[0].AdConfigured);
  // The adapter still connects and is marked configured, but it becomes Public, and the diagnostic
  // names it Not Local.
  EXPECT_EQ(CAds[0].LocalPublic, QStringLiteral("Public"));
  EXPECT_TRUE(diagnostic().contains(QStringLiteral(" IP Address  B : 127.0.0.1 Not Local NET485")));
}

TEST_F(ConnectionTestFixture, UntickedBoxConfiguresWithoutSetUp) {
  if (!start({"--telnet", "0"})) GTEST_SKIP() << "meter-sim is not built";
  PCIPAddress = QStringLiteral("10.0.0.2");
  grid({gridAd(QStringLiteral(" A : 127.0.0.1"), false, QStringLiteral("Public"))});
  // With the box unticked the adapter is marked configured straight after connecting, with no
  // set-up. It keeps its Public mark, and the device's line settings stay untouched.
  test.AutoConfig485 = false;
  TestConnections(test);
  EXPECT_TRUE(CAds[0].AdConfigured);
  EXPECT_TRUE(test.MeterConfigChanged);
  EXPECT_EQ(CAds[0].LocalPublic, QStringLiteral("Public"));
  EXPECT_TRUE(sim.Status(QStringLiteral("tcp")).contains(QStringLiteral("configured=0")));
}

TEST_F(ConnectionTestFixture, FailuresAreNamedAndTheTestGoesOn) {
  PCIPAddress = QStringLiteral("10.0.0.2");
  // No simulator runs in this test, so a short connect timeout keeps the failing TCP attempts
  // quick.
  ConnectTO = 300;
  grid({gridAd(QStringLiteral(" A : 192.168.1.300"), false), gridAd(QStringLiteral(" B : netbox"), false),
        gridAd(QStringLiteral(" C : 10.0.0"), false), gridAd(QStringLiteral(" D : COM99"), true),
        gridAd(QStringLiteral(" E : OTHERMETERS"), true), gridAd(QStringLiteral(" F : 127.0.0.1"), true),
        gridAd(QStringLiteral(" G : COM4DELETED"), true)});
  // With nothing listening on the Modbus port, the well-formed address F fails to connect.
  env.write(QStringLiteral("all/Installation.txt"), "ModbusTcpPort=1\r\n");  // nothing listens there
  TestConnections(test);
  EXPECT_FALSE(test.AllConnectedOK);
  // Seven rows, minus the DELETED one, make six tested. Each failure shows its own dialog in grid
  // order, and the test does not stop at the first failure.
  EXPECT_EQ(test.Count, 6);
  EXPECT_EQ(env.dialogs.texts, (QStringList{"192.168.1.300 is not a valid format", "netbox is not a valid format",
                                            "10.0.0 is not a valid format", "Could not connect to COM99",
                                            "Could not connect to OTHERMETERS",
                                            "Could not connect this PC (10.0.0.2) to 127.0.0.1"}));
  // OtherMeters.txt present: that adapter passes.
  env.dialogs.texts.clear();
  // With the OtherMeters file present the OTHERMETERS adapter passes.
  env.write(QStringLiteral("user/OtherMeters.txt"), "1\tF\t2.5\r\n");
  grid({gridAd(QStringLiteral(" A : OTHERMETERS"), true)});
  TestConnections(test);
  EXPECT_EQ(env.dialogs.texts, QStringList{"All adapters connected OK"});
}

TEST_F(ConnectionTestFixture, NothingToTestOrNoAddressOfThisPC) {
  // Both rows are marked DELETED, so nothing is left to test.
  grid({gridAd(QStringLiteral(" A : COM4DELETED"), true), gridAd(QStringLiteral(" B : 10.1.1.1DELETED"), true)});
  TestConnections(test);
  EXPECT_EQ(env.dialogs.texts, QStringList{"No adapters to test!"});

  env.dialogs.texts.clear();
  // Not an IPv4 address, so the test stops before any adapter is touched. The unconfigured A stays
  // unconfigured.
  PCIPAddress = QStringLiteral("No TCP/IP Connection");
  grid({gridAd(QStringLiteral(" A : 10.1.1.1"), false), gridAd(QStringLiteral(" B : COM99"), true)});
  TestConnections(test);
  EXPECT_TRUE(test.Stopped);
  EXPECT_EQ(env.dialogs.texts,
            QStringList{QStringLiteral("There is no TCP/IP connection to this PC") + CRLF + "Establish a connection and restart DireveVizavo"});
  EXPECT_FALSE(CAds[0].AdConfigured);
}

}  // namespace
