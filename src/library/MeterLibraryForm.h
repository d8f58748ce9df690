#pragma once
// The "Meter and Parameter Selection" window. Created once at start-up and shown or hidden for the life
// of the process. It edits the selection of library/Library.h in place: up to ten library entries in
// order (the first a flow reading), each library group at most once, and the graph axis of each.
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>

#include "library/Library.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// What the selection window asks of the rest of the program, installed at start-up.
struct SelectionFormHooks {
  std::function<void()> ShowMainAfresh;   // hide and re-show the main window (it reloads the selection)
  std::function<void()> ShowConfigForm;   // the configuration window
};
extern SelectionFormHooks SelectionHooks;

// The items of row r's list (1-based) with K entries selected and the groups of the rows above: row 1
// holds entries 1, 2, 3, 6, 7, 8; rows 2 to K + 1 an empty item and every entry whose group no row above
// uses; rows below get nothing. Entry numbers are 1-based.
QVector<int> SelectionRowEntries(int row, int K, const QStringList& groupsAbove);
// 0 nothing changed; 1 only the usage / special-log options; 2 the selected entries.
int SelectionChangeLevel();

class TMeterLibraryForm : public QWidget {
  Q_OBJECT
 public:
  explicit TMeterLibraryForm(QWidget* parent = nullptr);

  bool ReadTLXMLFiles();
  bool TLXMLtoATLX();
  bool WriteTLXMLConfigFile();
  void WriteDiagnosticFile();

  void FormCreate();
  void FormShow();
  bool FormClose();  // true when the window may close
  void ComboBoxSelect(int row);  // row 1..10
  void ComboChange(int row);
  void LogUsageClick();
  void SpecialFlowLogClick();
  void WriteLumetraBoxClick();
  void SaveandExitbtnClick();
  void ExitNoSavebtnClick();
  void RefreshScreen();
  int CheckConfigChanged() const { return SelectionChangeLevel(); }
  // Shows the loaded selection: check boxes, axes, the auto-selected-units marks and row 1's lock.
  void ShowLoadedSelection();

  std::array<QComboBox*, ParamSlots> DSelect{};
  std::array<QLineEdit*, ParamSlots> EditOvly{};
  std::array<QLabel*, ParamSlots> MPType{};
  std::array<QComboBox*, ParamSlots> ASelect{};
  QLabel* USAuto = nullptr;
  QLabel* USAutoStar = nullptr;
  QLabel* Label4 = nullptr;
  QCheckBox* LogUsage = nullptr;
  QCheckBox* SpecialFlowLog = nullptr;
  QCheckBox* WriteLumetraBox = nullptr;
  QPushButton* ExitNoSavebtn = nullptr;
  QPushButton* SaveandExitbtn = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* Version = nullptr;
  QStringList GroupsUsed;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  bool filling_ = false;
  bool saved_ = false;  // a save closes without the question
  // The selection as loaded at this showing, restored when the operator discards the changes.
  bool loadedUsage_ = false, loadedOracle_ = false;
  QStringList loadedConfig_;
  int loadedCount_ = 0;
  std::array<QString, ParamSlots> loadedAxes_{};
};

extern TMeterLibraryForm* MeterLibraryForm;
