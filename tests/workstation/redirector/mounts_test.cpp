/*
 * Mounts drive X through FUSE in a scratch directory and works on it with shell tools and direct
 * system calls, then compares what the drive shows with what lies in the host directory behind it.
 * A request goes from the kernel to Mounts, through FailingWrites, to HostRemoteFiles, which keeps
 * the files under "server". The fixture builds that chain from the back to the front for each test
 * and takes it down from the front, and at the end no file may be left open on the server. Some
 * tests call HostRemoteFiles past the mount, to act as a second workstation.
 */
#include "workstation/redirector/fuse/mounts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/os2/driver.h"
#include "platform/os2/files.h"
#include "tests/support/host_needs.h"
#include "tests/support/host_remote_files.h"
#include "tests/support/machine_rig.h"

// A drive mounted over a host directory that stands for the server, used by real programs.
namespace qm::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so an expected empty result would not
// tell a missing file from an empty one.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the file or replaces its contents. The stream is a temporary, so the file is closed
// again before the next statement runs.
void Spit(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The host directory's file calls, whose writes fail while `failing` is set (a full disk on the
// server).
class FailingWrites final : public os2::RemoteFiles {
 public:
  // Only a reference is kept, so the wrapped object has to outlive this one; TearDown resets them
  // in that order.
  explicit FailingWrites(os2::RemoteFiles& files) : files_(files) {}
  // Atomic because a test flips it from its own thread while the mount may be writing from
  // another.
  std::atomic<bool> failing{false};

  bool Owns(std::string_view path) override { return files_.Owns(path); }
  Result<os2::RemoteOpened> Open(const os2::Caller& caller, std::string_view path, uint32_t flags,
                                 uint32_t mode, uint32_t attributes, uint32_t size) override {
    return files_.Open(caller, path, flags, mode, attributes, size);
  }
  Status Close(const os2::Caller& caller, uint64_t file) override {
    return files_.Close(caller, file);
  }
  Status Read(const os2::Caller& caller, uint64_t file, uint32_t position, MutableBytes buffer,
              uint32_t* count) override {
    return files_.Read(caller, file, position, buffer, count);
  }
  Status Write(const os2::Caller& caller, uint64_t file, uint32_t position, Bytes bytes,
               uint32_t* count) override {
    // The comma sets the count to zero and then returns the error. The wrapped object is not
    // called, so the server's file keeps its contents.
    if (failing) return *count = 0, ERROR_DISK_FULL;
    return files_.Write(caller, file, position, bytes, count);
  }
  Status SetSize(const os2::Caller& caller, uint64_t file, uint32_t size) override {
    return files_.SetSize(caller, file, size);
  }
  Status Flush(const os2::Caller& caller, uint64_t file) override {
    return files_.Flush(caller, file);
  }
  Result<os2::FileStatus3> QueryFile(const os2::Caller& caller, uint64_t file) override {
    return files_.QueryFile(caller, file);
  }
  Status SetFile(const os2::Caller& caller, uint64_t file,
                 const os2::FileStatus3& status) override {
    return files_.SetFile(caller, file, status);
  }
  Status Lock(const os2::Caller& caller, uint64_t file, uint32_t unlock_offset,
              uint32_t unlock_length, uint32_t lock_offset, uint32_t lock_length,
              uint32_t timeout_ms, bool shared) override {
    return files_.Lock(caller, file, unlock_offset, unlock_length, lock_offset, lock_length,
                       timeout_ms, shared);
  }
  Result<os2::FileStatus3> QueryPath(const os2::Caller& caller, std::string_view path) override {
    return files_.QueryPath(caller, path);
  }
  Status SetPath(const os2::Caller& caller, std::string_view path,
                 const os2::FileStatus3& status) override {
    return files_.SetPath(caller, path, status);
  }
  Status Delete(const os2::Caller& caller, std::string_view path) override {
    return files_.Delete(caller, path);
  }
  Status Move(const os2::Caller& caller, std::string_view from, std::string_view to) override {
    return files_.Move(caller, from, to);
  }
  Status CreateDir(const os2::Caller& caller, std::string_view path) override {
    return files_.CreateDir(caller, path);
  }
  Status DeleteDir(const os2::Caller& caller, std::string_view path) override {
    return files_.DeleteDir(caller, path);
  }
  Result<os2::RemoteSpace> QuerySpace(const os2::Caller& caller, std::string_view path) override {
    return files_.QuerySpace(caller, path);
  }
  Result<Found> FindFirst(const os2::Caller& caller, std::string_view pattern, uint32_t attributes,
                          uint32_t most) override {
    return files_.FindFirst(caller, pattern, attributes, most);
  }
  Result<std::vector<os2::RemoteEntry>> FindNext(const os2::Caller& caller, uint64_t search,
                                                 uint32_t most) override {
    return files_.FindNext(caller, search, most);
  }
  Status FindClose(const os2::Caller& caller, uint64_t search) override {
    return files_.FindClose(caller, search);
  }
  // Has to reach the wrapped object, since that is where a Lock passed on above is waiting.
  void Cancel(const os2::Caller& caller) override { files_.Cancel(caller); }

 private:
  os2::RemoteFiles& files_;
};

class MountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_HOST(FuseUnavailable());
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/qm-mounts-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    fs::create_directories(scratch_ / "server");
    fs::create_directories(scratch_ / "machine");
    fs::create_directories(scratch_ / "home");
    files_ = std::make_unique<HostRemoteFiles>((scratch_ / "server").string());
    writes_ = std::make_unique<FailingWrites>(*files_);
    // The log callback takes a mutex because lines may come from the mount's threads while the
    // test runs.
    mounts_ = std::make_unique<redirector::Mounts>((scratch_ / "machine").string(), *writes_,
                                                   [this](std::string_view line) {
                                                     const std::lock_guard guard(log_mutex_);
                                                     log_ += std::string(line) + "\n";
                                                   });
    // Mounted as 'x' but found under "X": the drive letter is taken in either case and the
    // directory has the capital.
    ASSERT_EQ(mounts_->Mount('x'), NO_ERROR) << log_;
    mount_ = scratch_ / "machine" / "drives" / "X";
  }

  void TearDown() override {
    // The mount goes first: it still uses writes_ and files_, and unmounting is what closes the
    // server files that are counted below. TearDown also runs when SetUp stopped early, which is
    // why files_ and scratch_ are tested before use.
    mounts_.reset();
    writes_.reset();
    if (files_) {
      EXPECT_EQ(files_->OpenCount(), 0u) << "the mount left files open on the server";
    }
    files_.reset();
    // Only after the unmount, or the removal would walk into the mounted drive as well.
    if (!scratch_.empty()) fs::remove_all(scratch_);
  }

  // A shell command in the scratch directory, with a home of its own.
  Outcome Sh(const std::string& command, int seconds = 120) {
    // The private HOME and GIT_CONFIG_NOSYSTEM keep the user's and the system's git settings out
    // of the result, and LC_ALL=C fixes messages and sort order. Commands can name
    // "machine/drives/X" and "server" relative to the scratch directory.
    return RunCommand(
        {"env", "HOME=" + (scratch_ / "home").string(), "GIT_CONFIG_NOSYSTEM=1", "LC_ALL=C", "bash",
         "-c", "cd '" + scratch_.string() + "' || exit 1; " + command},
        {}, seconds);
  }

  // What waits on the server under a hidden name (a file removed while open, or a replaced
  // one): nothing, once all is closed.
  std::vector<std::string> HiddenOnServer() {
    // The kernel lets go of a closed file a moment after close returns.
    for (int tries = 0; tries < 100 && !FindHidden().empty(); ++tries) {
      // A hundred tries of 30 ms give about three seconds. Whatever is still there after that is
      // returned, so a failing check prints the leftover paths.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return FindHidden();
  }
  // Looks once, without waiting, for tests that expect a hidden file to exist right now. It reads
  // the server directory because listings on the drive leave these names out.
  std::vector<std::string> FindHidden() {
    std::vector<std::string> hidden;
    for (const auto& entry : fs::recursive_directory_iterator(scratch_ / "server")) {
      if (entry.path().filename().string().starts_with(".QMHIDDEN~")) {
        hidden.push_back(entry.path().string());
      }
    }
    return hidden;
  }

  fs::path scratch_;
  fs::path mount_;
  std::unique_ptr<HostRemoteFiles> files_;
  std::unique_ptr<FailingWrites> writes_;
  std::unique_ptr<redirector::Mounts> mounts_;
  // Both are used by the callback that mounts_ holds, yet they are declared after it and would be
  // destroyed before it. TearDown's reset of mounts_ is what keeps the callback from outliving
  // them.
  std::mutex log_mutex_;
  std::string log_;
};

