#pragma once
// "Measure Meter Response Times and Set Wait For Device Reply": measures how fast the meters of one COM
// or TCP adapter answer, lets the operator set the reply waits COMRTO / TCPRTO, and shows the
// recommended minimum log interval those waits give. Works on the configuration being edited (CAds).
#include <QWidget>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The recommended minimum log interval (ms): per adapter kind (wait + 50) × (meters + flow meters) ×
// 125 ÷ 100, flow meters counting only while usages are logged; the sum rounded up to the next multiple
// of 100 above it (an exact multiple still gains 100). 64-bit throughout.
struct MinLogIntParts {
  int64_t COMMinLogInt = 0;
  int64_t TCPMinLogInt = 0;
  int64_t MinLogIntValue = 0;
};
MinLogIntParts MinLogInterval(int64_t COMRTO, int64_t TCPRTO, int64_t COMMeters, int64_t TCPMeters, int64_t COMFCount,
                              int64_t TCPFCount, bool WriteUsage);

// A positive decimal integer that fits 32 bits (the wait edits and the meter count), else false.
bool PositiveInteger(const QString& text, int& value);

class TSetRTOFrm : public QWidget {
  Q_OBJECT
 public:
  explicit TSetRTOFrm(QWidget* parent = nullptr);

  void Initialise();
  void UpdateDropDowns();
  void UpdateLogInts();
  void GetResponseTimeClick();
  void GetRTOClick();
  void UserWaitCOMChange();
  void UserWaitTCPChange();
  void MeterCountedtChange();
  bool Measuring() const { return Measuring_; }

  QComboBox* COMSelect = nullptr;
  QComboBox* IPSelect = nullptr;
  QPushButton* GetResponseTime = nullptr;
  QPushButton* GetRTO = nullptr;
  QLabel* RecWaitCOM = nullptr;
  QLabel* RecWaitTCP = nullptr;
  QLineEdit* UserWaitCOM = nullptr;
  QLineEdit* UserWaitTCP = nullptr;
  QLabel* ConfigWaitCOM = nullptr;
  QLabel* ConfigWaitTCP = nullptr;
  QLabel* COMMeterlabel = nullptr;
  QLabel* TCPMeterlabel = nullptr;
  QLabel* OTHMeterLabel = nullptr;
  QLabel* SaveCOMLbl = nullptr;
  QLabel* SaveTCPLbl = nullptr;
  QLabel* ResponseTime = nullptr;
  QLabel* ResponseTimeTCP = nullptr;
  QLineEdit* MeterCountedt = nullptr;
  QLabel* MinLogInt = nullptr;
  QCheckBox* LogUsage = nullptr;
  QPlainTextEdit* MemoMain = nullptr;

  int COMMeters = 0, TCPMeters = 0, OTHMeters = 0, COMFCount = 0, TCPFCount = 0;
  int64_t COMMinLogInt = 0, TCPMinLogInt = 0, MinLogIntValue = 0;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // The ten reads of every meter measured on one adapter; false when the link could not be opened.
  void measure(bool tcp);
  int meterCount_ = 3;
  bool Measuring_ = false;
};

extern TSetRTOFrm* SetRTOFrm;
