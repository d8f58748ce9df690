// A Modbus TCP reply, through the real exchange: a responder on 127.0.0.1 (a thread of this process)
// accepts each connection the program makes, reads its 12-byte request and answers with the input's
// bytes, then closes. The first input byte picks the request (one or two registers, number format) and
// whether the reply's transaction number is made to match; the rest is the reply as sent.
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "common/Globals.h"
#include "comms/CommsGlobals.h"
#include "comms/Installation.h"
#include "comms/VexoLoggerCoreForm.h"

namespace {

std::mutex g_mutex;
std::vector<uint8_t> g_reply;
bool g_matchTransaction = false;

void Serve(int listener) {
  for (;;) {
    const int c = ::accept(listener, nullptr, nullptr);
    if (c < 0) continue;
    uint8_t request[12];
    size_t got = 0;
    while (got < sizeof request) {
      const ssize_t n = ::read(c, request + got, sizeof request - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    if (got == sizeof request) {
      std::vector<uint8_t> reply;
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        reply = g_reply;
        if (g_matchTransaction && reply.size() > 1) reply[1] = request[1];
      }
      size_t sent = 0;
      while (sent < reply.size()) {
        const ssize_t n = ::send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
    }
    ::close(c);
  }
}

int StartResponder() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    std::abort();
  std::thread(Serve, s).detach();
  return ntohs(a.sin_port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  static const int port = [] {
    const int p = StartResponder();
    const QByteArray line = "ModbusTcpPort=" + QByteArray::number(p) + "\r\n";
    Fuzz::WriteInput(Fuzz::ProgDir() + "/" + InstallationFileName(), reinterpret_cast<const uint8_t*>(line.constData()),
                     size_t(line.size()));
    RTOLI = 200;
    ConnectTO = 1000;
    COMTCP = QStringLiteral("TCP");
    IPAddress = QStringLiteral("127.0.0.1");
    if (!Core().ConnectToIP(IPAddress)) std::abort();
    return p;
  }();
  (void)port;
  if (size < 1) return 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_reply.assign(data + 1, data + size);
    g_matchTransaction = data[0] & 0x80;
  }
  static const char* const formats[] = {"U", "N", "F", "E"};
  TDevice_Value& d = Device_Value[0];
  d = TDevice_Value();
  d.Device = 1 + (data[0] & 0x0F);
  d.FnCode = data[0] & 0x40 ? 3 : 4;
  d.Reg1 = 0;
  d.RegCount = data[0] & 0x20 ? 2 : 1;
  d.NumFormat = QString::fromLatin1(formats[(data[0] >> 4) & 0x03]);
  Core().getValuesIP(Device_Value, 0);
  return 0;
}
