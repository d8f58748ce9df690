/*
 * Builds alarm text and sound names from meter counts, stores and restores SMS settings as
 * scrambled text lines, and prepares an SMS gateway request and reads its answer. SMSSettingsLines
 * and ApplySMSSettingsLines handle the same twelve fields in the same order. On reading, a field
 * keeps its current value when its line is missing, too long or fails its check. The gateway
 * answer is read as fields separated by '|'.
 */
#include "alerts/AlarmLogic.h"

#include <QUrl>

#include "common/Scramble.h"
#include "common/TextFile.h"

namespace {
// One count's part of the warning: " UP  to n", "down to n" or "same at n", and its sounds.
void appendChange(AlarmText& a, bool voice, const QString& word, int now, int before) {
  // Each phrase is eight characters, so the counts line up. For example, now 5 and before 3 gives
  // " UP  to 5" with the sounds word and "Increased", or "AlarmTone" without voice. Equal counts
  // add no sound.
  if (now > before) {
    a.Text += QStringLiteral(" UP  to ") + QString::number(now);
    if (voice)
      a.Sounds << word << QStringLiteral("Increased");
    else
      a.Sounds << QStringLiteral("AlarmTone");
  } else if (now < before) {
    a.Text += QStringLiteral("down to ") + QString::number(now);
    if (voice)
      a.Sounds << word << QStringLiteral("Decreased");
    else
      a.Sounds << QStringLiteral("ClearTone");
  } else {
    a.Text += QStringLiteral("same at ") + QString::number(now);
  }
}

// Only "true" or "false", in any case, count as a flag.
bool isFlag(const QString& v) {
  return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
}

bool isCount(const QString& v) {
  // One to nine ASCII digits; leading zeros are allowed.
  if (v.isEmpty() || v.size() > 9) return false;
  for (QChar c : v)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}
}  // namespace

// Example: ReportOOL set, no voice, N=4 and N0=2 gives "Meters out of limits  UP  to 4   " with
// the sound "AlarmTone". When both reports are off, the text is empty and there are no sounds.
AlarmText BuildAlarmText(bool ReportOOL, bool ReportND, bool Voice, int N, int N0, int D, int D0) {
  AlarmText a;
  if (ReportOOL) {
    a.Text += QStringLiteral("Meters out of limits ");
    appendChange(a, Voice, QStringLiteral("MOOL"), N, N0);
    a.Text += QStringLiteral("   ");
  }
  if (ReportND) {
    a.Text += QStringLiteral("Meters not returning data ");
    appendChange(a, Voice, QStringLiteral("MND"), D, D0);
  }
  return a;
}

