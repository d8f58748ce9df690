#pragma once
// "Tellux Meter Renumbering": gives a flow meter of the runtime configuration (Ads) a new meter number.
// While its button is held a meter also answers at address 247, where its number register 126 is
// written and read back. Step-wise: ping the meter, confirm its lights, check the new number is free,
// then set it. Fast change: only the new number is given and nothing is checked.
#include <QVector>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TMeterConfigForm : public QWidget {
  Q_OBJECT
 public:
  explicit TMeterConfigForm(QWidget* parent = nullptr);

  void SelectAdSelect();
  void MeterToChangeSelect();
  void PingMeterClick();
  void SendRecClick();
  void NewMeterNumberChange();
  void NewMeterNumberSelect();
  void NewMeterNumberExit();
  void CheckNewMeterNumberClick();
  void SetMeterNumberClick();
  void SetForStepWise();
  void SetForFastChange();
  void PopulateNewMeterDropDown();
  // 1 when meter n answered a flow read, 0 when the read went out unanswered, -1 when the link could
  // not be opened (with "Could not connect to" shown).
  int FlowFromThisMeter(int n);

  QComboBox* SelectAd = nullptr;
  QComboBox* MeterToChange = nullptr;
  QLabel* MeterToChangeLbl = nullptr;
  QPushButton* PingMeter = nullptr;
  QCheckBox* PingOK = nullptr;
  QLabel* DidLightsLight = nullptr;
  QCheckBox* SendRec = nullptr;
  QLabel* NewMeterNumberLbl = nullptr;
  QComboBox* NewMeterNumber = nullptr;
  QPushButton* CheckNewMeterNumber = nullptr;
  QCheckBox* NewNoOK = nullptr;
  QPushButton* SetMeterNumber = nullptr;
  QLabel* ChangeResult = nullptr;
  QRadioButton* StepWise = nullptr;
  QRadioButton* FastChange = nullptr;
  QPlainTextEdit* Instructions = nullptr;

  bool Stepping = true;
  QString AdAddress;
  int AdNumber = -1;
  int AdNumberChanged = -1;  // position in the "Meter to Change" list of the pinged meter
  QString AdComTcp;          // "COM" or "TCP"
  int AdPort = -1;
  QString Company = QStringLiteral("Zelmor");

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  // The meter index within Ads[AdNumber] of each "Meter to Change" entry.
  QVector<int> listed_;
  // Reads register 126 at address (function 3); the value, or -999999.
  int readNumberAt(int address);
  bool openLink();
  void closeLink();
  QList<QWidget*> hiddenWindows_;
};

extern TMeterConfigForm* MeterConfigForm;
