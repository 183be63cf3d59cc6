/*
 * Drives the server's periodic work by calling TimerLoop::Tick directly, so that minutes of server
 * time pass without waiting. A tick stands for five seconds and twelve make a minute; Tick returns
 * true once the server has gone down. Shutdown requests reach the loop through pKernInfo, and
 * LoopStandIn takes the place of the event that would wake it. The results are read from pKernInfo
 * and from the calls that the recorder caught, so tests that run several cases reset both for each
 * case.
 */
#include "server/core/daemon/timer_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "server/core/daemon/daemon.h"
#include "tests/server/core/daemon/daemon_rig.h"

namespace qm::core {
namespace {

using test::Forwarded;
using test::Recorder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class TimerLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKernelInfo();
    Recorder::Install();
    snb_id_ = test::RegisterProtocolModule();
  }
  void TearDown() override { InstallForwarders(nullptr); }

  // Ticks until the server terminates, at most `limit` times; the ticks it took.
  static uint32_t TickUntilDown(TimerLoop& loop, uint32_t limit) {
    for (uint32_t tick = 1; tick <= limit; ++tick) {
      if (loop.Tick()) return tick;
    }
    // Ticks are counted from 1, so 0 can only mean that the limit was reached with the server
    // still up.
    return 0;
  }

  // Keeps the order of the calls, so that a test can compare the whole sequence of warnings at
  // once.
  static std::vector<uint32_t> Minutes(const std::vector<Forwarded>& calls) {
    std::vector<uint32_t> minutes;
    for (const Forwarded& call : calls) minutes.push_back(call.minutes);
    return minutes;
  }

  uint32_t snb_id_ = 0;
  test::ObjectTree tree_;
};

TEST_F(TimerLoopTest, AnnouncedShutdownWarnsAtTheListedMinutesAndGoesDown) {
  struct Case {
    uint32_t minutes;
    std::vector<uint32_t> warnings;
  };
  // Warnings come at fixed minutes and not at the start: 20 minutes gives its first at 15, and 7
  // gives its first at 5. The ticks needed are 1 + 20 * 12 = 241 and 1 + 7 * 12 = 85, both well
  // under the limit of 1000.
  for (const Case& c : {Case{20, {15, 5, 3, 2, 1, 0}}, Case{7, {5, 3, 2, 1, 0}}}) {
    SCOPED_TRACE(c.minutes);
    ResetKernelInfo();
    Recorder::Clear();
    // Built anew for each case, because going down closes the module directory.
    test::ObjectTree tree;
    const test::LoopStandIn loop_event;
    TimerLoop loop;
    RemoveServer(c.minutes);
    EXPECT_EQ(loop_event.Posts(), 1u);  // the loop is woken at once

    // The wake does the minute's work at once, then one minute each 12 ticks.
    EXPECT_EQ(TickUntilDown(loop, 1000), 1 + c.minutes * kTicksPerMinute);
    EXPECT_THAT(Minutes(Recorder::Calls("notify", kNotifyShutdown)), ElementsAreArray(c.warnings));
    const uint32_t flags = pKernInfo->dwShutdownFlags.load();
    EXPECT_NE(flags & shutdown_flag::kTerminating, 0u);
    EXPECT_NE(flags & shutdown_flag::kAnnounced, 0u);

    // Going down once, at the end: everything closed, printing stopped.
    EXPECT_EQ(hModuleDir.load(), 0u);
    // Exactly one stop shows that the closing work ran once and not on each tick after the
    // shutdown was requested.
    EXPECT_EQ(Recorder::Count("print", 1), 1u);
  }
}

