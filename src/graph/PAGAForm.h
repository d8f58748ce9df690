#pragma once
#include <QWidget>

// The "Param Alloc to Graph Axes" window. Created once at start-up and shown or hidden for the life of the process.
class TPAGAForm : public QWidget {
  Q_OBJECT
 public:
  explicit TPAGAForm(QWidget* parent = nullptr);
};

extern TPAGAForm* PAGAForm;