// A tree with what trips copies up: nested and empty directories, an empty file, long names,
// names that differ from one another in case only where the server cannot tell them apart
// left out, sizes across the write-behind chunks, and times from long ago.
void MakeTree(const fs::path& root) {
  fs::create_directories(root / "deep/er/still/deeper");
  fs::create_directories(root / "empty");
  Spit(root / "empty.txt", "");
  Spit(root / std::string(200, 'n'), "a long name\n");
  Spit(root / "deep/er/still/deeper/leaf.c", "int main(void) { return 0; }\n");
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(7);
  // The sizes sit at or next to powers of two: 4095 is one short of 4 KiB, 65536 is 64 KiB
  // exactly, 1048577 is one past 1 MiB, and the last is 3 MiB.
  for (const size_t size : {1u, 4095u, 65536u, 1048577u, 3u << 20}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    Spit(root / ("random-" + std::to_string(size) + ".bin"), bytes);
  }
  // Set after the file is written, since a later write would bring the time back to now.
  fs::last_write_time(root / "empty.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
}

TEST_F(MountsTest, CopiesTreesWholeWithCpTarAndRsync) {
  MakeTree(scratch_ / "source");
  // The copy is compared twice, through the mount and straight on the server, so data that only
  // the drive's own caches hold would not pass.
  Outcome copy =
      Sh("cp -a source machine/drives/X/copy && diff -r source machine/drives/X/copy"
         " && diff -r source server/copy");
  EXPECT_EQ(copy.exit_code, 0) << copy.output;
  // cp -a keeps times (to the server's two seconds).
  const auto kept = fs::last_write_time(scratch_ / "server/copy/empty.txt");
  const auto given = fs::last_write_time(scratch_ / "source/empty.txt");
  EXPECT_LE(std::chrono::abs(kept - given), std::chrono::seconds(2));

  Outcome tar =
      Sh("tar -cf machine/drives/X/tree.tar -C source . && mkdir machine/drives/X/untar"
         " && tar -xf machine/drives/X/tree.tar -C machine/drives/X/untar"
         " && diff -r source machine/drives/X/untar");
  EXPECT_EQ(tar.exit_code, 0) << tar.output;
  // The second rsync meets a tree that is already there, so it goes through comparing times and
  // sizes on the drive and not only through creating files.
  Outcome rsync =
      Sh("rsync -a source/ machine/drives/X/synced/ && rsync -a source/"
         " machine/drives/X/synced/ && diff -r source server/synced");
  EXPECT_EQ(rsync.exit_code, 0) << rsync.output;
  Outcome gone = Sh("rm -rf machine/drives/X/copy machine/drives/X/untar && ls server");
  EXPECT_EQ(gone.exit_code, 0) << gone.output;
  EXPECT_FALSE(fs::exists(scratch_ / "server/copy"));
  EXPECT_EQ(HiddenOnServer(), std::vector<std::string>{});
}

TEST_F(MountsTest, GitCommitsClonesAndChecks) {
  MakeTree(scratch_ / "source");
  // The steps are joined with &&, so the exit code shows the first that failed. The clone lies on
  // the same drive, where git would normally hard-link objects; links are refused there, so it has
  // to copy them. The directory "empty" is left out of the diff because git does not track empty
  // directories.
  Outcome git = Sh(
      "export GIT_AUTHOR_NAME=T GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=T GIT_COMMITTER_EMAIL=t@t"
      " && cp -a source machine/drives/X/repo && cd machine/drives/X/repo && git init -q"
      " && git add -A && git commit -qm one && echo more >> empty.txt && git commit -qam two"
      " && git gc -q && git fsck --full --strict && git status --porcelain"
      " && git clone -q . ../clone && cd ../clone && git fsck --full && git log --oneline"
      " && diff -r --exclude=.git --exclude=empty ../repo .");
  EXPECT_EQ(git.exit_code, 0) << git.output << log_;
  // "two" can only come from the log of the clone, as both commits run with -q.
  EXPECT_NE(git.output.find("two"), std::string::npos) << git.output;
  EXPECT_EQ(HiddenOnServer(), std::vector<std::string>{});
}

TEST_F(MountsTest, CompilesAndRunsAProgram) {
  // A semicolon precedes the run because the program's exit status, 42, is itself the expected
  // result; echo prints it. That needs the linked file to be executable from the drive.
  Outcome built =
      Sh("printf 'int main(void){return 42;}\\n' > machine/drives/X/p.c"
         " && cc -o machine/drives/X/p machine/drives/X/p.c; machine/drives/X/p; echo $?");
  EXPECT_NE(built.output.find("42"), std::string::npos) << built.output;
}

TEST_F(MountsTest, SqliteFromTwoProcessesLosesNoRow) {
  Outcome made = Sh("sqlite3 machine/drives/X/db 'create table t(who, n)'");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // Each process adds its rows in transactions of its own; the locks keep them apart.
  const std::string adder =
      "for i in $(seq 1 40); do echo \"begin immediate; insert into t values('$W', $i);"
      " commit;\"; done | sqlite3 -cmd '.timeout 20000' machine/drives/X/db";
  // A bare wait returns success whatever the two jobs returned, so lost rows show in the count: 2
  // processes with 40 rows each make 80.
  Outcome both = Sh("(W=a; " + adder + ") & (W=b; " + adder + ") & wait" +
                    " && sqlite3 machine/drives/X/db 'select count(*) from t;"
                    " pragma integrity_check;'");
  EXPECT_EQ(both.exit_code, 0) << both.output;
  EXPECT_EQ(both.output, "80\nok\n");
}

TEST_F(MountsTest, RenameReplacesAndNeverLosesTheOldFile) {
  Spit(mount_ / "new", "new");
  Spit(mount_ / "old", "old");
  ASSERT_EQ(::rename((mount_ / "new").c_str(), (mount_ / "old").c_str()), 0) << strerror(errno);
  EXPECT_EQ(Slurp(scratch_ / "server/old"), "new");
  EXPECT_FALSE(fs::exists(scratch_ / "server/new"));

  // Over a file that is open: the open one reads on as it was.
  Spit(mount_ / "next", "next");
  // At this point "old" holds "new" from the first rename, which is what the descriptor must go on
  // reading after "next" takes the name.
  const int held = ::open((mount_ / "old").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::rename((mount_ / "next").c_str(), (mount_ / "old").c_str()), 0) << strerror(errno);
  char bytes[8] = {};
  EXPECT_EQ(::pread(held, bytes, sizeof(bytes), 0), 3);
  EXPECT_EQ(std::string(bytes, 3), "new");
  EXPECT_EQ(Slurp(mount_ / "old"), "next");
  // The replaced file is kept on the server under one hidden name for as long as the descriptor is
  // open.
  EXPECT_EQ(FindHidden().size(), 1u);
  ::close(held);
  EXPECT_EQ(HiddenOnServer(), std::vector<std::string>{});

  // When the move fails (another workstation holds the file that moves), the old file stays.
  Spit(mount_ / "moving", "moving");
  const os2::Caller other{};
  // Opened past the mount, so the drive does not know of this handle. HostRemoteFiles refuses to
  // move an open file, and the rename fails only when the server is asked.
  Result<os2::RemoteOpened> elsewhere = files_->Open(other, "X:\\moving", os2::kOpenIfExists,
                                                     os2::kAccessRead | os2::kShareDenyNone, 0, 0);
  ASSERT_TRUE(elsewhere.ok());
  EXPECT_NE(::rename((mount_ / "moving").c_str(), (mount_ / "old").c_str()), 0);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(Slurp(scratch_ / "server/old"), "next");
  EXPECT_EQ(Slurp(scratch_ / "server/moving"), "moving");
  EXPECT_EQ(files_->Close(other, elsewhere->file), NO_ERROR);
  // A replace that fails must also leave nothing set aside: the old file is back under its own
  // name and no hidden copy remains.
  EXPECT_EQ(HiddenOnServer(), std::vector<std::string>{});

  // Directories: over an empty one, not over a full one.
  fs::create_directories(mount_ / "d1/inside");
  fs::create_directories(mount_ / "d2");
  EXPECT_EQ(::rename((mount_ / "d1").c_str(), (mount_ / "d2").c_str()), 0) << strerror(errno);
  EXPECT_TRUE(fs::is_directory(scratch_ / "server/d2/inside"));
  fs::create_directories(mount_ / "d3");
  // The earlier rename put "inside" into d2, so d2 is no longer empty.
  EXPECT_NE(::rename((mount_ / "d3").c_str(), (mount_ / "d2").c_str()), 0);
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_NE(::renameat2(AT_FDCWD, (mount_ / "d3").c_str(), AT_FDCWD, (mount_ / "old").c_str(),
                        RENAME_NOREPLACE),
            0);
  EXPECT_EQ(errno, EEXIST);
}

TEST_F(MountsTest, RemovedOpenFileLivesUntilItsLastClose) {
  const fs::path path = mount_ / "scratch";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "before", 6), 6);
  ASSERT_EQ(::unlink(path.c_str()), 0) << strerror(errno);
  struct stat status {};
  EXPECT_NE(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(errno, ENOENT);
  // The name is gone on the server too, not merely masked by the drive, which is why another file
  // can take it at once.
  EXPECT_FALSE(fs::exists(scratch_ / "server/scratch"));
  // The name is free again at once, for another file.
  Spit(path, "another");
  // Six bytes were written before the unlink and five go in at offset 6, so the file reads back as
  // 11 bytes although it has no name.
  ASSERT_EQ(::pwrite(fd, "after", 5, 6), 5);
  char bytes[16] = {};
  EXPECT_EQ(::pread(fd, bytes, sizeof(bytes), 0), 11);
  EXPECT_EQ(std::string(bytes, 11), "beforeafter");
  EXPECT_EQ(::fstat(fd, &status), 0);
  EXPECT_EQ(status.st_size, 11);
  EXPECT_EQ(FindHidden().size(), 1u);
  EXPECT_EQ(::close(fd), 0);
  EXPECT_EQ(HiddenOnServer(), std::vector<std::string>{});
  // The last close removes the hidden file and must not touch the newer one that now has the name.
  EXPECT_EQ(Slurp(scratch_ / "server/scratch"), "another");
  // A listing never shows the hidden names.
  Outcome listed = Sh("ls -a machine/drives/X");
  EXPECT_EQ(listed.output.find("QMHIDDEN"), std::string::npos) << listed.output;
}

