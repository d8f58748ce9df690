// SCBoard.cfg, the SC board window's settings: whatever is read is written back and must read back the
// same, and a last meter number is only ever -1 or one a board can have.
#include <cstdlib>

#include "FuzzSupport.h"
#include "tools/SCBoard.h"

namespace {
bool same(const SCBoardSettings& a, const SCBoardSettings& b) {
  return a.MeterNo == b.MeterNo && a.AdapterAddress == b.AdapterAddress && a.AdapterType == b.AdapterType &&
         a.ConfigureNet485 == b.ConfigureNet485 && a.CheckUsage == b.CheckUsage && a.TargetFlow == b.TargetFlow &&
         a.LastMeterNo == b.LastMeterNo && a.LastFlow == b.LastFlow;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  Fuzz::WriteInput(Fuzz::UserDir() + "/SCBoard.cfg", data, size);
  SCBoardSettings read;
  const int result = ReadSCBoardFile(read);
  if (result < 0 || result > 3) std::abort();
  if (result != 0) return 0;
  if (read.LastMeterNo != -1 && (read.LastMeterNo < 1 || read.LastMeterNo > 246)) std::abort();
  if (!WriteSCBoardFile(read)) std::abort();
  SCBoardSettings again;
  if (ReadSCBoardFile(again) != 0 || !same(read, again)) std::abort();
  return 0;
}
