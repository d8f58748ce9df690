#pragma once
// The main window: menu bar, the top panel with the logging controls and settings summary, the message
// memo that receives every event, and the status bar.
#include <QDateTime>
#include <QMainWindow>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TVexoLoggerUIF : public QMainWindow {
  Q_OBJECT
 public:
  explicit TVexoLoggerUIF(QWidget* parent = nullptr);

  // Life-cycle events.
  void FormCreate();
  void FormShow();
  void FormActivate();
  // Hides and shows the window again, reloading what its first showing loads: the library and
  // selection, the configuration and the spot-check buttons (after a save of either).
  void ShowAfresh();

  // Start-up and the user directory.
  bool NewlyInstalled();
  bool ReadDirectoryFile();
  void DirectorySelectionClick();
  void menuExitClick();
  // The system asks the program to stop (SIGTERM, SIGINT): not logging, it closes at once with its end
  // line; logging, it stops at the end of the current round and then closes.
  void SystemStopRequest();

  // Error accounting: the one reporting procedure.
  bool WriteErrors(const QString& MyValue, const QString& Msg, int CountIt);

  // Window state and the memo.
  void ButtonsOnOff(bool OnOff);
  void SpotChecksOnOff(bool OnOff);
  void DisplayValues(const QDateTime& MyDateTime, const QString& MLabel, const QString& FU, double MyValue);
  void LogToScreenClick();

  // Going online and offline.
  void menuOnLineClick();
  void menuOfflineClick();
  void ApplyOnlineState();
  void ApplyOfflineState();
  void MeterStatusClick();

  // Graphs: an old log chosen by the operator; the axis allocation window (on no menu: the parameter
  // selection form chooses and saves the axes).
  void GraphOldLogsClick();
  void PAGAClick();

  // Logging.
  void StartLogClick();
  void StopLogClick();

  // Spot checks.
  void SpotCheckSetup();
  void SpotCheck(const QString& what);

  // Password-guarded openers and the other windows reached from the menu.
  void MeterConfigClick();
  void KVTCPConfigMIClick();
  void FTLTConfigClick();
  void DeviceSelectionClick();
  void SCBoardAdapterCheck1Click();
  void InvokePasswordClick();
  void OptionsClick();

  // Controls, named as the operator knows them.
  QMenu* Line = nullptr;
  QMenu* Options = nullptr;
  QAction* menuOnLine = nullptr;
  QAction* menuOffline = nullptr;
  QAction* menuExit = nullptr;
  QAction* DirectorySelection = nullptr;
  QAction* DeviceSelection = nullptr;
  QAction* KVConfigMI = nullptr;
  QAction* MeterStatus = nullptr;
  QAction* GraphOldLogs = nullptr;
  QAction* MeterConfig = nullptr;
  QAction* InvokePassword = nullptr;
  QAction* SCBoardAdapterCheck1 = nullptr;
  QAction* WarningMessages = nullptr;

  QLabel* Zelmorimg = nullptr;
  QLabel* zlimg = nullptr;
  QLabel* vexoimg = nullptr;
  QLabel* TLXimg = nullptr;
  QLabel* Weblinkslbl = nullptr;
  QLabel* from = nullptr;

  QLabel* Label5 = nullptr;
  QPushButton* SpotCheckUsage = nullptr;
  QPushButton* SpotCheckBtn[5] = {};  // SpotCheck0, SpotCheck1, Spotcheck2, SpotCheck3, SpotCheck4
  QLabel* Label3 = nullptr;
  QLabel* VexoFlowUnits = nullptr;
  QLabel* VexoUsageUnits = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Directorylbl = nullptr;
  QLabel* LogIntervalLabel = nullptr;
  QLabel* LogInterval = nullptr;
  QLabel* LoggerGoing = nullptr;
  QCheckBox* LogToScreen = nullptr;
  QRadioButton* ExistingLog = nullptr;
  QRadioButton* NewLog = nullptr;
  QLineEdit* SNLFEvery = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* StartLog = nullptr;
  QPushButton* StopLog = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* LogEconDisplay = nullptr;
  QLabel* SMSOnOff = nullptr;
  QLabel* CurrentErrors = nullptr;
  QLabel* MaxErrors = nullptr;
  QLabel* lblErrorPeriod = nullptr;
  QPlainTextEdit* MemoMain = nullptr;
  QLabel* StatusLogo = nullptr;
  QLabel* Version = nullptr;
  QLabel* ParityLbl = nullptr;

  // Per-window state.
  bool StatusSet = false;
  bool NoAdsConnected = true;
  bool SystemStopPending = false;  // a system stop arrived while logging: close once logging ends
  bool NewLogFileInProgress = false;
  QDateTime NewLogFileTime;
  int late = 0;  // consecutive rounds that overran
  // Combined-log and usage-log lines of the last run (tests read them).
  QString LastCombLine;
  QString LastUsageLine;
  QString OpenDialogInitialDir;
  QString OpenDialogFilter;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  void buildMenus();
  void buildPanel();
  bool FormClose();
  void runLogging();
  void memoAt(const QDateTime& t, const QString& text);
  bool isOnline() const;
  // Meter exchanges come in sequences (going online, a logging round's polling, a spot check), each
  // opening and closing the adapters' links in turn. Every exchange lets the window handle events, so a
  // click can start a second sequence inside the first one, which would close its links and re-point
  // the current-adapter globals under it. exchanges_ names the sequence that runs ("" when none);
  // exchangesBusy refuses a second one with a memo line.
  bool exchangesBusy(const QString& request);
  QString exchanges_;
  bool onlineDeferred_ = false;  // "OnLine" chosen while a round polled: runs once the round's files are closed
  bool shown_ = false;
  bool restartLogging_ = false;  // a scheduled change of log files asks for a fresh run
  bool runActive_ = false;       // StartLogClick is running logging (its runs and the changes of log files)
  bool rotationStopping_ = false;  // the change of log files is stopping the finished run
  bool rotationCancelled_ = false;  // a stop arrived during that: logging ends, no new files, no restart
};

extern TVexoLoggerUIF* VexoLoggerUIF;

// Lines the message memo keeps; older lines scroll away.
constexpr int MemoMaxLines = 50000;

// Text shown for the user directory: a path longer than 65 characters is shortened to its first 3
// characters, " ... " and its last 65.
QString ShortDirectoryText(const QString& dir);
