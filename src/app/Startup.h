#pragma once
class QApplication;
// Creates every form in its order, shows the main window and runs the message loop.
int RunApplication(QApplication& app);

#include <QStringList>
// Creates the forms in their start-up order (tests call this without the message loop).
void CreateForms(const QStringList& args);
