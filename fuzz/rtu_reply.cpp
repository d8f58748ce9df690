// A Modbus RTU reply, through the real serial exchange: the program's port is one end of a pty pair and
// a responder thread on the other end reads each 8-byte request and answers with the input's bytes. The
// first input byte picks the request (one or two registers, function, number format); the rest is the
// reply as sent (a reply shorter than expected ends in the read time-out, kept short here).
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "common/Globals.h"
#include "comms/CommsGlobals.h"
#include "comms/Sio.h"
#include "comms/VexoLoggerCoreForm.h"

namespace {

std::mutex g_mutex;
std::vector<uint8_t> g_reply;

void Serve(int master) {
  for (;;) {
    uint8_t request[8];
    size_t got = 0;
    while (got < sizeof request) {
      const ssize_t n = ::read(master, request + got, sizeof request - got);
      if (n <= 0) return;
      got += size_t(n);
    }
    std::vector<uint8_t> reply;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      reply = g_reply;
    }
    size_t sent = 0;
    while (sent < reply.size()) {
      const ssize_t n = ::write(master, reply.data() + sent, reply.size() - sent);
      if (n <= 0) return;
      sent += size_t(n);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  static const bool open = [] {
    int master = -1, slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) std::abort();
    const QByteArray line = "COM1=" + QByteArray(name) + "\r\n";
    Fuzz::WriteInput(Fuzz::ProgDir() + "/SerialPorts.txt", reinterpret_cast<const uint8_t*>(line.constData()),
                     size_t(line.size()));
    std::thread(Serve, master).detach();
    COMRTO = 30;
    COMTCP = QStringLiteral("COM");
    Port = 0;
    TempStopBits = 1;
    if (!Core().ConnectToPort(0)) std::abort();
    // The slave stays open here too, so the pty never reports a hang-up between requests.
    return slave >= 0;
  }();
  (void)open;
  if (size < 1) return 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_reply.assign(data + 1, data + std::min<size_t>(size, 12));
  }
  static const char* const formats[] = {"U", "N", "F", "E"};
  TDevice_Value& d = Device_Value[0];
  d = TDevice_Value();
  d.Device = 1 + (data[0] & 0x0F);
  d.FnCode = data[0] & 0x40 ? 3 : 4;
  d.Reg1 = 0;
  d.RegCount = data[0] & 0x20 ? 2 : 1;
  d.NumFormat = QString::fromLatin1(formats[(data[0] >> 4) & 0x03]);
  Core().getValue(Device_Value, 0);
  return 0;
}
