#include "graph/LogStore.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "common/Globals.h"

// ---- Column memory ----

namespace {

// A region of large pages the reader cuts a log's columns from: `live` columns still use it.
struct Region {
  void* map = nullptr;
  size_t mapBytes = 0;
  char* begin = nullptr;
  char* end = nullptr;
  char* next = nullptr;
  size_t live = 0;
  bool filling = true;  // columns are still being cut from it
};

// The regions in use. Never destroyed: a column may be freed while the program ends.
struct Regions {
  std::mutex mutex;
  std::vector<Region*> list;
};
Regions& regions() {
  static Regions* const table = new Regions;
  return *table;
}
std::atomic<int> regionCount{0};  // the number in use, read without the lock
thread_local Region* fillingRegion = nullptr;

constexpr size_t kLargePage = size_t(2) << 20;
// Columns that together fill less than a large page are left to the heap.
constexpr size_t kRegionMin = kLargePage;

void unmapRegion(Region* r) {
#ifdef __linux__
  munmap(r->map, r->mapBytes);
#endif
  delete r;
}

// Opens a region of `bytes` for the columns this thread sizes next; none where the system has no use for
// one or the memory cannot be had (the columns then come from the heap).
Region* openRegion(size_t bytes) {
#ifdef __linux__
  if (bytes < kRegionMin || bytes > (size_t(1) << 46)) return nullptr;
  const size_t mapBytes = (bytes + 2 * kLargePage - 1) & ~(kLargePage - 1);
  void* map = mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  auto* r = new Region;
  r->map = map;
  r->mapBytes = mapBytes;
  r->begin = reinterpret_cast<char*>((uintptr_t(map) + kLargePage - 1) & ~uintptr_t(kLargePage - 1));
  r->end = r->begin + bytes;
  r->next = r->begin;
#ifdef MADV_HUGEPAGE
  madvise(r->begin, mapBytes - size_t(r->begin - static_cast<char*>(map)), MADV_HUGEPAGE);  // a hint only
#endif
  {
    const std::lock_guard<std::mutex> lock(regions().mutex);
    regions().list.push_back(r);
    ++regionCount;
  }
  return r;
#else
  (void)bytes;
  return nullptr;
#endif
}

// Ends the cutting from r; the region goes when no column uses it.
void closeRegion(Region* r) {
  if (!r) return;
  const std::lock_guard<std::mutex> lock(regions().mutex);
  r->filling = false;
  if (r->live > 0) return;
  regions().list.erase(std::find(regions().list.begin(), regions().list.end(), r));
  --regionCount;
  unmapRegion(r);
}

// While it lives, the columns this thread sizes are cut from a region of `bytes`.
class RegionScope {
 public:
  explicit RegionScope(size_t bytes) : r_(openRegion(bytes)) { fillingRegion = r_; }
  ~RegionScope() {
    fillingRegion = nullptr;
    closeRegion(r_);
  }
  RegionScope(const RegionScope&) = delete;
  RegionScope& operator=(const RegionScope&) = delete;

 private:
  Region* r_;
};

}  // namespace

void* ColumnMemory::Allocate(size_t bytes) {
  if (Region* r = fillingRegion) {
    const size_t need = (bytes + 63) & ~size_t(63);
    const std::lock_guard<std::mutex> lock(regions().mutex);
    if (size_t(r->end - r->next) >= need) {
      void* p = r->next;
      r->next += need;
      ++r->live;
      return p;
    }
  }
  return ::operator new(bytes);
}

void ColumnMemory::Release(void* p, size_t /*bytes*/) noexcept {
  if (p && regionCount.load() > 0) {
    const std::lock_guard<std::mutex> lock(regions().mutex);
    std::vector<Region*>& list = regions().list;
    for (auto it = list.begin(); it != list.end(); ++it) {
      Region* r = *it;
      if (uintptr_t(p) < uintptr_t(r->begin) || uintptr_t(p) >= uintptr_t(r->end)) continue;
      if (--r->live == 0 && !r->filling) {
        list.erase(it);
        --regionCount;
        unmapRegion(r);
      }
      return;
    }
  }
  ::operator delete(p);  // unsized: not every compiler provides the sized form by default
}

// ---- The store ----

