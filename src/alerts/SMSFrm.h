#pragma once
#include <QWidget>

// The "SMS Messaging and Audible Warnings" window. Created once at start-up and shown or hidden for the
// life of the process.
class TSMSFrm : public QWidget {
  Q_OBJECT
 public:
  explicit TSMSFrm(QWidget* parent = nullptr);

  // Alarm evaluation when the counts of meters out of limits or without data changed. Not filled in
  // yet: warnings by sound and SMS come with the warning-message settings.
  virtual void SendAlarm(int MOOL, int MOOLOld, int MND, int MNDOld) {}
  // Logging started (true) or stopped (false). Not filled in yet, as above.
  virtual void LoggingStartStop(bool Started) {}
};

extern TSMSFrm* SMSFrm;
