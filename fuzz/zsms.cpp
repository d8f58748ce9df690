// ZSMS.txt: the scrambled warning settings, read as the warning window reads them at start-up. Whatever
// the file holds, every setting that comes out is one the window can use, and the settings saved again
// read back unchanged.
#include <QFile>

#include <cstdlib>

#include "FuzzSupport.h"
#include "alerts/AlarmLogic.h"
#include "common/TextFile.h"

namespace {
bool IsFlag(const QString& v) { return v == QLatin1String("true") || v == QLatin1String("false"); }

bool IsCount(const QString& v) {
  if (v.isEmpty()) return false;
  for (QChar c : v)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

QStringList Values(const SMSSettings& s) {
  return {s.MyNumber, s.NDFM, s.MOOL, s.TLXSS, s.Away, s.UseVexo, s.VexoCredits, s.AUserName, s.APassword, s.AudibleOn,
          s.VoiceOn, s.Region};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  const QString path = UserFile(QStringLiteral("ZSMS.txt"));
  Fuzz::WriteInput(path, data, size);
  QStringList lines;
  if (!TextFile::ReadLines(path, lines)) std::abort();
  SMSSettings s;
  ApplySMSSettingsLines(lines, s);

  for (const QString* f : {&s.NDFM, &s.MOOL, &s.TLXSS, &s.Away, &s.UseVexo, &s.AudibleOn, &s.VoiceOn})
    if (!IsFlag(*f)) std::abort();
  if (!IsCount(s.VexoCredits)) std::abort();
  if (!(s.MyNumber.isEmpty() || s.MyNumber == SMSSettings().MyNumber || ValidRecipientNumber(s.MyNumber))) std::abort();
  for (const QString& v : Values(s))
    if (v.size() > SMSMaxValueLength) std::abort();

  // Saved and read again, the settings are the same (the lines as a read of the written file gives
  // them back, without the disk writes that would slow every input).
  const QStringList again = TextFile::AsReadBack(SMSSettingsLines(s));
  if (again.size() != 12) std::abort();
  SMSSettings t;
  ApplySMSSettingsLines(again, t);
  if (Values(t) != Values(s)) std::abort();
  return 0;
}
