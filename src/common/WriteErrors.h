#pragma once
// The one reporting procedure: every notable event and failure is recorded in KVDiagnostic.txt in the
// user directory, optionally shown in the main memo, and optionally counted: 500 counted errors within
// one hour end the application.
#include <QDateTime>
#include <QString>
#include <functional>

// CountIt: 0 record only, 1 record and show, 2 record, show and count.
// Returns false only when the error limit was reached and the application is ending.
bool WriteErrors(const QString& MyValue, const QString& Msg, int CountIt);

constexpr int MaxErrorCount = 500;
constexpr int ErrorPeriodHours = 1;
extern int ErrorCount;
extern QDateTime ErrorPeriodStart;
// Starts a fresh error period (window creation).
void InitErrorAccounting();
// Called whenever ErrorCount changes, so the main window can show it in its hidden label.
void SetErrorCountObserver(std::function<void(int)> observer);

// Appends lines to KVDiagnostic.txt in the user directory, creating it when missing. Lines the file
// could not take (false) are kept and written first, in their order, by the next append that succeeds.
bool AppendDiagnostic(const QStringList& lines);
QString DiagnosticFileName();  // "KVDiagnostic.txt"
