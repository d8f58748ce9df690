#pragma once
#include <QWidget>

// The "Meter / Param Selection" window. Created once at start-up and shown or hidden for the life of the process.
class TMeterLibraryForm : public QWidget {
  Q_OBJECT
 public:
  explicit TMeterLibraryForm(QWidget* parent = nullptr);
};

extern TMeterLibraryForm* MeterLibraryForm;
