#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/os2/driver.h"
#include "platform/os2/files.h"
#include "tests/support/host_needs.h"
#include "tests/support/machine_rig.h"
#include "workstation/redirector/fuse/mounts.h"

// A redirected port mounted as one file, used by real programs: every open for writing is one
// print job of a server that these tests stand in for.
namespace qm::test {
namespace {

namespace fs = std::filesystem;

// A server's print jobs: each open of the port is a job, which its close ends.
class PrintJobs final : public os2::RemoteFiles {
 public:
  // A job stays in the table after its end, so a test can still read the bytes of a program that
  // finished long before.
  struct Job {
    std::string bytes;
    bool ended = false;
  };

  // What the next opens and ends answer; set by the test while the mount's threads run.
  std::atomic<Status> refuse_open{NO_ERROR};
  // Close returns this after it has marked the job as ended, so a failing end still leaves no open
  // job behind.
  std::atomic<Status> fail_end{NO_ERROR};

  // Returns copies, so the caller can look at them without the lock. Ids only grow and the map is
  // sorted by id, so the jobs come in the order of their opens: element 0 is the first program's.
  std::vector<Job> Jobs() {
    const std::lock_guard guard(mutex_);
    std::vector<Job> all;
    for (const auto& [id, job] : jobs_) all.push_back(job);
    return all;
  }
  size_t OpenCount() {
    const std::lock_guard guard(mutex_);
    size_t open = 0;
    for (const auto& [id, job] : jobs_) open += job.ended ? 0 : 1;
    return open;
  }

  bool Owns(std::string_view path) override { return path == "\\DEV\\LPT1"; }
  // Accepts write-only access and nothing else. A mount that asked for read or read-write access
  // would get ERROR_INVALID_PARAMETER and fail the tests.
  Result<os2::RemoteOpened> Open(const os2::Caller&, std::string_view path, uint32_t,
                                 uint32_t open_mode, uint32_t, uint32_t) override {
    if (path != "\\DEV\\LPT1" || (open_mode & os2::kAccessMask) != os2::kAccessWrite) {
      return ERROR_INVALID_PARAMETER;
    }
    // The refusal comes before an id is taken, so a refused open adds no job and does not change
    // the count that EndedJobs compares.
    if (const Status refused = refuse_open.load()) return refused;
    const std::lock_guard guard(mutex_);
    os2::RemoteOpened opened;
    // The first id is 1 and none is used twice. A late write or close on an ended job therefore
    // finds its old entry and gets ERROR_INVALID_HANDLE instead of touching a newer job.
    opened.file = ++last_;
    jobs_[opened.file] = {};
    return opened;
  }
  Status Close(const os2::Caller&, uint64_t file) override {
    const std::lock_guard guard(mutex_);
    const auto found = jobs_.find(file);
    // Ending the same job twice is an error, just as ending an unknown one is.
    if (found == jobs_.end() || found->second.ended) return ERROR_INVALID_HANDLE;
    found->second.ended = true;
    return fail_end.load();
  }
  Status Write(const os2::Caller&, uint64_t file, uint32_t, Bytes bytes, uint32_t* count) override {
    const std::lock_guard guard(mutex_);
    const auto found = jobs_.find(file);
    if (found == jobs_.end() || found->second.ended) return ERROR_INVALID_HANDLE;
    // A job is a stream: the data goes behind what came before, whatever the position.
    found->second.bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    *count = static_cast<uint32_t>(bytes.size());
    return NO_ERROR;
  }
  Status Read(const os2::Caller&, uint64_t, uint32_t, MutableBytes, uint32_t*) override {
    return ERROR_ACCESS_DENIED;
  }
  Status SetSize(const os2::Caller&, uint64_t, uint32_t) override { return ERROR_NOT_SUPPORTED; }
  Status Flush(const os2::Caller&, uint64_t) override { return NO_ERROR; }
  Result<os2::FileStatus3> QueryFile(const os2::Caller&, uint64_t) override {
    return ERROR_NOT_SUPPORTED;
  }
  Status SetFile(const os2::Caller&, uint64_t, const os2::FileStatus3&) override {
    return ERROR_NOT_SUPPORTED;
  }
  Status Lock(const os2::Caller&, uint64_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
              bool) override {
    return ERROR_NOT_SUPPORTED;
  }
  Result<os2::FileStatus3> QueryPath(const os2::Caller&, std::string_view) override {
    return ERROR_NOT_SUPPORTED;
  }
  Status SetPath(const os2::Caller&, std::string_view, const os2::FileStatus3&) override {
    return ERROR_NOT_SUPPORTED;
  }
  Status Delete(const os2::Caller&, std::string_view) override { return ERROR_NOT_SUPPORTED; }
  Status Move(const os2::Caller&, std::string_view, std::string_view) override {
    return ERROR_NOT_SUPPORTED;
  }
  Status CreateDir(const os2::Caller&, std::string_view) override { return ERROR_NOT_SUPPORTED; }
  Status DeleteDir(const os2::Caller&, std::string_view) override { return ERROR_NOT_SUPPORTED; }
  Result<os2::RemoteSpace> QuerySpace(const os2::Caller&, std::string_view) override {
    return ERROR_NOT_SUPPORTED;
  }
  Result<Found> FindFirst(const os2::Caller&, std::string_view, uint32_t, uint32_t) override {
    return ERROR_NOT_SUPPORTED;
  }
  Result<std::vector<os2::RemoteEntry>> FindNext(const os2::Caller&, uint64_t, uint32_t) override {
    return ERROR_NOT_SUPPORTED;
  }
  Status FindClose(const os2::Caller&, uint64_t) override { return ERROR_NOT_SUPPORTED; }
  void Cancel(const os2::Caller&) override {}

