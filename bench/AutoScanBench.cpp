// autoscan_tcp246: "Auto Scan" on the configuration window (offscreen) over all 246 meter numbers of a
// TCP adapter where three meters answer, beside a pymodbus script doing the same scan (connect, read,
// close per number; the identification read where one answered) in the same run, against the same
// meter-sim. Both use one read time-out, shortened from the default 3000 ms to 200 ms (the scan through
// ScanReadTimeout in Installation.txt); a silent number then costs about 200 ms on either side.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>

#include "AutoScanBench.h"
#include "BenchSupport.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "config/KVAdConfigForm.h"

namespace {

constexpr int kTimeoutMs = 200;
const QStringList kMeters = {"3", "120", "246"};

}  // namespace

void AutoScanBenchmarks() {
  if (!Wanted(QStringLiteral("autoscan_tcp246"))) return;
  QTemporaryDir dir;
  SimProcess sim;
  QStringList args{"--tcp", "127.0.0.1:0"};
  for (const QString& n : kMeters) args << "--meter" << n + " F";
  sim.start(args);

  // The program's side: a user directory with a one-parameter selection (flow of an "F" meter).
  QDir(dir.path()).mkpath("user");
  QDir(dir.path()).mkpath("all");
  QDir::setCurrent(dir.path() + "/user");
  UsersDirectory = dir.path() + "/user/";
  ProgDataDir = dir.path() + "/all/";
  MainDirectory = QStringLiteral(DV_BENCH_DIR "/../data/");
  auto write = [](const QString& file, const QStringList& lines) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(CrLfLines(lines)) < 0) Fail("cannot write " + file);
  };
  write(dir.path() + "/user/ZLMLConfig.txt", {"V2.22", "FALSE", "FALSE", "1", "1", "20", "-1", "L"});
  write(dir.path() + "/all/Installation.txt",
        {"ModbusTcpPort=" + QString::number(sim.tcpPort()), "ScanReadTimeout=" + QString::number(kTimeoutMs)});
  Dialogs::Script operatorScript;  // answers any message with OK, so nothing waits for a person
  Dialogs::Install(&operatorScript);

  TKVAdConfigForm form;
  form.show();
  form.AdAddrsGridEnter();
  form.AdAddrsGrid->setItem(0, 1, new QTableWidgetItem("127.0.0.1"));
  form.AdAddrsGridExit();
  QElapsedTimer t;
  t.start();
  form.AutoScanClick();
  const double ours = t.elapsed() / 1000.0;
  QStringList found;
  for (int r = 0; r < form.ScanGrid->rowCount(); ++r) found << form.ScanGrid->item(r, 0)->text();
  Dialogs::Install(nullptr);
  form.hide();
  if (found != kMeters) Fail("the scan found " + found.join(",") + ", not " + kMeters.join(","));

  QProcess py;
  py.start("/usr/bin/python3", {QStringLiteral(DV_BENCH_DIR "/pymodbus_scan.py"), "127.0.0.1", QString::number(sim.tcpPort()),
                                QString::number(kTimeoutMs / 1000.0)});
  if (!py.waitForFinished(600000) || py.exitCode() != 0) Fail("pymodbus scan failed: " + QString::fromUtf8(py.readAllStandardError()));
  const QString out = QString::fromUtf8(py.readAllStandardOutput()).trimmed();
  const double anchor = out.section(' ', 0, 0).section('=', 1).toDouble();
  if (out.section(' ', 1).section('=', 1) != kMeters.join(",")) Fail("pymodbus found " + out);
  std::printf("autoscan_tcp246: 243 silent numbers at %d ms: stated %.1f s plus answers; ours %.2f s, pymodbus %.2f s\n",
              kTimeoutMs, 243 * kTimeoutMs / 1000.0, ours, anchor);
  Bench(QStringLiteral("autoscan_tcp246"), ours, anchor, QStringLiteral("s"));
}
