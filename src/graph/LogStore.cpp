#include "graph/LogStore.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include "common/Globals.h"

// ---- The store ----

void TLogStore::SetLabels(const QStringList& labels) {
  Yrecs.clear();
  Yrecs.resize(labels.size());
  index_.clear();
  for (int i = 0; i < labels.size(); ++i) {
    Yrecs[i].MLabel = labels[i];
    if (!index_.contains(labels[i])) index_.insert(labels[i], i);  // the first column of a label wins
  }
  YRecCount = int(labels.size());
  ClearRows();
}

void TLogStore::ClearRows() {
  Xvals_.clear();
  Xvals_.shrink_to_fit();
  for (TYRec& r : Yrecs) {
    r.YVals.clear();
    r.YVals.shrink_to_fit();
  }
  front_ = 0;
  inOrder_ = true;
}

void TLogStore::Clear() {
  SetLabels({});
}

int TLogStore::Find(const QString& MLabel) const { return index_.value(MLabel, -1); }

void TLogStore::compact() {
  if (front_ == 0) return;
  Xvals_.erase(Xvals_.begin(), Xvals_.begin() + front_);
  for (TYRec& r : Yrecs) r.YVals.erase(r.YVals.begin(), r.YVals.begin() + std::min(front_, r.YVals.size()));
  front_ = 0;
}

int TLogStore::AddRow(double x, bool bounded) {
  if (bounded && PointCount() >= LiveStoreRows) {
    ++front_;
    // Moving the rows down once every LiveStoreRows appends keeps an append O(1) amortised.
    if (front_ >= size_t(LiveStoreRows)) compact();
  }
  if (!Xvals_.empty() && x < Xvals_.back()) inOrder_ = false;
  Xvals_.push_back(x);
  for (TYRec& r : Yrecs) r.YVals.push_back(NoValue);
  return PointCount() - 1;
}

void TLogStore::KeepLatest(int n) {
  if (PointCount() <= n) return;
  front_ += PointCount() - n;
  compact();
  Xvals_.shrink_to_fit();
  for (TYRec& r : Yrecs) r.YVals.shrink_to_fit();
}

void TLogStore::Adopt(std::vector<double>&& x, std::vector<std::vector<double>>&& y, bool inOrder) {
  Xvals_ = std::move(x);
  for (size_t r = 0; r < Yrecs.size(); ++r) {
    if (r < y.size()) Yrecs[r].YVals = std::move(y[r]);
    Yrecs[r].YVals.resize(Xvals_.size(), NoValue);
  }
  front_ = 0;
  inOrder_ = inOrder;
}

// ---- The header ----

bool HeaderLabels(const QString& header, QStringList& labels, QString& bad) {
  labels.clear();
  bad.clear();
  int pos = header.indexOf(QLatin1Char('\t'));
  if (pos < 0) {
    bad = header;
    return false;
  }
  ++pos;
  while (header.size() - pos >= 2) {
    const int tab = header.indexOf(QLatin1Char('\t'), pos);
    const QString column = header.mid(pos, tab < 0 ? -1 : tab - pos);
    if (column.startsWith(QLatin1Char('{'))) return true;
    if (tab < 0 || column.isEmpty()) {
      bad = column;
      return false;
    }
    labels << column;
    pos = tab + 1;
  }
  // The header ends without its units column: what is left is one character at most, which is not a
  // column with its tab.
  if (pos < header.size()) {
    bad = header.mid(pos);
    return false;
  }
  return true;
}

QString ConfigNameForLog(const QString& logFileName) {
  // Both separators: a name chosen on Windows may arrive with back-slashes.
  QString name = logFileName;
  name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
  static const QString stem = QStringLiteral("ZelmorCD2009");
  const int at = name.indexOf(stem, 0, Qt::CaseInsensitive);
  if (at < 0) return QStringLiteral("AdConfig.txt");
  QString suffix = name.mid(at + stem.size());
  const int ext = suffix.lastIndexOf(QStringLiteral(".txt"), -1, Qt::CaseInsensitive);
  if (ext >= 0) suffix.truncate(ext);
  return QStringLiteral("AdConfig") + suffix + QStringLiteral(".txt");
}

// ---- Numbers ----

namespace {

const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The general case: the text copied with "." as separator and read by the standard conversion.
bool slowParse(const char* b, const char* e, double& v) {
  char buf[128];
  const size_t n = size_t(e - b);
  if (n == 0 || n >= sizeof(buf)) return false;
  for (size_t i = 0; i < n; ++i) buf[i] = b[i] == ',' ? '.' : b[i];
  const char* s = buf;
  if (*s == '+') ++s;
  const auto r = std::from_chars(s, buf + n, v);
  return r.ec == std::errc() && r.ptr == buf + n && std::isfinite(v);
}

}  // namespace

