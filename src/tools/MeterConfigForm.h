#pragma once
#include <QWidget>

// The "Meter Renumbering" window. Created once at start-up and shown or hidden for the life of the process.
class TMeterConfigForm : public QWidget {
  Q_OBJECT
 public:
  explicit TMeterConfigForm(QWidget* parent = nullptr);
};

extern TMeterConfigForm* MeterConfigForm;
