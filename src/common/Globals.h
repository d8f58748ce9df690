#pragma once
// Process-wide state shared by every part of the program. Each value is set at start-up by the main
// window's creation and changed only by the operations that own it.
#include <QLocale>
#include <QString>

// "No reading": stored in integer values and, as -999999.0, in floating values.
constexpr int NoValue = -999999;
constexpr float NoValueF = -999999.0f;
// Lower and upper limit values that together mean "no limits set".
constexpr double NoLowerLimit = -10000.0;
constexpr double NoUpperLimit = 10000.0;

// Line break used inside multi-line messages: line feed, then carriage return.
extern const QString CRLF;

// Directories (each ends in the platform's separator, except UserDocsDir).
extern QString MainDirectory;   // holds ZLML.txt and the other installed files
extern QString ProgDataDir;     // per-machine directory holding TLXDirectory.txt
extern QString UserDocsDir;     // the user's Documents folder
extern QString UsersDirectory;  // the user directory: every file the program writes

// Locale settings taken once at start.
extern QLocale FS;
extern QString DecSep;

// Run-state flags.
extern bool Logging;
extern bool WritingLogs;
extern bool InLoggingLoop;
extern bool UserStop;
extern bool IsGraphingOldLogs;
extern bool ConfigBeenRead;
extern bool MemoMainReset;
extern bool FirstUse;
extern QString GraphNeedsDrawing;
// The combined log the graph window shows: the current log, or the full path of an old one.
extern QString CombLogFileName;

// Serial line settings and reply time-outs (ms).
extern int COMRTO;
extern int TCPRTO;
extern int StopBits;
extern int TempStopBits;
extern int Parity;          // 0 none, 1 odd, 2 even
extern QString SysParity;   // "None" or "Even"
extern QString OldSysParity;
// Meters and adapters may use other parities than the system's: the adapter grid shows its third column.
extern bool NonStandardParities;

// Program identity.
extern const QString AppName;     // "DireveVizavo"
extern const QString AppVersion;  // "Version 2.24"
