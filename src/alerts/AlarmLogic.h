#pragma once
// The rules of warnings that need no window: the warning text and its sounds, the recipient number,
// the settings file's lines, the region list, the gateway's form body, URL and answer.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

// The text of a warning about changed counts and the sounds that go with it, in playing order.
struct AlarmText {
  QString Text;
  QStringList Sounds;
};

// N/N0 meters out of limits now/last round, D/D0 meters without data. ReportOOL and ReportND are the
// two change boxes; Voice picks spoken words over tones. The out-of-limits part ends in three spaces.
AlarmText BuildAlarmText(bool ReportOOL, bool ReportND, bool Voice, int N, int N0, int D, int D0);

// A recipient number: only the digits 0 to 9, 11 or 12 of them (the text is trimmed first).
bool ValidRecipientNumber(const QString& text);

// The twelve warning settings, each a string as kept in the settings file; flags hold "true"/"false".
struct SMSSettings {
  QString MyNumber = QStringLiteral("Number to Call");
  QString NDFM = QStringLiteral("true");
  QString MOOL = QStringLiteral("true");
  QString TLXSS = QStringLiteral("false");
  QString Away = QStringLiteral("false");
  QString UseVexo = QStringLiteral("true");
  QString VexoCredits = QStringLiteral("25");
  QString AUserName = QStringLiteral("AUserName");
  QString APassword = QStringLiteral("APassword");
  QString AudibleOn = QStringLiteral("false");
  QString VoiceOn = QStringLiteral("true");
  QString Region = QStringLiteral("Select");
};

// Start key of ZSMS.txt's scrambling.
constexpr uint16_t SMSFileKey = 0xC3A5;
// The longest value a settings line can hold (the scrambler handles lengths modulo 256).
constexpr int SMSMaxValueLength = 255;

// The file's twelve lines: each value in the 8-bit code page, scrambled, kept on one line.
QStringList SMSSettingsLines(const SMSSettings& s);
// Reads lines back onto s. Each line that unscrambles to a valid value for its field replaces the
// field; anything else (missing, damaged, out of range) leaves it as it was. Flags are accepted in any
// case and stored in lower case; the number must pass ValidRecipientNumber, except that the default
// text is kept as it is; credits must be a non-negative integer, and a damaged credits line gives "0".
// Lines beyond the twelfth are ignored.
void ApplySMSSettingsLines(const QStringList& lines, SMSSettings& s);

// One gateway region: its name as offered and its submission URL.
struct SMSRegion {
  QString Name;
  QString URL;
};
// Name/URL pairs, read to the end; a name without a URL line is dropped.
QVector<SMSRegion> ParseRegions(const QStringList& lines);

// Percent-encodes the UTF-8 of a value: everything but A-Z a-z 0-9 - . _ ~ becomes %XX.
QByteArray FormEncode(const QString& value);
// The submission body: username, password, msisdn, message (each encoded) and test_always_succeed.
QByteArray SMSBody(const QString& User, const QString& Password, const QString& Number, const QString& Text,
                   const QString& TestFlag);
// The fixed path of the maker's submission endpoint.
extern const QString SMSSubmissionPath;  // "/eapi/submission/send_sms/2/2.0"
// A URL usable for a submission: http or https, a host, no user name or password in it. Empty when not.
QString CheckedSubmissionURL(const QString& url);
// The maker's submission URL from the gateway setting (scheme, host and optional port): the setting
// with the fixed path and "?" appended; empty when no gateway is set or it is not usable.
QString MakerSubmissionURL(const QString& gatewaySetting);

// The gateway's answer, "code|description|further fields".
struct GatewayAnswer {
  bool Answered = false;  // an HTTP 2xx whose body holds a "|"
  QString Code;           // text before the first "|"
  QString Description;    // text between the first and second "|"
  QString Rest;           // text after the first "|"
  bool Accepted() const { return Answered && Code == QLatin1String("0"); }
  // "Return Code <code>: Description - <description>"
  QString Shown() const;
};
GatewayAnswer ParseGatewayAnswer(int httpStatus, const QByteArray& body);
