#pragma once
#include <QWidget>
#include <array>

class QComboBox;
class QLabel;

// The "Param Alloc to Graph Axes" window: which vertical axis of the graph each selected parameter is
// drawn against. Created once at start-up and shown or hidden for the life of the process.
class TPAGAForm : public QWidget {
  Q_OBJECT
 public:
  explicit TPAGAForm(QWidget* parent = nullptr);

  // Sets the default axes (parameters 1, 3, 5 left; 2 and 4 right) and builds the ten rows.
  void FormCreate();
  // Names the rows of the selected parameters and hides the others.
  void FormShow();
  // Stores the axis chosen in a row's drop-down.
  void ComboChange(int Row);

  std::array<QLabel*, 10> ParamLabel{};
  std::array<QComboBox*, 10> ASelect{};

 protected:
  void showEvent(QShowEvent* e) override;
};

extern TPAGAForm* PAGAForm;