TEST_F(MountsTest, OpenFlagsSizesAndAttributes) {
  const fs::path path = mount_ / "file";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
  EXPECT_EQ(errno, EEXIST);
  ASSERT_EQ(::write(fd, "0123456789", 10), 10);
  EXPECT_EQ(::ftruncate(fd, 4), 0);
  EXPECT_EQ(::close(fd), 0);
  // Ten bytes were written and then cut to four; by the time close returns, both steps have
  // reached the server.
  EXPECT_EQ(Slurp(scratch_ / "server/file"), "0123");

  fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "ab", 2), 2);
  EXPECT_EQ(::close(fd), 0);
  EXPECT_EQ(Slurp(scratch_ / "server/file"), "0123ab");
  // By path, with no descriptor open, so this takes another way than the ftruncate above. The size
  // goes from 6 to 2, and O_TRUNC then brings it to 0.
  EXPECT_EQ(::truncate(path.c_str(), 2), 0);
  fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::close(fd), 0);
  EXPECT_EQ(fs::file_size(scratch_ / "server/file"), 0u);

  // Nothing lies past 4 GiB - 1.
  fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Positions are 32 bits wide in RemoteFiles, so offset 4294967296 cannot be sent; cut to 32 bits
  // it would become 0 and overwrite the first byte. The drive has to refuse it before that.
  EXPECT_EQ(::pwrite(fd, "x", 1, off_t{1} << 32), -1);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(::ftruncate(fd, off_t{1} << 32), -1);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(::close(fd), 0);

  // Times, and the read-only bit as the write permission.
  Outcome touched =
      Sh("touch -d '2001-02-03 04:05:06' machine/drives/X/file"
         " && chmod a-w machine/drives/X/file && stat -c '%Y %A' server/file");
  EXPECT_EQ(touched.exit_code, 0) << touched.output;
  // The expected count is the touched time taken as UTC. Its seconds are even, so it survives a
  // server that keeps times in steps of two seconds.
  EXPECT_EQ(touched.output.substr(0, touched.output.find(' ')), "981173106") << touched.output;
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0222, 0u);
  EXPECT_EQ(::open(path.c_str(), O_WRONLY), -1);
  EXPECT_EQ(errno, EACCES);
  // A read-only file is removed as the directory allows.
  EXPECT_EQ(::unlink(path.c_str()), 0) << strerror(errno);
  EXPECT_FALSE(fs::exists(scratch_ / "server/file"));

  struct statvfs space {};
  ASSERT_EQ(::statvfs(mount_.c_str(), &space), 0);
  EXPECT_GT(space.f_blocks, 0u);
  EXPECT_EQ(space.f_namemax, 255u);
}

