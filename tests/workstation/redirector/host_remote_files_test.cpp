/*
 * Exercises HostRemoteFiles directly, with no mount in between, over a fresh temporary directory
 * that plays the server's drive X:. One long test takes two handles on the same file through
 * sharing, locks, waits, moves, searches and attributes, and each step builds on the files and
 * handles that earlier steps left behind. Results are checked both by the returned codes and by
 * looking at the host directory itself.
 */
#include "tests/support/host_remote_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os2/driver.h"
#include "platform/os2/files.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using os2::Caller;

TEST(HostRemoteFiles, KeepsTheServersRules) {
  char pattern[] = "/tmp/qm-remote-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  HostRemoteFiles files(root.string());
  const Caller caller{};
  const auto open = [&](std::string_view path, uint32_t mode) {
    return files.Open(caller, path, os2::kOpenIfExists | os2::kCreateIfNew, mode, 0, 0);
  };

  Result<os2::RemoteOpened> a = open("X:\\A.TXT", os2::kAccessReadWrite | os2::kShareDenyNone);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->action, os2::kFileCreated);
  uint32_t count = 0;
  EXPECT_EQ(files.Write(caller, a->file, 0, AsBytes("hello"), &count), NO_ERROR);
  EXPECT_EQ(count, 5u);

  // An open file is neither deleted nor moved; a move never replaces.
  EXPECT_EQ(files.Delete(caller, "X:\\A.TXT"), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(files.Move(caller, "X:\\A.TXT", "X:\\B.TXT"), ERROR_SHARING_VIOLATION);
  std::ofstream(root / "C.TXT") << "other";
  // C.TXT is closed, so the refusal comes from the target: a name already in use gives
  // ERROR_ACCESS_DENIED, not the sharing error seen above.
  EXPECT_EQ(files.Move(caller, "X:\\C.TXT", "X:\\A.TXT"), ERROR_ACCESS_DENIED);

  // Sharing: a deny-write open stands against a writer.
  Result<os2::RemoteOpened> denied = open("X:\\A.TXT", os2::kAccessRead | os2::kShareDenyWrite);
  EXPECT_EQ(denied.status(), ERROR_SHARING_VIOLATION);

  // Locks are exact ranges between handles, and stand against others' writes.
  Result<os2::RemoteOpened> b = open("X:\\A.TXT", os2::kAccessReadWrite | os2::kShareDenyNone);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(files.Lock(caller, a->file, 0, 0, 0, 4, 0, false), NO_ERROR);
  // Handle a holds bytes 0 to 3 and this asks for 2 to 5, so they overlap at 2 and 3; with a zero
  // timeout the call fails at once.
  EXPECT_EQ(files.Lock(caller, b->file, 0, 0, 2, 4, 0, false), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(files.Write(caller, b->file, 1, AsBytes("x"), &count), ERROR_LOCK_VIOLATION);
  // Unlocking 0 to 1 is refused because the lock was taken as 0 to 3 and is released only as that
  // same range.
  EXPECT_EQ(files.Lock(caller, a->file, 0, 2, 0, 0, 0, false), ERROR_LOCK_VIOLATION);
  // A waiting lock is granted once the other lets go, and a cancel ends another wait.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(files.Lock(caller, a->file, 0, 4, 0, 0, 0, false), NO_ERROR);
  });
  EXPECT_EQ(files.Lock(caller, b->file, 0, 0, 2, 4, 5000, false), NO_ERROR);
  release.join();
  const Caller waiter{7, 0};
  std::thread cancel([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    files.Cancel(waiter);
  });
  // Handle b now holds 2 to 5, so byte 3 is taken. The wait ends through Cancel, which is given
  // the same Caller value.
  EXPECT_EQ(files.Lock(waiter, a->file, 0, 0, 3, 1, 0xFFFFFFFF, false), ERROR_INTERRUPT);
  cancel.join();

  EXPECT_EQ(files.Close(caller, a->file), NO_ERROR);
  EXPECT_EQ(files.Close(caller, b->file), NO_ERROR);
  EXPECT_EQ(files.Close(caller, b->file), ERROR_INVALID_HANDLE);
  EXPECT_EQ(files.Move(caller, "X:\\A.TXT", "X:\\B.TXT"), NO_ERROR);
  EXPECT_TRUE(fs::exists(root / "B.TXT"));

  // Names that the protocol cannot carry reach nothing; only a search's last part has wildcards.
  EXPECT_EQ(files.Delete(caller, "X:\\*.TXT"), ERROR_INVALID_NAME);
  EXPECT_TRUE(fs::exists(root / "B.TXT") && fs::exists(root / "C.TXT"));
  Result<os2::RemoteFiles::Found> found =
      files.FindFirst(caller, "X:\\*.TXT", os2::kAttrDirectory, 1);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->entries.size(), 1u);
  // The first call asked for one entry, so the search has to remember its place: B.TXT and C.TXT
  // match, and one of them is left.
  Result<std::vector<os2::RemoteEntry>> more = files.FindNext(caller, found->search, 10);
  ASSERT_TRUE(more.ok());
  EXPECT_EQ(more->size(), 1u);
  EXPECT_EQ(files.FindNext(caller, found->search, 10).status(), ERROR_NO_MORE_FILES);
  EXPECT_EQ(files.FindClose(caller, found->search), NO_ERROR);

  // The read-only bit is the write permission.
  Result<os2::FileStatus3> status = files.QueryPath(caller, "X:\\B.TXT");
  ASSERT_TRUE(status.ok());
  // The status just read goes back whole with one bit added, so the other fields keep their
  // values.
  status->attributes = status->attributes | os2::kAttrReadOnly;
  EXPECT_EQ(files.SetPath(caller, "X:\\B.TXT", *status), NO_ERROR);
  EXPECT_EQ((fs::status(root / "B.TXT").permissions() & fs::perms::owner_write), fs::perms::none);
  EXPECT_EQ(files.Delete(caller, "X:\\B.TXT"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(files.OpenCount(), 0u);
  fs::remove_all(root);
}

}  // namespace
}  // namespace qm::test