TEST_F(TimerLoopTest, QuietShutdownInZeroMinutesGoesDownOnTheNextTickWithoutWarnings) {
  test::ObjectTree tree;
  const uint32_t module = tree.Module("SNB_MOD");
  const uint32_t connection = tree.Connection("ALICE", module, 7, 2, 0);
  const test::LoopStandIn loop_event;
  TimerLoop loop;
  // Some ticks of a running server first.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(loop.Tick());
  // Drops what the five ticks sent, such as the minute tick to the protocol module, so that the
  // first service call found below belongs to the shutdown.
  Recorder::Clear();

  RemoveServerQuietly(0);
  // Five ticks have passed, so the loop stands in the middle of a minute; the shutdown must not
  // wait for the next full one.
  EXPECT_TRUE(loop.Tick());
  EXPECT_EQ(Recorder::Count("notify", kNotifyShutdown), 0u);
  const std::vector<Forwarded> going_down = Recorder::Calls("snb", kSnbService);
  ASSERT_FALSE(going_down.empty());
  EXPECT_EQ(going_down[0].sxbClass, kSxbService);
  EXPECT_EQ(going_down[0].sxbFunction, kServiceGoingDown);
  EXPECT_EQ(going_down[0].moduleId, snb_id_);
  // The protocol module hears of the shutdown while the server is already paused.
  EXPECT_TRUE(going_down[0].paused);
  EXPECT_EQ(Recorder::Count("print", 1), 1u);  // printing stopped
  // Closing "\MODULES" closed the module and the connection it owns.
  EXPECT_EQ(hModuleDir.load(), 0u);
  EXPECT_EQ(ObjGetHandleAttributes(connection, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ObjGetHandleAttributes(module, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(pKernInfo->dwShutdownFlags.load() & shutdown_flag::kAnnounced, 0u);
}

TEST_F(TimerLoopTest, GoingDownAuditsTheStopWhenTheServerStartIsAudited) {
  for (const bool audited : {false, true}) {
    SCOPED_TRACE(audited);
    ResetKernelInfo();
    Recorder::Clear();
    test::ObjectTree tree;
    const test::LoopStandIn loop_event;
    // The other case uses a mask that isn't empty but lacks the start event, so the test also
    // fails if the loop audits whenever any auditing is on.
    pKernInfo->dwAuditMask = audited ? kEventServerStart : kEventLogin;
    TimerLoop loop;
    RemoveServerQuietly(0);
    EXPECT_TRUE(loop.Tick());
    const std::vector<Forwarded> audits = Recorder::Calls("audit", kAuditShutdown);
    ASSERT_EQ(audits.size(), audited ? 1u : 0u);
    if (audited) {
      EXPECT_EQ(audits[0].kind, '!');
    }
  }
}

TEST_F(TimerLoopTest, ConnectionCountdownWarnsAndTerminatesAtZero) {
  test::ObjectTree tree;
  const uint32_t module = tree.Module("SNB_MOD");
  // The last argument is the number of minutes left: Alice has 20, while Bob's 0 means no limit
  // and not that his time is up.
  const uint32_t alice = tree.Connection("ALICE", module, 7, 2, 20);
  const uint32_t bob = tree.Connection("BOB", module, 8, 2, 0);  // no countdown
  ConnectionBody& body = test::ObjectTree::BodyOf<ConnectionBody>(alice, kObjectConnection);
  TimerLoop loop;

  // 20 minutes: the first tick and then every 12th does the minute's work.
  for (uint32_t tick = 0; tick < 1 + 20 * kTicksPerMinute; ++tick) EXPECT_FALSE(loop.Tick());
  // The 241 ticks do the minute's work on ticks 1, 13, 25 and so on up to 241, which is 21 times;
  // by then the 20 minutes are used up.
  EXPECT_EQ(body.minutesLeft.load(), 0u);

  const std::vector<Forwarded> warnings = Recorder::Calls("notify", kNotifyDisconnect);
  EXPECT_THAT(Minutes(warnings), ElementsAre(15, 5, 3, 2, 1, 0));
  // Compares addresses, so a warning sent for Bob's connection would fail here.
  for (const Forwarded& warning : warnings) EXPECT_EQ(warning.connection, &body);
  EXPECT_EQ(body.logoutReason.load(), kLogoutTimeOut);

  std::vector<Forwarded> drops;
  // Service calls of several kinds share this type, minute ticks among them, so the requests to
  // drop a session are picked out by function.
  for (const Forwarded& call : Recorder::Calls("snb", kSnbService)) {
    if (call.sxbFunction == kServiceTerminateConnection) drops.push_back(call);
  }
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].sxbClass, kSxbService);
  EXPECT_EQ(drops[0].second, 2u);  // the adapter
  EXPECT_EQ(drops[0].first, 7u);   // the session
  // Bob's session ran through the same minutes and must not be marked as timed out.
  EXPECT_EQ(test::ObjectTree::BodyOf<ConnectionBody>(bob, kObjectConnection).logoutReason.load(),
            kLogoutNormal);

  // The minute tick went to the protocol module once a minute: 21 times.
  size_t ticks = 0;
  for (const Forwarded& call : Recorder::Calls("snb", kSnbService)) {
    if (call.sxbFunction == kServiceMinuteTick) {
      ++ticks;
      EXPECT_EQ(call.sxbFlags, 1u);
    }
  }
  EXPECT_EQ(ticks, 21u);
}

TEST_F(TimerLoopTest, ProcessorAndDiskChecksEveryTickAndEveryOtherTick) {
  TimerLoop loop;
  // Two minutes are 24 ticks: the processor is checked on each of them, the disk on every second
  // one, 12 times.
  for (uint32_t tick = 0; tick < 2 * kTicksPerMinute; ++tick) EXPECT_FALSE(loop.Tick());
  EXPECT_EQ(Recorder::Count("audit", kAuditCpu), 24u);
  EXPECT_EQ(Recorder::Count("notify", kNotifyCpu), 24u);
  EXPECT_EQ(Recorder::Count("audit", kAuditDisk), 12u);
  EXPECT_EQ(Recorder::Count("notify", kNotifyDisk), 12u);
}

TEST_F(TimerLoopTest, LoadIsTheShareOfTheIdlestTickThatWasMissing) {
  // The first tick after a reset only starts the measurement.
  std::deque<uint32_t> counts = {5000, 5000, 2500, 5000, 0, 4000};
  // Stands in for the idle counter and hands out one count per call. There are six counts for the
  // six ticks below, so the loop must ask exactly once a tick.
  TimerLoop loop([&counts] {
    const uint32_t count = counts.front();
    counts.pop_front();
    return count;
  });
  const KernelInfo& k = *pKernInfo;
  struct Step {
    uint32_t busy;
    uint32_t samples;
  };
  // Load is measured against the highest count so far, 5000: a count of 2500 gives 50 percent
  // busy, 0 gives 100, and 4000 leaves 1000 of 5000 missing, which is 20. The first tick counts as
  // a sample with no load.
  for (const Step step :
       {Step{0, 1}, Step{0, 2}, Step{50, 3}, Step{0, 4}, Step{100, 5}, Step{20, 6}}) {
    EXPECT_FALSE(loop.Tick());
    EXPECT_EQ(k.dwCpuBusyPercent.load(), step.busy);
    EXPECT_EQ(k.dwCpuIdlePercent.load(), 100 - step.busy);
    EXPECT_EQ(k.dwCpuSamples.load(), step.samples);
  }
  EXPECT_EQ(k.dwCpuIdleMax.load(), 100u);
  EXPECT_EQ(k.dwCpuIdleMin.load(), 0u);
  // The idle shares add up to 430 over six samples; the sum is kept beside the sample count, from
  // which an average can be taken.
  EXPECT_EQ(k.dwCpuIdleSum.load(), 100u + 100 + 50 + 100 + 0 + 80);
}

TEST_F(TimerLoopTest, WithoutIdleMeasurementTheServerLooksIdle) {
  // Built without a source of idle counts. That must not be treated like a count of zero, which
  // would show as 100 percent busy.
  TimerLoop loop;
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(loop.Tick());
    EXPECT_EQ(pKernInfo->dwCpuBusyPercent.load(), 0u);
    EXPECT_EQ(pKernInfo->dwCpuIdlePercent.load(), 100u);
  }
}

