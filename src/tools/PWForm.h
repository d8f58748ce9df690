#pragma once
#include <QDialog>

// The "Password" window. Created once at start-up and shown or hidden for the life of the process.
class TPWForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPWForm(QWidget* parent = nullptr);
};

extern TPWForm* PWForm;
