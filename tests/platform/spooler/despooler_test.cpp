/*
 * Submits jobs to the queues of a spool machine of the test's own, lets a Despooler print them,
 * and checks both what arrives at the ports and what the queues and devices report meanwhile. The
 * ports are host files, a path in a directory that does not exist at first, or a named pipe whose
 * reading end the test holds. The despooler works beside the test, so results are awaited with
 * Eventually, and a short sleep stands where nothing should happen. The machine must exist before
 * Despooler::Start and outlast the despooler, which the fixture's order of members and its
 * destructor ensure.
 */
#include "platform/spooler/despooler.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/host/fd.h"
#include "platform/spooler/spooler.h"
#include "tests/platform/spooler/spool_rig.h"

namespace qm::spooler {
namespace {

using ::testing::ElementsAre;
using testing::JobAt;
using testing::JobIds;
using testing::Jobs;
using testing::SpoolMachine;
using testing::Submit;

// Waits up to ten seconds for a condition.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The second term shifts the run of 256 bytes by one at every 251st, so byte 0 is 0 but byte 256
// is 1792 + 1, which leaves 1. The whole repeats only after 256 * 251 = 64256 bytes, so a lost or
// doubled block of 4096 or 65536 bytes changes the data.
std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return data;
}

// A failed query gives a structure of zeros, so its status and job read as 0. The buffer belongs
// to the thread and outlives the call, but the next call on that thread writes over it.
DeviceInfo3 Device(std::string_view name) {
  alignas(DeviceInfo3) static thread_local uint8_t buffer[1024];
  uint32_t needed = 0;
  DeviceInfo3 info{};
  if (SplQueryDevice("", name, kLevel3, buffer, &needed) == NO_ERROR) {
    std::memcpy(&info, buffer, sizeof info);
  }
  return info;
}

class Despooling : public ::testing::Test {
 protected:
  // The process id and the counter keep the directories of parallel runs and of successive tests
  // apart. out_ is declared before machine_, because members are initialized in that order and the
  // port definitions are built from it.
  Despooling()
      : out_((std::filesystem::temp_directory_path() /
              Format("qmspool-out.%d.%u", ::getpid(), counter_++))
                 .string()),
        machine_({Concat("LPT1 file:", out_, "/lpt1"), Concat("LPT2 file:", out_, "/gone/lpt2"),
                  Concat("COM1 file:", out_, "/com1")}) {
    // Only the directory itself is made. The port of LPT2 lies in "gone" below it, which stays
    // missing until a test creates it.
    std::filesystem::create_directories(out_);
  }
  ~Despooling() override {
    // The despooler stops before the directory it prints into is removed.
    despooler_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(out_, ignored);
  }

  void StartDespooler() {
    Result<std::unique_ptr<Despooler>> started = Despooler::Start({});
    ASSERT_TRUE(started.ok()) << started.status();
    despooler_ = std::move(*started);
  }
  // A port that nothing was printed to has no file and reads as empty.
  std::string Printed(std::string_view port) const {
    return host::ReadFile(Concat(out_, "/", port)).value_or("");
  }

