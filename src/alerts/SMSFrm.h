#pragma once
#include <QWidget>

// The "SMS Messaging and Audible Warnings" window. Created once at start-up and shown or hidden for the life of the process.
class TSMSFrm : public QWidget {
  Q_OBJECT
 public:
  explicit TSMSFrm(QWidget* parent = nullptr);
};

extern TSMSFrm* SMSFrm;
