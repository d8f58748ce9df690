/*
 * Checks the pure helpers of the logging loop with table-driven cases: the online timeouts derived
 * from the log interval, the span of a stored interval, the log-economy test against the last
 * written line, adapter address parsing and the command-line switches. Each row feeds one call and
 * streams its input into the failure message, so a failing row can be told apart from the others.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "logging/LoopLogic.h"

TEST(LoopLogic, OnlineTimeoutsFollowTheIntervalWithinTheirLimits) {
  struct Case {
    // A negative interval counts milliseconds and a positive one counts minutes, as the
    // interval-span rows below show; both expected timeouts are in milliseconds.
    int interval, adapters, meters, connectTO, rtoli;
  } cases[] = {
      {10, 2, 20, 2000, 2000},   // 600 000 ms: both limited to 2000
      {-1000, 1, 10, 1000, 200},  // 91 raised to 200
      {-2000, 2, 4, 1000, 455},   // the automatic interval for 4 meters
      {-300, 4, 1, 200, 273},     // 75 raised to 200
  };
  for (const Case& c : cases) {
    // Outputs start at zero, so a call that leaves either one unset fails the comparison.
    int connectTO = 0, rtoli = 0;
    OnlineTimeouts(c.interval, c.adapters, c.meters, connectTO, rtoli);
    EXPECT_EQ(connectTO, c.connectTO) << c.interval;
    EXPECT_EQ(rtoli, c.rtoli) << c.interval;
  }
}

// A stored -1 carries no span of its own: the minute, second and millisecond fields decide it, and
// both minute 60 and an all-zero time are refused.
TEST(LoopLogic, IntervalSpansAndInvalidTimes) {
  struct Case {
    int stored, min, sec, ms;
    bool valid;
    int64_t span;
  } cases[] = {
      {-1000, 0, 1, 0, true, 1000},
      {-90500, 1, 30, 500, true, 90500},
      {5, 0, 0, 0, true, 300000},
      {59, 0, 0, 0, true, 59 * 60000},
      {60, 0, 0, 0, true, 3600000},
      {1500, 0, 0, 0, true, 1500LL * 60000},  // one day, one hour
      {-1, 60, 0, 0, false, 0},              // 60 minutes is no time of day's minute
      {-1, 0, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    // The span is compared only for valid rows, so the -1 start value is never checked against an
    // invalid row.
    int64_t span = -1;
    EXPECT_EQ(LogIntervalSpan(c.stored, c.min, c.sec, c.ms, span), c.valid) << c.stored;
    if (c.valid) {
      EXPECT_EQ(span, c.span) << c.stored;
    }
  }
}

TEST(LoopLogic, LogEconomyComparesWithTheLastLineWritten) {
  // 10 %: 100 then 105 is no change; 111 is 11 % from the 100 written last.
  EXPECT_FALSE(EconomyChanged({105.0f}, {100.0f}, 10));
  EXPECT_TRUE(EconomyChanged({111.0f}, {100.0f}, 10));
  EXPECT_TRUE(EconomyChanged({100.0f}, {100.0f}, 0));   // economy 0 always writes
  EXPECT_TRUE(EconomyChanged({0.5f}, {0.0f}, 50));      // from zero, any change counts
  EXPECT_FALSE(EconomyChanged({0.0f}, {0.0f}, 50));
  EXPECT_TRUE(EconomyChanged({100.0f, 80.0f}, {100.0f, 100.0f}, 10));  // any meter
  // -90 after -100 differs by exactly 10 % of the last value's size, and a change equal to the
  // economy still counts as changed.
  EXPECT_TRUE(EconomyChanged({-90.0f}, {-100.0f}, 10));
}

TEST(LoopLogic, AdapterAddresses) {
  // The index is the COM number less one, so COM4 gives 3. An address without a COM port gives -1.
  EXPECT_EQ(AdapterPortIndex(QStringLiteral(" A : COM4")), 3);
  EXPECT_EQ(AdapterPortIndex(QStringLiteral(" B : COM12")), 11);
  EXPECT_EQ(AdapterPortIndex(QStringLiteral(" A : TCP")), -1);
  EXPECT_EQ(AdapterIPAddress(QStringLiteral(" A : 192.0.2.7")), QStringLiteral("192.0.2.7"));
}

// Only an exact, case-sensitive /StartLog in either of two places starts logging. An unknown first
// argument with /StartLog does nothing, while a repeated switch, an unknown second argument or
// more than two arguments is invalid and is reported in the message.
TEST(LoopLogic, CommandLineSwitches) {
  struct Case {
    QStringList args;
    CommandLineAction action;
    QString message;
  } cases[] = {
      {{}, CommandLineAction::Nothing, ""},
      {{"/StartLog"}, CommandLineAction::StartLogging, ""},
      {{"/LumetraFiles"}, CommandLineAction::Nothing, ""},
      {{"/StartLog", "/LumetraFiles"}, CommandLineAction::StartLogging, ""},
      {{"/LumetraFiles", "/StartLog"}, CommandLineAction::StartLogging, ""},
      {{"/startlog"}, CommandLineAction::Nothing, ""},
      {{"other", "/StartLog"}, CommandLineAction::Nothing, ""},
      {{"/StartLog", "/StartLog"}, CommandLineAction::Invalid, "Invalid command line parameters: /StartLog, /StartLog"},
      {{"/LumetraFiles", "x"}, CommandLineAction::Invalid, "Invalid command line parameters: /LumetraFiles, x"},
      {{"a", "b", "c"}, CommandLineAction::Invalid, "Invalid command line parameter count: 3"},
  };
  for (const Case& c : cases) {
    // The message is expected to stay empty unless the action is Invalid.
    QString message;
    EXPECT_EQ(ParseCommandLine(c.args, message), c.action) << c.args.join(' ').toStdString();
    EXPECT_EQ(message, c.message);
  }
}
