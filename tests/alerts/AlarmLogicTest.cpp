/*
 * Table-driven tests of the alarm and SMS logic: alarm text and sounds, recipient-number checks,
 * the scrambled settings file, and the gateway request body, URLs, answers and region lists. The
 * settings tests round-trip values through SMSSettingsLines and ApplySMSSettingsLines, and check
 * which fields keep their defaults when lines are damaged.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "alerts/AlarmLogic.h"
#include "common/Scramble.h"
#include "common/TextFile.h"

// From the table: with voice off, one tone sounds: AlarmTone in the first row, where a count rose,
// and ClearTone where a count fell. With voice on, each changed count names its alarm followed by
// Increased or Decreased, and an unchanged one adds nothing. A disabled alarm kind drops its part
// of the text; with both off, text and sounds are empty.
TEST(AlarmText, TextAndSoundsFollowTheCounts) {
  struct Case {
    bool ool, nd, voice;
    int N, N0, D, D0;
    const char* text;
    QStringList sounds;
  };
  const Case cases[] = {
      {true, true, false, 2, 0, 1, 1, "Meters out of limits  UP  to 2   Meters not returning data same at 1", {"AlarmTone"}},
      {true, true, true, 3, 3, 1, 0, "Meters out of limits same at 3   Meters not returning data  UP  to 1", {"MND", "Increased"}},
      {true, true, true, 0, 2, 0, 1, "Meters out of limits down to 0   Meters not returning data down to 0",
       {"MOOL", "Decreased", "MND", "Decreased"}},
      {true, false, false, 0, 1, 5, 0, "Meters out of limits down to 0   ", {"ClearTone"}},
      {false, true, true, 9, 0, 4, 2, "Meters not returning data  UP  to 4", {"MND", "Increased"}},
      {false, false, true, 9, 0, 4, 2, "", {}},
  };
  for (const Case& c : cases) {
    const AlarmText a = BuildAlarmText(c.ool, c.nd, c.voice, c.N, c.N0, c.D, c.D0);
    EXPECT_EQ(a.Text, QString::fromLatin1(c.text));
    EXPECT_EQ(a.Sounds, c.sounds) << c.text;
  }
}

// Accepted: 11 or 12 digits, with surrounding spaces trimmed. Refused: 10 or 13 digits, inner
// spaces, a plus sign, empty text and words.
TEST(AlarmText, RecipientNumbers) {
  const std::pair<const char*, bool> cases[] = {
      {"441234123434", true}, {"44123412343", true},   {" 441234123434 ", true}, {"4412341234", false},
      {"4412341234345", false}, {"44 1234123434", false}, {"+44123412343", false}, {"", false},
      {"Number to Call", false}};
  for (const auto& [text, ok] : cases) EXPECT_EQ(ValidRecipientNumber(QString::fromLatin1(text)), ok) << text;
}

TEST(SMSSettingsFile, EveryByteValueRoundTripsInEveryField) {
  // Two values between them hold the bytes 0 to 255 (a value holds at most 255 characters).
  QString low, high;
  for (int b = 0; b < 128; ++b) low += QChar(b);
  for (int b = 128; b < 256; ++b) high += QChar(b);
  for (const QString& v : {low, high}) {
    SMSSettings s;
    // All twelve fields get the same value, so every line is checked with every character.
    for (QString* f : {&s.MyNumber, &s.NDFM, &s.MOOL, &s.TLXSS, &s.Away, &s.UseVexo, &s.VexoCredits, &s.AUserName,
                       &s.APassword, &s.AudibleOn, &s.VoiceOn, &s.Region})
      *f = v;
    const QStringList lines = SMSSettingsLines(s);
    ASSERT_EQ(lines.size(), 12);
    for (const QString& l : lines) {
      // A line break inside a value would split it across file lines and shift every later field.
      EXPECT_FALSE(l.contains(QLatin1Char('\n')) || l.contains(QLatin1Char('\r')));
      // The raw scrambled bytes come back from each line exactly.
      EXPECT_EQ(Decrypt(UnescapeLine(TextFile::Encode(l)), SMSFileKey), TextFile::Encode(v));
    }
    // Free-text fields take the value back; checked fields refuse it and keep their defaults.
    SMSSettings back;
    ApplySMSSettingsLines(lines, back);
    EXPECT_EQ(back.AUserName, v);
    EXPECT_EQ(back.APassword, v);
    EXPECT_EQ(back.Region, v);
    EXPECT_EQ(back.MyNumber, SMSSettings().MyNumber);
    EXPECT_EQ(back.NDFM, QStringLiteral("true"));
    EXPECT_EQ(back.VexoCredits, QStringLiteral("0"));  // damaged credits are no credits
  }
}

TEST(SMSSettingsFile, SameTextSameBytesAndValidValuesComeBack) {
  SMSSettings s;
  s.MyNumber = QStringLiteral("441234123434");
  s.Away = QStringLiteral("TRUE");
  s.VexoCredits = QStringLiteral("7");
  s.APassword = QStringLiteral("&=+% \u00e9");
  // Two calls on the same settings must give equal lines.
  EXPECT_EQ(SMSSettingsLines(s), SMSSettingsLines(s));
  SMSSettings back;
  ApplySMSSettingsLines(SMSSettingsLines(s), back);
  EXPECT_EQ(back.MyNumber, s.MyNumber);
  EXPECT_EQ(back.Away, QStringLiteral("true"));  // flags in any case, kept in lower case
  EXPECT_EQ(back.VexoCredits, QStringLiteral("7"));
  EXPECT_EQ(back.APassword, s.APassword);
}

TEST(SMSSettingsFile, DamagedFilesKeepDefaultsAndNeverGiveCredits) {
  SMSSettings saved;
  saved.MyNumber = QStringLiteral("441234123434");
  saved.TLXSS = QStringLiteral("true");
  saved.VexoCredits = QStringLiteral("3");
  saved.VoiceOn = QStringLiteral("false");
  const QStringList good = SMSSettingsLines(saved);
  // Builds a file line from plain text the way the writer does (scramble with SMSFileKey, escape,
  // decode to text), so single fields can be replaced.
  auto scrambled = [](const char* v) { return TextFile::Decode(EscapeLine(Encrypt(QByteArray(v), SMSFileKey))); };

  {  // Truncated after the fourth line: the rest keep their defaults.
    SMSSettings s;
    ApplySMSSettingsLines(good.mid(0, 4), s);
    EXPECT_EQ(s.MyNumber, saved.MyNumber);
    EXPECT_EQ(s.TLXSS, QStringLiteral("true"));
    // 25 credits and VoiceOn true are the defaults the missing lines leave.
    EXPECT_EQ(s.VexoCredits, QStringLiteral("25"));
    EXPECT_EQ(s.VoiceOn, QStringLiteral("true"));
  }
  {  // Garbled lines: a bad flag and a bad number are refused, bad or negative credits give 0.
    for (const char* credits : {"-5", "12x", "", "99999999999999"}) {
      QStringList lines = good;
      // Replaces the lines the expectations below tie to MyNumber, TLXSS and VexoCredits.
      lines[0] = scrambled("12345");
      lines[3] = scrambled("yes");
      lines[6] = scrambled(credits);
      SMSSettings s;
      ApplySMSSettingsLines(lines, s);
      EXPECT_EQ(s.MyNumber, SMSSettings().MyNumber);
      // TLXSS falls back to false, its default, while VoiceOn stays false from its untouched line.
      EXPECT_EQ(s.TLXSS, QStringLiteral("false"));
      EXPECT_EQ(s.VexoCredits, QStringLiteral("0")) << credits;
      EXPECT_EQ(s.VoiceOn, QStringLiteral("false"));
    }
  }
  {  // Over-long: extra lines are ignored, an over-long value is refused.
    QStringList lines = good;
    lines << scrambled("true") << QStringLiteral("junk");
    lines[7] = QString(300, QLatin1Char('x'));
    SMSSettings s;
    ApplySMSSettingsLines(lines, s);
    EXPECT_EQ(s.AUserName, SMSSettings().AUserName);
    EXPECT_EQ(s.VexoCredits, QStringLiteral("3"));
  }
}

TEST(SMSGateway, BodyIsPercentEncodedUtf8) {
  // Letters, digits and -._~ pass; everything else, including the space and the UTF-8 bytes of é,
  // becomes %XX with upper-case hex.
  EXPECT_EQ(FormEncode(QStringLiteral("&=+% \u00e9")), QByteArray("%26%3D%2B%25%20%C3%A9"));
  EXPECT_EQ(FormEncode(QStringLiteral("Az09-._~")), QByteArray("Az09-._~"));
  EXPECT_EQ(SMSBody(QStringLiteral("u s"), QStringLiteral("p&w"), QStringLiteral("441234123434"), QStringLiteral("a:b"),
                    QStringLiteral("0")),
            QByteArray("username=u%20s&password=p%26w&msisdn=441234123434&message=a%3Ab&test_always_succeed=0"));
}

TEST(SMSGateway, SubmissionUrls) {
  // A gateway setting gets the fixed submission path appended without a doubled slash. An empty
  // setting, a scheme other than http or https, embedded user information or no scheme gives an
  // empty URL.
  const std::pair<const char*, const char*> maker[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/eapi/submission/send_sms/2/2.0?"},
      {"https://gw.example.invalid/", "https://gw.example.invalid/eapi/submission/send_sms/2/2.0?"},
      {"", ""},
      {"ftp://gw.example.invalid", ""},
      {"http://user:pw@gw.example.invalid", ""},
      {"gw.example.invalid", ""}};
  for (const auto& [setting, url] : maker) EXPECT_EQ(MakerSubmissionURL(QString::fromLatin1(setting)), QString::fromLatin1(url)) << setting;
  // CheckedSubmissionURL passes an http URL unchanged and empties one with user information or a
  // file scheme.
  EXPECT_EQ(CheckedSubmissionURL(QStringLiteral("http://a.example.invalid/x")), QStringLiteral("http://a.example.invalid/x"));
  EXPECT_EQ(CheckedSubmissionURL(QStringLiteral("http://me@a.example.invalid/x")), QString());
  EXPECT_EQ(CheckedSubmissionURL(QStringLiteral("file:///etc/passwd")), QString());
}

TEST(SMSGateway, OnlyA2xxWithCodeZeroIsSent) {
  struct Case {
    int status;
    const char* body;
    bool answered, accepted;
    const char* shown;
  };
  // Only a 2xx status whose body starts with a numeric code and a bar counts as answered. Code 0
  // means accepted, and Shown formats the code with the next field.
  const Case cases[] = {
      {200, "0|IN_PROGRESS|12345", true, true, "Return Code 0: Description - IN_PROGRESS"},
      {201, "0|IN_PROGRESS", true, true, "Return Code 0: Description - IN_PROGRESS"},
      {200, "23|invalid credentials|", true, false, "Return Code 23: Description - invalid credentials"},
      {200, "all fine", false, false, ""},
      {500, "0|IN_PROGRESS|12345", false, false, ""},
      {302, "0|IN_PROGRESS|1", false, false, ""},
      {0, "", false, false, ""},
  };
  for (const Case& c : cases) {
    const GatewayAnswer a = ParseGatewayAnswer(c.status, QByteArray(c.body));
    EXPECT_EQ(a.Answered, c.answered) << c.body;
    EXPECT_EQ(a.Accepted(), c.accepted) << c.body;
    if (c.answered) {
      EXPECT_EQ(a.Shown(), QString::fromLatin1(c.shown));
    }
  }
  // Rest holds the body after the code and its bar.
  EXPECT_EQ(ParseGatewayAnswer(200, "0|IN_PROGRESS|12345").Rest, QStringLiteral("IN_PROGRESS|12345"));
}

TEST(SMSRegions, PairsReadToTheEnd) {
  // Names and URLs alternate; a trailing name without a URL is dropped.
  const QVector<SMSRegion> r = ParseRegions({"Europe", "http://e.example.invalid/", "Asia", "http://a.example.invalid/", "Orphan"});
  ASSERT_EQ(r.size(), 2);
  EXPECT_EQ(r[1].Name, QStringLiteral("Asia"));
  EXPECT_EQ(r[1].URL, QStringLiteral("http://a.example.invalid/"));
}
