#include "platform/spooler/spooler.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <span>

#include "platform/host/fd.h"
#include "platform/os2/files.h"
#include "platform/os2/profile.h"
#include "tests/platform/spooler/spool_rig.h"

namespace qm::spooler {
namespace {

using ::testing::ElementsAre;
using testing::JobAt;
using testing::JobIds;
using testing::Jobs;
using testing::SpoolMachine;
using testing::Submission;
using testing::Submit;

class Spooler : public ::testing::Test {
 protected:
  SpoolMachine machine_{{"LPT1 file:/dev/null", "COM2 cups:OFFICE", "LPT9 file:/nowhere"}};

  std::string SpoolFile(uint32_t id) const {
    return host::ReadFile(machine_ / Format("spool/LPT1Q/%05u.SPL", id)).value_or("<missing>");
  }
};

TEST_F(Spooler, AJobLiesInItsQueueWithWhatItsWriterGave) {
  const uint32_t id = Submit({.data = std::string("%!PS\r\n\0\xff", 8),
                              .processor_parameters = "COP=3",
                              .network_parameters = "USER=ANN"});
  ASSERT_NE(id, 0u);
  EXPECT_EQ(SpoolFile(id), std::string("%!PS\r\n\0\xff", 8));

  const std::vector<testing::JobView> jobs = Jobs("lpt1q");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].id, id);
  EXPECT_EQ(jobs[0].status, kJobQueued);
  EXPECT_EQ(jobs[0].size, 8u);
  EXPECT_EQ(jobs[0].priority, kDefaultPriority);
  EXPECT_EQ(jobs[0].position, 1);
  EXPECT_EQ(jobs[0].user, "ANN");
  EXPECT_EQ(jobs[0].comment, "MACH=ALPHA RES=@PRN");
  EXPECT_EQ(jobs[0].document, "report.txt");
  EXPECT_EQ(jobs[0].queue, "LPT1Q");
  EXPECT_EQ(jobs[0].processor_parameters, "COP=3");

  // One job at a time: a second gets the next number, and the query finds each by it.
  const uint32_t second = Submit({.data = "x", .network_parameters = ""});
  EXPECT_EQ(second, id + 1);
  uint32_t needed = 0;
  EXPECT_EQ(SplQueryJob("", "", second, kLevel3, {}, &needed), NERR_BufTooSmall);
  std::vector<JobInfo3> buffer(needed / sizeof(JobInfo3) + 1);
  const MutableBytes bytes{reinterpret_cast<uint8_t*>(buffer.data()), needed};
  ASSERT_EQ(SplQueryJob("SPOOLBOX", "LPT1Q", second, kLevel3, bytes, &needed), NO_ERROR);
  EXPECT_EQ(buffer[0].id, second);
  EXPECT_STREQ(buffer[0].user_name, "");
  EXPECT_EQ(buffer[0].position, 2);
  EXPECT_GT(buffer[0].submitted, 1700000000u);
}

TEST_F(Spooler, BuffersFollowTheSizeRules) {
  // Queues: LPT9 is no port of the machine, so there are two.
  uint32_t returned = 9, total = 9, needed = 0;
  EXPECT_EQ(SplEnumQueue("", kLevel3, {}, &returned, &total, &needed), NERR_BufTooSmall);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(total, 2u);
  std::vector<QueueInfo3> queues(needed / sizeof(QueueInfo3) + 1);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(queues.data());
  const uint32_t all = needed;

  // Room for the first entry and not the second: the first, and more data.
  EXPECT_EQ(SplEnumQueue("", kLevel3, {bytes, all - 1}, &returned, &total, &needed),
            ERROR_MORE_DATA);
  EXPECT_EQ(returned, 1u);
  EXPECT_EQ(needed, all);
  EXPECT_STREQ(queues[0].name, "LPT1Q");

  ASSERT_EQ(SplEnumQueue("", kLevel3, {bytes, all}, &returned, &total, &needed), NO_ERROR);
  ASSERT_EQ(returned, 2u);
  EXPECT_STREQ(queues[0].printers, "LPT1");
  EXPECT_STREQ(queues[0].driver_name, "RAW");
  EXPECT_STREQ(queues[0].comment, "file:/dev/null");
  EXPECT_STREQ(queues[1].name, "COM2Q");
  EXPECT_STREQ(queues[1].printers, "COM2");
  // Every text lies inside the buffer.
  for (const QueueInfo3& queue : std::span(queues).first(returned)) {
    for (const char* text : {queue.name, queue.printers, queue.driver_name, queue.comment}) {
      EXPECT_GE(text, reinterpret_cast<const char*>(bytes));
      EXPECT_LT(text, reinterpret_cast<const char*>(bytes) + all);
    }
  }

  // Devices, one at a time.
  EXPECT_EQ(SplQueryDevice("", "COM2", kLevel3, {}, &needed), NERR_BufTooSmall);
  std::vector<DeviceInfo3> devices(needed / sizeof(DeviceInfo3) + 1);
  ASSERT_EQ(SplQueryDevice("", "com2", kLevel3,
                           {reinterpret_cast<uint8_t*>(devices.data()), needed}, &needed),
            NO_ERROR);
  EXPECT_STREQ(devices[0].name, "COM2");
  EXPECT_STREQ(devices[0].port, "COM2");
  EXPECT_EQ(devices[0].status, kDeviceActive);
  EXPECT_EQ(devices[0].job, 0);

  // An empty queue enumerates without a buffer.
  EXPECT_EQ(SplEnumJob("", "COM2Q", kLevel3, {}, &returned, &total, &needed), NO_ERROR);
  EXPECT_EQ(total, 0u);
}

