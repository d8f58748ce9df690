#include <QApplication>
#include <QIcon>

#include "app/Startup.h"

namespace {
// The offscreen platform reports every change of a window's size hints; the remark is noise in an
// unattended logger's output and is dropped. Everything else goes to the default handler.
QtMessageHandler g_defaultHandler = nullptr;
void filterMessages(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
  if (msg.startsWith(QLatin1String("This plugin does not support propagateSizeHints"))) return;
  if (g_defaultHandler) g_defaultHandler(type, context, msg);
}
}  // namespace

int main(int argc, char** argv) {
  g_defaultHandler = qInstallMessageHandler(filterMessages);
  QApplication app(argc, argv);
  // Every window carries the program's icon; the desktop file name lets a desktop match the running
  // program to its menu entry.
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/direvevizavo-48.png"));
  icon.addFile(QStringLiteral(":/icons/direvevizavo-128.png"));
  QApplication::setWindowIcon(icon);
  QGuiApplication::setDesktopFileName(QStringLiteral("direvevizavo"));
  return RunApplication(app);
}
