/*
 * Loads AdConfig.txt into the runtime model, at most once per process, and fills the main window's
 * interval and economy labels. ReadConfigFile checks the marker line, then reads the interval,
 * economy text, COM response time and adapter count, then each adapter block, and then rebuilds
 * the flat meter list and the per-position arrays. The labels must be handed over through
 * SetConfigLabels before reading, or their texts are not set.
 */
#include "config/RuntimeConfig.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>

#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/TextFile.h"
#include "config/ConfigFile.h"
#include "config/Model.h"
#include "library/Library.h"

namespace {

// QPointer goes null when its label is destroyed, so the label updates skip a deleted label.
QPointer<QLabel> g_intervalUnitLabel;
QPointer<QLabel> g_intervalLabel;
QPointer<QLabel> g_econLabel;

const QString kFileError = QStringLiteral("Config File error - Please use  Options: Adapter / Meter Config  to correct");

// The flat meter list and the per-position arrays from Ads, so that every array always has MeterCount
// elements, also after a damaged file.
void buildMeterList() {
  AdMeters.clear();
  MeterCount = 0;
  for (int i = 0; i < Ads.size(); ++i) {
    Ad& a = Ads[i];
    for (int j = 0; j < a.MeterCount; ++j) {
      // ParamInUse entries are only set here; ReadConfigFile clears them all before the adapters
      // are read.
      for (int k = 0; k < InUseSlots; ++k)
        if (a.MPType[j] == ParamMPTypes[k]) ParamInUse[k] = true;
      a.MeterStatus[j] = QStringLiteral("OK");
      AdMeter m;
      m.MLabel = a.MLabel[j];
      m.IJ[0] = i;
      m.IJ[1] = j;
      AdMeters << m;
      if (a.MLabel[j].size() > MaxLabelLength) MaxLabelLength = int(a.MLabel[j].size());
      ++MeterCount;
    }
  }
  MeterLLim.resize(MeterCount);
  MeterULim.resize(MeterCount);
  MeterLLimG.resize(MeterCount);
  MeterULimG.resize(MeterCount);
  MeterStatusArray.resize(MeterCount);
  // This second pass walks the adapters in the same order as the first, so p matches each
  // AdMeter's index.
  int p = 0;
  for (const Ad& a : Ads)
    for (int j = 0; j < a.MeterCount; ++j, ++p) {
      MeterLLim[p] = a.LLim[j];
      MeterULim[p] = a.ULim[j];
      MeterStatusArray[p] = StatusWhite;
    }
}

void showLabels() {
  if (g_intervalUnitLabel) g_intervalUnitLabel->setText(LogIntervalLabelText);
  if (g_intervalLabel) g_intervalLabel->setText(LogIntervalText);
}

}  // namespace

void SetConfigLabels(QLabel* LogIntervalLabel, QLabel* LogInterval, QLabel* LogEconDisplay) {
  g_intervalUnitLabel = LogIntervalLabel;
  g_intervalLabel = LogInterval;
  g_econLabel = LogEconDisplay;
}

bool ReadConfigFile(const QString& FileName) {
  // Later calls return true without rereading, because ConfigBeenRead is set only after a full
  // success.
  if (ConfigBeenRead) return true;
  const QString file = UserFile(FileName);
  // A missing file returns false with no message, unlike a read failure.
  if (!QFileInfo(file).isFile()) return false;
  QStringList lines;
  if (!TextFile::ReadLines(file, lines)) {
    Dialogs::Info(kFileError);
    return false;
  }
  if (lines.isEmpty() || lines.first() != AdConfigMarker) {
    Dialogs::Info(QStringLiteral("Your config files are in the old format - ") + CRLF +
                  QStringLiteral("Go to Options: Adapter / Meter Config and they will be reformatted"));
    return false;
  }

  ConfigLines in(lines);
  QString marker, econ, skipped;
  int interval = 0, comrto = 0, count = 0;
  in.Text(marker);
  if (!in.Int(interval)) {
    Dialogs::Info(kFileError);
    return false;
  }
  LogIntervalVal = interval;
  if (!in.Text(econ)) {
    Dialogs::Info(kFileError);
    return false;
  }
  LogEconText = econ;
  if (g_econLabel) g_econLabel->setText(LogEconText);
  if (!in.Int(comrto)) {
    Dialogs::Info(kFileError);
    return false;
  }
  COMRTO = comrto;
  // The line after the COM response time is read and discarded before the adapter count.
  if (!in.Text(skipped) || !ReadAdapterCount(in, count)) {
    Dialogs::Info(kFileError);
    return false;
  }

  ParamInUse.fill(false);
  Ads.clear();
  Ads.reserve(count);
  bool ok = true;
  // Reading stops at the first failed block, and that adapter is still appended. The meter list is
  // built before the error is shown, so the arrays stay the same length.
  for (int i = 0; i < count && ok; ++i) {
    Ad a;
    ok = ReadAdapterBlock(in, a);
    Ads << a;
  }
  AdCount = int(Ads.size());
  buildMeterList();
  if (!ok) {
    Dialogs::Info(kFileError);
    return false;
  }

  // A stored zero is replaced by an interval derived from the meter count.
  if (LogIntervalVal == 0) LogIntervalVal = AutomaticInterval(MeterCount);
  // For example, -90500 gives m = 90500, LogIntMin = 1, LogIntSec = 30 and LogIntMSec = 500.
  if (LogIntervalVal < 0) {
    const qint64 m = -qint64(LogIntervalVal);
    LogIntMin = int(m / 60000);
    LogIntSec = int((m - qint64(LogIntMin) * 60000) / 1000);
    LogIntMSec = int(m - qint64(LogIntMin) * 60000 - qint64(LogIntSec) * 1000);
  }
  qint64 shown = 0;
  QString unit;
  IntervalDisplay(LogIntervalVal, shown, unit);
  LogIntervalLabelText = QStringLiteral("Log Interval (") + unit + QLatin1Char(')');
  LogIntervalText = QString::number(shown);
  showLabels();

  ConfigBeenRead = true;
  return true;
}