TEST_F(Spooler, RefusesWhatItDoesNotKnow) {
  uint32_t returned = 0, total = 0, needed = 0;
  alignas(8) uint8_t buffer[512];
  const struct {
    const char* what;
    Status status;
    Status expected;
  } cases[] = {
      {"unknown queue", SplQueryQueue("", "LPT9Q", kLevel3, {}, &needed), NERR_QNotFound},
      {"unknown device", SplQueryDevice("", "LPT2", kLevel3, {}, &needed), NERR_DestNotFound},
      {"unknown job", SplQueryJob("", "LPT1Q", 77, kLevel3, {}, &needed), NERR_JobNotFound},
      {"job of an unknown queue", SplQueryJob("", "XQ", 1, kLevel3, {}, &needed), NERR_QNotFound},
      {"jobs of an unknown queue", SplEnumJob("", "XQ", kLevel3, {}, &returned, &total, &needed),
       NERR_QNotFound},
      {"another computer", SplEnumQueue("\\\\OTHER", kLevel3, {}, &returned, &total, &needed),
       NERR_InvalidComputer},
      {"another level", SplEnumQueue("", 1, {}, &returned, &total, &needed), ERROR_INVALID_LEVEL},
      {"a buffer out of line",
       SplEnumQueue("", kLevel3, {buffer + 1, 500}, &returned, &total, &needed),
       ERROR_INVALID_PARAMETER},
      {"hold of no job", SplHoldJob("", "", 77), NERR_JobNotFound},
      {"release of no job", SplReleaseJob("", "LPT1Q", 77), NERR_JobNotFound},
      {"delete of no job", SplDeleteJob("", "", 77), NERR_JobNotFound},
      {"control of no device", SplControlDevice("", "LPT3", kDevicePause), NERR_DestNotFound},
      {"unknown control", SplControlDevice("", "LPT1", 9), NERR_DestInvalidOp},
      {"restart of an idle device", SplControlDevice("", "LPT1", kDeviceRestart), NERR_DestIdle},
      {"job of another queue", SplQmOpen("*", 1, {.queue = "LPT9Q"}).status(), NERR_QNotFound},
      {"open without a count", SplQmOpen("*", 0, {.queue = "LPT1Q"}).status(),
       ERROR_INVALID_PARAMETER},
      {"another data type", SplQmOpen("*", 4, {.queue = "LPT1Q", .data_type = "PM_Q_STD"}).status(),
       ERROR_INVALID_PARAMETER},
      {"write to no handle", SplQmWrite(99, AsBytes("x")), ERROR_INVALID_HANDLE},
      {"end of no handle", SplQmEndDoc(99).status(), ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
}

TEST_F(Spooler, HoldReleaseAndDeleteFollowTheJobsState) {
  const uint32_t job = Submit({.data = "one"});
  ASSERT_NE(job, 0u);
  EXPECT_EQ(SplReleaseJob("", "LPT1Q", job), NO_ERROR);
  EXPECT_EQ(SplHoldJob("", "LPT1Q", job), NO_ERROR);
  EXPECT_EQ(JobAt("LPT1Q", 0).status, kJobHeld);
  EXPECT_EQ(SplHoldJob("", "LPT1Q", job), NO_ERROR);
  EXPECT_EQ(SplReleaseJob("", "", job), NO_ERROR);
  EXPECT_EQ(JobAt("LPT1Q", 0).status, kJobQueued);

  // A job that spools cannot be held; deleted, it goes when its writer ends it.
  Result<HSPL> spool = SplQmOpen("*", 1, {.queue = "LPT1Q"});
  ASSERT_TRUE(spool.ok());
  ASSERT_EQ(SplQmStartDoc(*spool, "draft"), NO_ERROR);
  const uint32_t spooling = JobIds("LPT1Q").back();
  EXPECT_EQ(JobAt("LPT1Q", 1).status, kJobSpooling);
  EXPECT_EQ(SplHoldJob("", "", spooling), NERR_JobInvalidState);
  EXPECT_EQ(SplReleaseJob("", "", spooling), NERR_JobInvalidState);
  EXPECT_EQ(SplDeleteJob("", "", spooling), NO_ERROR);
  EXPECT_EQ(JobAt("LPT1Q", 1).status, kJobSpooling | kJobDeleted);
  ASSERT_EQ(SplQmWrite(*spool, AsBytes("page")), NO_ERROR);
  EXPECT_EQ(SplQmEndDoc(*spool).value_or(0), spooling);
  EXPECT_EQ(SplQmClose(*spool), NO_ERROR);
  EXPECT_THAT(JobIds("LPT1Q"), ElementsAre(job));
  EXPECT_FALSE(std::filesystem::exists(machine_ / Format("spool/LPT1Q/%05u.SPL", spooling)));

  EXPECT_EQ(SplDeleteJob("", "LPT1Q", job), NO_ERROR);
  EXPECT_TRUE(JobIds("LPT1Q").empty());
  EXPECT_FALSE(std::filesystem::exists(machine_ / Format("spool/LPT1Q/%05u.SPL", job)));
}

TEST_F(Spooler, AnUnendedDocumentIsThrownAwayAtClose) {
  Result<HSPL> spool = SplQmOpen("", 1, {.queue = "LPT1Q"});
  ASSERT_TRUE(spool.ok());
  ASSERT_EQ(SplQmStartDoc(*spool, "draft"), NO_ERROR);
  ASSERT_EQ(SplQmWrite(*spool, AsBytes("half a page")), NO_ERROR);
  EXPECT_EQ(JobIds("LPT1Q").size(), 1u);
  EXPECT_EQ(SplQmClose(*spool), NO_ERROR);
  EXPECT_TRUE(JobIds("LPT1Q").empty());
  EXPECT_TRUE(std::filesystem::is_empty(machine_ / "spool/LPT1Q"));
  EXPECT_EQ(SplQmClose(*spool), ERROR_INVALID_HANDLE);
}

TEST_F(Spooler, PriorityDecidesTheOrderAndThenSubmission) {
  const uint32_t first = Submit({.data = "1"});
  const uint32_t second = Submit({.data = "2"});
  const uint32_t third = Submit({.data = "3"});
  EXPECT_THAT(JobIds("LPT1Q"), ElementsAre(first, second, third));

  const uint16_t top = kMaxPriority;
  ASSERT_EQ(SplSetJob("", "LPT1Q", third, kLevel3, BytesOf(Le16(top)), kJobParameterPriority),
            NO_ERROR);
  EXPECT_THAT(JobIds("LPT1Q"), ElementsAre(third, first, second));
  EXPECT_EQ(JobAt("LPT1Q", 0).priority, kMaxPriority);

  // The whole record: priority and texts.
  JobInfo3 info{};
  info.priority = 60;
  info.comment = "MACH=BETA RES=@PRN";
  info.document = "renamed";
  info.processor_parameters = "COP=2";
  ASSERT_EQ(SplSetJob("", "", second, kLevel3,
                      {reinterpret_cast<const uint8_t*>(&info), sizeof info}, kJobParameterAll),
            NO_ERROR);
  EXPECT_THAT(JobIds("LPT1Q"), ElementsAre(third, second, first));
  EXPECT_EQ(JobAt("LPT1Q", 1).document, "renamed");
  EXPECT_EQ(JobAt("LPT1Q", 1).processor_parameters, "COP=2");

  EXPECT_EQ(SplSetJob("", "", first, kLevel3, BytesOf(Le16(0)), kJobParameterPriority),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SplSetJob("", "", first, kLevel3, BytesOf(Le16(100)), kJobParameterPriority),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SplSetJob("", "", first, kLevel3, AsBytes("x"), 99), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SplSetJob("", "", first, 1, AsBytes("x"), kJobParameterComment), ERROR_INVALID_LEVEL);
}

TEST_F(Spooler, PauseAndContinueShowOnTheDevice) {
  const auto status = [] {
    uint32_t needed = 0;
    std::vector<DeviceInfo3> device(4);
    Ignore(SplQueryDevice("", "LPT1", kLevel3,
                          {reinterpret_cast<uint8_t*>(device.data()), 4 * sizeof(DeviceInfo3)},
                          &needed));
    return device[0].status;
  };
  ASSERT_EQ(SplControlDevice("", "LPT1", kDevicePause), NO_ERROR);
  EXPECT_EQ(status(), kDevicePaused);
  ASSERT_EQ(SplControlDevice("", "lpt1", kDeviceContinue), NO_ERROR);
  EXPECT_EQ(status(), kDeviceActive);
}

// A process that ends its job and is killed leaves the job whole; one killed while it spools
// leaves a job that anyone may delete, as nobody holds it any more.
TEST_F(Spooler, AJobOutlivesItsWriter) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const uint32_t whole = Submit({.data = "survives"});
    Result<HSPL> spool = SplQmOpen("*", 1, {.queue = "LPT1Q"});
    if (spool.ok() && SplQmStartDoc(*spool, "cut short") == NO_ERROR) {
      Ignore(SplQmWrite(*spool, AsBytes("half")));
    }
    Ignore(host::WriteAll(report[1], BytesOf(Le32(whole))));
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  // Killed also when the test stops early.
  pid_t alive = writer;
  const ScopeExit end_writer([&] {
    if (alive <= 0) return;
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
  });
  Le32 whole;
  ASSERT_EQ(::read(report[0], &whole, sizeof whole), static_cast<ssize_t>(sizeof whole));
  ::close(report[0]);
  ASSERT_NE(whole, 0u);
  // The second job is its writer's while it lives.
  std::vector<testing::JobView> jobs = Jobs("LPT1Q");
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].status, kJobSpooling);
  ASSERT_EQ(SplDeleteJob("", "", jobs[1].id), NO_ERROR);
  EXPECT_EQ(JobAt("LPT1Q", 1).status, kJobSpooling | kJobDeleted);
  // A program may read it meanwhile, as a client does through the server's share; that makes
  // it no holder of the job.
  ASSERT_EQ(os2::MapDrive('S', machine_ / "spool"), NO_ERROR);
  const ScopeExit unmap([] { os2::UnmapDrive('S'); });
  Result<os2::Opened> reader =
      os2::DosOpen(Format("S:\\LPT1Q\\%05u.SPL", jobs[1].id), os2::kOpenIfExists,
                   os2::kAccessRead | os2::kShareDenyWrite);
  ASSERT_TRUE(reader.ok()) << reader.status();
  const os2::OwnedFile reading(reader->handle);

  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  alive = 0;
  jobs = Jobs("LPT1Q");
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].id, whole);
  EXPECT_EQ(jobs[0].status, kJobQueued);
  EXPECT_EQ(jobs[0].size, 8u);
  EXPECT_EQ(SpoolFile(whole), "survives");
  ASSERT_EQ(SplDeleteJob("", "", jobs[1].id), NO_ERROR);
  EXPECT_THAT(JobIds("LPT1Q"), ElementsAre(whole));
}

TEST_F(Spooler, TheProfileNamesTheDriveThatShowsTheSpool) {
  EXPECT_EQ(SpoolMachineDirectory(), "");
  ASSERT_EQ(PublishSpoolDirectory(), NO_ERROR);
  EXPECT_EQ(os2::PrfQueryProfileString(os2::kUserProfile, "PM_SPOOLER", "DIR").status(),
            ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(os2::MapDrive('S', machine_ / "spool"), NO_ERROR);
  EXPECT_EQ(SpoolMachineDirectory(), "S:\\");
  ASSERT_EQ(PublishSpoolDirectory(), NO_ERROR);
  EXPECT_EQ(*os2::PrfQueryProfileString(os2::kUserProfile, "PM_SPOOLER", "DIR"), "S:\\;");
  os2::UnmapDrive('S');
}

}  // namespace
}  // namespace qm::spooler
