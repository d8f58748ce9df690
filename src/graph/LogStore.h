#pragma once
// The graph's point store and the rules that fill it without a window: the series table read from a
// combined log's header, the rows read from its data lines, the live points the logging loop appends,
// and the small calculations the graph window makes on them (limit-line heights, axis scaling).
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Rows the store keeps while logging: the latest rows, oldest dropped first. The graph draws at most the
// latest 3001 of them, so this leaves room without letting months of rounds fill the memory.
constexpr int LiveStoreRows = 6000;
// Points a chart series holds while logging; the oldest go first.
constexpr int LiveSeriesPoints = 3000;
// Points drawn from the store when a meter is added while logging.
constexpr int LiveDrawPoints = 3001;

// Where the store's columns live. A column normally takes its memory from the heap; while the log reader
// sizes a large log's columns, they are cut from one region of whole large pages instead, so that filling
// them costs a page fault per two megabytes rather than per four kilobytes. A region is given back when
// the last column cut from it is freed.
namespace ColumnMemory {
void* Allocate(size_t bytes);
void Release(void* p, size_t bytes) noexcept;
}  // namespace ColumnMemory

// The allocator of the store's columns: growing a column by resize(n) leaves the new elements unset, so
// the log reader sizes its arrays once without writing them twice (it sets every element it keeps).
// Every other way of growing a column sets its elements as usual.
template <class T>
struct UnsetOnResize : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = UnsetOnResize<U>;
  };
  UnsetOnResize() = default;
  template <class U>
  UnsetOnResize(const UnsetOnResize<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(ColumnMemory::Allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { ColumnMemory::Release(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using LogColumn = std::vector<double, UnsetOnResize<double>>;

// One meter column of the combined log.
struct TYRec {
  QString MLabel;                                 // the label as it stands in the header
  QString ParamType = QStringLiteral("fred");     // the meter's MPType; "fred" while unresolved
  int32_t MeterPosition = -1;                     // index in AdMeters; -1 while unresolved
  LogColumn YVals;                                // one value per row, NoValue for none (use Y())
};

// The series table and the rows. Rows are held in order; while logging, AddLiveRow drops the oldest
// rows beyond LiveStoreRows (the arrays are compacted now and then, so an append is O(1) amortised).
class TLogStore {
 public:
  std::vector<TYRec> Yrecs;  // in header-column order
  int YRecCount = 0;

  // Number of rows held.
  int PointCount() const { return int(Xvals_.size() - front_); }
  double X(int i) const { return Xvals_[front_ + i]; }
  double Y(int r, int i) const { return Yrecs[r].YVals[front_ + i]; }
  const double* XData() const { return Xvals_.data() + front_; }
  const double* YData(int r) const { return Yrecs[r].YVals.data() + front_; }
  // Whether the held time stamps never go back (a clock change can make them).
  bool InOrder() const { return inOrder_; }

  // Replaces the series table (and empties the rows): one series per label, unresolved.
  void SetLabels(const QStringList& labels);
  // Empties the rows, keeping the series.
  void ClearRows();
  // Empties everything.
  void Clear();
  // The first series with this label, or -1.
  int Find(const QString& MLabel) const;

  // Opens a new row at time x, every value NoValue, and returns its index. With `bounded` the oldest
  // rows beyond LiveStoreRows are dropped first.
  int AddRow(double x, bool bounded);
  void SetY(int r, int i, double v) { Yrecs[r].YVals[front_ + i] = v; }
  // Keeps only the latest n rows.
  void KeepLatest(int n);

  // Fills the rows from arrays of equal length (the reader's result).
  void Adopt(LogColumn&& x, std::vector<LogColumn>&& y, bool inOrder);

 private:
  LogColumn Xvals_;
  size_t front_ = 0;  // first row held
  bool inOrder_ = true;
  QHash<QString, int> index_;
  // Per series, the first series with its label; and the series last found. The logging loop asks for
  // the meters in column order, so the series after the last one found is tried before the hash.
  std::vector<int> first_;
  mutable size_t lastFound_ = 0;
  void compact();
};

// ---- The combined log's header ----

// The meter labels of a header line: its first column is skipped, then every column up to one that
// begins with "{" is a label. A header whose columns do not all end with a tab before the braced
// column, or that holds an empty column, is not a combined-log header: false, with the offending column
// in `bad`.
bool HeaderLabels(const QString& header, QStringList& labels, QString& bad);

// The configuration that belongs to a log: "AdConfig" + the text between "ZelmorCD2009" and ".txt" in
// the file-name part (case-insensitive) + ".txt". A name without "ZelmorCD2009" is taken as the
// current log: "AdConfig.txt".
QString ConfigNameForLog(const QString& logFileName);

// ---- The data lines ----

// What a read of the data lines found.
struct LogReadResult {
  bool opened = false;        // the file could be opened and read
  int64_t badTimeRows = 0;    // rows whose time stamp is not a number (not stored)
  QString firstBadTime;       // the first such time text
  QString error;              // why the file could not be read
};

// Reads every data line of a combined log (the header line skipped) into arrays of one time stamp and
// `seriesCount` values per row. Numbers are read with "." or "," as the decimal separator (the writer
// never groups digits) and may carry an exponent. An empty column, a missing column or text that is not
// a number is NoValue. A row whose time stamp is not a number is not stored; an empty line is skipped.
LogReadResult ReadLogRows(const QString& path, int seriesCount, LogColumn& x, std::vector<LogColumn>& y,
                          bool& inOrder);

// A decimal number with "." or "," as separator and an optional exponent; leading and trailing blanks
// allowed. False for anything else (empty text included).
bool ParseLogNumber(const char* begin, const char* end, double& v);

// ---- Plot rules ----

// Limit-line heights of the plot slots 0 .. n-1: the slot's limit plus 0.02 for every earlier slot
// with exactly the same limit, so equal limits stay apart.
std::vector<double> SpacedLimits(const std::vector<double>& limits);

// The range an axis is scaled to for values between a and b (either order): a tenth of the span added
// on each side.
void ScaledRange(double a, double b, double& lo, double& hi);

// The bottom axis holds seconds since 1 January 1970 read as wall-clock time, so the date-time ticker
// labels a day number with its own time of day, whatever the time zone.
double ChartKey(double dayNumber);
double DayFromKey(double key);