 private:
  // Guards last_ and jobs_; the two atomics above are read without it.
  std::mutex mutex_;
  uint64_t last_ = 0;
  std::map<uint64_t, Job> jobs_;
};

class PortMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_HOST(FuseUnavailable());
    char pattern[] = "/tmp/qm-port-XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why the pattern is a writable
    // array. scratch_ is set only after it has succeeded, and TearDown relies on that.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    fs::create_directories(scratch_ / "machine");
    // The callback may run on a thread of the mounts, hence the lock around log_. It captures the
    // fixture, so the mounts must be gone before the fixture's members are.
    mounts_ = std::make_unique<redirector::Mounts>((scratch_ / "machine").string(), jobs_,
                                                   [this](std::string_view line) {
                                                     const std::lock_guard guard(log_mutex_);
                                                     log_ += std::string(line) + "\n";
                                                   });
    ASSERT_EQ(mounts_->MountPort("LPT1"), NO_ERROR) << log_;
    port_ = scratch_ / "machine" / "drives" / "LPT1";
  }

  void TearDown() override {
    // Resetting here matters: log_mutex_ and log_ are declared after mounts_, so they would be
    // destroyed before it and a late log line would reach dead members. It also comes before the
    // count, which looks at what the unmount left.
    mounts_.reset();
    EXPECT_EQ(jobs_.OpenCount(), 0u) << "the mount left print jobs open on the server";
    // Removed only after the unmount, so that the removal does not walk into a live mount. The
    // path is still empty when SetUp stopped before making the directory.
    if (!scratch_.empty()) fs::remove_all(scratch_);
  }

  // Runs in the scratch directory, so commands can use short relative paths. If the cd fails, the
  // shell exits with 1 and the command is not run somewhere else.
  Outcome Sh(const std::string& command) {
    return RunCommand({"bash", "-c", "cd '" + scratch_.string() + "' || exit 1; " + command});
  }

