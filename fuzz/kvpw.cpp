// KVPW.txt: the scrambled password record.
#include "FuzzSupport.h"
#include "tools/PasswordFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  Fuzz::WriteInput(PWFileName(), data, size);
  QString plain;
  // The decoded text is discarded; only reading the scrambled record is exercised.
  ReadPWRecord(plain);
  return 0;
}
