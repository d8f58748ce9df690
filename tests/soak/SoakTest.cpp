// Thirty days of logging in minutes: the program in-process on the virtual clock, 50 OTHERMETERS meters
// whose values change every round, a one-minute interval and new log files every 24 hours, with the
// status and bar-graph windows shown. Every round must be in the logs with the values of its minute, each
// day in its own file with its configuration snapshot, and the heap must not grow from day 1 to day 30.
// The run goes on into the first round of day 31, so that day 30's file is moved aside as well: 30 day
// files and the current one, which holds that round.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <malloc.h>

#include <iostream>

#include "TestEnv.h"
#include "app/Startup.h"
#include "app/VexoLoggerUIF.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "graph/AllMeters.h"
#include "graph/MeterStatusForm.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC ships the sanitizer runtime without its headers: declare the one call used here.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr int kMeters = 50;
// DV_SOAK_DAYS shortens the run for a look at a few days (the test's figures are for 30).
const int kDays = qEnvironmentVariableIsSet("DV_SOAK_DAYS") ? qEnvironmentVariableIntValue("DV_SOAK_DAYS") : 30;
constexpr qint64 kMinute = 60 * 1000;
constexpr int kRoundsPerDay = 24 * 60;

QByteArray Crlf(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

QString Label(int n) { return QStringLiteral("P%1").arg(n, 2, 10, QLatin1Char('0')); }
// Meter n's raw value in the round of minute m (the library's pressure factor makes hundredths of it).
int Raw(int n, qint64 m) { return int(m % 997) * 10 + n; }

// Bytes of heap in use: the sanitizer's count in the sanitizer build, the C library's otherwise.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}
long RssKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& l : f.readAll().split('\n'))
    if (l.startsWith("VmRSS:")) return l.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

}  // namespace