  static inline uint32_t counter_ = 0;
  std::string out_;
  SpoolMachine machine_;
  std::unique_ptr<Despooler> despooler_;
};

TEST_F(Despooling, PrintsByPriorityAndSubmissionWithItsCopiesAndLeavesHeldJobs) {
  // Paused before the despooler starts, the device lets all three jobs gather, so that their order
  // is settled before the first byte prints.
  ASSERT_EQ(SplControlDevice("", "LPT1", kDevicePause), NO_ERROR);
  StartDespooler();
  const std::string big = Pattern(300000);
  const uint32_t first = Submit({.data = big, .processor_parameters = "COP=2"});
  const uint32_t held = Submit({.data = "held\n"});
  const uint32_t rushed = Submit({.data = "rushed\n"});
  ASSERT_EQ(SplHoldJob("", "", held), NO_ERROR);
  ASSERT_EQ(SplSetJob("", "", rushed, kLevel3, BytesOf(Le16(kMaxPriority)), kJobParameterPriority),
            NO_ERROR);
  // Paused, nothing prints.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Printed("lpt1"), "");
  // The raised priority puts the last job submitted in front, and the held one is listed after the
  // others though it came second.
  EXPECT_THAT(JobIds("LPT1Q"), ElementsAre(rushed, first, held));

  ASSERT_EQ(SplControlDevice("", "LPT1", kDeviceContinue), NO_ERROR);
  ASSERT_TRUE(Eventually([&] { return JobIds("LPT1Q").size() == 1; }));
  EXPECT_TRUE(Printed("lpt1") == "rushed\n" + big + big) << Printed("lpt1").size();
  EXPECT_THAT(JobIds("LPT1Q"), ElementsAre(held));
  // The data file may go a moment after the job has left the list, so its removal is awaited too.
  EXPECT_TRUE(Eventually(
      [&] { return !std::filesystem::exists(machine_ / Format("spool/LPT1Q/%05u.SPL", first)); }));

  ASSERT_EQ(SplReleaseJob("", "", held), NO_ERROR);
  ASSERT_TRUE(Eventually([&] { return JobIds("LPT1Q").empty(); }));
  EXPECT_TRUE(Printed("lpt1") == "rushed\n" + big + big + "held\n") << Printed("lpt1").size();
}

TEST_F(Despooling, AJobThatCannotPrintStaysInErrorUntilReleased) {
  StartDespooler();
  const uint32_t job = Submit({.queue = "LPT2Q", .data = "to a missing directory"});
  ASSERT_TRUE(Eventually([&] { return JobAt("LPT2Q", 0).status == (kJobPrinting | kJobError); }));
  testing::JobView shown = JobAt("LPT2Q", 0);
  EXPECT_EQ(shown.id, job);
  EXPECT_EQ(shown.status, kJobPrinting | kJobError);
  EXPECT_EQ(shown.printer, "LPT2");
  EXPECT_THAT(shown.status_text, ::testing::HasSubstr("cannot open"));
  EXPECT_EQ(Device("LPT2").status, kDeviceActive | kDeviceError);
  // The device shows the error but no job: it has let go of the failed one and is free for the
  // next.
  EXPECT_EQ(Device("LPT2").job, 0);
  // The next job fails alike; the other devices go on.
  const uint32_t next = Submit({.queue = "LPT2Q", .data = "second"});
  const uint32_t other = Submit({.queue = "COM1Q", .data = "elsewhere"});
  ASSERT_TRUE(Eventually([&] { return JobIds("COM1Q").empty(); }));
  EXPECT_EQ(Printed("com1"), "elsewhere");
  ASSERT_TRUE(Eventually([&] { return JobAt("LPT2Q", 1).status == (kJobPrinting | kJobError); }));
  (void)other;

  // The fault mended, a release prints one job, a restart of the device the rest.
  std::filesystem::create_directories(out_ + "/gone");
  // The release retries this job alone; the second stays in error until the device is restarted.
  ASSERT_EQ(SplReleaseJob("", "", job), NO_ERROR);
  ASSERT_TRUE(Eventually([&] { return JobIds("LPT2Q") == std::vector<uint16_t>{uint16_t(next)}; }));
  EXPECT_EQ(Printed("gone/lpt2"), "to a missing directory");
  ASSERT_EQ(SplControlDevice("", "LPT2", kDeviceRestart), NO_ERROR);
  ASSERT_TRUE(Eventually([&] { return JobIds("LPT2Q").empty(); }));
  // The port's file is appended to, so the two jobs stand in it one after the other with nothing
  // between.
  EXPECT_EQ(Printed("gone/lpt2"), "to a missing directorysecond");
  EXPECT_EQ(Device("LPT2").status, kDeviceActive);
}

// The kill and the despooler's start stand for a crash and the machine's next start.
TEST_F(Despooling, AJobEndedByAKilledWriterPrintsAfterARestart) {
  const std::string data = Pattern(100000);
  // The fork comes before the despooler starts, since a child has only the thread that called
  // fork. The child leaves one whole job and one that is started and written but not ended.
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const uint32_t whole = Submit({.data = data});
    Result<HSPL> spool = SplQmOpen("*", 1, {.queue = "LPT1Q"});
    if (whole == 0 || !spool.ok() || SplQmStartDoc(*spool, "cut short") != NO_ERROR ||
        SplQmWrite(*spool, AsBytes("half")) != NO_ERROR) {
      ::_exit(1);
    }
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  // A failed spooler call makes the child exit with 1, so death by a signal proves that both jobs
  // got as far as intended.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(Jobs("LPT1Q").size(), 2u);

  // A data file without its record, as a crash between the two leaves it, goes too.
  ASSERT_EQ(host::ReplaceFile(machine_ / "spool/LPT1Q/00099.SPL", "stray"), NO_ERROR);

  StartDespooler();
  ASSERT_TRUE(Eventually([&] { return JobIds("LPT1Q").empty(); }));
  // Only the whole job is printed; nothing of the half-written one reaches the port.
  EXPECT_TRUE(Printed("lpt1") == data) << Printed("lpt1").size();
  // A record goes before its data, so the data may follow a moment later.
  EXPECT_TRUE(Eventually([&] { return std::filesystem::is_empty(machine_ / "spool/LPT1Q"); }));
}

// A pipe as the port lets the test hold the printer between pieces.
class PipePort : public Despooling {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    // The pipe is made before a despooler runs, so that the port finds it and not a plain file.
    ASSERT_EQ(::mkfifo((out_ + "/lpt1").c_str(), 0600), 0);
  }