void TLogStore::SetLabels(const QStringList& labels) {
  Yrecs.clear();
  Yrecs.resize(labels.size());
  index_.clear();
  first_.assign(size_t(labels.size()), 0);
  lastFound_ = 0;
  for (int i = 0; i < labels.size(); ++i) {
    Yrecs[i].MLabel = labels[i];
    if (!index_.contains(labels[i])) index_.insert(labels[i], i);  // the first column of a label wins
    first_[size_t(i)] = index_.value(labels[i]);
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

int TLogStore::Find(const QString& MLabel) const {
  const size_t next = lastFound_ + 1;
  if (next < first_.size() && next < Yrecs.size() && Yrecs[next].MLabel == MLabel) {
    lastFound_ = next;
    return first_[next];
  }
  const int r = index_.value(MLabel, -1);
  if (r >= 0) lastFound_ = size_t(r);
  return r;
}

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

void TLogStore::Adopt(LogColumn&& x, std::vector<LogColumn>&& y, bool inOrder) {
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

const uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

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

// Bytes read at a time: a block stays in the cache while its lines are parsed.
constexpr qint64 kBlock = 1 << 18;
// Spare bytes after a block's text, so the line reader may load 64 bytes past a line's end.
constexpr size_t kPad = 128;
// Below this many bytes of rows the file is read by one thread; no part is smaller.
constexpr qint64 kSplitBytes = 1 << 20;
// At most this many parts per thread.
constexpr int kPartsPerThread = 8;

// The first c in [p, e), or nullptr.
inline const char* findChar(const char* p, const char* e, char c) {
  if (p >= e) return nullptr;
  return static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(e - p)));
}

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of every byte of w that equals c; no byte influences another.
inline uint64_t bytesEqual(uint64_t w, unsigned char c) {
  const uint64_t y = w ^ (kOnes * c);
  return ~(((y & ~kHighs) + ~kHighs) | y) & kHighs;
}

// Eight digit values, the most significant in the lowest byte, as one number.
inline uint32_t eightDigits(uint64_t d) {
  d = d * 10 + (d >> 8);
  return uint32_t((((d & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
                   (((d >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
                  32);
}

// The position of the lowest bit set in x; 63 when none is, so that an empty mask still gives a position
// within the 64 bytes it describes.
inline int lowestBit(uint64_t x) { return __builtin_ctzll(x | (uint64_t(1) << 63)); }

// The number of bits set in x (the instruction for it is not in every x86-64).
inline int bitCount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return int((x * kOnes) >> 56);
}

// Bits i set in `tabs` where p[i] is a tab and in `ends` where it is a line end, for i in [0, 64). 64
// bytes must be readable from p.
Q_ALWAYS_INLINE void lineBits(const char* p, uint64_t& tabs, uint64_t& ends) {
#ifdef __SSE2__
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i nl = _mm_set1_epi8('\n');
  uint64_t t = 0, n = 0;
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
    t |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tab)))) << (16 * j);
    n |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl)))) << (16 * j);
  }
  tabs = t;
  ends = n;
#else
  uint64_t t = 0, n = 0;
  for (int j = 0; j < 8; ++j) {
    const uint64_t w = qFromLittleEndian<quint64>(p + 8 * j);
    // bit 0 of each matching byte, gathered into 8 bits
    t |= (((bytesEqual(w, '\t') >> 7) * 0x0102040810204080ULL) >> 56) << (8 * j);
    n |= (((bytesEqual(w, '\n') >> 7) * 0x0102040810204080ULL) >> 56) << (8 * j);
  }
  tabs = t;
  ends = n;
#endif
}

// The general case of a field: blanks, a "+", an exponent, long numbers, anything that is no number.
Q_NEVER_INLINE bool otherField(const char* s, const char* fe, double& v) { return fe > s && ParseLogNumber(s, fe, v); }

// The digit values of the k bytes at s (k in 1..8) at the top of a word, the first byte lowest; the bytes
// below them are zeros, that is leading zero digits. Eight bytes must be readable from s.
inline uint64_t digitWord(const char* s, size_t k) {
  return (qFromLittleEndian<quint64>(s) ^ (kOnes * '0')) << (64 - 8 * k);
}

// The high bit of every byte of a digit word that is no digit.
inline uint64_t nonDigits(uint64_t d) { return (((d & ~kHighs) + kOnes * (0x80 - 10)) | d) & kHighs; }

// The high bit of every byte of a digit word that is "." or ",": as digit values 0x1E and 0x1C, which
// differ only in bit 1, so setting it in every byte finds both with one comparison.
inline uint64_t separators(uint64_t d) { return bytesEqual(d | (kOnes * 2), '.' ^ '0'); }

