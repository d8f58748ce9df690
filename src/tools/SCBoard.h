#pragma once
// "SC Board or AdapterTest": a bench test, one unit at a time, of a signal-conditioning board (gives it
// a meter number if needed, compares its flow with the target and optionally checks that its usage
// counter advances at the rate the flow implies) or of an adapter (reads the last good board through
// it and compares the flow with the last good result). Settings survive in SCBoard.cfg.
#include <QString>
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// SCBoard.cfg, eight lines.
struct SCBoardSettings {
  QString MeterNo = QStringLiteral("1");
  QString AdapterAddress = QStringLiteral("COM4");
  QString AdapterType = QStringLiteral("USOPTL4");
  bool ConfigureNet485 = false;
  bool CheckUsage = true;
  QString TargetFlow = QStringLiteral("500");
  int LastMeterNo = -1;  // -1 or 1 to 246; anything else reads as -1
  int LastFlow = 0;
};
// Reads SCBoard.cfg from the user directory: 0 read, 1 missing, 2 empty first line, 3 any other error.
int ReadSCBoardFile(SCBoardSettings& s);
bool WriteSCBoardFile(const SCBoardSettings& s);

// The usage check's waiting time (ms) for a flow f: 3 counts at f, i.e. 3 ÷ f × 600000, rounded half to
// even; and the seconds the operator is told, rounded the same way.
int64_t UsageDuration(double Flow);
int64_t RoundedSeconds(int64_t Ms);

class TSCBoard : public QWidget {
  Q_OBJECT
 public:
  explicit TSCBoard(QWidget* parent = nullptr);

  void AdapterAddEdtExit();
  void RadioGroup1Click();
  void MeterEdtExit();
  void TargetFlowEdtExit();
  void GoBtnClick();
  void SetMeterBtnClick();
  void ContinueBtnClick();
  void OKBtnClick();
  void GoPart2();
  bool ReadConfigFile();
  bool WriteConfigFile();

  QLineEdit* AdapterAddEdt = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  QRadioButton* TypeNET485 = nullptr;
  QRadioButton* TypeX2 = nullptr;
  QRadioButton* TypeUSOPTL4 = nullptr;
  QLineEdit* MeterEdt = nullptr;
  QCheckBox* ConfigADCB = nullptr;
  QLabel* ConfigADLbl = nullptr;
  QLineEdit* TargetFlowEdt = nullptr;
  QCheckBox* CheckUsageCB = nullptr;
  QLabel* TestingLbl = nullptr;
  QPushButton* GoBtn = nullptr;
  QPushButton* SetMeterBtn = nullptr;
  QPushButton* ContinueBtn = nullptr;
  QPushButton* OKBtn = nullptr;
  QLabel* AdConnectedLbl = nullptr;
  QGroupBox* ResultsPnl = nullptr;
  QCheckBox* MeterCB = nullptr;
  QCheckBox* FlowCB = nullptr;
  QCheckBox* UsageCB = nullptr;
  QLabel* MeterErrLbl = nullptr;
  QLabel* FlowErrLbl = nullptr;
  QLabel* UsageErrLbl = nullptr;
  QLabel* Label15 = nullptr;
  QLabel* OverallLbl = nullptr;

  QString COMTCP_;  // "COM" or "TCP" of the adapter under test
  int MeterNo = 1;
  int Flow = 0;
  int DeltaUsage = 0;
  int LastMeterNo = -1;
  int LastFlow = 0;
  QString AdapterType = QStringLiteral("USOPTL4");
  QString AdAddress;
  int TargetFlow = 500;
  int64_t UsageDurn = 0;
  bool TestingSC = true;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void setOverall(const QString& text);
  void resetResults();
  void result(QCheckBox* box, QLabel* label, bool ticked, const QString& text);
  bool openLink();
  void closeLink();
  // Reads meter n's flow (raw) or usage; -999999 without a value.
  int readFlow(int n);
  int readUsage(int n);
  bool meterNumberValid(bool tell);
  bool addressValid_ = false;
};

extern TSCBoard* SCBoard;
