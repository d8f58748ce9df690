#pragma once
// A bench for the maintenance tools: a fresh user directory, meter-sim with a TCP line (and its set-up
// port) and a serial line on a socat pty reached as COM4, the installation settings pointing at them,
// the flow and usage parameters of an "F" meter in the parameter tables, and helpers for CAds.
#include <gtest/gtest.h>

#include <QDir>

#include "MeterSim.h"
#include "TestEnv.h"
#include "comms/CommsGlobals.h"
#include "common/Globals.h"
#include "config/ConfigFile.h"
#include "library/Library.h"

struct ToolRig : ::testing::Test {
  TestEnv env;
  MeterSim sim;
  explicit ToolRig(bool virtualClock = false) : env(virtualClock) {}

  void SetUp() override {
    env.makeUserDir();
    MainDirectory = QStringLiteral(DV_SOURCE_DATA_DIR "/");
    ProgDataDir = env.path(QStringLiteral("all")) + QLatin1Char('/');
    QDir().mkpath(ProgDataDir);
    ConnectTO = 2000;
    RTOLI = 1000;
    COMRTO = 300;
    TCPRTO = 300;
    Parity = 0;
    SysParity = QStringLiteral("None");
    TempStopBits = 2;
    // Selection position 0: the flow of an "F" meter; its usage is the cumulative parameter.
    ParamMPTypes[0] = QStringLiteral("F");
    ParamFnCodes[0] = 4;
    Param1stRegs[0] = 0;
    ParamRegCounts[0] = 1;
    ParamNumFormats[0] = QStringLiteral("F");
    ParamFactors[0] = 0.1f;
    ParamInUse[0] = true;
    WriteUsage = true;
  }

  // Starts meter-sim with args and points the installation settings at it.
  bool run(const QStringList& args) { return MeterSim::Built() && sim.Start(args) && sim.WriteSettings(ProgDataDir); }
  // Starts meter-sim with the given meters on both lines (extra: further arguments).
  bool start(const QStringList& meters, const QStringList& extra = {}) {
    if (!MeterSim::Built() || !sim.StartPty()) return false;
    QStringList args{"--tcp", "127.0.0.1:0", "--telnet", "0", "--setup-wait", "150", "--reboot", "0", "--rtu", sim.SimDevice()};
    for (const QString& m : meters) args << "--meter" << m;
    return run(args + extra);
  }

  // An adapter of the configuration being edited: entry " A : COM4", meters "F5", "X7", ...
  static Ad adapter(const QString& entry, const QStringList& meters, bool configured = true) {
    Ad a;
    a.AddressEntry = entry;
    const QString address = entry.mid(5);
    a.AdType = address.startsWith(QLatin1String("COM")) ? QStringLiteral("COM")
               : address.startsWith(QLatin1String("OTH")) ? QStringLiteral("OTH")
                                                          : QStringLiteral("TCP");
    a.LocalPublic = QStringLiteral("Local");
    a.AdConfigured = configured;
    a.SizeMeters(static_cast<int>(meters.size()));
    for (int j = 0; j < meters.size(); ++j) {
      a.MPType[j] = meters[j].left(1);
      a.Number[j] = meters[j].mid(1).toInt();
      a.LLim[j] = -10000;
      a.ULim[j] = 10000;
      a.MLabel[j] = entry.mid(1, 1) + meters[j];
    }
    a.MeterCount = static_cast<int>(meters.size());
    return a;
  }
  static void edit(const QVector<Ad>& ads) {
    CAds = ads;
    CAdCount = static_cast<int>(ads.size());
  }
  QString diagnostic() { return QString::fromLatin1(env.read(QStringLiteral("user/KVDiagnostic.txt"))); }
};