// A field with two decimals in a digit word: the separator in byte 5, the decimals in bytes 6 and 7.
constexpr uint64_t kSepByte = uint64_t(0xFF) << 40;
constexpr uint64_t kDecimalBytes = uint64_t(0xFFFF) << 48;

// The value of the field [s, fe), false for an empty field or text that is not a number. A field of
// at most eight digits with at most one "." or "," among them (after an optional "-"), the usual case,
// is read as one eight-byte word, and two decimals, as the log writes them, take the shortest way; the
// bytes past the field are loaded but not used, so eight bytes must be readable from s.
Q_ALWAYS_INLINE bool fieldValue(const char* s, const char* fe, double& v) {
  const bool neg = *s == '-';  // readable even when the field is empty
  const char* const b = s + (neg ? 1 : 0);
  const size_t k = size_t(fe - b);
  if (k - 1 < 8) {
    const uint64_t d = digitWord(b, k);
    const uint64_t nonDigit = nonDigits(d);
    if (nonDigit == (kHighs & kSepByte) && ((d | (kOnes * 2)) & kSepByte) == (uint64_t('.' ^ '0') << 40)) {
      // Digits, a separator, two digits: the digits before the separator moved up one byte over it.
      const uint64_t digits = ((d & ~(kSepByte | kDecimalBytes)) << 8) | (d & kDecimalBytes);
      const double x = double(eightDigits(digits)) / 100.0;
      v = neg ? -x : x;
      return true;
    }
    const uint64_t sep = separators(d);
    if (nonDigit == sep && (sep & (sep - 1)) == 0 && k > (sep ? 1u : 0u)) {
      uint64_t digits = d;
      int frac = 0;
      if (sep) {
        // The digits before the separator moved up one byte over it.
        const uint64_t below = (sep >> 7) - 1;
        const uint64_t above = ~((sep << 1) - 1);
        digits = ((d & below) << 8) | (d & above);
        frac = 7 - (std::countr_zero(sep) >> 3);
      }
      const double x = double(eightDigits(digits)) / kPow10[frac];
      v = neg ? -x : x;
      return true;
    }
  }
  return otherField(s, fe, v);
}

// The value of a time stamp field [s, fe), as fieldValue. The log writes time stamps as a day number
// with six decimals: nine to sixteen characters with one separator and at most eight digits on either
// side are read as two digit words; anything else as any other field. Sixteen bytes must be readable
// from s.
Q_ALWAYS_INLINE bool timeValue(const char* s, const char* fe, double& v) {
#ifdef __SSE2__
  const bool neg = *s == '-';
  const char* const b = s + (neg ? 1 : 0);
  const size_t k = size_t(fe - b);
  if (k - 9 < 8) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const uint32_t seps = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(text, _mm_set1_epi8(2)), _mm_set1_epi8('.')))) &
                          ((uint32_t(1) << k) - 1);
    const int at = __builtin_ctz(seps | (uint32_t(1) << 31));
    const size_t frac = k - size_t(at) - 1;
    if ((seps & (seps - 1)) == 0 && at >= 1 && at <= 8 && frac - 1 < 8) {
      const uint64_t whole = digitWord(b, size_t(at));
      const uint64_t part = digitWord(b + at + 1, frac);
      if ((nonDigits(whole) | nonDigits(part)) == 0) {
        // At most fifteen digits: the number is exact, and so is the power of ten, so the division
        // rounds once.
        const double x = double(eightDigits(whole) * kPow10Int[frac] + eightDigits(part)) / kPow10[frac];
        v = neg ? -x : x;
        return true;
      }
    }
  }
#endif
  return fieldValue(s, fe, v);
}

// What one part of the file gave: its lines, where its rows go, the rows stored and bad time stamps.
struct Part {
  qint64 from = 0, to = 0;  // bytes; both at a line start (or the file's end)
  size_t lines = 0;         // lines counted, an upper bound of its rows
  size_t base = 0;          // its first row
  size_t stored = 0;
  int64_t bad = 0;
  QString firstBad;
  QString error;
};

