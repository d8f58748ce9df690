// The combined log as the graph reads it: every data line into time stamps and one value per column.
// The first input byte gives the number of meter columns the header named (1 to 16). Every row stored
// must be what the general number parser makes of the line's fields, read one line at a time: the
// reader's short cuts for the usual shapes and its parts read at the same time change no result.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "common/Globals.h"
#include "graph/LogStore.h"

namespace {

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double valueOf(const char* b, const char* e) {
  double v = 0;
  return e > b && ParseLogNumber(b, e, v) ? v : double(NoValue);
}

// Aborts unless x and y are the rows of the file's text [b, end) after its header line.
void checkRows(const char* b, const char* end, int series, const LogColumn& x, const std::vector<LogColumn>& y) {
  const char* p = static_cast<const char*>(std::memchr(b, '\n', size_t(end - b)));
  p = p ? p + 1 : end;
  size_t row = 0;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    const char* e = nl ? nl : end;
    const char* const next = nl ? nl + 1 : end;
    if (e > p && e[-1] == '\r') --e;
    std::vector<const char*> starts{p}, ends;
    for (const char* c = p; c < e; ++c)
      if (*c == '\t') {
        ends.push_back(c);
        starts.push_back(c + 1);
      }
    ends.push_back(e);
    double t = 0;
    if (e == p || !(ends[0] > p && ParseLogNumber(p, ends[0], t))) {  // no row: blank, or a bad time stamp
      p = next;
      continue;
    }
    if (row >= x.size() || !same(x[row], t)) std::abort();
    for (int i = 0; i < series; ++i) {
      const size_t f = size_t(i) + 1;
      const double want = f < starts.size() ? valueOf(starts[f], ends[f]) : double(NoValue);
      if (!same(y[size_t(i)][row], want)) std::abort();
    }
    ++row;
    p = next;
  }
  if (row != x.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  if (size < 1) return 0;
  const QString file = Fuzz::UserDir() + "/ZelmorCD2009.txt";
  Fuzz::WriteInput(file, data + 1, size - 1);
  LogColumn x;
  std::vector<LogColumn> y;
  bool inOrder = true;
  const int series = 1 + data[0] % 16;
  if (ReadLogRows(file, series, x, y, inOrder).opened) {
    const char* text = reinterpret_cast<const char*>(data + 1);
    checkRows(text, text + (size - 1), series, x, y);
  }
  double v = 0;
  const char* text = reinterpret_cast<const char*>(data);
  ParseLogNumber(text, text + size, v);
  return 0;
}