  // Stops at count bytes, at the end or at an error. A non-blocking descriptor gives an error when
  // the pipe is empty, so there it returns what has come so far; a blocking one waits for the full
  // count.
  static std::string ReadSome(int fd, size_t count) {
    std::string data(count, '\0');
    size_t got = 0;
    while (got < count) {
      const ssize_t n = ::read(fd, data.data() + got, count - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    data.resize(got);
    return data;
  }
  // On a blocking descriptor this lasts until the writer closes the pipe, on a non-blocking one
  // until the pipe is empty. 150000 bytes come as pieces of 65536, 65536 and 18928, and an empty
  // piece ends the loop.
  static std::string ReadToEnd(int fd) {
    std::string data;
    for (std::string piece; !(piece = ReadSome(fd, 65536)).empty();) data += piece;
    return data;
  }
};

TEST_F(PipePort, ADeleteCutsAPrintingJobShortAndAPauseHoldsIt) {
  // Far more than a pipe holds, so the despooler is still in the middle of the job while the test
  // pauses and deletes it.
  const std::string data = Pattern(2000000);
  const uint32_t job = Submit({.data = data});
  const uint32_t next = Submit({.data = "next"});
  // A pipe that nobody reads does not open: both jobs show in error.
  StartDespooler();
  ASSERT_TRUE(Eventually([&] { return JobAt("LPT1Q", 1).status == (kJobPrinting | kJobError); }));
  EXPECT_EQ(JobAt("LPT1Q", 0).status, kJobPrinting | kJobError);

  const host::Fd reader(::open((out_ + "/lpt1").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  ASSERT_EQ(SplReleaseJob("", "", job), NO_ERROR);
  // Read only once the despooler writes: a pipe without a writer reads as ended.
  pollfd readable{reader.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, 10000), 1);
  // With data there the writer has the pipe open, so the reader can turn to blocking and wait for
  // the full 100000 bytes.
  ASSERT_EQ(::fcntl(reader.get(), F_SETFL, 0), 0);
  std::string received = ReadSome(reader.get(), 100000);
  ASSERT_EQ(received.size(), 100000u);
  EXPECT_EQ(Device("LPT1").job, job);
  EXPECT_EQ(JobAt("LPT1Q", 0).status, kJobPrinting);

  // Paused while it prints: what is in the pipe drains, then nothing more comes.
  ASSERT_EQ(SplControlDevice("", "LPT1", kDevicePause), NO_ERROR);
  // The paused despooler may keep the pipe open, and a blocking read would then wait without end.
  ASSERT_EQ(::fcntl(reader.get(), F_SETFL, O_NONBLOCK), 0);
  // The piece that was being written when the pause came may still follow.
  for (int quiet = 0; quiet < 3;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string more = ReadToEnd(reader.get());
    // Three empty reads in a row count as drained; any data starts the count again.
    quiet = more.empty() ? quiet + 1 : 0;
    received += more;
  }
  const size_t paused_at = received.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(ReadToEnd(reader.get()).empty());
  EXPECT_LT(paused_at, data.size());
  EXPECT_EQ(JobAt("LPT1Q", 0).status, kJobPrinting);

  // Continued, it goes on where it stopped; deleted, it ends short and the next job follows.
  ASSERT_EQ(SplControlDevice("", "LPT1", kDeviceContinue), NO_ERROR);
  // Blocking again, the reads below wait for the resumed job, and the last one ends when the
  // despooler closes the port.
  ASSERT_EQ(::fcntl(reader.get(), F_SETFL, 0), 0);
  received += ReadSome(reader.get(), 100000);
  ASSERT_EQ(SplDeleteJob("", "", job), NO_ERROR);
  received += ReadToEnd(reader.get());
  EXPECT_LT(received.size(), data.size());
  // What came is an exact beginning of the data, so the pause neither lost nor repeated a byte.
  EXPECT_TRUE(received == data.substr(0, received.size()));
  ASSERT_TRUE(Eventually([&] { return JobIds("LPT1Q") == std::vector<uint16_t>{uint16_t(next)}; }));
}

// A port that takes nothing more holds its job only until it is deleted or the despooler stops.
TEST_F(PipePort, AStalledPortLetsGoOfItsJob) {
  // The reader is open before the despooler starts, so the port opens at once. Nothing reads from
  // it, so the pipe fills and the write stalls.
  const host::Fd reader(::open((out_ + "/lpt1").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  const uint32_t deleted = Submit({.data = Pattern(1000000)});
  StartDespooler();
  ASSERT_TRUE(Eventually([&] { return Device("LPT1").job == deleted; }));
  // Time for the pipe to fill, so that the delete meets a stalled write.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(SplDeleteJob("", "", deleted), NO_ERROR);
  ASSERT_TRUE(Eventually([&] { return JobIds("LPT1Q").empty(); }));

  const uint32_t stopped = Submit({.data = Pattern(1000000)});
  ASSERT_TRUE(Eventually([&] { return Device("LPT1").job == stopped; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto before = std::chrono::steady_clock::now();
  despooler_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  // It prints anew at the next start.
  EXPECT_EQ(JobAt("LPT1Q", 0).id, stopped);
  EXPECT_EQ(JobAt("LPT1Q", 0).status, kJobQueued);
}

TEST_F(Despooling, OneDespoolerAMachine) {
  StartDespooler();
  // A second start is refused while the first despooler lives; destroying that one frees the
  // machine for another.
  EXPECT_EQ(Despooler::Start({}).status(), ERROR_ALREADY_ASSIGNED);
  despooler_.reset();
  StartDespooler();
}

}  // namespace
}  // namespace qm::spooler
