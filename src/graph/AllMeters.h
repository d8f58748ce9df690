#pragma once
#include <QWidget>

// The "All Meters" window. Created once at start-up and shown or hidden for the life of the process.
class TAllMeters : public QWidget {
  Q_OBJECT
 public:
  explicit TAllMeters(QWidget* parent = nullptr);
};

extern TAllMeters* AllMeters;
