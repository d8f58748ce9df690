#pragma once
// "Set System Parity and Stop Bits": tells every meter of the configuration being edited (CAds) the new
// parity through its parity register, then — after the operator power-cycled the meters — switches the
// program and every NET485 and stores the choice in ParityFile.txt.
#include <QStringList>
#include <QVector>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;
class QTableWidget;

// Font colours (blue in the high byte, red in the low byte).
constexpr int GridBlack = 0;
constexpr int GridRed = 255;
constexpr int GridGreen = 32768;

class TSetParity : public QWidget {
  Q_OBJECT
 public:
  explicit TSetParity(QWidget* parent = nullptr);

  void FormShow();
  void SetParityRGClick();
  void Edit1Change();
  void MeterParityBtnClick();
  void TLXParitybtnClick();
  void ColourGrid(int Colour);
  static void WriteDiagnosticFile(const QString& Message);

  // The colour of the text of grid cell (column, row).
  int CellColour(int Column, int Row) const;
  int SelectedParity() const;  // 0 none, 1 odd, 2 even
  QString SelectedParityName() const;

  QGroupBox* SetParityRG = nullptr;
  QRadioButton* ParityNone = nullptr;
  QRadioButton* ParityOdd = nullptr;
  QRadioButton* ParityEven = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* MeterParityBtn = nullptr;
  QPushButton* TLXParitybtn = nullptr;
  QPushButton* CloseBtn = nullptr;
  QTableWidget* ProgressGrid = nullptr;
  QLabel* ConfigAdLbl = nullptr;
  QPlainTextEdit* Instructions = nullptr;

  bool HasChanged = false;
  bool MeterParityRun = false;
  bool TLXParityRun = false;
  int NewStopBits = 2;          // the stop bits chosen; in force from "Set Application Parity"
  QStringList MetersNotChanged;  // by the last "Set Meter Parities"

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  QVector<QVector<int>> FG;  // [column][row]
  bool busy_ = false;
};

extern TSetParity* SetParity;
