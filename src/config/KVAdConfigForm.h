#pragma once
// The "Meter / Adapter Configuration" window. Created once at start-up and shown or hidden for the life
// of the process. It edits a working copy of the adapters (CAds) in its grids and writes AdConfig.txt
// through config/ConfigFile.h; the rules it applies are those of config/ConfigRules.h.
#include <QString>
#include <QVector>
#include <QWidget>
#include <functional>

#include "config/ConfigFile.h"
#include "config/ConfigRules.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

// What the configuration form asks of the main window, installed by it at creation.
struct ConfigFormHooks {
  std::function<void()> ShowMainAfresh;  // hide and show the main window, reloading what it shows
  std::function<void()> GoOnline;        // "OnLine"
  std::function<void()> StartLog;        // "Start Log"
  std::function<void()> SpotCheckSetup;  // the spot-check buttons
  std::function<void()> ShowSetRTO;      // the response-time window
  std::function<void()> ShowParity;      // the parity window
  std::function<void(const QString&)> ShowFlowUnits;  // the main window's flow-units label
};
extern ConfigFormHooks ConfigHooks;

class TKVAdConfigForm : public QWidget {
  Q_OBJECT
 public:
  explicit TKVAdConfigForm(QWidget* parent = nullptr);
  ~TKVAdConfigForm() override;

  // File layer.
  bool WriteConfigFile();
  bool ReadConfigFile();
  bool ReformatConfigFile(const QString& FileName);

  // Life cycle.
  void FormCreate();
  void FormShow();
  bool FormClose();  // true when the form may close

  // Adapter grid and selector.
  void AdAddrsGridEnter();
  void AdAddrsGridExit();
  void AdAddrsGridSelectCell(int row);  // row 1..26
  void SelectAdSelect();
  // Meter grid.
  void MetersGridSetEditText(int row, int col);  // row 1.., col 0..4
  bool GridToRecords(const QString& entry, bool ClearGrid);
  bool RecordstoGrid(const QString& entry);
  bool AdChanged(const Ad& before, const Ad& after);
  static void ParseAddressEntry(const QString& entry, QString& prefix, QString& address);
  void LabelsGridRefresh();
  void ClearMetersGrid();
  void ClearAdAddrsGrid();
  void ClearLabelsGrid();
  void ClearScanGrid();
  // Buttons, closing and change marking.
  void CheckGridClick();
  void SaveandExitbtnClick();
  void SaveAndLogBtnClick();
  void ExitNoSavebtnClick();
  void ExitMenuItemClick();
  void ValuesChanged();
  void StopQSClick();
  // Connection test of every adapter in the grid, with the NET485 set-up of new TCP adapters.
  void TestConnectionsClick();
  // First-time panel steps (the connection test completes step a).
  void AdapterStepDone();
  void ScanStepDone();
  void ValuesStepDone();
  // Interval, economy, recommendation.
  void LogIntervalExit();
  void LogIntUnitsChange();
  void LogEconExit();
  void RMLIChange();
  void SetRTOClick();
  void NonStandardParities1Click();
  void SetUpKVDiagnostic();
  void WriteDiagnosticFile();
  // The recommended minimum from the configuration being edited, into RMLI.
  void UpdateRecommendedMinimum();
  // Auto scan.
  void AutoScanClick();
  void AbortBtnClick();
  // Flow-unit auto-selection; false only for a refused units code.
  bool CheckForUnitsSelection();
  // Going online or offline elsewhere.
  void SetOnline(bool online);

  // The selector's address entry and index (into CAds), or "" / -1.
  QString SelectedEntry() const;
  bool Busy() const { return scanning_ || checkingUnits_ || testing_; }

  // Controls.
  QMenuBar* Menu = nullptr;
  QAction* ExitMenuItem = nullptr;
  QAction* SetRTO = nullptr;
  QAction* NonStandardParities1 = nullptr;
  QTableWidget* AdAddrsGrid = nullptr;
  QComboBox* SelectAd = nullptr;
  QTableWidget* MetersGrid = nullptr;
  QTableWidget* LabelsGrid = nullptr;
  QLabel* DupLabel = nullptr;
  QLabel* ValidMPs = nullptr;
  QLabel* WriteUsagelbl = nullptr;
  QPushButton* CheckGrid = nullptr;
  QLabel* WarnCaption = nullptr;
  QPushButton* SaveandExitbtn = nullptr;
  QPushButton* SaveAndLogBtn = nullptr;
  QPushButton* ExitNoSavebtn = nullptr;
  QGroupBox* Instructions = nullptr;
  QCheckBox* AddAdapter = nullptr;
  QCheckBox* ClickAutoScan = nullptr;
  QCheckBox* AddValues = nullptr;
  QCheckBox* SaveAndLog = nullptr;
  QPushButton* StopQS = nullptr;
  QFrame* ShapeA1 = nullptr;
  QFrame* ShapeA2 = nullptr;
  QFrame* ShapeB1 = nullptr;
  QFrame* ShapeC1 = nullptr;
  QFrame* ShapeC2 = nullptr;
  QFrame* ShapeC3 = nullptr;
  QFrame* ShapeD1 = nullptr;
  QLabel* DocLink = nullptr;
  QLabel* LogEconLink = nullptr;
  QLabel* Version = nullptr;
  QLineEdit* LogInterval = nullptr;
  QComboBox* LogIntUnits = nullptr;
  QLineEdit* LogEcon = nullptr;
  QLineEdit* RMLI = nullptr;
  QLineEdit* RMLIDisplay = nullptr;
  QLabel* RecMinUnits = nullptr;
  QLabel* LIWarningLabel = nullptr;
  QLabel* CParitylbl = nullptr;
  QPushButton* AutoScan = nullptr;
  QPushButton* AbortBtn = nullptr;
  QTableWidget* ScanGrid = nullptr;
  QLabel* LookingFor = nullptr;
  QRadioButton* AutoAllrb = nullptr;
  QRadioButton* AutoConfigrb = nullptr;
  QLabel* CheckUnitslbl = nullptr;
  QPushButton* TestConnections = nullptr;
  QCheckBox* AutoConfig485 = nullptr;
  QLabel* PCIPlbl = nullptr;
  QLabel* TryConnectLbl = nullptr;

  // Interval, economy, time-outs as loaded, change and validity flags.
  AdConfigValues Values;
  bool SaveAndStartLogging = false;
  int OldSelectAdIndex = -1;
  bool AbortListVal = false;
  int LabelCount = 0;
  int Duplicates = 0;
  bool AllConnectedOK = false;  // the last connection test reached every adapter

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void buildControls();
  void placeShapes();
  void setShapes(std::initializer_list<QFrame*> shown);
  void loadAdapterGrid();
  void rebuildSelector(int keepIndex);
  void setSelector(int index);
  int recordAtRow(int row) const;
  QString cell(QTableWidget* g, int row, int col) const;
  void setCell(QTableWidget* g, int row, int col, const QString& text);
  MeterRow meterRow(int row) const;
  void ensureMeterRows(int rows);
  QStringList validTypes() const;
  void commitEdits();
  void setBusy(bool busy);
  void copyScanToMeterGrid(const QString& letter);

  bool scanning_ = false;
  bool checkingUnits_ = false;
  bool testing_ = false;     // the connection test runs
  bool loading_ = false;     // the program, not the operator, is filling cells
  bool inAdGrid_ = false;    // focus is inside the adapter grid
  bool intervalEdited_ = false;
  bool econEdited_ = false;
  QVector<bool> AdAddrSlotInUse = QVector<bool>(27, false);
};

extern TKVAdConfigForm* KVAdConfigForm;
