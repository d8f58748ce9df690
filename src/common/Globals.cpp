/*
 * Defines the process-wide settings and flags with their start-up values.
 */
#include "common/Globals.h"

// Line feed first, then carriage return.
const QString CRLF = QStringLiteral("\n\r");

QString MainDirectory;
QString ProgDataDir;
QString UserDocsDir;
QString UsersDirectory;

QLocale FS;
// FileNumber also treats an empty DecSep as ".".
QString DecSep = QStringLiteral(".");

bool Logging = false;
bool WritingLogs = false;
bool InLoggingLoop = false;
bool UserStop = false;
bool IsGraphingOldLogs = false;
bool ConfigBeenRead = false;
bool MemoMainReset = false;
bool FirstUse = false;
QString GraphNeedsDrawing;
QString CombLogFileName = QStringLiteral("ZelmorCD2009.txt");

// Reply time-outs in milliseconds for serial and TCP replies.
int COMRTO = 200;
int TCPRTO = 200;
int StopBits = 2;
int TempStopBits = 2;
int Parity = 0;
QString SysParity = QStringLiteral("None");
QString OldSysParity = QStringLiteral("None");
bool NonStandardParities = false;

const QString AppName = QStringLiteral("DireveVizavo");
const QString AppVersion = QStringLiteral("Version 2.24");
