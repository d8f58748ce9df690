#include "graph/LogStore.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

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

// Reads the file block by block; `onLine` gets every line without its line end, except the first.
template <class F>
bool forEachLine(QFile& f, F&& onLine, QString& error) {
  std::vector<char> buf(static_cast<size_t>(kBlock) + 1);
  size_t carry = 0;
  bool header = true;
  for (;;) {
    if (carry == buf.size() - 1) buf.resize(buf.size() * 2);  // a line longer than the block
    const qint64 n = f.read(buf.data() + carry, qint64(buf.size() - 1 - carry));
    if (n < 0) {
      error = f.errorString();
      return false;
    }
    const size_t avail = carry + size_t(n);
    const char* p = buf.data();
    const char* end = buf.data() + avail;
    for (;;) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
      if (!nl) break;
      const char* le = nl;
      if (le > p && le[-1] == '\r') --le;
      if (header)
        header = false;
      else
        onLine(p, le);
      p = nl + 1;
    }
    carry = size_t(end - p);
    if (n == 0) {
      if (carry > 0 && !header) {
        const char* le = end;
        if (le > p && le[-1] == '\r') --le;
        onLine(p, le);
      }
      return true;
    }
    std::memmove(buf.data(), p, carry);
  }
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
    const char* p = buf.data();
    const char* end = p + n;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) != nullptr) {
      ++lines;
      ++p;
    }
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
  size_t n = 0;
  inOrder = true;
  double last = -HUGE_VAL;
  const bool ok = forEachLine(
      f,
      [&](const char* p, const char* e) {
        if (p == e) return;  // an empty line is no row
        if (n >= x.size()) return;  // the file grew since it was counted
        const char* tab = static_cast<const char*>(std::memchr(p, '\t', size_t(e - p)));
        const char* te = tab ? tab : e;
        double t = 0;
        if (!ParseLogNumber(p, te, t)) {
          if (res.badTimeRows++ == 0) res.firstBadTime = QString::fromLatin1(p, int(te - p));
          return;
        }
        if (t < last) inOrder = false;
        last = t;
        x[n] = t;
        const char* q = tab ? tab + 1 : e;
        for (int i = 0; i < seriesCount; ++i) {
          if (q >= e) break;  // fewer columns than series: the rest have no value
          const char* ft = static_cast<const char*>(std::memchr(q, '\t', size_t(e - q)));
          const char* fe = ft ? ft : e;
          double v;
          if (fe > q && ParseLogNumber(q, fe, v)) y[size_t(i)][n] = v;
          q = ft ? ft + 1 : e;
        }
        ++n;
      },
      res.error);
  if (!ok) return res;
  if (n < x.size()) {
    x.resize(n);
    for (auto& s : y) s.resize(n);
  }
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
