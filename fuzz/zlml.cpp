// ZLML.txt, the device library: loading it (and the parameter tables built from it).
#include "FuzzSupport.h"
#include "library/Library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  Fuzz::WriteInput(Fuzz::MainDir() + "/ZLML.txt", data, size);
  ReadTLXMLFiles();
  return 0;
}