  // The jobs that the server has ended, once the kernel has let go of the last close.
  std::vector<PrintJobs::Job> EndedJobs(size_t expected) {
    // A program's close can return before the kernel has sent the final release to the mount, so
    // this polls for up to 100 times 20 ms, two seconds. When the time runs out, the checks below
    // report the job that is still open.
    for (int tries = 0; tries < 100 && jobs_.OpenCount() != 0; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<PrintJobs::Job> jobs = jobs_.Jobs();
    EXPECT_EQ(jobs.size(), expected);
    for (const auto& job : jobs) EXPECT_TRUE(job.ended);
    return jobs;
  }

  fs::path scratch_;
  fs::path port_;
  PrintJobs jobs_;
  std::unique_ptr<redirector::Mounts> mounts_;
  std::mutex log_mutex_;
  std::string log_;
};

TEST_F(PortMountTest, EachProgramThatWritesThePortPrintsOneWholeJob) {
  struct stat attr {};
  ASSERT_EQ(::stat(port_.c_str(), &attr), 0);
  EXPECT_TRUE(S_ISREG(attr.st_mode));
  EXPECT_EQ(attr.st_mode & 0777, 0200u);
  EXPECT_EQ(attr.st_size, 0);

  // Larger than a chunk of the write-behind, so that the job is sent in several pieces.
  std::string report(3 * 1024 * 1024 + 17, '\0');
  // The fixed seed gives the same bytes on each run. The length, 3145745, is odd, so it is no
  // whole number of chunks of any even size and the last piece is a partial one.
  std::mt19937 random(11);
  for (char& c : report) c = static_cast<char>(random());
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before cp reads it.
  std::ofstream(scratch_ / "report.ps", std::ios::binary) << report;

  // cp truncates the port it finds; a shell moves its descriptor before the program writes.
  const Outcome copied = Sh("cp report.ps machine/drives/LPT1");
  EXPECT_EQ(copied.exit_code, 0) << copied.output;
  const Outcome redirected = Sh("printf 'one\\ntwo\\n' > machine/drives/LPT1");
  EXPECT_EQ(redirected.exit_code, 0) << redirected.output;
  const Outcome appended = Sh("cat report.ps >> machine/drives/LPT1");
  EXPECT_EQ(appended.exit_code, 0) << appended.output;

  // Three jobs for three commands also shows that neither the truncation nor the shell's moved
  // descriptor started or split a job. The commands ran one after the other, so the indexes below
  // follow their order.
  const std::vector<PrintJobs::Job> jobs = EndedJobs(3);
  ASSERT_EQ(jobs.size(), 3u);
  // Compared inside EXPECT_TRUE so that a mismatch prints the size and not three megabytes of
  // random bytes.
  EXPECT_TRUE(jobs[0].bytes == report) << "the copy arrived with " << jobs[0].bytes.size();
  EXPECT_EQ(jobs[1].bytes, "one\ntwo\n");
  EXPECT_TRUE(jobs[2].bytes == report);
  EXPECT_EQ(Sh("cat machine/drives/LPT1").exit_code, 1) << "the port is not read";
}

TEST_F(PortMountTest, TheEndOfTheJobFailsTheProgramsCloseAndARefusedJobItsOpen) {
  jobs_.fail_end.store(ERROR_DISK_FULL);
  const int fd = ::open(port_.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "page", 4), 4);
  // The server's status has to be known before close returns, because a program has no later call
  // in which to learn that its job was lost. ERROR_DISK_FULL comes out as ENOSPC.
  EXPECT_EQ(::close(fd), -1);
  EXPECT_EQ(errno, ENOSPC);
  const Outcome copied = Sh("echo page > page.txt && cp page.txt machine/drives/LPT1");
  EXPECT_NE(copied.exit_code, 0);
  EXPECT_NE(copied.output.find("No space left"), std::string::npos) << copied.output;
  jobs_.fail_end.store(NO_ERROR);

  jobs_.refuse_open.store(ERROR_ACCESS_DENIED);
  EXPECT_EQ(::open(port_.c_str(), O_WRONLY), -1);
  EXPECT_EQ(errno, EACCES);
  jobs_.refuse_open.store(NO_ERROR);
  // Two jobs: the direct open and cp's. The refused open added none.
  EndedJobs(2);
}

TEST_F(PortMountTest, UnmountingRemovesThePortAndEndsTheJobsThatProgramsHold) {
  const int fd = ::open(port_.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "held", 4), 4);
  EXPECT_EQ(jobs_.OpenCount(), 1u);
  // Unmounting is given the full device name here, while MountPort and PortMounted are given the
  // short one.
  mounts_->UnmountPort("\\DEV\\LPT1");
  EXPECT_FALSE(mounts_->PortMounted("LPT1"));
  EXPECT_FALSE(fs::exists(port_)) << "nothing is left where the port was";
  // Checked at once, without the wait of EndedJobs: the unmount itself must have ended the held
  // job by the time it returns.
  EXPECT_EQ(jobs_.OpenCount(), 0u);
  // The descriptor outlives the mount. A write to it must fail, or the program would take lost
  // data for printed data.
  EXPECT_EQ(::write(fd, "more", 4), -1);
  ::close(fd);
  // It mounts again in the same place.
  ASSERT_EQ(mounts_->MountPort("LPT1"), NO_ERROR) << log_;
  EXPECT_TRUE(fs::exists(port_));
}

}  // namespace
}  // namespace qm::test