bool ValidRecipientNumber(const QString& text) {
  const QString t = text.trimmed();
  // After trimming, the number must be exactly 11 or 12 ASCII digits; a leading '+' or any space
  // is rejected.
  if (t.size() != 11 && t.size() != 12) return false;
  for (QChar c : t)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

QStringList SMSSettingsLines(const SMSSettings& s) {
  QStringList lines;
  for (const QString* v : {&s.MyNumber, &s.NDFM, &s.MOOL, &s.TLXSS, &s.Away, &s.UseVexo, &s.VexoCredits, &s.AUserName,
                           &s.APassword, &s.AudibleOn, &s.VoiceOn, &s.Region})
    lines << TextFile::Decode(EscapeLine(Encrypt(TextFile::Encode(v->left(SMSMaxValueLength)), SMSFileKey)));
  return lines;
}

void ApplySMSSettingsLines(const QStringList& lines, SMSSettings& s) {
  auto value = [&](int i, QString& v) {
    if (i >= lines.size()) return false;
    const QByteArray raw = UnescapeLine(TextFile::Encode(lines[i]));
    // The length is checked on the unescaped bytes; a longer line leaves the field unchanged.
    if (raw.size() > SMSMaxValueLength) return false;
    v = TextFile::Decode(Decrypt(raw, SMSFileKey));
    return true;
  };
  QString v;
  // The number is taken if it is valid, empty or equal to the default, and is stored trimmed.
  if (value(0, v) && (ValidRecipientNumber(v) || v.isEmpty() || v == SMSSettings().MyNumber)) s.MyNumber = v.trimmed();
  QString* flags[] = {&s.NDFM, &s.MOOL, &s.TLXSS, &s.Away, &s.UseVexo};
  for (int i = 0; i < 5; ++i)
    if (value(1 + i, v) && isFlag(v)) *flags[i] = v.toLower();
  // Leading zeros are dropped: "007" becomes "7". A present line that is not a count becomes "0".
  if (value(6, v)) s.VexoCredits = isCount(v) ? QString::number(v.toLongLong()) : QStringLiteral("0");
  if (value(7, v)) s.AUserName = v;
  if (value(8, v)) s.APassword = v;
  if (value(9, v) && isFlag(v)) s.AudibleOn = v.toLower();
  if (value(10, v) && isFlag(v)) s.VoiceOn = v.toLower();
  if (value(11, v)) s.Region = v;
}

QVector<SMSRegion> ParseRegions(const QStringList& lines) {
  QVector<SMSRegion> regions;
  // Lines are read in pairs; an odd line at the end is ignored.
  for (int i = 0; i + 1 < lines.size(); i += 2) regions.append({lines[i].trimmed(), lines[i + 1].trimmed()});
  return regions;
}

QByteArray FormEncode(const QString& value) {
  static const char hex[] = "0123456789ABCDEF";
  QByteArray out;
  for (char ch : value.toUtf8()) {
    const unsigned char u = static_cast<unsigned char>(ch);
    // Letters, digits and - . _ ~ are kept. Every other UTF-8 byte becomes %XX with upper-case
    // hex, and a space becomes "%20", not '+'. For example, "a b" becomes "a%20b".
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_' ||
        u == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 0xF];
    }
  }
  return out;
}

QByteArray SMSBody(const QString& User, const QString& Password, const QString& Number, const QString& Text,
                   const QString& TestFlag) {
  // TestFlag is inserted without encoding.
  return "username=" + FormEncode(User) + "&password=" + FormEncode(Password) + "&msisdn=" + FormEncode(Number) +
         "&message=" + FormEncode(Text) + "&test_always_succeed=" + TestFlag.toUtf8();
}

const QString SMSSubmissionPath = QStringLiteral("/eapi/submission/send_sms/2/2.0");

QString CheckedSubmissionURL(const QString& url) {
  const QString t = url.trimmed();
  if (t.isEmpty()) return QString();
  const QUrl u(t, QUrl::StrictMode);
  // Strict parsing must succeed, there must be a host, and user information is refused; otherwise
  // the result is empty.
  if (!u.isValid() || u.host().isEmpty() || !u.userInfo().isEmpty()) return QString();
  const QString scheme = u.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return QString();
  return t;
}

QString MakerSubmissionURL(const QString& gatewaySetting) {
  QString base = gatewaySetting.trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  if (base.isEmpty()) return QString();
  return CheckedSubmissionURL(base + SMSSubmissionPath + QLatin1Char('?'));
}

QString GatewayAnswer::Shown() const {
  return QStringLiteral("Return Code ") + Code + QStringLiteral(": Description - ") + Description;
}

GatewayAnswer ParseGatewayAnswer(int httpStatus, const QByteArray& body) {
  GatewayAnswer a;
  // A status outside 200–299, or a body without '|', returns an answer with Answered unset and
  // default fields. For example, "0|OK|17" gives Code "0", Rest "OK|17" and Description "OK".
  if (httpStatus < 200 || httpStatus > 299) return a;
  const QString text = QString::fromUtf8(body);
  const int bar = text.indexOf(QLatin1Char('|'));
  if (bar < 0) return a;
  a.Answered = true;
  a.Code = text.left(bar).trimmed();
  a.Rest = text.mid(bar + 1);
  const int bar2 = a.Rest.indexOf(QLatin1Char('|'));
  a.Description = (bar2 < 0 ? a.Rest : a.Rest.left(bar2)).trimmed();
  return a;
}
