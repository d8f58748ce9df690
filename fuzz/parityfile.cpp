// ParityFile.txt: system parity and stop bits.
#include "FuzzSupport.h"
#include "common/ParityFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  Fuzz::WriteInput(Fuzz::UserDir() + "/ParityFile.txt", data, size);
  ReadParityFile();
  return 0;
}
