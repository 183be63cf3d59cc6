/*
 * Checks the handle table: several handles may lead to one object, and the object is closed when
 * the last of them goes. Probe stands in for a file and records its closes and any read that comes
 * too late. Further tests use real files to show that duplicates share a position and that handles
 * are given back under load.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "platform/os2/handles.h"
#include "tests/platform/os2/temp_drive.h"

namespace qm::os2 {
namespace {

// Counts the calls that are running, and notes a call that ran after Close().
class Probe final : public OpenObject {
 public:
  HandleKind kind() const override { return HandleKind::kDevice; }
  Status Read(MutableBytes, uint32_t* count) override {
    // Read and Close run on different threads, so a read that finds the flag set has overlapped or
    // followed the close; the atomics make that check valid.
    if (closed) late = true;
    *count = 0;
    return NO_ERROR;
  }
  Status Write(Bytes, uint32_t* count) override {
    *count = 0;
    return NO_ERROR;
  }
  Status Close() override {
    closed = true;
    ++closes;
    return NO_ERROR;
  }
  std::atomic<bool> closed{false};
  std::atomic<bool> late{false};
  std::atomic<int> closes{0};
};

TEST(Handles, AnObjectClosesOnceAndOnlyAfterTheCallsOnIt) {
  auto probe = std::make_shared<Probe>();
  const HFILE first = AddHandle(probe);
  const HFILE second = AddHandle(probe);  // a second handle to the same object
  EXPECT_NE(first, second);
  EXPECT_EQ(RemoveHandle(first), NO_ERROR);
  // The second handle still refers to the probe.
  EXPECT_EQ(probe->closes, 0);

  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int index = 0; index < 4; ++index) {
    readers.emplace_back([&] {
      while (!stop) {
        uint32_t count = 0;
        // The readers are meant to end here, once the handle is gone. They are joined before
        // "stop" is set, so a handle that stayed valid would hang the test rather than pass.
        if (DosRead(second, {}, &count) == ERROR_INVALID_HANDLE) return;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The pause above lets the readers get going, so the handle is removed while calls are likely to
  // be running on it.
  Ignore(RemoveHandle(second));
  for (std::thread& reader : readers) reader.join();
  stop = true;
  EXPECT_EQ(probe->closes, 1);
  EXPECT_FALSE(probe->late);
  EXPECT_EQ(FindHandle(second), nullptr);
  EXPECT_EQ(RemoveHandle(second), ERROR_INVALID_HANDLE);
}

TEST(Handles, ADuplicateSharesThePositionAndReplacesWhatItsNumberHeld) {
  TempDrive drive;
  drive.Write("text", "abcdef");
  const HFILE file = MustOpen(drive("text"), kOpenIfExists, kAccessRead | kShareDenyNone);
  HFILE copy = kNoHandle;
  ASSERT_EQ(DosDupHandle(file, &copy), NO_ERROR);
  EXPECT_NE(copy, file);
  uint8_t buffer[2];
  uint32_t count = 0;
  ASSERT_EQ(DosRead(file, buffer, &count), NO_ERROR);
  ASSERT_EQ(DosRead(copy, buffer, &count), NO_ERROR);
  // The first read took "ab" through the other handle; the copy goes on from there instead of
  // starting over.
  EXPECT_EQ(AsText(buffer), "cd");

  auto probe = std::make_shared<Probe>();
  HFILE target = AddHandle(probe);
  ASSERT_EQ(DosDupHandle(file, &target), NO_ERROR);
  // Duplicating onto a handle in use closes what it held, even though the test's own shared_ptr
  // keeps the probe alive.
  EXPECT_EQ(probe->closes, 1);
  ASSERT_EQ(DosRead(target, buffer, &count), NO_ERROR);
  EXPECT_EQ(AsText(buffer), "ef");
  EXPECT_EQ(DosClose(file), NO_ERROR);
  EXPECT_EQ(DosClose(copy), NO_ERROR);
  EXPECT_EQ(DosClose(target), NO_ERROR);
  EXPECT_EQ(DosDupHandle(file, &copy), ERROR_INVALID_HANDLE);

  int32_t more = 16;
  uint32_t limit = 0;
  ASSERT_EQ(DosSetRelMaxFH(&more, &limit), NO_ERROR);
  // A change of zero asks for the limit without altering it, so both calls must give the same
  // number.
  more = 0;
  uint32_t again = 0;
  ASSERT_EQ(DosSetRelMaxFH(&more, &again), NO_ERROR);
  EXPECT_EQ(again, limit);
  EXPECT_GE(limit, 20u);
}

TEST(Handles, ThreadsOpenAndCloseFilesAtOnce) {
  TempDrive drive;
  drive.Write("busy", "0123456789");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int index = 0; index < 8; ++index) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        Result<Opened> opened =
            DosOpen(drive("busy"), kOpenIfExists, kAccessRead | kShareDenyWrite);
        if (!opened.ok()) {
          // Failures are counted and checked after the join, so a failed open costs one round and
          // the thread goes on.
          ++failures;
          continue;
        }
        uint8_t buffer[10];
        uint32_t count = 0;
        if (DosRead(opened->handle, buffer, &count) != NO_ERROR || count != 10) ++failures;
        if (DosClose(opened->handle) != NO_ERROR) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // Every handle went back: the next one is as low as before.
  const HFILE next = MustOpen(drive("busy"), kOpenIfExists, kAccessRead | kShareDenyNone);
  // A leak in any of the 8 x 200 rounds would use up low numbers and push this one higher.
  EXPECT_LE(next, 4u);
  EXPECT_EQ(DosClose(next), NO_ERROR);
}

}  // namespace
}  // namespace qm::os2