// Parses the complete lines of [p, end) into rows part.base + part.stored, ... Every value of a stored
// row is written: NoValue where the line has none. `tabs` is room for the tab positions of a line.
void parseLines(const char* p, const char* end, int seriesCount, double* xs, double* const* ys, Part& part,
                std::vector<const char*>& tabs) {
  const size_t capacity = part.base + part.lines;
  size_t n = part.base + part.stored;
  // The first seriesCount + 1 tabs of a line end its fields; a line's tabs are found 64 bytes at a time
  // and written out eight at a time, so that finding them takes few decisions.
  const int wanted = seriesCount + 1;
  if (tabs.size() < size_t(wanted) + 72) tabs.resize(size_t(wanted) + 72);
  const char** const tab = tabs.data();
  while (p < end) {
    int nt = 0;
    const char* e = nullptr;  // the line's end, before its "\n"
    for (const char* c = p;; c += 64) {
      uint64_t t, ends;
      lineBits(c, t, ends);
      const ptrdiff_t left = end - c;
      if (left < 64) {
        const uint64_t in = (uint64_t(1) << left) - 1;
        t &= in;
        ends &= in;
      }
      if (ends) {
        t &= (ends & (0 - ends)) - 1;  // the tabs before the line end
        e = c + std::countr_zero(ends);
      } else if (left <= 64) {
        e = end;
      }
      if (nt < wanted) {
        const int count = bitCount(t);
        const char** o = tab + nt;
        do {
#pragma GCC unroll 8
          for (int i = 0; i < 8; ++i) {
            o[i] = c + lowestBit(t);
            t &= t - 1;
          }
          o += 8;
        } while (t);
        nt += count;
      } else if (!e) {  // past the fields read: only the line end is wanted
        const char* from = c + 64;
        e = findChar(from, end, '\n');
        if (!e) e = end;
      }
      if (e) break;
    }
    const char* const next = e < end ? e + 1 : end;
    if (e > p && e[-1] == '\r') --e;
    if (e == p || n >= capacity) {  // an empty line is no row; a part that changed since it was counted
      p = next;
      continue;
    }
    // Field 0 is the time stamp, field i + 1 the value of series i; fields past the last series are
    // ignored.
    tab[nt] = e;  // the last field ends with the line
    if (!timeValue(p, tab[0], xs[n])) {
      if (part.bad++ == 0) part.firstBad = QString::fromLatin1(p, int(tab[0] - p));
      p = next;
      continue;
    }
    const int fields = std::min(nt, seriesCount);
    for (int i = 0; i < fields; ++i) {
      double v;
      ys[i][n] = fieldValue(tab[i] + 1, tab[i + 1], v) ? v : double(NoValue);
    }
    for (int i = fields; i < seriesCount; ++i) ys[i][n] = NoValue;  // columns the line does not have
    ++n;
    p = next;
  }
  part.stored = n - part.base;
}

size_t countLines(const char* p, const char* end) {
  size_t c = 0;
  while ((p = findChar(p, end, '\n')) != nullptr) {
    ++c;
    ++p;
  }
  return c;
}

// Hands fn(begin, end, last) the bytes [from, to) of the file as runs of complete lines, `last` true for
// the final run, whose last line may lack its line end. kPad readable bytes follow every run.
// `buf` is the worker's block buffer, kept from part to part.
template <class Fn>
bool forEachRun(QFile& f, qint64 from, qint64 to, std::vector<char>& buf, QString& error, Fn&& fn) {
  if (!f.seek(from)) {
    error = f.errorString();
    return false;
  }
  if (buf.size() < size_t(kBlock) + kPad) buf.resize(size_t(kBlock) + kPad);
  size_t carry = 0;
  qint64 pos = from;
  for (;;) {
    if (carry == buf.size() - kPad) buf.resize((buf.size() - kPad) * 2 + kPad);  // a line longer than a block
    const qint64 want = std::min<qint64>(qint64(buf.size() - kPad - carry), to - pos);
    const qint64 got = want > 0 ? f.read(buf.data() + carry, want) : 0;
    if (got < 0) {
      error = f.errorString();
      return false;
    }
    pos += got;
    const char* b = buf.data();
    const char* end = b + carry + size_t(got);
    const bool last = got == 0 || pos >= to;
    const char* stop = end;
    if (!last) {
      while (stop > b && stop[-1] != '\n') --stop;
      if (stop == b) {  // no line end yet: read on
        carry = size_t(end - b);
        continue;
      }
    }
    fn(b, stop, last);
    if (last) return true;
    carry = size_t(end - stop);
    std::memmove(buf.data(), stop, carry);
  }
}