TEST_F(MountsTest, RefusesNamesTheServerCannotCarryAndLinks) {
  // These two are bait: if "a*" or "a?" reached the server as a pattern, both files would match
  // it.
  Spit(mount_ / "a1", "1");
  Spit(mount_ / "a2", "2");
  for (const char* name : {"a*", "a?", "a\\b", "a:b", "a|b", "a\"b", "a<b"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(::open((mount_ / name).c_str(), O_WRONLY | O_CREAT, 0644), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(::unlink((mount_ / name).c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(::mkdir((mount_ / name).c_str(), 0755), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  // The quotes stop the shell from expanding the star, so rm asks for the literal name.
  EXPECT_NE(Sh("rm 'machine/drives/X/a*'").exit_code, 0);
  EXPECT_TRUE(fs::exists(scratch_ / "server/a1") && fs::exists(scratch_ / "server/a2"));
  EXPECT_EQ(::link((mount_ / "a1").c_str(), (mount_ / "hard").c_str()), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(::symlink("a1", (mount_ / "soft").c_str()), -1);
  EXPECT_EQ(errno, EPERM);
  // Still just a1 and a2: none of the refused calls left a file, directory or link behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_ / "server"), fs::directory_iterator()),
            2);
}

TEST_F(MountsTest, ListsLargeDirectoriesWhole) {
  fs::create_directories(scratch_ / "server/many");
  // Made on the server directly, so the drive learns of them only by listing. The exact count
  // catches entries that are dropped or repeated where one batch of results follows another; find
  // also needs each entry's type.
  for (int i = 0; i < 3000; ++i) Spit(scratch_ / "server/many" / ("f" + std::to_string(i)), "");
  Outcome listed =
      Sh("ls machine/drives/X/many | wc -l && find machine/drives/X/many -type f |"
         " wc -l");
  EXPECT_EQ(listed.output, "3000\n3000\n") << listed.output;
}

// fcntl locks are the server's: they hold between processes here and against another
// workstation, a waiting one waits without holding up the drive, and a signal ends the wait.
TEST_F(MountsTest, RecordLocksHoldBetweenProcessesAndWorkstations) {
  const fs::path path = mount_ / "locked";
  Spit(path, std::string(100, 'x'));
  // "ready" carries the child's result to the parent, and "release" tells the child when to
  // unlock.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  // The lock needs a second process, since fcntl locks of one process do not conflict with each
  // other. The parent has other threads, so the child keeps to plain system calls: a mutex held by
  // one of them at the fork would never be released here.
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The child's lock covers bytes 10 to 29.
    lock.l_start = 10;
    lock.l_len = 20;
    const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
    ::write(ready[1], &ok, 1);
    char go = 0;
    ::read(release[0], &go, 1);
    // The child unlocks explicitly and then stays alive in pause, so it is the unlock that frees
    // the range and not the closing of its file.
    lock.l_type = F_UNLCK;
    ::fcntl(fd, F_SETLK, &lock);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // Bytes 25 to 34, which meet the child's range at 25 to 29.
  lock.l_start = 25;
  lock.l_len = 10;
  EXPECT_EQ(::fcntl(fd, F_SETLK, &lock), -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << strerror(errno);
  // F_GETLK overwrites the structure with the lock that stands in the way, so a copy is probed and
  // "lock" stays usable below.
  struct flock probe = lock;
  ASSERT_EQ(::fcntl(fd, F_GETLK, &probe), 0);
  EXPECT_EQ(probe.l_type, F_WRLCK);
  // Another workstation meets the lock on the server.
  const os2::Caller other{};
  Result<os2::RemoteOpened> elsewhere = files_->Open(
      other, "X:\\locked", os2::kOpenIfExists, os2::kAccessReadWrite | os2::kShareDenyNone, 0, 0);
  ASSERT_TRUE(elsewhere.ok());
  EXPECT_EQ(files_->Lock(other, elsewhere->file, 0, 0, 15, 1, 0, false), ERROR_LOCK_VIOLATION);
  // Locks that do not overlap stand side by side; an owner changes its own freely.
  struct flock beside = lock;
  beside.l_start = 40;
  EXPECT_EQ(::fcntl(fd, F_SETLK, &beside), 0) << strerror(errno);
  beside.l_type = F_RDLCK;
  // Only 40 to 44 turn into a read lock, while 45 to 49 stay a write lock. The server must see
  // that split: a shared lock on 41 and 42 fits beside the first part, and one on 46 and 47 meets
  // the second.
  beside.l_len = 5;
  EXPECT_EQ(::fcntl(fd, F_SETLK, &beside), 0) << strerror(errno);
  EXPECT_EQ(files_->Lock(other, elsewhere->file, 0, 0, 41, 2, 0, true), NO_ERROR);
  EXPECT_EQ(files_->Lock(other, elsewhere->file, 0, 0, 46, 2, 0, true), ERROR_LOCK_VIOLATION);

  // A waiting lock: the drive serves other requests meanwhile, and it is had when the other
  // lets go.
  std::atomic<bool> granted{false};
  // The child still holds 25 to 29, so this blocks until the byte sent through "release" below
  // makes it unlock.
  std::thread waiter([&] {
    struct flock wait = lock;
    EXPECT_EQ(::fcntl(fd, F_SETLKW, &wait), 0) << strerror(errno);
    granted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(granted);
  // If the waiting lock held up the drive, this write and the read after it would hang, since the
  // child is not told to unlock until afterwards.
  Spit(mount_ / "other", "other");
  EXPECT_EQ(Slurp(mount_ / "other"), "other");
  ASSERT_EQ(::write(release[1], "g", 1), 1);
  waiter.join();
  EXPECT_TRUE(granted);

  // A signal ends a wait with EINTR.
  EXPECT_EQ(files_->Lock(other, elsewhere->file, 0, 0, 60, 5, 0, false), NO_ERROR);
  struct sigaction quiet {};
  // An empty handler is needed: the default action would kill the process, and an ignored signal
  // would not interrupt the call. Without SA_RESTART the wait ends and is not started again.
  quiet.sa_handler = [](int) {};
  struct sigaction was {};
  ::sigaction(SIGUSR1, &quiet, &was);
  // Taken here because pthread_self inside the lambda would name the helper thread; the signal has
  // to hit the thread blocked in fcntl.
  const pthread_t self = ::pthread_self();
  std::thread poke([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::pthread_kill(self, SIGUSR1);
  });
  struct flock blocked = lock;
  // Byte 61 lies in the 60 to 64 held by the other workstation, which does not let go before the
  // signal comes.
  blocked.l_start = 61;
  blocked.l_len = 1;
  EXPECT_EQ(::fcntl(fd, F_SETLKW, &blocked), -1);
  EXPECT_EQ(errno, EINTR);
  poke.join();
  ::sigaction(SIGUSR1, &was, nullptr);

  EXPECT_EQ(files_->Close(other, elsewhere->file), NO_ERROR);
  // The child sits in pause, so it has to be killed. That also closes its file on the drive, which
  // must happen before TearDown counts what is open.
  EXPECT_EQ(::close(fd), 0);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  for (const int end : {ready[0], ready[1], release[0], release[1]}) ::close(end);
}

// Writes go to the server behind the writer's back: a failure among them is reported by fsync
// and by close, once, and writes after a failure are refused.
TEST_F(MountsTest, FsyncAndCloseReportFailedWrites) {
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "fsync" : "close");
    const int fd = ::open((mount_ / "full").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Set after the open, so that creating and truncating the file still succeed and only its data
    // fails.
    writes_->failing = true;
    // The write reports full success because the data is only taken in here; the disk-full error
    // comes up later, when it is sent on.
    EXPECT_EQ(::write(fd, "lost", 4), 4);
    if (sync) {
      EXPECT_EQ(::fsync(fd), -1);
      EXPECT_EQ(errno, ENOSPC);
      writes_->failing = false;
      // Once fsync has reported the failure the descriptor is usable again, and neither the second
      // fsync nor the close repeats the error.
      EXPECT_EQ(::write(fd, "kept", 4), 4);
      EXPECT_EQ(::fsync(fd), 0) << "a failure is reported once";
      EXPECT_EQ(::close(fd), 0);
    } else {
      // With no fsync before it, close is the first call that can report the loss. Linux frees the
      // descriptor even so, and it must not be closed again.
      EXPECT_EQ(::close(fd), -1);
      EXPECT_EQ(errno, ENOSPC);
      writes_->failing = false;
    }
  }
  const int fd = ::open((mount_ / "full").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  writes_->failing = true;
  const std::string chunk(1 << 20, 'x');
  bool refused = false;
  // The failure is noticed in the background, so some writes may succeed first. The loop allows 16
  // MiB for that and stops at the first refusal.
  for (int i = 0; i < 16 && !refused; ++i) refused = ::write(fd, chunk.data(), chunk.size()) < 0;
  EXPECT_TRUE(refused) << "writes past a failure are refused";
  EXPECT_EQ(::close(fd), -1);
  writes_->failing = false;
}

TEST_F(MountsTest, UnmountsWhileAProgramHoldsAFile) {
  Spit(mount_ / "held", "held");
  const int fd = ::open((mount_ / "held").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const auto started = std::chrono::steady_clock::now();
  mounts_->Unmount('X');
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_FALSE(mounts_->Mounted('X'));
  char byte = 0;
  // The descriptor is still open in this process, but the file system behind it is gone, so
  // reading fails and does not hang.
  EXPECT_EQ(::pread(fd, &byte, 1, 0), -1);
  ::close(fd);
  // The unmount itself closed the server's handle, without waiting for the program to let go of
  // its descriptor.
  EXPECT_EQ(files_->OpenCount(), 0u);
  // The drive mounts again in the same place.
  ASSERT_EQ(mounts_->Mount('X'), NO_ERROR) << log_;
  // The contents live on the server, so a new mount shows the same file.
  EXPECT_EQ(Slurp(mount_ / "held"), "held");
}

}  // namespace
}  // namespace qm::test
