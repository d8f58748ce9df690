// Going online and offline, the logging loop and spot checks: the main window's handlers that talk to
// meters. The rules that need no window are in logging/LoopLogic.h.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <optional>

#include "alerts/SMSFrm.h"
#include "app/VexoLoggerUIF.h"
#include "comms/CommsGlobals.h"
#include "comms/MeterRead.h"
#include "comms/Sio.h"
#include "comms/VexoLoggerCoreForm.h"
#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Dialogs.h"
#include "common/DisplayString.h"
#include "common/Globals.h"
#include "common/Termination.h"
#include "common/TextFile.h"
#include "common/WriteErrors.h"
#include "config/KVAdConfigForm.h"
#include "config/Model.h"
#include "config/RuntimeConfig.h"
#include "graph/AllMeters.h"
#include "graph/ChartForm.h"
#include "graph/MeterStatusForm.h"
#include "graph/PAGAForm.h"
#include "graph/WindowRepaintPacer.h"
#include "library/Library.h"
#include "logging/LogFiles.h"
#include "logging/LogFormat.h"
#include "logging/LoopLogic.h"
#include "logging/MeterStatus.h"
#include "logging/Rotation.h"
#include "tools/MeterConfigForm.h"
#include "tools/ToolExchange.h"

namespace {

// One adapter's link, fixed for the handler that uses it. The current-adapter globals that the link
// operations and readings take (COMTCP, Port, IPAddress, OtherMetersFile) are set from it before every
// operation, so a handler that ran during an exchange and pointed them elsewhere cannot turn this
// handler's next reading to another adapter.
struct AdapterLink {
  QString type;  // "COM", "TCP" or "OTH"
  QString address;
  QString ip;
  int port = -1;
  QString otherFile;  // OtherMeters.txt in the user directory, found once for the link's life
  enum class Kind { Com, Tcp, Other } kind;  // from the type, once: the loop asks for every exchange

  explicit AdapterLink(const Ad& a)
      : type(a.AdType),
        address(a.AddressEntry),
        kind(a.AdType == QLatin1String("COM")   ? Kind::Com
             : a.AdType == QLatin1String("TCP") ? Kind::Tcp
                                                : Kind::Other) {
    if (isCom()) port = AdapterPortIndex(a.AddressEntry);
    if (isTcp()) ip = AdapterIPAddress(a.AddressEntry);
    if (isOther()) otherFile = UserFile(QStringLiteral("OtherMeters.txt"));
  }
  bool isCom() const { return kind == Kind::Com; }
  bool isTcp() const { return kind == Kind::Tcp; }
  bool isOther() const { return kind == Kind::Other; }

  // A global already holding this link's text keeps it (assigning it again would only count the
  // shared text's references up and down).
  static void assign(QString& global, const QString& value) {
    if (global != value) global = value;
  }
  void makeCurrent() const {
    assign(COMTCP, type);
    if (isCom()) Port = port;
    if (isTcp()) assign(IPAddress, ip);
    if (isOther()) assign(OtherMetersFile, otherFile);
  }
  // Makes this adapter current and opens its link.
  bool open() const {
    makeCurrent();
    if (isCom()) return port >= 0 && Core().ConnectToPort(port);
    if (isTcp()) return Core().ConnectToIP(ip);
    QFile f(OtherMetersFile);
    const bool ok = f.open(QIODevice::ReadOnly);
    f.close();
    return ok;
  }
  MeterReading read(int meterNumber, const MeterParameter& p) const {
    makeCurrent();
    return ReadMeterParameter(meterNumber, p);
  }
  void close() const {
    if (isCom()) {
      if (port >= 0) SioDone(port);
    } else if (isTcp()) {
      Core().DisConnectIP(ip);
    }
  }
};

// Names the running sequence of meter exchanges for as long as it runs.
class ExchangeSequence {
 public:
  ExchangeSequence(QString& slot, const QString& what) : slot_(slot) { slot_ = what; }
  ~ExchangeSequence() { slot_.clear(); }

 private:
  QString& slot_;
};

const QString kNoText;

MeterParameter LoggedParameter(int p) {
  MeterParameter m;
  m.FnCode = ParamFnCodes[p];
  m.Reg1 = Param1stRegs[p];
  m.RegCount = ParamRegCounts[p];
  m.NumFormat = ParamNumFormats[p];
  m.Factor = ParamFactors[p];
  return m;
}

MeterParameter UsageParameter(int p) {
  MeterParameter m;
  m.FnCode = ParamCFnCodes[p];
  m.Reg1 = ParamC1stRegs[p];
  m.RegCount = ParamCRegCounts[p];
  m.NumFormat = ParamCNumFormats[p];
  m.Factor = ParamCFactors[p];
  return m;
}

// Selected positions whose type is the meter's type, in selection order.
QVector<int> PositionsOfType(const QString& mpType) {
  QVector<int> out;
  for (int p = 0; p < TLXMLConfigCount && p < ParamSlots; ++p)
    if (ParamMPTypes[p] == mpType) out << p;
  return out;
}


}  // namespace

