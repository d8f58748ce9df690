#pragma once
#include <QWidget>

// The "Meter Status" window. Created once at start-up and shown or hidden for the life of the process.
class TMeterStatusForm : public QWidget {
  Q_OBJECT
 public:
  explicit TMeterStatusForm(QWidget* parent = nullptr);
};

extern TMeterStatusForm* MeterStatusForm;
