// SerialPorts.txt: the serial device behind each COM name, looked up for the port index in the input's
// first byte.
#include "FuzzSupport.h"
#include "comms/Sio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  if (size < 1) return 0;
  Fuzz::WriteInput(Fuzz::ProgDir() + "/SerialPorts.txt", data + 1, size - 1);
  SioDeviceName(data[0]);
  SioPortLabel(data[0]);
  return 0;
}