bool ParseLogNumber(const char* b, const char* e, double& v) {
  while (b < e && isBlank(*b)) ++b;
  while (e > b && isBlank(e[-1])) --e;
  if (b == e) return false;
  const char* start = b;
  const char* p = b;
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  uint64_t m = 0;
  int digits = 0, fracDigits = 0;
  while (p < e && unsigned(*p - '0') < 10) {
    if (digits < 19) m = m * 10 + unsigned(*p - '0');
    ++digits;
    ++p;
  }
  const int intDigits = digits;
  if (p < e && (*p == '.' || *p == ',')) {
    ++p;
    while (p < e && unsigned(*p - '0') < 10) {
      if (digits < 19) m = m * 10 + unsigned(*p - '0');
      ++digits;
      ++fracDigits;
      ++p;
    }
  }
  if (digits == 0) return false;
  int exp10 = 0;
  if (p < e && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool eneg = false;
    if (q < e && (*q == '-' || *q == '+')) eneg = *q++ == '-';
    if (q == e || unsigned(*q - '0') >= 10) return false;
    int x = 0;
    while (q < e && unsigned(*q - '0') < 10) {
      if (x < 10000) x = x * 10 + (*q - '0');
      ++q;
    }
    exp10 = eneg ? -x : x;
    p = q;
  }
  if (p != e) return false;
  (void)intDigits;
  // Exact when the digits fit a double's mantissa and the power of ten is exact: one rounding only.
  const int scale = exp10 - fracDigits;
  if (digits <= 15 && scale >= -22 && scale <= 22) {
    const double d = double(m);
    v = scale < 0 ? d / kPow10[-scale] : d * kPow10[scale];
    if (neg) v = -v;
    return true;
  }
  return slowParse(start, e, v);
}

// ---- The data lines ----

namespace {

constexpr qint64 kBlock = 1 << 22;  // 4 MiB: large reads, and the pages are reused block after block

// The first c in [p, e), or nullptr.
inline const char* findChar(const char* p, const char* e, char c) {
  if (p >= e) return nullptr;
  return static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(e - p)));
}

// One value column: the text up to the next tab (or the line end) is read and `p` moves past the tab.
// Plain decimals ("12.50", "-3,25") are read in the loop that finds the tab; anything else is handed to
// ParseLogNumber. False for an empty field or text that is not a number.
inline bool nextField(const char*& p, const char* e, double& v) {
  const char* s = p;
  bool neg = false;
  if (s < e && *s == '-') {
    neg = true;
    ++s;
  }
  uint64_t m = 0;
  int digits = 0, frac = 0;
  while (s < e && unsigned(*s - '0') < 10) {
    m = m * 10 + unsigned(*s - '0');
    ++digits;
    ++s;
  }
  if (s < e && (*s == '.' || *s == ',')) {
    ++s;
    while (s < e && unsigned(*s - '0') < 10) {
      m = m * 10 + unsigned(*s - '0');
      ++digits;
      ++frac;
      ++s;
    }
  }
  if (digits > 0 && digits <= 15 && frac <= 22 && (s == e || *s == '\t')) {
    const double d = double(m) / kPow10[frac];
    v = neg ? -d : d;
    p = s == e ? e : s + 1;
    return true;
  }
  const char* tab = findChar(p, e, '\t');
  const char* fe = tab ? tab : e;
  const bool ok = fe > p && ParseLogNumber(p, fe, v);
  p = tab ? tab + 1 : e;
  return ok;
}

// What one range of lines gave: rows stored from `base` on, and the bad time stamps met.
struct RangeResult {
  size_t stored = 0;
  int64_t bad = 0;
  QString firstBad;
};

// Parses the complete lines of [p, end) into rows base, base+1, ... of x and y.
void parseLines(const char* p, const char* end, size_t base, size_t capacity, int seriesCount, double* xs,
                double* const* ys, RangeResult& out) {
  size_t n = base;
  while (p < end) {
    const char* nl = findChar(p, end, '\n');
    const char* next = nl ? nl + 1 : end;
    const char* e = nl ? nl : end;
    if (e > p && e[-1] == '\r') --e;
    if (e == p || n >= capacity) {  // an empty line is no row; a file grown since it was counted
      p = next;
      continue;
    }
    const char* q = p;
    double t = 0;
    if (!nextField(q, e, t)) {
      if (out.bad++ == 0) {
        const char* tab = findChar(p, e, '\t');
        out.firstBad = QString::fromLatin1(p, int((tab ? tab : e) - p));
      }
      p = next;
      continue;
    }
    xs[n] = t;
    for (int i = 0; i < seriesCount && q < e; ++i) {
      double v;
      if (nextField(q, e, v)) ys[i][n] = v;
    }
    ++n;
    p = next;
  }
  out.stored = n - base;
}

size_t countLines(const char* p, const char* end) {
  size_t c = 0;
  while ((p = findChar(p, end, '\n')) != nullptr) {
    ++c;
    ++p;
  }
  return c;
}

