#pragma once
#include <QWidget>

// The "Set System Parity and Stop Bits" window. Created once at start-up and shown or hidden for the life of the process.
class TSetParity : public QWidget {
  Q_OBJECT
 public:
  explicit TSetParity(QWidget* parent = nullptr);
};

extern TSetParity* SetParity;