TEST(Soak, ThirtyDaysOfOneMinuteRoundsAreAllLoggedAcrossDailyFilesWithSteadyMemory) {
  TestEnv env(true);
  const QString userRel = QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/");
  const QString user = env.path(userRel);
  ASSERT_TRUE(QDir().mkpath(user));
  // Library entry 5 (pressure "P", factor 0.01), no usage log, no export files.
  env.write(userRel + "ZLMLConfig.txt", Crlf({"V2.22", "FALSE", "FALSE", "1", "5", "0", "-1", "L"}));
  QStringList cfg{"Ad2.nn", "1", "0", "200", "200", "1", "OTH", "Local", "TRUE", " A : OTHERMETERS", QString::number(kMeters)};
  for (int n = 1; n <= kMeters; ++n) cfg << "P" << QString::number(n) << "-10000" << "10000" << Label(n);
  env.write(userRel + "AdConfig.txt", Crlf(cfg));
  env.write(userRel + "NewLogFileData.txt", "24\r\n");
  auto writeValues = [&](qint64 minute) {
    QStringList lines;
    for (int n = 1; n <= kMeters; ++n) lines << QStringLiteral("%1\tP\t%2").arg(n).arg(Raw(n, minute));
    env.write(userRel + "OtherMeters.txt", Crlf(lines));
  };
  writeValues(0);

  UseLocale("en_US");
  InstallDeviceLibrary(env, QStringLiteral("run"));
  QDir::setCurrent(env.path(QStringLiteral("run")));
  CreateForms({QStringLiteral("direvevizavo")});
  VexoLoggerUIF->FormShow();
  VexoLoggerUIF->FormActivate();  // reads the rotation choice: every 24 hours
  ASSERT_TRUE(VexoLoggerUIF->NewLog->isChecked());
  if (MeterStatusForm) MeterStatusForm->show();
  if (AllMeters) AllMeters->show();
  VexoLoggerUIF->menuOnLineClick();
  ASSERT_TRUE(VexoLoggerUIF->StartLog->isEnabled()) << "not online";

  // Every wait of the loop jumps to the next whole minute and writes that minute's values. The figures
  // are taken at the end of day 1 and of day 30; the stop comes in the wait after the first round of
  // day 31, which the change of files at the end of day 30 started.
  const QDateTime start = Clock::Now();
  const qint64 lastMinute = qint64(kDays) * kRoundsPerDay;  // the first minute of day 31
  size_t heapDay1 = 0, heapDay30 = 0;
  long rssDay1 = 0, rssDay30 = 0;
  int memoDay1 = 0, memoDay30 = 0;
  Clock::SetOnWait([&](int) {
    const qint64 elapsed = start.msecsTo(Clock::Now());
    const qint64 next = elapsed / kMinute + 1;
    if (next > lastMinute) {
      if (Logging) VexoLoggerUIF->StopLogClick();
      return;
    }
    if (next == kRoundsPerDay) {
      heapDay1 = HeapInUse();
      rssDay1 = RssKb();
      memoDay1 = VexoLoggerUIF->MemoMain->blockCount();
    }
    if (next == lastMinute) {
      heapDay30 = HeapInUse();
      rssDay30 = RssKb();
      memoDay30 = VexoLoggerUIF->MemoMain->blockCount();
    }
    writeValues(next);
    Clock::Advance(next * kMinute - elapsed);
  });
  VexoLoggerUIF->StartLogClick();
  Clock::SetOnWait(nullptr);
  ASSERT_FALSE(InLoggingLoop);

  // One numbered file for each day, each with its snapshot, then the current file with day 31's round.
  QStringList files;
  for (int n = 1; n <= kDays; ++n) {
    files << QStringLiteral("ZelmorCD2009%1.txt").arg(n);
    EXPECT_EQ(env.read(userRel + QStringLiteral("AdConfig%1.txt").arg(n)), env.read(userRel + "AdConfig.txt")) << n;
  }
  files << QStringLiteral("ZelmorCD2009.txt");
  EXPECT_FALSE(QFile::exists(user + QStringLiteral("ZelmorCD2009%1.txt").arg(kDays + 1)));

  QString header = QStringLiteral("CombDateTime\t");
  for (int n = 1; n <= kMeters; ++n) header += Label(n) + QLatin1Char('\t');
  qint64 expectMinute = 0;
  int rounds = 0;
  for (const QString& f : files) {
    SCOPED_TRACE(f.toStdString());
    const QStringList lines = env.lines(userRel + f);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith(header)) << lines[0].toStdString();
    EXPECT_EQ(lines.size() - 1, f == files.last() ? 1 : kRoundsPerDay);
    for (qsizetype i = 1; i < lines.size(); ++i, ++expectMinute, ++rounds) {
      const QStringList fields = lines[i].split(QLatin1Char('\t'));
      ASSERT_EQ(fields.size(), kMeters + 2) << lines[i].toStdString();
      // The time stamp (a day number with 1/1000000 of a day) names the round's minute.
      const double days = fields[0].toDouble();
      const qint64 ms = qRound64(days * 86400000.0) -
                        qRound64((QDate(1899, 12, 30).daysTo(start.date()) + start.time().msecsSinceStartOfDay() / 86400000.0) *
                                 86400000.0);
      ASSERT_LE(std::abs(ms - expectMinute * kMinute), 100) << "a round missing or out of place: " << lines[i].toStdString();
      for (int n = 1; n <= kMeters; ++n)
        ASSERT_EQ(fields[n], QString::number(Raw(n, expectMinute) * 0.01, 'f', 2)) << "meter " << n << " minute " << expectMinute;
    }
  }
  EXPECT_EQ(rounds, kDays * kRoundsPerDay + 1);

  std::cout << "heap in use after day 1: " << heapDay1 << " bytes, after day 30: " << heapDay30 << " bytes; RSS "
            << rssDay1 << " kB and " << rssDay30 << " kB; memo lines " << memoDay1 << " and " << memoDay30 << std::endl;
  RecordProperty("heap_day1", int(heapDay1));
  RecordProperty("heap_day30", int(heapDay30));
  ASSERT_GT(heapDay1, 0u);
  EXPECT_LE(double(heapDay30), 1.10 * double(heapDay1));
}
