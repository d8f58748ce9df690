// What a NET485's set-up port sends before its menu: the Telnet stream taken apart (negotiation out,
// refusals owed), the banner's lines for the diagnostic file and the software version that picks the key
// script. The first input byte says where the rest is cut in two, as bytes arrive in pieces; either way
// the result must be the same.
#include <cstdlib>

#include "FuzzSupport.h"
#include "config/AdapterSetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  if (size == 0) return 0;
  const QByteArray stream(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  const qsizetype cut = stream.isEmpty() ? 0 : data[0] % (stream.size() + 1);

  TelnetDecoder whole;
  const QByteArray refusals = whole.Feed(stream);
  TelnetDecoder pieces;
  QByteArray refusalsInPieces = pieces.Feed(stream.left(cut));
  refusalsInPieces += pieces.Feed(stream.mid(cut));
  if (pieces.Text != whole.Text || refusalsInPieces != refusals) std::abort();
  if (whole.Text.size() > stream.size()) std::abort();
  // Every refusal is IAC WONT or IAC DONT and an option.
  if (refusals.size() % 3 != 0) std::abort();
  for (qsizetype i = 0; i < refusals.size(); i += 3) {
    const auto command = static_cast<quint8>(refusals[i + 1]);
    if (static_cast<quint8>(refusals[i]) != 255 || (command != 252 && command != 254)) std::abort();
  }

  const Net485Banner banner = ParseBanner(whole.Text);
  for (const QString& line : banner.Lines)
    if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')) || line.contains(QChar(0))) std::abort();
  if (banner.VersionOk && (!banner.HasVersion || banner.VersionText.size() > 3 || banner.Version < 0 || banner.Version > 999))
    std::abort();
  if (!banner.HasVersion && !banner.VersionText.isEmpty()) std::abort();
  return 0;
}
