#pragma once
// KVPW.txt: one line, the password followed by the check suffix, scrambled under the file's start key.
// The scrambled bytes are kept on one line by escaping the bytes a text line cannot hold, so every
// record reads back exactly as written.
#include <QString>
#include <cstdint>

extern const QString PWNoProtectionMarker;  // "Hb7RwKpLe"
extern const QString PWCheckSuffix;         // "Buttercups"
extern const QString PWDefault;             // "TulipGrove"
constexpr uint16_t PWFileKey = 0x5A3C;

QString PWFileName();  // "KVPW.txt" in the user directory
// Writes Encrypt(password + suffix) as the file's only line.
bool WritePWRecord(const QString& password);
// Reads and unscrambles the first line; false when missing or unreadable.
bool ReadPWRecord(QString& plain);
