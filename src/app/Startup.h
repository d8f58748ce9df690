#pragma once
class QApplication;
// Creates every form in its order, shows the main window and runs the message loop.
int RunApplication(QApplication& app);