void TVexoLoggerUIF::memoAt(const QDateTime& t, const QString& text) { ShowInMemo(CRLF + LocaleDateTimeText(t) + text); }

bool TVexoLoggerUIF::isOnline() const { return menuOnLine && menuOnLine->isChecked(); }

bool TVexoLoggerUIF::exchangesBusy(const QString& request) {
  // A maintenance tool's exchange counts as a sequence too.
  const QString running = exchanges_.isEmpty() ? ToolExchange::RunningName() : exchanges_;
  if (running.isEmpty()) return false;
  memoAt(Clock::Now(), QStringLiteral(" ") + request + QStringLiteral(" refused: ") + running +
                           QStringLiteral(" is reading the meters"));
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Going online and offline

void TVexoLoggerUIF::menuOnLineClick() {
  // Chosen while a logging round reads its meters: the round finishes on its links first, and going
  // online follows once the round's files are closed.
  if (exchanges_ == QLatin1String("a logging round")) {
    if (!onlineDeferred_)
      memoAt(Clock::Now(), QStringLiteral(" OnLine deferred: a logging round is reading the meters - going online follows at the end of the round"));
    onlineDeferred_ = true;
    return;
  }
  if (exchangesBusy(QStringLiteral("OnLine"))) return;
  // The configuration window's auto scan or units check holds a link.
  if (KVAdConfigForm && KVAdConfigForm->Busy()) {
    memoAt(Clock::Now(), QStringLiteral(" OnLine refused: the configuration form is reading the meters"));
    return;
  }
  // 1. A pending change of the rotation interval is committed first, before anything re-reads it.
  if (NewLogFileIntChanged) LogRotation.SNLFEveryExit();
  // The memo's first-activation reset happens now, before the progress lines arrive: showing the window
  // at the end of going online activates it, and the reset would otherwise wipe the meter check.
  if (!MemoMainReset && QFile::exists(UserFile(AdConfigFileName))) FormActivate();
  // 2. Unsaved configuration changes.
  if (KVAdConfigForm && KVAdConfigForm->isVisible() && KVAdConfigForm->Values.ConfigChanged && !KVAdConfigForm->Values.ConfigUpdated) {
    Dialogs::Info(QStringLiteral("Configuration has changed but values have not been written to file."));
    return;
  }
  // 3. The configuration. An old log's graph ends here: the graph window names the current log again.
  IsGraphingOldLogs = false;
  CombLogFileName = CombLogName;
  ConfigBeenRead = false;
  if (!::ReadConfigFile(AdConfigFileName)) return;
  // The adapters as read now. Every meter exchange lets the window handle events, and a handler may
  // reload the configuration meanwhile; the loops below keep working on this copy.
  const QVector<Ad> ads = Ads;
  // 4. Adapters not yet configured.
  bool unconfigured = false;
  for (const Ad& a : ads) {
    if (a.IsDeleted() || a.AdConfigured) continue;
    Dialogs::Info(QStringLiteral("New Adapter ") + a.AddressEntry + QStringLiteral(" has not been configured.  ") +
                  QStringLiteral("Please return to the Config Form and run Test Connections"));
    unconfigured = true;
  }
  if (unconfigured) return;
  // 5, 6. TCP time-outs from the interval.
  OnlineTimeouts(LogIntervalVal, AdCount, MeterCount, ConnectTO, RTOLI);
  ::WriteErrors(QStringLiteral("OnLine: ConnectTO"), QString::number(ConnectTO), 0);
  ::WriteErrors(QStringLiteral("OnLine: RTOLI   "), QString::number(RTOLI), 0);
  // 7, 8. Connection test.
  ExchangeSequence sequence(exchanges_, QStringLiteral("going online"));
  const QDateTime T0 = Clock::Now();
  NoAdsConnected = true;
  for (const Ad& a : ads) {
    if (a.IsDeleted()) continue;
    AdapterLink link(a);
    const bool ok = link.open();
    link.close();
    if (ok) {
      memoAt(T0, QStringLiteral(" Connected OK to ") + a.AddressEntry);
      NoAdsConnected = false;
    } else {
      memoAt(T0, QStringLiteral(" Could not connect to ") + a.AddressEntry);
    }
  }
  // 9. Nothing connected.
  if (NoAdsConnected) {
    memoAt(T0, QStringLiteral(" No Adapters connected!"));
    Clock::ProcessEvents();
    return;
  }
  // 10, 11. Every meter read once.
  bool allOk = true;
  memoAt(T0, QStringLiteral(" Checking Meters"));
  for (const Ad& a : ads) {
    if (a.IsDeleted()) continue;
    AdapterLink link(a);
    if (!link.open()) {
      memoAt(Clock::Now(), QStringLiteral(" Could Not connect to ") + a.AddressEntry);
      for (int j = 0; j < a.MeterCount; ++j) SetStatus(a.MLabel.value(j), -1);
      allOk = false;
      continue;
    }
    for (int j = 0; j < a.MeterCount; ++j) {
      for (int p : PositionsOfType(a.MPType.value(j))) {
        const MeterReading r = link.read(a.Number.value(j), LoggedParameter(p));
        if (!r.ok()) {
          allOk = false;
          memoAt(Clock::Now(), QStringLiteral(" No value returned from ") + a.MLabel.value(j));
        } else {
          ::DisplayValues(T0, a.MLabel.value(j), QStringLiteral("  "), r.Value);
          SetStatus(a.MLabel.value(j), r.Value);
        }
      }
    }
    link.close();
  }
  // 12. Log files.
  if (!InitialiseLogFiles()) return;
  // 13. The status window.
  MeterStatusClick();
  // 14. Summary.
  memoAt(T0, allOk ? QStringLiteral(" Meters OK")
                   : QStringLiteral(" Meters NOT OK!  Either: Go offline and sort out the meters, or carry on regardless!"));
  // 15, 16. Online.
  setWindowTitle(QStringLiteral("DireveVizavo: Online"));
  memoAt(Clock::Now(), QStringLiteral("  ") + AppName + QStringLiteral(" Online"));
  ApplyOnlineState();
  show();
  MemoMain->setFocus();
  // 17-19. Export directory, its size, the log's size.
  QDir().mkdir(QStringLiteral("Export"));
  CountExportFiles();
  CheckLogFileSize();
}

void TVexoLoggerUIF::ApplyOnlineState() {
  menuOnLine->setChecked(true);
  menuOffline->setChecked(false);
  menuOffline->setEnabled(true);
  ButtonsOnOff(true);
  Options->setEnabled(true);
  MeterConfig->setEnabled(true);
  MeterStatus->setEnabled(true);
  for (QAction* a : {KVConfigMI, DeviceSelection, DirectorySelection, GraphOldLogs, SCBoardAdapterCheck1}) a->setEnabled(false);
  ExistingLog->setEnabled(false);
  NewLog->setEnabled(false);
  SNLFEvery->setEnabled(false);
  Label2->setEnabled(false);
  if (KVAdConfigForm) KVAdConfigForm->SetOnline(true);
  if (ChartForm) ChartForm->hide();
}

void TVexoLoggerUIF::menuOfflineClick() {
  if (ToolExchange::Running()) {  // a tool is using a link: it ends first
    memoAt(Clock::Now(), QStringLiteral(" Offline refused: ") + ToolExchange::RunningName() + QStringLiteral(" is reading the meters"));
    return;
  }
  if (Logging) {
    Dialogs::Info(QStringLiteral("Data logging in progress!  Please stop logging before going Offline."));
    return;
  }
  setWindowTitle(QStringLiteral("DireveVizavo: Offline"));
  ShowInMemo(CRLF + LocaleDateTimeText(Clock::Now()) + AppName + QStringLiteral("  Offline"));
  ApplyOfflineState();
  ConfigBeenRead = false;
  StatusSet = false;
}

void TVexoLoggerUIF::ApplyOfflineState() {
  menuOnLine->setChecked(false);
  menuOffline->setChecked(true);
  ButtonsOnOff(false);
  MeterConfig->setEnabled(false);
  MeterStatus->setEnabled(false);
  for (QAction* a : {KVConfigMI, DeviceSelection, DirectorySelection, GraphOldLogs, SCBoardAdapterCheck1}) a->setEnabled(true);
  ExistingLog->setEnabled(true);
  NewLog->setEnabled(true);
  SNLFEvery->setEnabled(NewLog->isChecked());
  Label2->setEnabled(NewLog->isChecked());
  LogInterval->clear();
  if (KVAdConfigForm) {
    KVAdConfigForm->hide();
    KVAdConfigForm->SetOnline(false);
  }
  for (QWidget* w : {static_cast<QWidget*>(MeterStatusForm), static_cast<QWidget*>(AllMeters), static_cast<QWidget*>(ChartForm)})
    if (w) w->close();
}

void TVexoLoggerUIF::MeterStatusClick() {
  if (StatusSet) {
    if (AllMeters) AllMeters->show();
    if (MeterStatusForm) MeterStatusForm->show();
    return;
  }
  // A round is writing its rows: the operator tries again between rounds.
  if (WritingLogs) return;
  CombLogFileName = CombLogName;
  if (ChartForm) {
    ChartForm->ReadLogFileHeaders(CombLogFileName);
    ChartForm->setWindowTitle(QStringLiteral("DireveVizavo Graph"));
  }
  // The status grid and the bar graph, from the configuration in force.
  if (MeterStatusForm) MeterStatusForm->SetGrid();
  if (AllMeters) {
    AllMeters->SetUpGraph();
    AllMeters->show();
  }
  StatusSet = true;
}

void TVexoLoggerUIF::GraphOldLogsClick() {
  // The logs are in the user directory (settled after the dialog's start-up directory was noted).
  const QString dir = UsersDirectory.isEmpty() ? OpenDialogInitialDir : UsersDirectory;
  const QString chosen = Dialogs::OpenFile(QStringLiteral("Open"), dir, OpenDialogFilter);
  if (chosen.isEmpty()) return;
  if (ChartForm) ChartForm->hide();
  CombLogFileName = chosen;
  ConfigBeenRead = false;
  if (!ChartForm) return;
  if (!ChartForm->ReadLogFileHeaders(CombLogFileName)) {
    Dialogs::Info(QStringLiteral("Log file format error or log file and config file do not match - Terminating"));
    return;
  }
  if (!ChartForm->ReadLogFileData(CombLogFileName)) {
    Dialogs::Info(CombLogFileName + QStringLiteral(" has no data"));
    return;
  }
  IsGraphingOldLogs = true;
  ChartForm->setWindowTitle(QStringLiteral("Values From ") + QFileInfo(CombLogFileName).fileName());
  ChartForm->show();
}

void TVexoLoggerUIF::PAGAClick() {
  if (PAGAForm) PAGAForm->show();
}

// ---------------------------------------------------------------------------------------------------
// Logging

void TVexoLoggerUIF::StartLogClick() {
  if (!StartLog->isEnabled()) return;
  if (NoAdsConnected) {
    memoAt(Clock::Now(), QStringLiteral(" No Adapters connected!"));
    return;
  }
  if (InLoggingLoop) {
    memoAt(Clock::Now(), QStringLiteral(" Cannot start until current round of logging has finished"));
    return;
  }
  if (exchangesBusy(QStringLiteral("Start Log"))) return;
  // A scheduled change of log files ends one run and starts the next from here, never nested.
  runActive_ = true;
  if (SMSFrm) SMSFrm->ChangingLogFiles = false;
  do {
    restartLogging_ = false;
    runLogging();
  } while (restartLogging_ && !Termination::Requested());
  runActive_ = false;
  // A system stop that arrived while the change of log files stopped the finished run.
  if (SystemStopPending && !Logging && !InLoggingLoop) {
    SystemStopPending = false;
    close();
  }
}

void TVexoLoggerUIF::runLogging() {
  if (MeterCount <= 0) {
    // Logging needs at least one meter: the round's time share per meter is undefined without one.
    memoAt(Clock::Now(), QStringLiteral(" No Adapters connected!"));
    return;
  }
  // 2. Start. The count of late rounds belongs to this run. After a change of log files the warnings
  // report no start: logging goes on.
  late = 0;
  if (SMSFrm) {
    SMSFrm->LoggingStartStop(true);
    SMSFrm->ChangingLogFiles = false;
  }
  QVector<float> cur(MeterCount, 0.0f), last(MeterCount, 0.0f);
  NewLogFileTime = Clock::Now().addMSecs(qint64(NewLogFileInterval) * 3600 * 1000);
  // 3. The interval.
  int64_t interval = 0;
  if (!LogIntervalSpan(LogIntervalVal, LogIntMin, LogIntSec, LogIntMSec, interval)) {
    Dialogs::Info(QStringLiteral("Log Interval invalid: ") + QString::number(LogIntervalVal) + QStringLiteral(" Please correct and rerun"));
    return;
  }
  // 4. Window state.
  LoggerGoing->setVisible(true);
  memoAt(Clock::Now(), QStringLiteral("  Logging started"));
  SpotChecksOnOff(false);
  Logging = true;
  // A system stop that came while the warning window started (it lets events run) ends this run after
  // its first round.
  if (SystemStopPending) StopLogClick();
  // Every exchange turns the event loop, and the memo and the status window change with every reading:
  // while the loop runs, these windows repaint at most ten times a second.
  const WindowRepaintPacer::Scope pacedMain(this), pacedStatus(MeterStatusForm), pacedBars(AllMeters);
  if (ChartForm) ChartForm->SetLoggingControlsEnabled(false);
  MeterConfig->setEnabled(false);
  ExistingLog->setEnabled(false);
  NewLog->setEnabled(false);
  if (MeterConfigForm) MeterConfigForm->hide();
  // 5-8. Schedule, outage table, marker file.
  QDateTime roundStart = Clock::Now();
  StartDstatus(roundStart);
  CreateLoggerIsRunning();
  const int64_t slot = interval / (2 * int64_t(MeterCount));
  bool FirstLogging = true, skipped = false;
  InLoggingLoop = true;
  QDateTime SampleTime = Clock::Now();
  QString line, prevLine, lastWritten;
  const double economy = FS.toDouble(LogEconDisplay->text().trimmed());
  QElapsedTimer meterNowShown;
  // One round's answers (see the round's two passes below), kept from round to round for their room.
  struct RoundMeter {
    bool opened = false;
    int usagePosition = -1;  // the usage's parameter position; -1: no usage logged for this meter
    double usage = -1;       // the usage read, or below 0 for none
    qsizetype firstReading = 0;  // its first logged parameter in roundReadings
  };
  struct RoundReading {
    int position;
    double reading;  // NoValue for none
  };
  QVector<RoundMeter> roundMeters;
  QVector<RoundReading> roundReadings;
  while (Logging) {
    // 1. Round start.
    ++LoggingRound;
    MetersOOL = 0;
    MetersNoData = 0;
    roundStart = roundStart.addMSecs(interval);
    const QDateTime next = roundStart;
    SampleTime = Clock::Now();
    WritingLogs = true;
    // 2, 3. The logs and the round's lines.
    OpenLogsForAppend(WriteUsage);
    // The lines grow by a field per meter: room for as much as the last round's lines held.
    const qsizetype lineRoom = line.size(), usageRoom = LastUsageLine.size();
    line = LogTimeText(SampleTime) + QLatin1Char('\t');
    QString usageLine = line;
    line.reserve(lineRoom + 16);
    if (WriteUsage) usageLine.reserve(usageRoom + 16);
    // 4. Export files.
    if (WriteOracle) CreateExportFiles(SampleTime);
    // 5. Every meter of every adapter, on this round's copy of the adapters (a handler that runs during
    // an exchange may reload the configuration).
    const QVector<Ad> ads = Ads;
    std::optional<ExchangeSequence> sequence(std::in_place, exchanges_, QStringLiteral("a logging round"));
    int totalPolled = 0;
    for (const Ad& a : ads)
      if (!a.IsDeleted()) totalPolled += a.MeterCount;
    // The round in two passes. The first talks to the meters: it reads them, records outages as they
    // begin and end, shows the values when "Display Log On Screen" is on, and keeps the answers. The
    // second makes the round's log and export lines, the meters' statuses, the graph's points and the
    // bars from them, in meter order. Between two exchanges the program has slept while the meter
    // answered, and the processor comes back from that with its caches emptied by whatever ran
    // meanwhile: this bookkeeping, done there for each meter in turn, cost more than all of it done in
    // one run at the end of the round, where it stays cached. The status grid, the bar graph and the
    // files show a round at its end either way; the graph now gets the round's points together.
    roundMeters.clear();
    roundReadings.clear();
    int m = 0;
    // The positions logged for a meter type and their parameters, found again only when the type
    // differs from the last meter's (most meters share a type).
    QString positionsType;
    QVector<int> positions;
    QVector<MeterParameter> loggedParameters;
    MeterParameter usageParameter;
    bool positionsFound = false;
    for (const Ad& a : ads) {
      if (a.IsDeleted()) continue;
      AdapterLink link(a);
      for (int j = 0; j < a.MeterCount; ++j) {
        // The label and type are read in place: copying them would count their references up and down,
        // which, for the label of every meter in turn, costs as much as the rest of this code.
        const QString& label = j < a.MLabel.size() ? a.MLabel[j] : kNoText;
        const int number = a.Number.value(j);
        RoundMeter meter;
        meter.opened = link.open();
        meter.firstReading = roundReadings.size();
        UpdateDstatus(a.AddressEntry, meter.opened, SampleTime);
        // "Display Log On Screen" as it is when the meter's turn comes (a change applies from the next
        // meter on).
        const bool toScreen = LogToScreen->isChecked();
        // The meter being polled is shown at most ten times a second: repainting the status window for
        // every meter of a fast line would cost more than polling it.
        if (MeterStatusForm && MeterStatusForm->MeterNow && (!meterNowShown.isValid() || meterNowShown.elapsed() >= 100)) {
          MeterStatusForm->MeterNow->setText(label);
          meterNowShown.start();
        }
        const int64_t still = totalPolled - m - 1;  // meters still to poll after this one
        const QString& mpType = j < a.MPType.size() ? a.MPType[j] : kNoText;
        if (!positionsFound || mpType != positionsType) {
          positions = PositionsOfType(mpType);
          loggedParameters.clear();
          for (int p : positions) loggedParameters << LoggedParameter(p);
          if (!positions.isEmpty()) usageParameter = UsageParameter(positions[0]);
          positionsType = mpType;
          positionsFound = true;
        }
        // Usage.
        if (!positions.isEmpty() && WriteUsage && !ParamCNames[positions[0]].isEmpty()) {
          const int p = positions[0];
          meter.usagePosition = p;
          if (meter.opened && !link.isOther()) {
            const MeterParameter& up = usageParameter;
            MeterReading r = link.read(number, up);
            while (r.Reading < 0 && RetryFits(Clock::Now().msecsTo(next), still * 2 + 1, slot))
              r = link.read(number, up);
            meter.usage = r.Reading;
          }
          if (toScreen)
            ::DisplayValues(SampleTime, label, QStringLiteral("Usage"), meter.usage >= 0 ? meter.usage * ParamCFactors[p] : meter.usage);
        }
        // Logged parameters.
        for (qsizetype k = 0; k < positions.size(); ++k) {
          const int p = positions[k];
          double reading = NoValue;
          if (meter.opened) {
            const MeterParameter& lp = loggedParameters[k];
            MeterReading r = link.read(number, lp);
            if (!link.isOther())
              while (!r.ok() && RetryFits(Clock::Now().msecsTo(next), still * 2 + 2, slot))
                r = link.read(number, lp);
            reading = r.Reading;
            UpdateDstatus(label, reading != NoValue, SampleTime);
          }
          if (toScreen) {
            const double v = reading != NoValue ? reading * ParamFactors[p] : double(NoValue);
            ::DisplayValues(SampleTime, label, reading != NoValue ? ParamNames[p] + QStringLiteral("  ") : QStringLiteral("  "), v);
          }
          roundReadings.push_back({p, reading});
        }
        roundMeters.push_back(meter);
        ++m;
        link.close();
      }
    }
    // The second pass, over the same meters in the same order.
    m = 0;
    for (const Ad& a : ads) {
      if (a.IsDeleted()) continue;
      for (int j = 0; j < a.MeterCount && m < roundMeters.size(); ++j, ++m) {
        const QString& label = j < a.MLabel.size() ? a.MLabel[j] : kNoText;
        const RoundMeter& meter = roundMeters[m];
        if (meter.usagePosition >= 0) {
          if (meter.usage >= 0) {
            const QString text = UsageValueText(meter.usage * ParamCFactors[meter.usagePosition]);
            usageLine += text;
            usageLine += QLatin1Char('\t');
            if (WriteOracle) WriteUsageExport(SampleTime, label, text);
          } else {
            usageLine += QLatin1Char('\t');
          }
        }
        const qsizetype lastReading = m + 1 < roundMeters.size() ? roundMeters[m + 1].firstReading : roundReadings.size();
        for (qsizetype k = meter.firstReading; k < lastReading; ++k) {
          const auto [p, reading] = roundReadings[k];
          const double v = reading != NoValue ? reading * ParamFactors[p] : double(NoValue);
          if (reading != NoValue) {
            if (m < cur.size()) cur[m] = float(reading);
            const QString text = LogValueText(v);
            line += text;
            line += QLatin1Char('\t');
            if (WriteOracle) WriteFlowExport(SampleTime, label, text);
          } else {
            line += QLatin1Char('\t');
          }
          SetStatus(label, v);
          if (ChartForm) ChartForm->AddAPoint(label, v, SampleTime);
          if (AllMeters) AllMeters->SetBar(label, v);
        }
      }
    }
    sequence.reset();
    // 7. Combined-log line under the log economy.
    if (FirstLogging) {
      WriteCombLine(line, CombWrite::FirstLogging);
      if (ChartForm && !ChartForm->isVisible()) {
        for (const Ad& a : ads)
          if (!a.IsDeleted() && a.MeterCount > 0) {
            GraphNeedsDrawing = a.MLabel.value(0);
            break;
          }
      }
      FirstLogging = false;
      last = cur;
      prevLine = lastWritten = line;
    } else {
      if (EconomyChanged(cur, last, economy)) {
        if (prevLine != lastWritten) WriteCombLine(prevLine, CombWrite::LastValues);
        WriteCombLine(line, CombWrite::CurrentValues);
        last = cur;
        lastWritten = line;
        skipped = false;
      } else {
        skipped = true;
      }
      prevLine = line;
    }
    // 8. Usage line; the round's files are closed.
    if (WriteUsage) WriteUsageLine(usageLine);
    if (WriteOracle) SyncExportFiles();
    LastCombLine = line;
    LastUsageLine = usageLine;
    WritingLogs = false;
    // 9. A deferred graph.
    if (!GraphNeedsDrawing.isEmpty() && MeterStatusForm) MeterStatusForm->DrawGraph(GraphNeedsDrawing);
    if (MeterStatusForm && MeterStatusForm->MeterNow) MeterStatusForm->MeterNow->setText(QStringLiteral("(none)"));
    // "OnLine" chosen while the round polled.
    if (onlineDeferred_) {
      onlineDeferred_ = false;
      menuOnLineClick();
    }
    // 10. Overrun, or wait for the next round.
    if (Clock::NowMSecs() > next.toMSecsSinceEpoch()) {
      if (++late > 100) {
        ::WriteErrors(QStringLiteral("Logging parameters too severe - now logging as fast as possible"), QStringLiteral(" "), 2);
        ::WriteErrors(QStringLiteral("Use Options/Config to adjust Log Interval and/or Wait for device reply"), QStringLiteral(" "), 1);
        late = 0;
      }
      roundStart = Clock::Now();
      // The next round follows at once. Exchanges with meters give the window its turns, but a round of
      // OTHERMETERS meters only has none: one turn here keeps the window, "Stop Log" and a system stop
      // answering while logging runs as fast as it can.
      Clock::ProcessEvents();
    } else {
      while (Clock::Now() < next) {
        SpotChecksOnOff(true);
        Clock::Wait(10);
        const int64_t left = Clock::Now().msecsTo(next);
        if (MeterStatusForm && MeterStatusForm->TTNPR) MeterStatusForm->TTNPR->setText(QString::number((left + 500) / 1000));
        if (!Logging) {
          if (MeterStatusForm && MeterStatusForm->TTNPR) MeterStatusForm->TTNPR->setText(QStringLiteral("0"));
          break;
        }
      }
      late = 0;
      SpotChecksOnOff(false);
    }
    // 11. The marker file.
    if (!LoggerIsRunningExists()) Logging = false;
    if (MeterStatusForm) {
      if (MeterStatusForm->MeterNow) MeterStatusForm->MeterNow->setText(QStringLiteral("(none)"));
      MeterStatusForm->RefreshGrid();
    }
    if (AllMeters) AllMeters->RefreshBars();
    // 12. Alarms when the counts changed.
    if (Logging && (MetersOOL != MetersOOLOld || MetersNoData != MetersNoDataOld) && SMSFrm)
      SMSFrm->SendAlarm(MetersOOL, MetersOOLOld, MetersNoData, MetersNoDataOld);
    MetersOOLOld = MetersOOL;
    MetersNoDataOld = MetersNoData;
    // 13. Scheduled change of log files, unless logging was stopped in this round (by the operator,
    // the removed marker file or the system): a stop ends logging, and the files move at the next
    // going online instead.
    SampleTime = Clock::Now();
    if (Logging && NewLogFileTime <= SampleTime) {
      NewLogFileInProgress = true;
      Logging = false;
    }
  }

  // After the last round.
  if (skipped) WriteCombLine(line, CombWrite::Final);
  InLoggingLoop = false;
  memoAt(Clock::Now(), QStringLiteral(" Current logging round finished"));
  // The buttons as the window's state is now: "OffLine" may have been chosen once logging was stopped.
  ButtonsOnOff(isOnline());
  if (ChartForm) ChartForm->SetLoggingControlsEnabled(true);
  FinaliseDstatus(SampleTime.addMSecs(interval));
  if (LoggerIsRunningExists()) {
    DeleteLoggerIsRunning();
  } else {
    // Removed from outside: the operator (or a script) wants the logger gone. Logging has ended, so the
    // window closes as "Exit" closes it, with the run's end line in KVDiagnostic.txt.
    close();
    return;
  }
  if (NewLogFileInProgress) {
    rotationStopping_ = true;
    StopLogClick();
  } else if (SystemStopPending) {
    SystemStopPending = false;
    close();
  }
}

void TVexoLoggerUIF::StopLogClick() {
  // The change of log files stops the finished run through here; any other stop meanwhile (the
  // operator's, or the system's while the warning window lets events run) cancels the new run.
  const bool byRotation = rotationStopping_;
  rotationStopping_ = false;
  if (!byRotation && NewLogFileInProgress) rotationCancelled_ = true;
  Logging = false;
  LoggerGoing->setVisible(false);
  memoAt(Clock::Now(), QStringLiteral("  Logging stopped"));
  if (InLoggingLoop && !UserStop) {
    ShowInMemo(QStringLiteral("  Wait for current logging round to finish..."));
    ButtonsOnOff(false);
  }
  Options->setEnabled(true);
  MeterConfig->setEnabled(true);
  if (MeterStatusForm && MeterStatusForm->TTNPR) MeterStatusForm->TTNPR->setText(QStringLiteral("0"));
  UserStop = false;
  // A change of log files stops and starts again at once: the warnings report no stop, unless logging
  // ends there after all.
  const bool rotating = byRotation && NewLogFileInProgress;
  if (SMSFrm) {
    SMSFrm->ChangingLogFiles = rotating && !rotationCancelled_ && !SystemStopPending;
    SMSFrm->LoggingStartStop(false);
  }
  if (rotating) {
    NewLogFileInProgress = false;
    if (rotationCancelled_ || SystemStopPending) {
      // A system stop that arrived meanwhile ends logging: the stop held back is reported now. (An
      // operator's stop that cancelled the change has reported itself.)
      const bool reported = rotationCancelled_;
      rotationCancelled_ = false;
      if (SMSFrm && SMSFrm->ChangingLogFiles) {
        SMSFrm->ChangingLogFiles = false;
        if (!reported) SMSFrm->LoggingStartStop(false);
      }
      return;
    }
    StartLog->setEnabled(isOnline());
    InitialiseLogFiles();
    // The next run starts once this one has returned to StartLogClick (never nested inside it).
    restartLogging_ = true;
  }
}

// ---------------------------------------------------------------------------------------------------
// Spot checks

void TVexoLoggerUIF::SpotCheckSetup() {
  const int K = std::min(TLXMLConfigCount, ParamSlots);
  for (int i = 0; i < K && i < 5; ++i) SpotCheckBtn[i]->setText(ParamNames[i].left(5));
  for (int i = 0; i <= 3; ++i)
    for (int j = i + 1; j <= 4; ++j)
      if (ParamNames[i] == ParamNames[j] && ParamInUse[i] && ParamInUse[j]) ParamInUse[j] = false;
  for (int i = 0; i < 5; ++i) SpotCheckBtn[i]->setVisible(ParamInUse[i]);
  SpotCheckUsage->setVisible(WriteUsage);
}

void TVexoLoggerUIF::SpotCheck(const QString& what) {
  if (exchangesBusy(QStringLiteral("Spot check"))) return;
  ExchangeSequence sequence(exchanges_, QStringLiteral("a spot check"));
  SpotChecksOnOff(false);
  const bool usage = what == QLatin1String("Usage");
  const QVector<Ad> ads = Ads;  // a handler running during an exchange may reload the configuration
  for (const Ad& a : ads) {
    if (AdapterIPAddress(a.AddressEntry) == QLatin1String("DELETED") || a.IsDeleted()) continue;
    AdapterLink link(a);
    link.open();  // a failed link shows up as failed readings
    for (int j = 0; j < a.MeterCount; ++j) {
      const QVector<int> positions = PositionsOfType(a.MPType.value(j));
      const int p = positions.isEmpty() ? -1 : positions[0];
      double value = NoValue;
      if (usage) {
        // Cumulative readings exist only over serial and TCP links.
        if (!WriteUsage || p < 0 || ParamCNames[p].isEmpty() || link.isOther()) continue;
        value = link.read(a.Number.value(j), UsageParameter(p)).Value;
      } else {
        int q = -1;
        for (int k = 0; k < TLXMLConfigCount && k < ParamSlots; ++k)
          if (ParamNames[k] == what && ParamMPTypes[k] == a.MPType.value(j)) q = k;
        if (q < 0) continue;
        value = link.read(a.Number.value(j), LoggedParameter(q)).Value;
      }
      ::DisplayValues(Clock::Now(), a.MLabel.value(j), what, value);
    }
    link.close();
  }
  // As the window's state is now: offline, or a run ending after "Stop Log", keeps them off.
  SpotChecksOnOff(isOnline() && !(InLoggingLoop && !Logging));
}
