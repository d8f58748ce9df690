#pragma once
#include <QWidget>

// The "Meter Response Times" window. Created once at start-up and shown or hidden for the life of the process.
class TSetRTOFrm : public QWidget {
  Q_OBJECT
 public:
  explicit TSetRTOFrm(QWidget* parent = nullptr);
};

extern TSetRTOFrm* SetRTOFrm;
