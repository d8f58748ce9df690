// Response-time measurement through the real window, offscreen:
//   rto_tcp_ms   the "Recommended" maximum the window shows after measuring a TCP adapter whose meter
//                answers 150 ms late (meter-sim fault delay:150); the anchor is that 150 ms delay
//   rto_rtu_ms   the same over a serial line (a socat pty reached as COM4)
// A ratio of 1.0 means the window reports exactly the meter's delay; the exchange itself adds a little.
// Below 1.0 the measurement would miss part of the meter's answer time.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include "BenchSupport.h"
#include "RtoBench.h"
#include "comms/CommsGlobals.h"
#include "common/Globals.h"
#include "config/ConfigFile.h"
#include "library/Library.h"
#include "tools/SetRTOFrm.h"

namespace {
constexpr int kDelayMs = 150;

Ad flowAdapter(const QString& entry, const QString& type) {
  Ad a;
  a.AddressEntry = entry;
  a.AdType = type;
  a.LocalPublic = QStringLiteral("Local");
  a.AdConfigured = true;
  a.SizeMeters(1);
  a.MPType[0] = QStringLiteral("F");
  a.Number[0] = 5;
  a.MLabel[0] = QStringLiteral("A005F");
  a.MeterCount = 1;
  return a;
}

double measure(TSetRTOFrm& form, bool tcp) {
  QComboBox* select = tcp ? form.IPSelect : form.COMSelect;
  select->setCurrentIndex(0);
  (tcp ? form.GetRTO : form.GetResponseTime)->click();
  bool ok = false;
  const double v = (tcp ? form.ResponseTimeTCP : form.ResponseTime)->text().toDouble(&ok);
  if (!ok) Fail(QStringLiteral("the response-time window reported no time for the %1 meter").arg(tcp ? "TCP" : "serial"));
  return v;
}
}  // namespace

void RtoBenchmarks() {
  const bool wantTcp = Wanted("rto_tcp_ms"), wantRtu = Wanted("rto_rtu_ms");
  if (!wantTcp && !wantRtu) return;
  QTemporaryDir dir;
  const QString simPty = dir.path() + "/sim", comPty = dir.path() + "/com";
  QProcess socat;
  socat.start("socat", {"pty,raw,echo=0,link=" + simPty, "pty,raw,echo=0,link=" + comPty});
  if (!socat.waitForStarted(5000)) Fail("cannot start socat");
  QElapsedTimer t;
  t.start();
  while (!(QFileInfo::exists(simPty) && QFileInfo::exists(comPty))) {
    if (t.elapsed() > 5000) Fail("socat made no pty pair");
    QThread::msleep(20);
  }
  SimProcess sim;
  sim.start({"--tcp", "127.0.0.1:0", "--rtu", simPty, "--meter", "5 F flow=12.5 fault=delay:" + QString::number(kDelayMs)});

  // The program's surroundings: user directory, per-machine settings naming the simulator's ports.
  const QString oldCwd = QDir::currentPath();
  QDir(dir.path()).mkpath("user");
  QDir(dir.path()).mkpath("all");
  QDir::setCurrent(dir.path() + "/user");
  UsersDirectory = dir.path() + "/user/";
  ProgDataDir = dir.path() + "/all/";
  QFile ports(ProgDataDir + "SerialPorts.txt"), inst(ProgDataDir + "Installation.txt");
  if (!ports.open(QIODevice::WriteOnly) || !inst.open(QIODevice::WriteOnly)) Fail("cannot write the settings files");
  ports.write(CrLfLines({"COM4=" + comPty}));
  inst.write(CrLfLines({"ModbusTcpPort=" + QString::number(sim.tcpPort())}));
  ports.close();
  inst.close();

  ParamMPTypes[0] = QStringLiteral("F");
  ParamFnCodes[0] = 4;
  Param1stRegs[0] = 0;
  ParamRegCounts[0] = 1;
  ParamNumFormats[0] = QStringLiteral("F");
  CAds = {flowAdapter(" A : COM4", "COM"), flowAdapter(" B : 127.0.0.1", "TCP")};
  CAdCount = 2;
  ConnectTO = 2000;
  RTOLI = 1000;

  TSetRTOFrm form;
  form.show();
  if (wantTcp) Bench("rto_tcp_ms", measure(form, true), kDelayMs, "ms");
  if (wantRtu) Bench("rto_rtu_ms", measure(form, false), kDelayMs, "ms");
  // DV_BENCH_SHOW_MS keeps the window on screen that long after measuring (scripts/screenshots).
  if (const int showMs = qEnvironmentVariableIntValue("DV_BENCH_SHOW_MS"); showMs > 0) {
    std::fprintf(stderr, "rto: window shown\n");
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < showMs) {
      QCoreApplication::processEvents();
      QThread::msleep(20);
    }
  }
  form.hide();
  QDir::setCurrent(oldCwd);
  sim.stop();
  socat.terminate();
  if (!socat.waitForFinished(3000)) socat.kill(), socat.waitForFinished(3000);
}