// Lines after the header, for sizing the arrays once.
bool countRows(QFile& f, int64_t& rows, QString& error) {
  rows = 0;
  std::vector<char> buf(static_cast<size_t>(kBlock));
  bool lastEndedLine = true;
  int64_t lines = 0;
  for (;;) {
    const qint64 n = f.read(buf.data(), kBlock);
    if (n < 0) {
      error = f.errorString();
      return false;
    }
    if (n == 0) break;
    lines += int64_t(countLines(buf.data(), buf.data() + n));
    lastEndedLine = buf[size_t(n - 1)] == '\n';
  }
  if (!lastEndedLine) ++lines;
  rows = std::max<int64_t>(0, lines - 1);
  return true;
}

}  // namespace

LogReadResult ReadLogRows(const QString& path, int seriesCount, std::vector<double>& x,
                          std::vector<std::vector<double>>& y, bool& inOrder) {
  LogReadResult res;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    res.error = f.errorString();
    return res;
  }
  int64_t rows = 0;
  if (!countRows(f, rows, res.error) || !f.seek(0)) {
    if (res.error.isEmpty()) res.error = f.errorString();
    return res;
  }
  x.assign(size_t(rows), 0.0);
  y.assign(size_t(seriesCount), {});
  for (auto& s : y) s.assign(size_t(rows), double(NoValue));
  std::vector<double*> ys(static_cast<size_t>(seriesCount));
  for (int i = 0; i < seriesCount; ++i) ys[size_t(i)] = y[size_t(i)].data();

  // Block by block: the block's complete lines are split in two at a line end and the halves parsed at
  // the same time into their own rows; the rows of a half that skipped lines are moved up afterwards.
  std::vector<char> buf(static_cast<size_t>(kBlock) + 1);
  size_t carry = 0, n = 0;
  bool header = true;
  auto parseRange = [&](const char* p, const char* end) {
    const size_t capacity = x.size();
    if (end - p < (1 << 16)) {
      RangeResult r;
      parseLines(p, end, n, capacity, seriesCount, x.data(), ys.data(), r);
      n += r.stored;
      if (r.bad > 0 && res.badTimeRows == 0) res.firstBadTime = r.firstBad;
      res.badTimeRows += r.bad;
      return;
    }
    const char* mid = findChar(p + (end - p) / 2, end, '\n');
    mid = mid ? mid + 1 : end;
    const size_t firstLines = countLines(p, mid);
    RangeResult a, b;
    const size_t baseB = std::min(capacity, n + firstLines);
    std::thread second([&] { parseLines(mid, end, baseB, capacity, seriesCount, x.data(), ys.data(), b); });
    parseLines(p, mid, n, std::min(capacity, n + firstLines), seriesCount, x.data(), ys.data(), a);
    second.join();
    if (a.stored < firstLines && b.stored > 0) {
      const size_t to = n + a.stored;
      std::memmove(x.data() + to, x.data() + baseB, b.stored * sizeof(double));
      for (double* col : ys) {
        std::memmove(col + to, col + baseB, b.stored * sizeof(double));
        std::fill(col + to + b.stored, col + baseB + b.stored, double(NoValue));
      }
    }
    n += a.stored + b.stored;
    for (const RangeResult* r : {&a, &b}) {
      if (r->bad > 0 && res.badTimeRows == 0) res.firstBadTime = r->firstBad;
      res.badTimeRows += r->bad;
    }
  };
  for (;;) {
    if (carry == buf.size() - 1) buf.resize(buf.size() * 2);  // a line longer than the block
    const qint64 got = f.read(buf.data() + carry, qint64(buf.size() - 1 - carry));
    if (got < 0) {
      res.error = f.errorString();
      return res;
    }
    const char* p = buf.data();
    const char* end = buf.data() + carry + size_t(got);
    if (header) {
      const char* nl = findChar(p, end, '\n');
      if (nl) {
        p = nl + 1;
        header = false;
      } else if (got == 0) {
        break;  // a header without a line end: no rows
      }
    }
    if (!header) {
      // Complete lines only; at the end of the file the last line counts without its line end.
      const char* last = end;
      if (got > 0) {
        while (last > p && last[-1] != '\n') --last;
      }
      parseRange(p, last);
      p = last;
    }
    carry = size_t(end - p);
    if (got == 0) break;
    std::memmove(buf.data(), p, carry);
  }
  if (n < x.size()) {
    x.resize(n);
    for (auto& s : y) s.resize(n);
  }
  inOrder = std::is_sorted(x.begin(), x.end());
  res.opened = true;
  return res;
}

// ---- Plot rules ----

std::vector<double> SpacedLimits(const std::vector<double>& limits) {
  std::vector<double> out(limits.size());
  for (size_t k = 0; k < limits.size(); ++k) {
    int d = 0;
    for (size_t j = 0; j < k; ++j)
      if (limits[j] == limits[k]) ++d;
    out[k] = limits[k] + 0.02 * d;
  }
  return out;
}

void ScaledRange(double a, double b, double& lo, double& hi) {
  const double mn = std::min(a, b), mx = std::max(a, b);
  const double m = (mx - mn) / 10;
  lo = mn - m;
  hi = mx + m;
}

// 25569 is 1 January 1970 as a day number.
double ChartKey(double dayNumber) { return (dayNumber - 25569.0) * 86400.0; }
double DayFromKey(double key) { return key / 86400.0 + 25569.0; }
