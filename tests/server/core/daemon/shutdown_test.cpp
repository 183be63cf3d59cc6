#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "formats/control_pipe.h"
#include "platform/os2/pipes.h"
#include "server/core/daemon/daemon.h"
#include "tests/server/core/daemon/daemon_rig.h"

namespace qm::core {
namespace {

using Clock = std::chrono::steady_clock;
using test::Forwarded;
using test::Recorder;

class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKernelInfo();
    Recorder::Install();
    test::RegisterProtocolModule();
  }
  // Pauses nest, so one restart may not be enough; this repeats until the flag is clear. Some
  // tests end paused on purpose, and the next one must not start that way.
  void TearDown() override {
    while ((pKernInfo->dwRunFlags.load() & run_flag::kPaused) != 0) RestartServer();
    InstallForwarders(nullptr);
  }

  static bool Paused() { return (pKernInfo->dwRunFlags.load() & run_flag::kPaused) != 0; }
};

// A request that a session thread works on until it is released.
class BusyRequest {
 public:
  // The count rises on the new thread, some time after the constructor returns. A test must
  // therefore wait until dwBusyThreads shows the request before it relies on it.
  BusyRequest()
      : thread_([this] {
          ++pKernInfo->dwBusyThreads;
          while (!released_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          --pKernInfo->dwBusyThreads;
        }) {}
  // Covers a test that ends without releasing the request: destroying a std::thread that is still
  // joinable would end the process.
  ~BusyRequest() { Release(); }
  // Returns only after the thread has lowered the busy count. A second call does nothing, since
  // the thread is no longer joinable, so the destructor may follow an explicit release.
  void Release() {
    released_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Must stay declared before thread_: members are initialized in this order, and the thread reads
  // the flag as soon as it starts.
  std::atomic<bool> released_{false};
  std::thread thread_;
};

TEST_F(ShutdownTest, PauseWaitsAtMostFiveSecondsForTwoBusyRequests) {
  BusyRequest first;
  BusyRequest second;
  while (pKernInfo->dwBusyThreads.load() < 2) std::this_thread::yield();
  ++pKernInfo->dwBusyThreads;  // the request that pauses
  const Clock::time_point start = Clock::now();
  PauseServer();
  const auto waited = Clock::now() - start;
  // The limits leave 100 ms below the five seconds for timer precision and two seconds above for a
  // loaded machine.
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::milliseconds(7000));
  EXPECT_TRUE(Paused());
  // The requests still run, and nothing of theirs went away.
  EXPECT_EQ(pKernInfo->dwBusyThreads.load(), 3u);
  first.Release();
  second.Release();
  --pKernInfo->dwBusyThreads;
  RestartServer();
  EXPECT_FALSE(Paused());
}

TEST_F(ShutdownTest, PauseReturnsOnceTheOtherRequestsAreDone) {
  // Held by pointer and captured by reference in the thread below, which must be joined before
  // this goes out of scope.
  auto busy = std::make_unique<BusyRequest>();
  while (pKernInfo->dwBusyThreads.load() < 1) std::this_thread::yield();
  std::thread finish([&busy] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    busy->Release();
  });
  ++pKernInfo->dwBusyThreads;
  const Clock::time_point start = Clock::now();
  PauseServer();
  // Far below the five-second limit, so passing means that the pause ended because the request
  // finished after 300 ms and not because time ran out.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
  finish.join();
  --pKernInfo->dwBusyThreads;
}

// Two pauses and one restart leave one pause standing. The surplus restart must not be remembered
// as a credit, or the pause after it would be cancelled out and the server would keep running.
TEST_F(ShutdownTest, PausesNest) {
  PauseServer();
  PauseServer();
  RestartServer();
  EXPECT_TRUE(Paused());
  RestartServer();
  EXPECT_FALSE(Paused());
  RestartServer();  // one too many changes nothing
  PauseServer();
  EXPECT_TRUE(Paused());
}

TEST_F(ShutdownTest, CancelOnlyWhatIsPendingAndNotYetGoingDown) {
  // Takes the place of a running loop. Without it RemoveServer(10) would go down within the call
  // and leave nothing to cancel.
  const test::LoopStandIn loop_event;
  EXPECT_FALSE(CancelShutdown());
  EXPECT_EQ(Recorder::Count("notify", kNotifyCancelShutdown), 0u);

  RemoveServer(10);
  EXPECT_TRUE(CancelShutdown());
  EXPECT_EQ(pKernInfo->dwShutdownFlags.load(), 0u);
  EXPECT_EQ(Recorder::Count("notify", kNotifyCancelShutdown), 1u);
  EXPECT_FALSE(CancelShutdown());

  // Sets the state of a server already going down by hand: pending alone could be cancelled, but
  // with kTerminating the call must refuse and leave the flag set.
  pKernInfo->dwShutdownFlags = shutdown_flag::kPending | shutdown_flag::kTerminating;
  EXPECT_FALSE(CancelShutdown());
  EXPECT_NE(pKernInfo->dwShutdownFlags.load() & shutdown_flag::kTerminating, 0u);
}

