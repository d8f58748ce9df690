// The SMS gateway's answer: an HTTP status and the body read from it. The first input byte picks the
// status, the rest is the body. Only a 2xx body holding "|" is an answer, only code "0" is accepted, and
// the code and description never run past their "|".
#include <cstdlib>

#include "FuzzSupport.h"
#include "alerts/AlarmLogic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  static const int kStatus[] = {200, 201, 202, 204, 299, 0, 199, 300, 301, 302, 400, 401, 404, 500, 503, 600};
  const int status = size > 0 ? kStatus[data[0] % (sizeof kStatus / sizeof kStatus[0])] : 200;
  const QByteArray body = size > 1 ? QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)) : QByteArray();
  const GatewayAnswer a = ParseGatewayAnswer(status, body);

  const bool expected = status >= 200 && status <= 299 && body.contains('|');
  if (a.Answered != expected) std::abort();
  if (a.Code.contains(QLatin1Char('|')) || a.Description.contains(QLatin1Char('|'))) std::abort();
  if (a.Accepted() != (a.Answered && a.Code == QLatin1String("0"))) std::abort();
  if (!a.Answered && (!a.Code.isEmpty() || !a.Description.isEmpty() || !a.Rest.isEmpty())) std::abort();
  const QString shown = a.Shown();
  if (a.Answered && !shown.contains(a.Description)) std::abort();
  return 0;
}
