#pragma once
#include <QWidget>

// The "SC Board / Adapter Check" window. Created once at start-up and shown or hidden for the life of the process.
class TSCBoard : public QWidget {
  Q_OBJECT
 public:
  explicit TSCBoard(QWidget* parent = nullptr);
};

extern TSCBoard* SCBoard;