TEST_F(ShutdownTest, WithoutATimerLoopTheServerGoesDownAtOnce) {
  test::ObjectTree tree;
  // With no loop to count the ten minutes they aren't waited out: when the call returns the server
  // is down, the minutes read 0 and the only warning given is the one for zero minutes.
  RemoveServerQuietly(10);
  const uint32_t flags = pKernInfo->dwShutdownFlags.load();
  EXPECT_NE(flags & shutdown_flag::kTerminating, 0u);
  EXPECT_NE(flags & shutdown_flag::kAnnounced, 0u);
  EXPECT_EQ(pKernInfo->dwShutdownMinutes.load(), 0u);
  EXPECT_EQ(hModuleDir.load(), 0u);
  const std::vector<Forwarded> warnings = Recorder::Calls("notify", kNotifyShutdown);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].minutes, 0u);
}

TEST_F(ShutdownTest, ServiceRequestsGoToTheProtocolModuleOnlyWhenItIsRegistered) {
  SXB sxb{};
  sxb.dwClass = kSxbService;
  sxb.dwFunction = kServiceMinuteTick;
  SendSXBToModules(sxb);
  const std::vector<Forwarded> sent = Recorder::Calls("snb", kSnbService);
  ASSERT_EQ(sent.size(), 1u);
  // Registering again while the module is registered gives the same id, so the call serves to look
  // up the id from SetUp.
  EXPECT_EQ(sent[0].moduleId, test::RegisterProtocolModule());

  Recorder::Clear();
  uint32_t id = 0;
  ASSERT_EQ(GetModuleID(kSnbModuleName, &id), NO_ERROR);
  ASSERT_EQ(DeRegister(id), NO_ERROR);
  SendSXBToModules(sxb);
  EXPECT_EQ(Recorder::Count("snb", kSnbService), 0u);
  // Puts back the registration that this test removed.
  test::RegisterProtocolModule();
}

TEST_F(ShutdownTest, TerminatingAConnectionNowDropsItsSession) {
  test::ObjectTree tree;
  const uint32_t connection = tree.Connection("ALICE", 0, 9, 3, 0);
  ConnectionBody& body = test::ObjectTree::BodyOf<ConnectionBody>(connection, kObjectConnection);
  SXB sxb{};
  sxb.dwFlags = 0x1234;
  // With four minutes left the user is only notified; with zero the user is notified and the
  // session dropped as well. That makes two notifications but a single service request.
  DoTerminateProcessing(4, body, sxb);
  EXPECT_EQ(Recorder::Count("snb", kSnbService), 0u);
  DoTerminateProcessing(0, body, sxb);
  const std::vector<Forwarded> sent = Recorder::Calls("snb", kSnbService);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sxbFunction, kServiceTerminateConnection);
  EXPECT_EQ(sent[0].second, 3u);
  EXPECT_EQ(sent[0].first, 9u);
  EXPECT_EQ(sent[0].sxbFlags, 0x1234u);  // the rest of the caller's block stays
  EXPECT_EQ(Recorder::Count("notify", kNotifyDisconnect), 2u);
}

TEST_F(ShutdownTest, TheLoopRunsUntilAShutdownAndClosesItsPipe) {
  test::ObjectTree tree;
  // Starts as an error, so that NO_ERROR at the end can only have come from the loop.
  Status result = ERROR_INVALID_FUNCTION;
  std::thread loop([&result] { result = DaemonProcessing(true); });
  // Up once the control pipe answers.
  const ControlPipeRequest request{.command = kControlServerProcess};
  Le32 reply;
  uint32_t count = 0;
  Status status = ERROR_FILE_NOT_FOUND;
  // The loop needs time to create its pipe, so the call is repeated up to 500 times with 10 ms
  // between tries.
  for (int i = 0; i < 500 && status != NO_ERROR; ++i) {
    status = os2::DosCallNPipe(kControlPipeName, BytesOf(request), MutableBytesOf(reply), &count,
                               kControlPipeTimeoutMs);
    if (status != NO_ERROR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(status, NO_ERROR);
  EXPECT_EQ(pKernInfo->dwActiveThreads.load(), 2u);  // the loop and the pipe's thread

  const Clock::time_point start = Clock::now();
  RemoveServerQuietly(0);
  loop.join();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
  // Read only after the join, which makes the other thread's write visible here.
  EXPECT_EQ(result, NO_ERROR);
  EXPECT_EQ(pKernInfo->hevTimer.load(), 0u);
  EXPECT_EQ(pKernInfo->dwActiveThreads.load(), 0u);
  EXPECT_EQ(pKernInfo->dwBusyThreads.load(), 0u);
  // The same request that was answered before must now fail, as the pipe went away with the loop.
  EXPECT_NE(
      os2::DosCallNPipe(kControlPipeName, BytesOf(request), MutableBytesOf(reply), &count, 100),
      NO_ERROR);
}

TEST_F(ShutdownTest, AShutdownBeforeTheLoopStartsEndsItAtOnce) {
  test::ObjectTree tree;
  RemoveServerQuietly(0);  // no loop yet: down at once
  const Clock::time_point start = Clock::now();
  // Called on the test's own thread: if the loop missed the earlier shutdown, this call wouldn't
  // return.
  EXPECT_EQ(DaemonProcessing(true), NO_ERROR);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
}

TEST_F(ShutdownTest, StartUpStoresTheProcessAndThePriority) {
  EXPECT_EQ(OSDepInit(), NO_ERROR);
  EXPECT_EQ(pKernInfo->dwServerPid.load(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(pKernInfo->dwPriorityClass.load(), kPriorityForegroundServer);
}

}  // namespace
}  // namespace qm::core
