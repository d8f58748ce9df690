/*
 * Builds and parses the single line of KVPW.txt. Writing appends the check suffix, scrambles the
 * bytes under PWFileKey and escapes them onto one line; reading undoes these steps in reverse
 * order.
 */
#include "tools/PasswordFile.h"

#include "common/Scramble.h"
#include "common/TextFile.h"

const QString PWNoProtectionMarker = QStringLiteral("Hb7RwKpLe");
const QString PWCheckSuffix = QStringLiteral("Buttercups");
const QString PWDefault = QStringLiteral("TulipGrove");

QString PWFileName() { return UserFile(QStringLiteral("KVPW.txt")); }

bool WritePWRecord(const QString& password) {
  const QByteArray scrambled = Encrypt(TextFile::Encode(password + PWCheckSuffix), PWFileKey);
  return TextFile::WriteLines(PWFileName(), {TextFile::Decode(EscapeLine(scrambled))});
}

bool ReadPWRecord(QString& plain) {
  QString line;
  if (!TextFile::ReadFirstLine(PWFileName(), line)) return false;
  plain = TextFile::Decode(Decrypt(UnescapeLine(TextFile::Encode(line)), PWFileKey));
  return true;
}