TEST_F(TimerLoopTest, StatisticsStartAgainWhenTheSampleCountIsReset) {
  // A constant count keeps each tick fully idle, so the sum after the reset must be exactly 100.
  TimerLoop loop([] { return 5000u; });
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(loop.Tick());
  // This value in the sample count asks for a fresh start. The next tick becomes sample 1 and the
  // old sum is thrown away: 100 and not 12345 + 100.
  pKernInfo->dwCpuSamples = 0xFFFFFFFF;
  pKernInfo->dwCpuIdleSum = 12345;
  EXPECT_FALSE(loop.Tick());
  EXPECT_EQ(pKernInfo->dwCpuSamples.load(), 1u);
  EXPECT_EQ(pKernInfo->dwCpuIdleSum.load(), 100u);
}

TEST_F(TimerLoopTest, ShutdownSecondsCountDownInStepsOfFive) {
  const test::LoopStandIn loop_event;
  TimerLoop loop;
  RemoveServer(10);
  // Ten minutes are 600 seconds. At five a tick they take 120 ticks, and the wake comes on top,
  // which agrees with the 1 + minutes * 12 ticks that an announced shutdown needs.
  EXPECT_EQ(pKernInfo->dwShutdownSeconds.load(), 600u);
  EXPECT_FALSE(loop.Tick());  // the wake: the minute's work, the seconds stay
  EXPECT_EQ(pKernInfo->dwShutdownSeconds.load(), 600u);
  EXPECT_FALSE(loop.Tick());
  EXPECT_EQ(pKernInfo->dwShutdownSeconds.load(), 595u);
  EXPECT_FALSE(loop.Tick());
  EXPECT_EQ(pKernInfo->dwShutdownSeconds.load(), 590u);
}

}  // namespace
}  // namespace qm::core
