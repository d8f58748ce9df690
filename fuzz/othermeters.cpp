// OtherMeters.txt: the values another program writes for the OTHERMETERS pseudo-adapter, read for a
// meter number taken from the input's first byte.
#include "FuzzSupport.h"
#include "comms/CommsGlobals.h"
#include "comms/VexoLoggerCoreForm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  if (size < 1) return 0;
  OtherMetersFile = QStringLiteral("OtherMeters.txt");
  Fuzz::WriteInput(Fuzz::UserDir() + "/OtherMeters.txt", data + 1, size - 1);
  Core().getValuesOTHMeter(data[0]);
  return 0;
}
