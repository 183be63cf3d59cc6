// The spooler in a whole machine: qmesh init gives it a printer, qmeshd prints, and a job that
// waits outlives a crash of the machine.
#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/host/fd.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "platform/spooler/spooler.h"
#include "tests/platform/spooler/spool_rig.h"
#include "tests/support/machine_rig.h"

namespace qm::spooler {
namespace {

using ::testing::HasSubstr;
using testing::JobIds;
using testing::Submit;

// A condition that holds already returns at once; otherwise it is tried every 50 milliseconds
// until 15 seconds have passed.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(MachineSpool, PrintsWhatWaitsAlsoAfterACrash) {
  const std::string out =
      (std::filesystem::temp_directory_path() / Format("qmspool-lpt1.%d", ::getpid())).string();
  // A file left under the same name would spoil the later checks that nothing has printed yet and
  // that the output is exact.
  std::filesystem::remove(out);
  test::TestMachine machine({.init_arguments = {"--printer", "LPT1=file:" + out}});
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  EXPECT_THAT(host::ReadFile(machine.Path("CONFIG.SYS")).value_or(""),
              HasSubstr("PRINTER=LPT1 file:" + out + "\nDRIVE=S: spool\n"));
  ASSERT_EQ(machine.Up().exit_code, 0) << machine.Log();
  // From here on the os2 and spooler calls of this process work on the machine just started.
  os2::SetMachineDirectory(machine.directory());

  // The running machine names its spool directory for the programs in it.
  EXPECT_EQ(os2::PrfQueryProfileString(os2::kUserProfile, "PM_SPOOLER", "DIR").value_or(""),
            "S:\\;");

  // The pause keeps the job waiting in its queue, so that the crash finds it there.
  ASSERT_EQ(SplControlDevice("", "LPT1", kDevicePause), NO_ERROR);
  // The length is given because the text holds a zero byte, at which the constructor would
  // otherwise stop after 9 characters. The 14 bytes are 8 of text, the form feed, the zero, 3 of
  // "end" and the literal's closing zero.
  const uint32_t job = Submit({.data = std::string("page one\f\0end", 14)});
  ASSERT_NE(job, 0u);
  // The programs of the machine read the job where the profile says, as a server shares it.
  Result<os2::Opened> opened = os2::DosOpen(Format("S:\\LPT1Q\\%05u.SPL", job), os2::kOpenIfExists,
                                            os2::kAccessRead | os2::kShareDenyNone);
  ASSERT_TRUE(opened.ok()) << opened.status();
  char bytes[64];
  uint32_t count = 0;
  ASSERT_EQ(os2::DosRead(opened->handle, {reinterpret_cast<uint8_t*>(bytes), sizeof bytes}, &count),
            NO_ERROR);
  EXPECT_EQ(std::string(bytes, count), std::string("page one\f\0end", 14));
  EXPECT_EQ(os2::DosClose(opened->handle), NO_ERROR);
  const pid_t kernel = machine.KernelProcess();
  ASSERT_GT(kernel, 0);
  // SIGKILL leaves the kernel no chance to put anything in order. The next start waits until its
  // process is gone.
  ASSERT_EQ(::kill(kernel, SIGKILL), 0);
  ASSERT_TRUE(Eventually([&] { return machine.KernelProcess() == 0; }));
  // The job is still listed while no kernel runs.
  EXPECT_THAT(JobIds("LPT1Q"), ::testing::ElementsAre(job));

  ASSERT_EQ(machine.Up().exit_code, 0) << machine.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The pause has outlived the crash as well: the restarted machine prints nothing until the
  // device is continued.
  EXPECT_FALSE(std::filesystem::exists(out));
  ASSERT_EQ(SplControlDevice("", "LPT1", kDeviceContinue), NO_ERROR);
  ASSERT_TRUE(Eventually([&] { return JobIds("LPT1Q").empty(); })) << machine.Log();
  EXPECT_EQ(host::ReadFile(out).value_or(""), std::string("page one\f\0end", 14));
  EXPECT_THAT(machine.Log(), HasSubstr(Format("LPT1: job %u is printed", job)));
  EXPECT_EQ(machine.Down().exit_code, 0);
  std::filesystem::remove(out);
}

}  // namespace
}  // namespace qm::spooler