// The offset of the first line start at or after `at`, or `size`.
qint64 lineStartFrom(QFile& f, qint64 at, qint64 size) {
  if (!f.seek(at - 1)) return size;
  char buf[4096];
  qint64 pos = at - 1;
  for (;;) {
    const qint64 got = f.read(buf, sizeof buf);
    if (got <= 0) return size;
    if (const char* nl = findChar(buf, buf + got, '\n')) return pos + (nl - buf) + 1;
    pos += got;
  }
}

}  // namespace

LogReadResult ReadLogRows(const QString& path, int seriesCount, LogColumn& x, std::vector<LogColumn>& y,
                          bool& inOrder) {
  LogReadResult res;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    res.error = f.errorString();
    return res;
  }
  const qint64 size = f.size();
  const qint64 dataStart = lineStartFrom(f, 1, size);  // past the header line
  // The rows are split into parts at line starts; each part's lines are counted, the arrays sized once,
  // then each part parsed into its own rows. Rows a part did not store (blank lines, bad time stamps)
  // are closed up afterwards. There are several parts per thread, each thread taking the next part
  // left, so that a thread the machine holds back for a while does not leave the others waiting.
  const int threads = size - dataStart < kSplitBytes ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  const int partCount = threads == 1 ? 1 : int(std::clamp<qint64>((size - dataStart) / kSplitBytes, threads, threads * kPartsPerThread));
  std::vector<Part> parts(static_cast<size_t>(partCount));
  qint64 from = dataStart;
  for (int k = 0; k < partCount; ++k) {
    const qint64 to =
        k == partCount - 1 ? size : std::max(from, lineStartFrom(f, dataStart + (size - dataStart) * (k + 1) / partCount, size));
    parts[size_t(k)].from = from;
    parts[size_t(k)].to = to;
    from = to;
  }
  // Runs work(part, file, buffer) on every part, `threads` at a time, each thread with its own file
  // handle and block buffer.
  auto inParallel = [&](auto&& work) {
    std::atomic<size_t> next{0};
    auto worker = [&] {
      QFile own(path);
      const bool opened = own.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
      std::vector<char> buf;
      for (size_t k; (k = next.fetch_add(1)) < parts.size();) {
        if (!opened) {
          parts[k].error = own.errorString();
          continue;
        }
        work(parts[k], own, buf);
      }
    };
    std::vector<std::thread> others;
    for (int t = 1; t < threads; ++t) others.emplace_back(worker);
    worker();
    for (std::thread& t : others) t.join();
  };
  auto failed = [&] {
    for (const Part& p : parts)
      if (!p.error.isEmpty()) {
        res.error = p.error;
        return true;
      }
    return false;
  };
  inParallel([&](Part& part, QFile& own, std::vector<char>& buf) {
    forEachRun(own, part.from, part.to, buf, part.error, [&](const char* b, const char* e, bool last) {
      part.lines += countLines(b, e);
      if (last && e > b && e[-1] != '\n') ++part.lines;
    });
  });
  if (failed()) return res;
  size_t rows = 0;
  for (Part& p : parts) {
    p.base = rows;
    rows += p.lines;
  }
  y.resize(size_t(seriesCount));
  std::vector<double*> ys(static_cast<size_t>(seriesCount));
  {
    // Not set here: parsing sets every element of every row it stores.
    const RegionScope region((size_t(seriesCount) + 1) * ((rows * sizeof(double) + 63) & ~size_t(63)));
    x.resize(rows);
    for (int i = 0; i < seriesCount; ++i) {
      y[size_t(i)].resize(rows);
      ys[size_t(i)] = y[size_t(i)].data();
    }
  }
  inParallel([&](Part& part, QFile& own, std::vector<char>& buf) {
    std::vector<const char*> tabs;
    forEachRun(own, part.from, part.to, buf, part.error,
               [&](const char* b, const char* e, bool) { parseLines(b, e, seriesCount, x.data(), ys.data(), part, tabs); });
  });
  if (failed()) return res;
  size_t n = 0;
  for (const Part& p : parts) {
    if (p.base != n && p.stored > 0) {
      std::memmove(x.data() + n, x.data() + p.base, p.stored * sizeof(double));
      for (double* col : ys) std::memmove(col + n, col + p.base, p.stored * sizeof(double));
    }
    n += p.stored;
    if (p.bad > 0 && res.badTimeRows == 0) res.firstBadTime = p.firstBad;
    res.badTimeRows += p.bad;
  }
  x.resize(n);
  for (auto& s : y) s.resize(n);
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
