/*
 * Checks which opens of one file may coexist and which byte ranges handles may lock, inside one
 * process and between processes. The sharing tests hold a first open, try twelve second opens
 * through OpensNow, and compare the resulting row of letters with a table. The Locks fixture keeps
 * two handles on the same file and probes ranges by reading and writing through them. Where
 * another process is needed, a FileChild takes the open or lock and reports a line before the
 * parent goes on, and killing it shows that its claims end with it.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>

#include "platform/os2/files.h"
#include "tests/platform/os2/file_child.h"
#include "tests/platform/os2/temp_drive.h"

namespace qm::os2 {
namespace {

struct Mode {
  const char* name;
  uint32_t bits;
};
constexpr Mode kAccesses[] = {{"R", kAccessRead}, {"W", kAccessWrite}, {"RW", kAccessReadWrite}};
// The order of these entries and of kAccesses fixes the meaning of the rows and columns of
// kSharing, so reordering either one invalidates the table.
constexpr Mode kShares[] = {{"DRW", kShareDenyReadWrite},
                            {"DW", kShareDenyWrite},
                            {"DR", kShareDenyRead},
                            {"DN", kShareDenyNone}};

// Whether a second open succeeds while the first one holds the file: one row for each first
// open, one column for each second open in the same order (R DRW, R DW, ... RW DN).
constexpr const char* kSharing[12] = {
    "............",  // R DRW
    ".Y.Y........",  // R DW
    ".....Y.Y....",  // R DR
    ".Y.Y.Y.Y.Y.Y",  // R DN
    "............",  // W DRW
    "..YY........",  // W DW
    "......YY....",  // W DR
    "..YY..YY..YY",  // W DN
    "............",  // RW DRW
    "...Y........",  // RW DW
    ".......Y....",  // RW DR
    "...Y...Y...Y",  // RW DN
};

// The share modes vary fastest, so a mode's index is 4 * access + share: W DR is 4 * 1 + 2 = 6. An
// open pair works when neither side denies what the other does. With R DN held, W DW at column 5
// succeeds, because the first open only reads and denies nothing, while the second denies only
// writing.
std::vector<std::pair<std::string, uint32_t>> AllModes() {
  std::vector<std::pair<std::string, uint32_t>> modes;
  for (const Mode& access : kAccesses) {
    for (const Mode& share : kShares) {
      modes.emplace_back(Concat(access.name, " ", share.name), access.bits | share.bits);
    }
  }
  return modes;
}

std::string Row(const std::function<bool(uint32_t)>& second_opens) {
  std::string row;
  for (const auto& [name, mode] : AllModes()) row += second_opens(mode) ? 'Y' : '.';
  return row;
}

// Closes a successful open at once, so that one column's attempt cannot affect the next. A refusal
// for a reason other than sharing is reported as a test failure instead of passing as a plain
// "no".
bool OpensNow(const TempDrive& drive, uint32_t mode) {
  Result<Opened> opened = DosOpen(drive("shared.dat"), kOpenIfExists, mode);
  if (!opened.ok()) {
    EXPECT_EQ(opened.status(), ERROR_SHARING_VIOLATION);
    return false;
  }
  EXPECT_EQ(DosClose(opened->handle), NO_ERROR);
  return true;
}

TEST(Sharing, EveryPairOfModesWithinOneProcess) {
  TempDrive drive;
  drive.Write("shared.dat", "data");
  const auto modes = AllModes();
  for (size_t first = 0; first < modes.size(); ++first) {
    Result<Opened> held = DosOpen(drive("shared.dat"), kOpenIfExists, modes[first].second);
    ASSERT_TRUE(held.ok()) << modes[first].first;
    // The first handle stays open for the whole row and is closed before the next row starts. One
    // left open would distort the rows that follow.
    EXPECT_EQ(Row([&](uint32_t mode) { return OpensNow(drive, mode); }), kSharing[first])
        << "first open " << modes[first].first;
    ASSERT_EQ(DosClose(held->handle), NO_ERROR);
  }
  // Nothing is left behind: the most exclusive open succeeds once all are closed.
  EXPECT_TRUE(OpensNow(drive, kAccessReadWrite | kShareDenyReadWrite));
}

TEST(Sharing, EveryPairOfModesAcrossProcesses) {
  TempDrive drive;
  drive.Write("shared.dat", "data");
  const auto modes = AllModes();
  for (size_t first = 0; first < modes.size(); ++first) {
    FileChild child(drive.host(), {"hold", drive("shared.dat"), Format("%x", modes[first].second)});
    // Waiting for the child's line matters: before it arrives, the child may not have opened the
    // file yet and the row would be measured too early. The "0" is the status of its open, and the
    // mode travels as hexadecimal text.
    ASSERT_EQ(child.Line(), "0") << modes[first].first;
    EXPECT_EQ(Row([&](uint32_t mode) { return OpensNow(drive, mode); }), kSharing[first])
        << "first open " << modes[first].first << " in another process";
    EXPECT_EQ(child.Finish(), 0);
  }
}

TEST(Sharing, EndsWithAProcessThatIsKilled) {
  TempDrive drive;
  drive.Write("shared.dat", "data");
  FileChild child(drive.host(),
                  {"hold", drive("shared.dat"), Format("%x", kAccessRead | kShareDenyReadWrite)});
  ASSERT_EQ(child.Line(), "0");
  EXPECT_FALSE(OpensNow(drive, kAccessRead | kShareDenyNone));
  // Deleting counts as a conflict too while another process has the file open.
  EXPECT_EQ(DosDelete(drive("shared.dat")), ERROR_SHARING_VIOLATION);
  child.Kill();
  // The child never closed its handle, so its claim must vanish with the process. There is no
  // retry here, so the file has to be free by the time Kill returns.
  EXPECT_TRUE(OpensNow(drive, kAccessReadWrite | kShareDenyReadWrite));
  EXPECT_EQ(DosDelete(drive("shared.dat")), NO_ERROR);
}

TEST(Sharing, OpensThatRaceNeverBothWin) {
  // Each round, four threads open the file exclusively at the same moment; at most one may win.
  TempDrive drive;
  drive.Write("contested", "");
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  // The start barrier lines the threads up. The end barrier keeps the winner's handle open until
  // all four have tried; without it, a thread arriving after the close could win fairly and be
  // counted as a second winner.
  std::barrier start(kThreads), end(kThreads);
  std::atomic<int> winners[kRounds] = {};
  std::vector<std::thread> threads;
  for (int index = 0; index < kThreads; ++index) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        start.arrive_and_wait();
        Result<Opened> opened =
            DosOpen(drive("contested"), kOpenIfExists, kAccessReadWrite | kShareDenyReadWrite);
        if (opened.ok()) ++winners[round];
        end.arrive_and_wait();
        // The close comes before this thread reaches the next start barrier, so no handle from one
        // round is still open when the next begins.
        if (opened.ok()) Ignore(DosClose(opened->handle));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  int rounds_won = 0;
  for (const std::atomic<int>& count : winners) {
    EXPECT_LE(count, 1);
    rounds_won += count > 0;
  }
  // A round without a winner is allowed, since racing opens may turn each other away, but more
  // than 150 of the 300 must have one. Otherwise a rule that refuses everybody would pass.
  EXPECT_GT(rounds_won, kRounds / 2);
}

TEST(Sharing, ReplacingCountsAsWriting) {
  TempDrive drive;
  drive.Write("f", "keep");
  const HFILE held = MustOpen(drive("f"), kOpenIfExists, kAccessRead | kShareDenyWrite);
  // By access and share mode alone this pair is compatible, R DW with R DN. The refusal therefore
  // comes from the replace action, and it must come before the file is truncated, or the text
  // checked below would be gone.
  EXPECT_EQ(DosOpen(drive("f"), kReplaceIfExists, kAccessRead | kShareDenyNone).status(),
            ERROR_SHARING_VIOLATION);
  EXPECT_EQ(drive.Read("f"), "keep");
  EXPECT_EQ(DosClose(held), NO_ERROR);
}

TEST(Sharing, BadModesAreRefused) {
  TempDrive drive;
  drive.Write("f", "");
  // A share mode has to be stated: read access by itself is refused just like the access value 3
  // on the next line. A bad open action has a different status.
  EXPECT_EQ(DosOpen(drive("f"), kOpenIfExists, kAccessRead).status(), ERROR_INVALID_ACCESS);
  EXPECT_EQ(DosOpen(drive("f"), kOpenIfExists, 3 | kShareDenyNone).status(), ERROR_INVALID_ACCESS);
  EXPECT_EQ(DosOpen(drive("f"), 0x03, kAccessRead | kShareDenyNone).status(),
            ERROR_INVALID_PARAMETER);
}

// Both handles allow full sharing, so conflicts come from the range locks and not from the opens.
// Locks belong to a handle, which lets two handles in one process stand in for two users of the
// file.
class Locks : public testing::Test {
 protected:
  void SetUp() override {
    drive_.Write("locked.dat", std::string(100, 'x'));
    first_ = MustOpen(drive_("locked.dat"), kOpenIfExists, kAccessReadWrite | kShareDenyNone);
    second_ = MustOpen(drive_("locked.dat"), kOpenIfExists, kAccessReadWrite | kShareDenyNone);
  }
  // Runs before drive_ is destroyed, so the handles are closed while the drive still exists.
  void TearDown() override {
    Ignore(DosClose(first_));
    Ignore(DosClose(second_));
  }
  // The length may be at most 100, the size of the local buffer. A failed seek returns its own
  // status, so the read never happens at a wrong position.
  Status ReadAt(HFILE handle, uint32_t offset, uint32_t length) {
    uint8_t buffer[100];
    uint32_t count = 0;
    if (Status status = DosSetFilePtr(handle, offset, 0, nullptr)) return status;
    return DosRead(handle, MutableBytes(buffer).first(length), &count);
  }
  Status WriteAt(HFILE handle, uint32_t offset, uint32_t length) {
    uint32_t count = 0;
    if (Status status = DosSetFilePtr(handle, offset, 0, nullptr)) return status;
    // The temporary string lives until the end of the full statement, so its bytes remain valid
    // for the whole write.
    return DosWrite(handle, AsBytes(std::string(length, 'y')), &count);
  }

  TempDrive drive_;
  HFILE first_ = kNoHandle;
  HFILE second_ = kNoHandle;
};

TEST_F(Locks, AnExclusiveRangeStopsOtherHandlesOnly) {
  // The second argument is the range to unlock and the third the range to lock, each as offset and
  // length; an empty one asks for nothing. This locks bytes 10 to 19.
  ASSERT_EQ(DosSetFileLocks(first_, {}, {10, 10}, 0), NO_ERROR);
  EXPECT_EQ(ReadAt(first_, 10, 10), NO_ERROR);
  EXPECT_EQ(WriteAt(first_, 15, 2), NO_ERROR);
  // Touching a single locked byte is enough: this read covers 19 and 20, and the write below
  // covers 5 to 10.
  EXPECT_EQ(ReadAt(second_, 19, 2), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(WriteAt(second_, 5, 6), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(ReadAt(second_, 0, 10), NO_ERROR);   // ends where the range begins
  EXPECT_EQ(WriteAt(second_, 20, 5), NO_ERROR);  // begins where it ends
  EXPECT_EQ(DosSetFileLocks(second_, {}, {0, 11}, 0), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(DosSetFileLocks(first_, {}, {12, 1}, 0), ERROR_LOCK_VIOLATION);  // overlaps its own
  EXPECT_EQ(DosSetFileLocks(first_, {10, 5}, {}, 0), ERROR_LOCK_VIOLATION);  // not a range held
  ASSERT_EQ(DosSetFileLocks(first_, {10, 10}, {}, 0), NO_ERROR);
  EXPECT_EQ(ReadAt(second_, 10, 10), NO_ERROR);
}

TEST_F(Locks, ASharedRangeLetsOthersReadButNotWrite) {
  ASSERT_EQ(DosSetFileLocks(first_, {}, {0, 50}, 0, true), NO_ERROR);
  EXPECT_EQ(ReadAt(second_, 0, 50), NO_ERROR);
  EXPECT_EQ(WriteAt(second_, 49, 1), ERROR_LOCK_VIOLATION);
  // Shared ranges may overlap, here on bytes 40 to 49, but the exclusive request that follows
  // conflicts with the first handle's shared range.
  EXPECT_EQ(DosSetFileLocks(second_, {}, {40, 20}, 0, true), NO_ERROR);
  EXPECT_EQ(DosSetFileLocks(second_, {}, {0, 10}, 0, false), ERROR_LOCK_VIOLATION);
}

TEST_F(Locks, AWaitEndsWhenTheRangeIsFreedOrTheTimeIsUp) {
  ASSERT_EQ(DosSetFileLocks(first_, {}, {0, 10}, 0), NO_ERROR);
  const auto start = std::chrono::steady_clock::now();
  // Bytes 5 to 9 are in both ranges, so the request waits its full 100 milliseconds and then fails
  // with the same status as a request that does not wait.
  EXPECT_EQ(DosSetFileLocks(second_, {}, {5, 10}, 100), ERROR_LOCK_VIOLATION);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(DosSetFileLocks(first_, {0, 10}, {}, 0), NO_ERROR);
  });
  // The limit of 5000 milliseconds is far beyond the 50 after which the range is freed, so success
  // shows that the release ended the wait.
  EXPECT_EQ(DosSetFileLocks(second_, {}, {5, 10}, 5000), NO_ERROR);
  releaser.join();
  // The second handle now owns bytes 5 to 14, so the roles are reversed.
  EXPECT_EQ(ReadAt(first_, 5, 1), ERROR_LOCK_VIOLATION);

  // A wait without end ends when it is cancelled.
  std::atomic<bool> ended{false};
  std::thread canceller([&] {
    // One cancel could come before the request has started to wait, and the endless wait would
    // then never finish. The loop repeats it until the request returns, and a cancel that finds
    // nothing waiting still gives NO_ERROR.
    while (!ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(DosCancelLockRequest(first_, {0, 10}), NO_ERROR);
    }
  });
  EXPECT_EQ(DosSetFileLocks(first_, {}, {0, 10}, 0xFFFFFFFF), ERROR_LOCK_VIOLATION);
  ended = true;
  canceller.join();
}

TEST_F(Locks, HoldAcrossProcessesAndEndWithAKilledOne) {
  // The child reads its numbers as hexadecimal: offset 14 is 20 and length a is 10, so it locks
  // bytes 20 to 29. The range {0, 21} below reaches byte 20 and overlaps by exactly one byte.
  FileChild child(drive_.host(), {"lock", drive_("locked.dat"), "14", "a", "exclusive"});
  ASSERT_EQ(child.Line(), "0");
  EXPECT_EQ(ReadAt(first_, 25, 1), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(DosSetFileLocks(first_, {}, {0, 21}, 0), ERROR_LOCK_VIOLATION);
  child.Kill();
  EXPECT_EQ(ReadAt(first_, 25, 1), NO_ERROR);
  EXPECT_EQ(DosSetFileLocks(first_, {}, {0, 21}, 0), NO_ERROR);
}

}  // namespace
}  // namespace qm::os2
