#include "logging/MeterStatus.h"

#include <QFile>

#include "common/DateTimeUtil.h"
#include "common/Globals.h"
#include "common/TextFile.h"
#include "common/WriteErrors.h"
#include "config/Model.h"
#include "graph/ChartForm.h"
#include "logging/LogFiles.h"

QVector<DeviceStatus> DStatus;
int DSCount = 0;

const QString CommsDiagnosticName = QStringLiteral("CommsDiagnostic.txt");
const QString CommsDiagnosticHeader =
    QStringLiteral("Device               \tDevice Error Start   \tDevice Error End     \tDelta (Seconds)");

int MetersOOL = 0;
int MetersNoData = 0;
int MetersOOLOld = 0;
int MetersNoDataOld = 0;

namespace {

const QString LoggingPeriodLabel = QStringLiteral("Logging Period");

// Milliseconds from start to end, counted like DateTimeDiff (whole days plus the difference of the
// times of day) but in 64 bits, so an outage longer than 24 days still gets its true length.
qint64 elapsedMs(const QDateTime& start, const QDateTime& end) {
  return start.date().daysTo(end.date()) * 86400000LL +
         (end.time().msecsSinceStartOfDay() - start.time().msecsSinceStartOfDay());
}

// Appends lines to CommsDiagnostic.txt. When that fails the lines go to KVDiagnostic.txt instead, so
// the outage record is not lost.
bool appendComms(const QStringList& lines) {
  if (lines.isEmpty()) return true;
  if (AppendLogLines(UserFile(CommsDiagnosticName), lines, UnfinishedLine::Terminate) == AppendResult::Ok) return true;
  for (const QString& l : lines) WriteErrors(QStringLiteral("File error writing"), CommsDiagnosticName + QStringLiteral(": ") + l, 0);
  return false;
}

void ensurePeriodRecord(const QDateTime& start) {
  if (DStatus.isEmpty()) DStatus.push_back({true, LoggingPeriodLabel, start});
  if (DStatus.size() < DSCount + 1) DStatus.resize(DSCount + 1);
}

}  // namespace

QString OutageLine(const QString& label, const QDateTime& start, const QDateTime& end, bool open) {
  const int pad = std::max(0, std::min(16, 20 - static_cast<int>(label.size())));
  const QChar tab = QLatin1Char('\t');
  return label + QString(pad, QLatin1Char(' ')) + tab + DiagDateTime(start) + tab +
         (open ? QString(20, QLatin1Char(' ')) : DiagDateTime(end)) + tab + QString::number(elapsedMs(start, end) / 1000);
}

bool StartDstatus(const QDateTime& start) {
  bool ok = true;
  const QString path = UserFile(CommsDiagnosticName);
  if (!QFile::exists(path) && !CreateWithLine(path, CommsDiagnosticHeader) && !QFile::exists(path)) {
    WriteErrors(QStringLiteral("File error writing"), CommsDiagnosticName, 0);
    ok = false;
  }
  DStatus.clear();
  DStatus.push_back({true, LoggingPeriodLabel, start});
  DSCount = 0;
  return appendComms({QString(), QStringLiteral("New Logging Start")}) && ok;
}

bool UpdateDstatus(const QString& DeviceNow, bool StatusNow, const QDateTime& SampleTime) {
  ensurePeriodRecord(SampleTime);
  int open = 0;
  for (int i = 1; i <= DSCount; ++i)
    if (DStatus[i].DeviceRecordInUse && DStatus[i].DeviceLabel == DeviceNow) {
      open = i;
      break;
    }
  if (StatusNow) {
    if (open == 0) return true;
    DeviceStatus& d = DStatus[open];
    appendComms({OutageLine(d.DeviceLabel, d.DeviceStart, SampleTime, false)});
    d.DeviceRecordInUse = false;
    WriteErrors(QStringLiteral("OK: "), DeviceNow, 1);
    return true;
  }
  if (open != 0) return true;  // the outage goes on; it was counted when it began
  int slot = 0;
  for (int i = 1; i <= DSCount; ++i)
    if (!DStatus[i].DeviceRecordInUse) {
      slot = i;
      break;
    }
  if (slot == 0) {
    slot = ++DSCount;
    DStatus.resize(DSCount + 1);
  }
  DStatus[slot] = {true, DeviceNow, SampleTime};
  WriteErrors(QStringLiteral("Not OK"), DeviceNow, 2);
  return true;
}

bool FinaliseDstatus(const QDateTime& SampleTime) {
  QStringList lines;
  for (int i = 1; i <= DSCount && i < DStatus.size(); ++i) {
    DeviceStatus& d = DStatus[i];
    if (!d.DeviceRecordInUse) continue;
    lines << OutageLine(d.DeviceLabel, d.DeviceStart, SampleTime, true);
    d.DeviceRecordInUse = false;
  }
  if (!DStatus.isEmpty()) lines << OutageLine(LoggingPeriodLabel, DStatus[0].DeviceStart, SampleTime, false);
  return appendComms(lines);
}

// Where the last SetStatus found its meter. The loop sets the meters' statuses in meter-list order, so
// the search starts just after it and usually succeeds at once: a round costs one comparison per meter
// instead of half the meter list per meter.
static int g_lastStatusPos = -1;

void SetStatus(const QString& MLabel, double FlowOrPress) {
  int pos = -1;
  const int count = int(AdMeters.size());
  for (int k = 0; k < count; ++k) {
    const int p = (g_lastStatusPos + 1 + k) % count;
    if (AdMeters[p].MLabel == MLabel) {
      pos = p;
      break;
    }
  }
  if (pos >= 0) g_lastStatusPos = pos;
  const int a = pos < 0 ? -1 : AdMeters[pos].IJ[0];
  const int j = pos < 0 ? -1 : AdMeters[pos].IJ[1];
  if (pos < 0 || a < 0 || a >= Ads.size() || j < 0 || j >= Ads[a].LLim.size() || j >= Ads[a].ULim.size()) {
    WriteErrors(QStringLiteral("SetStatus could not locate"), MLabel, 2);
    return;
  }
  if (MeterStatusArray.size() < AdMeters.size()) MeterStatusArray.resize(AdMeters.size(), StatusOK);
  int& status = MeterStatusArray[pos];
  if (FlowOrPress == static_cast<double>(NoValue)) {
    status = StatusAqua;
    ++MetersNoData;
    return;
  }
  const double lo = Ads[a].LLim[j], hi = Ads[a].ULim[j];
  if (lo == NoLowerLimit && hi == NoUpperLimit) {
    status = StatusFuchsia;
    return;
  }
  if (FlowOrPress < lo) {
    status = StatusBlue;
    ++MetersOOL;
    return;
  }
  if (FlowOrPress > hi) {
    status = StatusRed;
    ++MetersOOL;
    return;
  }
  if (status != StatusRed && status != StatusBlue && status != StatusYellow) {
    status = StatusOK;
    return;
  }
  const bool plotted = ChartForm && ChartForm->IsMeterPlotted(MLabel);
  status = plotted && ChartForm->IsGraphVisible() ? StatusOK : StatusYellow;
}
