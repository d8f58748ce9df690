// The installed device library and the meter simulator agree: a demo configuration, loaded the way the
// main window loads it, reads every selected parameter of every configured meter from meter-sim and
// gets the engineering values the simulated meters hold.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include "TestEnv.h"
#include "comms/CommsGlobals.h"
#include "comms/MeterRead.h"
#include "comms/VexoLoggerCoreForm.h"
#include "common/Globals.h"
#include "config/Model.h"
#include "config/RuntimeConfig.h"
#include "library/Library.h"

namespace {

QByteArray crlf(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

// meter-sim on a free local TCP port; stopped when the object goes.
class Sim {
 public:
  bool start(const QStringList& args) {
    proc_.start(QStringLiteral(DV_BIN_DIR "/meter-sim"), args);
    if (!proc_.waitForStarted(5000)) return false;
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000 && !out.contains('\n')) {
      proc_.waitForReadyRead(100);
      out += proc_.readAllStandardOutput();
      if (proc_.state() == QProcess::NotRunning) return false;
    }
    const QString ready = QString::fromUtf8(out.left(out.indexOf('\n')));
    for (const QString& tok : ready.split(QLatin1Char(' ')))
      if (tok.startsWith(QLatin1String("tcp="))) port = tok.section(QLatin1Char(':'), -1).toInt();
    return port > 0;
  }
  ~Sim() {
    proc_.terminate();
    if (!proc_.waitForFinished(3000)) proc_.kill();
    proc_.waitForFinished(1000);
  }
  int port = 0;

 private:
  QProcess proc_;
};

class DemoReadTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    UseLocale(GetParam());
    env.makeUserDir();
    MainDirectory = QStringLiteral(DV_SOURCE_DATA_DIR "/");
    ProgDataDir = env.path(QStringLiteral("all")) + QLatin1Char('/');
  }
  TestEnv env;
};

}  // namespace

TEST_P(DemoReadTest, EverySelectedParameterReadsItsEngineeringValue) {
  if (!QFileInfo::exists(QStringLiteral(DV_BIN_DIR "/meter-sim"))) GTEST_SKIP() << "meter-sim is not built";
  Sim sim;
  ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:0", "--meter", "1 F flow=12.5 temp=21.5 usage=1234 units=0", "--meter",
                         "2 X flow=3.25 usage=5000 units=0", "--meter", "3 P pressure=2.75", "--meter", "4 T temp=-4.5",
                         "--meter", "5 F flow=0 temp=-3.2 usage=70 units=0"}));
  env.write(QStringLiteral("all/Installation.txt"), crlf({"ModbusTcpPort=" + QString::number(sim.port)}));

  // Selection: F flow l/min, F fluid temperature, pressure, X flow l/min, temperature sensor.
  env.write(QStringLiteral("user/ZLMLConfig.txt"),
            crlf({"V2.22", "TRUE", "FALSE", "5", "1", "4", "5", "6", "9", "20", "-1", "L", "R", "L", "L", "R"}));
  QStringList cfg{"Ad2.nn", "1", "0", "200", "200", "1", "TCP", "Local", "TRUE", " A : 127.0.0.1", "5"};
  for (const auto& [type, number] : {std::pair{"F", 1}, {"X", 2}, {"P", 3}, {"T", 4}, {"F", 5}})
    cfg << QString::fromLatin1(type) << QString::number(number) << "-10000" << "10000"
        << QStringLiteral("A%1%2").arg(number, 3, 10, QLatin1Char('0')).arg(QString::fromLatin1(type));
  env.write(QStringLiteral("user/AdConfig.txt"), crlf(cfg));

  ASSERT_TRUE(ReadTLXMLFiles());
  ASSERT_TRUE(ReadConfigFile(QStringLiteral("AdConfig.txt")));
  ASSERT_TRUE(env.dialogs.texts.isEmpty()) << env.dialogs.texts.join(" | ").toStdString();
  EXPECT_EQ(ParamInUse, (std::array<bool, ParamSlots>{true, true, true, true, true, false, false, false, false, false}));

  // Expected engineering value per (meter number, selection position), and of the usage reads.
  const QMap<QPair<int, int>, double> expected{
      {{1, 0}, 12.5}, {{1, 1}, 21.5}, {{5, 0}, 0.0}, {{5, 1}, -3.2}, {{3, 2}, 2.75}, {{2, 3}, 3.25}, {{4, 4}, -4.5}};
  const QMap<int, double> usage{{1, 1234.0}, {5, 70.0}, {2, 5.0}};  // litres for F, m3 for X

  COMTCP = Ads[0].AdType;
  IPAddress = Ads[0].AddressEntry.mid(5);
  ASSERT_TRUE(Core().ConnectToIP(IPAddress));
  int reads = 0;
  for (int p = 0; p < MeterCount; ++p) {
    const Ad& a = Ads[AdMeters[p].IJ[0]];
    const int j = AdMeters[p].IJ[1];
    const int number = a.Number[j];
    for (int k = 0; k < TLXMLConfigCount; ++k) {
      if (ParamMPTypes[k] != a.MPType[j]) continue;
      SCOPED_TRACE(QStringLiteral("meter %1 position %2").arg(number).arg(k).toStdString());
      const MeterReading r = ReadMeterParameter(
          number, {ParamFnCodes[k], Param1stRegs[k], ParamRegCounts[k], ParamNumFormats[k], ParamFactors[k]});
      ASSERT_TRUE(r.ok());
      ASSERT_TRUE(expected.contains({number, k}));
      EXPECT_NEAR(r.Value, expected.value({number, k}), 1e-4);
      ++reads;

      if (!ParamCNames[k].isEmpty() && WriteUsage) {
        const MeterReading u = ReadMeterParameter(
            number, {ParamCFnCodes[k], ParamC1stRegs[k], ParamCRegCounts[k], ParamCNumFormats[k], ParamCFactors[k]});
        ASSERT_TRUE(u.ok());
        // The counters run on with the flow; a few seconds at most pass during the test.
        EXPECT_GE(u.Value, usage.value(number) - 1e-3);
        EXPECT_LT(u.Value, usage.value(number) + 20.0 / (a.MPType[j] == "X" ? 1000 : 1));
        ++reads;
      }
      if (ParamIDFnCodes[k] != 0) {
        ReadMeterParameter(number, {ParamIDFnCodes[k], ParamID1stRegs[k], ParamIDRegCounts[k], ParamIDFormats[k], 1});
        const QString hex = Device_Value[0].HexValue.rightJustified(4, QLatin1Char('0'));
        EXPECT_EQ(hex.left(2).toInt(nullptr, 16), ParamIDCodes[k]);
        ++reads;
      }
    }
  }
  Core().DisConnectIP(IPAddress);
  // 7 values, 3 usage counters (F flow on two meters, X flow), 5 identifications (F flow and F
  // temperature on two meters, X flow).
  EXPECT_EQ(reads, 7 + 3 + 5);
}

INSTANTIATE_TEST_SUITE_P(Locales, DemoReadTest, ::testing::Values("en_US", "de_DE"));
