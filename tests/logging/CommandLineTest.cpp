/*
 * Checks the calls that TCommandLine makes from its arguments. Each test calls FormCreate, then
 * runs the event loop once. The Calls helper records each action in order, so a test compares that
 * sequence and, for bad arguments, the dialog text and the termination request.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "common/Clock.h"
#include "common/Termination.h"
#include "logging/CommandLine.h"

namespace {
struct Calls {
  QStringList log;
  // Each lambda appends to this object's log, so Calls must outlive the TCommandLine holding them.
  // endWhileGoingOnline makes goOnline request termination.
  TCommandLine::Actions actions(bool endWhileGoingOnline = false) {
    TCommandLine::Actions a;
    a.prepare = [this] { log << "prepare"; };
    a.goOnline = [this, endWhileGoingOnline] {
      log << "online";
      if (endWhileGoingOnline) Termination::Request();  // e.g. a system shutdown arrives meanwhile
    };
    a.startLog = [this] { log << "start"; };
    a.stopLog = [this] { log << "stop"; };
    return a;
  }
};
}  // namespace

TEST(CommandLineStart, StartLogGoesOnlineThenStartsOnceTheLoopRuns) {
  TestEnv env(true);
  Calls calls;
  TCommandLine cl({QStringLiteral("/StartLog")}, calls.actions());
  cl.FormCreate();
  // FormCreate only queues the work. The actions run once the event loop processes events.
  EXPECT_TRUE(calls.log.isEmpty());  // nothing before the event loop runs
  Clock::ProcessEvents();
  EXPECT_EQ(calls.log, (QStringList{"prepare", "online", "start"}));
}

TEST(CommandLineStart, AnEndRequestedWhileGoingOnlineStartsNoLogging) {
  TestEnv env(true);
  Calls calls;
  // This pair of parameters is accepted, since prepare and goOnline run. The termination requested
  // inside goOnline keeps startLog from running.
  TCommandLine cl({QStringLiteral("/LumetraFiles"), QStringLiteral("/StartLog")}, calls.actions(true));
  cl.FormCreate();
  Clock::ProcessEvents();
  EXPECT_EQ(calls.log, (QStringList{"prepare", "online"}));
}

TEST(CommandLineStart, InvalidStartLogStopsLoggingAndEnds) {
  TestEnv env(true);
  Calls calls;
  TCommandLine cl({QStringLiteral("/StartLog"), QStringLiteral("/Other")}, calls.actions());
  cl.FormCreate();
  Clock::ProcessEvents();
  // With an invalid pair only stopLog runs: prepare and goOnline are never called.
  EXPECT_EQ(calls.log, QStringList{"stop"});
  EXPECT_EQ(env.dialogs.texts, QStringList{"Invalid command line parameters: /StartLog, /Other"});
  EXPECT_TRUE(Termination::Requested());
}
