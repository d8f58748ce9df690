// The configuration window's connection test, clicked as the operator clicks it, against meter-sim as
// a NET485 with its set-up port: this PC's address label, the NET485 set-up of a new TCP adapter, its
// "Local" or "Public" record through the save, and the first-time panel moving on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "ConfigFormSupport.h"
#include "MeterSim.h"
#include "config/AdapterSetup.h"

namespace {

const QString kAllOK = QStringLiteral("All adapters connected OK");

// The configuration window on the virtual clock with this PC's address given by the test (none for an
// empty list), and meter-sim's TCP line with its set-up port behind the installation settings.
struct ConnectionTestForm : ::testing::Test {
  std::unique_ptr<ConfigFormFixture> f;
  MeterSim sim;

  void make(const QStringList& pcAddresses) {
    SetLocalAddressSource([pcAddresses] { return pcAddresses; });
    f.reset();
    f = std::make_unique<ConfigFormFixture>(QStringList{"V2.22", "TRUE", "FALSE", "3", "1", "6", "5", "20", "-1", "L", "R", "L"}, true);
    for (const char* script : {"Net485Config23.txt", "Net485Config33.txt"})
      QFile::copy(QStringLiteral(DV_SOURCE_DATA_DIR "/") + script, MainDirectory + script);
    QDir().mkpath(ProgDataDir);
    SysParity = QStringLiteral("None");
    TempStopBits = 2;
  }
  void TearDown() override { SetLocalAddressSource(nullptr); }
  bool start(const char* telnet) {
    return MeterSim::Built() &&
           sim.Start({"--tcp", "127.0.0.1:0", "--telnet", telnet, "--setup-wait", "150", "--reboot", "0", "--meter", "5 F flow=12.5"}) &&
           sim.WriteSettings(ProgDataDir);
  }
  TKVAdConfigForm& form() { return *f->form; }
  QStringList& shown() { return f->env.dialogs.texts; }
};

TEST_F(ConnectionTestForm, NewTcpAdapterIsSetUpSavedAsLocalAndThePanelMovesOn) {
  make({"fe80::1", "10.0.0.2"});
  if (!start("0")) GTEST_SKIP() << "meter-sim is not built";
  f->open();
  EXPECT_EQ(form().PCIPlbl->text(), QStringLiteral("This Computer's IP is:  10.0.0.2"));
  ASSERT_TRUE(FirstUse);
  EXPECT_TRUE(form().ShapeA1->isVisible());
  EXPECT_TRUE(form().AutoConfig485->isChecked());

  f->typeAddresses({{1, "127.0.0.1"}});
  form().TestConnections->click();
  EXPECT_EQ(shown(), (QStringList{"NET485 at 127.0.0.1 reconfigured - Click OK then wait 5 seconds for device to reboot...", kAllOK}));
  EXPECT_TRUE(form().AllConnectedOK);
  EXPECT_FALSE(form().TryConnectLbl->isVisible());
  EXPECT_TRUE(form().isEnabled());
  const QString status = sim.Status(QStringLiteral("tcp"));
  EXPECT_TRUE(status.contains(QStringLiteral("parity=N stop=2"))) << status.toStdString();
  EXPECT_TRUE(status.contains(QStringLiteral("configured=1"))) << status.toStdString();
  ASSERT_EQ(CAdCount, 1);
  EXPECT_TRUE(CAds[0].AdConfigured);
  EXPECT_EQ(CAds[0].LocalPublic, QStringLiteral("Local"));
  EXPECT_TRUE(form().Values.ConfigChanged);
  // First-time step a is done: on to the auto scan.
  EXPECT_TRUE(form().AddAdapter->isChecked());
  EXPECT_FALSE(form().AddAdapter->isEnabled());
  EXPECT_TRUE(form().ClickAutoScan->isEnabled());
  EXPECT_TRUE(form().ShapeB1->isVisible());
  EXPECT_FALSE(form().ShapeA1->isVisible());
  Screenshot(f->form.get(), "config-connection-test.png");

  // The adapter is saved as a configured "Local" one.
  f->select(0);
  f->typeMeterRow(1, "F", "5", "", "", "A005F");
  shown().clear();
  f->env.dialogs.answers = {true, true};
  form().SaveandExitbtn->click();
  const QStringList saved = f->config();
  const QStringList block = BlockOf("TCP", " A : 127.0.0.1", {{"F", 5, "A005F"}});
  const int at = static_cast<int>(saved.indexOf(QStringLiteral(" A : 127.0.0.1")));
  ASSERT_GE(at, 3) << saved.join(" | ").toStdString();
  EXPECT_EQ(saved.mid(at - 3, block.size()), block) << saved.join(" | ").toStdString();

  // Configured now: a second test only connects, even with a set-up port that would hang up.
  f->open();
  shown().clear();
  ASSERT_EQ(sim.Command(QStringLiteral("setup tcp hangup:1")).last(), QStringLiteral("ok"));
  form().TestConnections->click();
  EXPECT_EQ(shown(), QStringList{kAllOK});
  EXPECT_EQ(CAds[0].LocalPublic, QStringLiteral("Local"));
  EXPECT_FALSE(form().Values.ConfigChanged);
}

TEST_F(ConnectionTestForm, AnAdapterWithoutSetUpPortIsPublicAndAnUntickedBoxSkipsTheSetUp) {
  make({"10.0.0.2"});
  if (!start("off")) GTEST_SKIP() << "meter-sim is not built";
  f->open();
  f->typeAddresses({{1, "127.0.0.1"}, {2, "127.0.0.1"}});
  form().TestConnections->click();
  EXPECT_EQ(shown(), QStringList{kAllOK});
  ASSERT_EQ(CAdCount, 2);
  for (const Ad& a : CAds) {
    EXPECT_TRUE(a.AdConfigured);
    EXPECT_EQ(a.LocalPublic, QStringLiteral("Public"));
  }
  const QString d = QString::fromLatin1(f->env.read(QStringLiteral("user/KVDiagnostic.txt")));
  EXPECT_TRUE(d.contains(QStringLiteral(" IP Address  A : 127.0.0.1 Not Local NET485"))) << d.toStdString();
  EXPECT_TRUE(d.contains(QStringLiteral(" IP Address  B : 127.0.0.1 Not Local NET485"))) << d.toStdString();

  // Unticked: a new address becomes configured without any set-up; its record stays as it was.
  f->typeAddresses({{3, "127.0.0.1"}});
  ASSERT_EQ(CAdCount, 3);
  CAds[2].LocalPublic = QStringLiteral("Local");
  form().AutoConfig485->setChecked(false);
  ASSERT_FALSE(form().Values.MeterConfigChanged);
  QFile::remove(f->env.path(QStringLiteral("user/KVDiagnostic.txt")));
  shown().clear();
  form().TestConnections->click();
  EXPECT_EQ(shown(), QStringList{kAllOK});
  EXPECT_TRUE(CAds[2].AdConfigured);
  EXPECT_EQ(CAds[2].LocalPublic, QStringLiteral("Local"));
  EXPECT_TRUE(form().Values.MeterConfigChanged);
  EXPECT_FALSE(f->env.read(QStringLiteral("user/KVDiagnostic.txt")).contains("Not Local NET485"));
}

TEST_F(ConnectionTestForm, FailuresKeepTheFirstTimePanelAtItsFirstStep) {
  // No address of this PC: the test stops at the first TCP adapter.
  make({});
  f->open();
  EXPECT_EQ(form().PCIPlbl->text(), QStringLiteral("This Computer's IP is:  No TCP/IP Connection"));
  f->typeAddresses({{1, "10.1.1.1"}, {2, "COM99"}});
  form().TestConnections->click();
  EXPECT_EQ(shown(), QStringList{QStringLiteral("There is no TCP/IP connection to this PC") + CRLF +
                                 "Establish a connection and restart DireveVizavo"});
  EXPECT_FALSE(form().AllConnectedOK);
  EXPECT_FALSE(CAds[0].AdConfigured);
  EXPECT_FALSE(form().AddAdapter->isChecked());
  EXPECT_TRUE(form().ShapeA1->isVisible());
  EXPECT_TRUE(form().TestConnections->isEnabled());

  // A bad address and a port that cannot be opened: each named, no summary, the panel stays.
  make({"10.0.0.2"});
  f->open();
  f->typeAddresses({{1, "192.168.1.300"}, {2, "COM99"}});
  QStringList labelled;  // the red label while each message is shown
  f->env.dialogs.onInfo = [&](const QString&) {
    labelled << (form().TryConnectLbl->isVisible() ? form().TryConnectLbl->text() : QStringLiteral("(hidden)"));
  };
  form().TestConnections->click();
  EXPECT_EQ(shown(), (QStringList{"192.168.1.300 is not a valid format", "Could not connect to COM99"}));
  EXPECT_EQ(labelled, (QStringList{"Connecting to: 192.168.1.300", "Connecting to: COM99"}));
  EXPECT_FALSE(form().TryConnectLbl->isVisible());
  f->env.dialogs.onInfo = nullptr;  // it refers to this test's locals
  EXPECT_FALSE(form().AllConnectedOK);
  EXPECT_FALSE(form().AddAdapter->isChecked());
}

}  // namespace
