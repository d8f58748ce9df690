// Installation.txt: the TCP port settings.
#include "FuzzSupport.h"
#include "comms/Installation.h"

// Runs the per-address port lookup after the read, over whatever settings the fuzzed file left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  Fuzz::WriteInput(Fuzz::ProgDir() + "/" + InstallationFileName(), data, size);
  ReadInstallationSettings();
  ModbusTcpPortFor(QStringLiteral("10.1.2.3"));
  return 0;
}
