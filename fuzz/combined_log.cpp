// The combined log as the graph reads it: every data line into time stamps and one value per column.
// The first input byte gives the number of meter columns the header named (1 to 16).
#include <vector>

#include "FuzzSupport.h"
#include "graph/LogStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  if (size < 1) return 0;
  const QString file = Fuzz::UserDir() + "/ZelmorCD2009.txt";
  Fuzz::WriteInput(file, data + 1, size - 1);
  LogColumn x;
  std::vector<LogColumn> y;
  bool inOrder = true;
  ReadLogRows(file, 1 + data[0] % 16, x, y, inOrder);
  double v = 0;
  const char* text = reinterpret_cast<const char*>(data);
  ParseLogNumber(text, text + size, v);
  return 0;
}
