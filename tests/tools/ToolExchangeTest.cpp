// One sequence of meter exchanges at a time: a tool's exchange against the main window's sequences,
// the online state and another tool; the busy mark it sets and gives back.
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "comms/CommsGlobals.h"
#include "common/Globals.h"
#include "tools/ToolExchange.h"

namespace {

struct ToolExchangeTest : ::testing::Test {
  TestEnv env;
  QString sequence;
  bool online = false;
  void SetUp() override {
    env.makeUserDir();
    // The queries read the fixture's own fields, so each test steers the running sequence and the
    // online state by assigning to them.
    ToolExchange::SetSequenceQuery([this] { return sequence; });
    ToolExchange::SetOnlineQuery([this] { return online; });
  }
  void TearDown() override {
    // The queries are reset so no later test calls into this destroyed fixture.
    ToolExchange::SetSequenceQuery(nullptr);
    ToolExchange::SetOnlineQuery(nullptr);
  }
  QString diagnostic() { return QString::fromLatin1(env.read(QStringLiteral("user/KVDiagnostic.txt"))); }
};

TEST_F(ToolExchangeTest, RefusedWhileAnotherSequenceRunsOrOnline) {
  sequence = QStringLiteral("a logging round");
  {
    ToolExchange e;
    // A non-empty sequence makes Begin fail, leaves no exchange running and writes the reason to
    // the diagnostic file.
    EXPECT_FALSE(e.Begin(QStringLiteral("Measure")));
    EXPECT_FALSE(ToolExchange::Running());
  }
  EXPECT_TRUE(diagnostic().contains(QStringLiteral(" Measure refused: a logging round is reading the meters")));

  sequence.clear();
  online = true;
  {
    ToolExchange e;
    EXPECT_FALSE(e.Begin(QStringLiteral("Set Meter Parities")));
    ToolExchange renumbering;  // renumbering is the tool of the online system
    // With false as its second argument, Begin succeeds while online. The exchange counts as
    // running until it leaves scope, so second is refused, and the refusal names the holder.
    EXPECT_TRUE(renumbering.Begin(QStringLiteral("Meter Renumbering"), false));
    EXPECT_EQ(ToolExchange::RunningName(), QStringLiteral("Meter Renumbering"));
    ToolExchange second;
    EXPECT_FALSE(second.Begin(QStringLiteral("Meter Renumbering"), false));
  }
  EXPECT_FALSE(ToolExchange::Running());
  const QString d = diagnostic();
  EXPECT_TRUE(d.contains(QStringLiteral(" Set Meter Parities refused: the system is online - go offline first")));
  EXPECT_TRUE(d.contains(QStringLiteral(" Meter Renumbering refused: Meter Renumbering is reading the meters")));
}

TEST_F(ToolExchangeTest, BusyMarkIsGivenBackNotCleared) {
  for (bool before : {false, true}) {
    Logging = before;
    ToolExchange e;
    ASSERT_TRUE(e.Begin(QStringLiteral("Meter Renumbering"), false));
    // Hold sets both flags. End gives Logging back its value from before Begin instead of clearing
    // it, and clears LinkHeldByTool in both passes.
    e.Hold();
    EXPECT_TRUE(Logging);
    EXPECT_TRUE(LinkHeldByTool);
    e.End();
    EXPECT_EQ(Logging, before);
    EXPECT_FALSE(LinkHeldByTool);
  }
  // This resets the global left true by the loop's last pass.
  Logging = false;
}

}  // namespace
