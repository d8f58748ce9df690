/*
 * Waits about a second of event processing for the window to paint, then crops its frame size from
 * the screen's top-left corner.
 */
#include "Screenshot.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QThread>
#include <QWidget>

void Screenshot(QWidget* window, const QString& name) {
  const QString dir = qEnvironmentVariable("DV_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  window->move(0, 0);
  window->raise();
  // 40 rounds of 25 ms give the window about one second to paint.
  for (int i = 0; i < 40; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(25);
  }
  const QRect g = window->frameGeometry();
  QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                                               QStringLiteral("%1x%2+0+0").arg(g.width()).arg(g.height()), dir + QLatin1Char('/') + name});
}
