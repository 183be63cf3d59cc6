/*
 * Checks the module registry within the test process and between processes. A global environment
 * points QMESH_MACHINE at a fresh temporary directory, so that the test process and the QMTREG
 * children it starts meet on one registry. Child drives such a process through two pipes: the line
 * it prints shows that its registration is done, and only then does the test look at ids, owners
 * and queues. The registry outlives a single test, so the fixture gives back the slots of this
 * process after each one.
 */
#include "server/core/registry/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/os2/queues.h"

namespace qm::core {
namespace {

namespace fs = std::filesystem;

// The machine whose shared objects the test program and its children use: one for the whole
// test program, since a process keeps the registry it has mapped.
class MachineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "registry-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    // Set before the first test runs; the children inherit it through fork and execl.
    ASSERT_EQ(setenv("QMESH_MACHINE", directory_.c_str(), 1), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

 private:
  std::string directory_;
};
// The initialiser runs before main, which is how the environment gets registered in time.
// GoogleTest owns the object and deletes it.
const auto* const kMachine = ::testing::AddGlobalTestEnvironment(new MachineEnvironment);

// A QMTREG process with pipes to its standard input and output.
class Child {
 public:
  // Expects QMTREG in the same host directory as the test program. The constructor does not wait
  // for the registration; a caller does that with ReadLine.
  Child(const std::string& name, const char* mode) {
    const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "QMTREG");
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // If the child kept the write end of its own input open, its getline would not see the end
      // when the parent closes its side.
      close(in[1]);
      close(out[0]);
      execl(program.c_str(), program.c_str(), name.c_str(), mode, nullptr);
      // Reached only if execl failed. _exit skips the exit handlers copied from the test process.
      _exit(127);
    }
    close(in[0]);
    // Without this the parent itself would hold the output pipe open, and ReadLine would block
    // instead of returning "<ended>" after the child's death.
    close(out[1]);
    input_ = in[1];
    output_ = fdopen(out[0], "r");
  }
  ~Child() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Reap();
    }
    if (output_) fclose(output_);
  }

  // Blocks until the child prints a line or ends. "<ended>" cannot be mistaken for a status line,
  // which begins with a number.
  std::string ReadLine() {
    char line[64] = {};
    if (!fgets(line, sizeof line, output_)) return "<ended>";
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void Send(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Ends the input: the child returns from main and its exit list runs.
  int EndInput() {
    close(input_);
    input_ = -1;
    return Reap();
  }
  // Sends the signal without waiting, so the process may remain as a zombie until Reap.
  void KillHard() { kill(pid_, SIGKILL); }
  // Returns the raw wait status, to be read with WIFEXITED and its relatives. Clearing pid_ keeps
  // the destructor from signalling a process number that the system may have reused.
  int Reap() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
};

// The line QMTREG prints on success: status 0 and the id, so Registered(1) is "0 1".
std::string Registered(uint32_t id) { return Concat("0 ", std::to_string(id)); }

// Probes by opening and closes at once, so the probe itself leaves no handle behind.
bool QueueExists(std::string_view name) {
  uint32_t owner = 0;
  os2::HQUEUE queue = 0;
  const Status opened = os2::DosOpenQueue(&owner, &queue, Concat(kModuleQueuePrefix, name));
  if (opened == NO_ERROR) Ignore(os2::DosCloseQueue(queue));
  return opened == NO_ERROR;
}

class RegistryTest : public ::testing::Test {
 protected:
  // Ids run from 9 down to 0. A slot that is free or belongs to another process gives
  // kBadModuleId, which does not matter here.
  void TearDown() override {
    // What this process registered; the kernel last.
    for (uint32_t id = kModuleSlotCountForTests; id-- > 0;) Ignore(DeRegister(id));
  }
  static constexpr uint32_t kModuleSlotCountForTests = 10;

  // Takes the name by value because Register upper-cases the string it is given.
  Status RegisterHere(std::string name, uint32_t* id) { return Register(name, 0, id); }
};

TEST_F(RegistryTest, TheKernelComesFirstAndNamesAreUpperCased) {
  uint32_t id = 99;
  EXPECT_EQ(RegisterHere("SNB_MOD", &id), kKernelNotRegistered);
  ASSERT_EQ(RegisterHere("XDSKERNEL", &id), NO_ERROR);
  EXPECT_EQ(id, 0u);

  std::string name = "snb_mod";
  ASSERT_EQ(Register(name, 0, &id), NO_ERROR);
  EXPECT_EQ(name, "SNB_MOD");
  EXPECT_EQ(id, 1u);
  uint32_t found = 99;
  ASSERT_EQ(GetModuleID("SNB_MOD", &found), NO_ERROR);
  EXPECT_EQ(found, 1u);
  // Register folds the case of a name but GetModuleID does not, so a lookup needs the upper-case
  // form.
  EXPECT_EQ(GetModuleID("snb_mod", &found), kModuleNotRegistered);
  EXPECT_TRUE(QueueExists("SNB_MOD"));
  EXPECT_EQ(RegisterHere("Snb_Mod", &id), kModuleRegistered);

  for (const char* bad : {"", "THIRTEENCHARS"}) {
    EXPECT_EQ(RegisterHere(bad, &id), ERROR_INVALID_NAME) << bad;
  }
}

// XDSKERNEL in slot 0 and MOD1 to MOD9 fill the ten slots, so MOD10 is refused until slot 4 is
// closed.
TEST_F(RegistryTest, TenSlotsAndNoMore) {
  uint32_t id = 0;
  ASSERT_EQ(RegisterHere("XDSKERNEL", &id), NO_ERROR);
  for (uint32_t i = 1; i < 10; ++i) {
    ASSERT_EQ(RegisterHere(Concat("MOD", std::to_string(i)), &id), NO_ERROR);
    EXPECT_EQ(id, i);
  }
  EXPECT_EQ(RegisterHere("MOD10", &id), kRegistryFull);
  // A closed slot is the next one taken.
  ASSERT_EQ(DeRegister(4), NO_ERROR);
  ASSERT_EQ(RegisterHere("MOD10", &id), NO_ERROR);
  EXPECT_EQ(id, 4u);
}

TEST_F(RegistryTest, DeRegisterEmptiesAndClosesTheQueue) {
  uint32_t id = 0;
  ASSERT_EQ(RegisterHere("XDSKERNEL", &id), NO_ERROR);
  ASSERT_EQ(RegisterHere("PRINT", &id), NO_ERROR);
  uint32_t owner = 0;
  os2::HQUEUE writer = 0;
  // This handle is opened before DeRegister; that it turns invalid afterwards shows that the queue
  // itself was closed, not just the registry entry.
  ASSERT_EQ(os2::DosOpenQueue(&owner, &writer, Concat(kModuleQueuePrefix, "PRINT")), NO_ERROR);
  const uint8_t element[] = {1, 2, 3};
  ASSERT_EQ(os2::DosWriteQueue(writer, 7, element, 0), NO_ERROR);

  // 10 is one past the last slot.
  EXPECT_EQ(DeRegister(10), kBadModuleId);
  EXPECT_EQ(DeRegister(5), kBadModuleId);  // free
  ASSERT_EQ(DeRegister(id), NO_ERROR);
  EXPECT_EQ(DeRegister(id), kBadModuleId);
  uint32_t found = 0;
  EXPECT_EQ(GetModuleID("PRINT", &found), kModuleNotRegistered);
  EXPECT_EQ(os2::DosWriteQueue(writer, 7, element, 0), ERROR_QUE_INVALID_HANDLE);
  Ignore(os2::DosCloseQueue(writer));
  EXPECT_FALSE(QueueExists("PRINT"));
}

// The size 8 counts the seven characters of "1.00.00" and the NUL. A buffer of 4 is left untouched
// and still learns the size. The expected count of 3 includes both earlier calls, so another call
// of Version before this test would break it.
TEST(RegistryVersion, CountsItsCalls) {
  char text[8] = {};
  EXPECT_EQ(Version(text, nullptr), 8u);
  EXPECT_STREQ(text, "1.00.00");
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(Version(small, nullptr), 8u);
  EXPECT_EQ(small[0], 'x');
  uint32_t count = 0;
  EXPECT_EQ(Version({}, &count), 3u);
  EXPECT_EQ(count, 3u);
}

// ---------------------------------------------------------------------------------------------
// Between processes

TEST_F(RegistryTest, AKilledServerLeavesNoStaleRegistration) {
  Child first("XDSKERNEL", "hold");
  ASSERT_EQ(first.ReadLine(), Registered(0));
  Child second("xdskernel", "exit");
  // 65535 is the 0xFFFF that QMTREG starts with: a refused Register leaves the id alone.
  EXPECT_EQ(second.ReadLine(), Concat(std::to_string(kModuleRegistered), " 65535"));
  uint32_t id = 0;
  EXPECT_EQ(RegisterHere("XDSKERNEL", &id), kModuleRegistered);

  // Another process cannot close the kernel's slot.
  EXPECT_EQ(DeRegister(0), kBadModuleId);
  os2::PID pid = 0;
  ASSERT_EQ(GetModuleProcess("XDSKERNEL", &pid), NO_ERROR);
  EXPECT_EQ(pid, static_cast<os2::PID>(first.pid()));

  // kill -9 runs no exit list; not even reaped, the process no longer holds the slot.
  first.KillHard();
  // Gives the signal time to end the process. Calling Reap here instead would remove the zombie,
  // which is the state under test.
  usleep(50 * 1000);
  Child third("XDSKERNEL", "hold");
  EXPECT_EQ(third.ReadLine(), Registered(0));
  first.Reap();
  third.Send("deregister 0");
  EXPECT_EQ(third.ReadLine(), "0");
  ASSERT_EQ(RegisterHere("XDSKERNEL", &id), NO_ERROR);
}

TEST_F(RegistryTest, AProcessThatEndsClosesItsSlotsOnItsWayOut) {
  uint32_t id = 0;
  ASSERT_EQ(RegisterHere("XDSKERNEL", &id), NO_ERROR);
  Child module("SNB_MOD", "hold");
  ASSERT_EQ(module.ReadLine(), Registered(1));
  uint32_t found = 0;
  ASSERT_EQ(GetModuleID("SNB_MOD", &found), NO_ERROR);
  EXPECT_TRUE(QueueExists("SNB_MOD"));
  module.Send("deregister 0");  // not its own
  EXPECT_EQ(module.ReadLine(), std::to_string(kBadModuleId));

  // EndInput waits for the process, so its exit list has finished before the checks below.
  const int status = module.EndInput();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(GetModuleID("SNB_MOD", &found), kModuleNotRegistered);
  EXPECT_FALSE(QueueExists("SNB_MOD"));
  EXPECT_EQ(GetModuleID("XDSKERNEL", &found), NO_ERROR);
}

}  // namespace
}  // namespace qm::core
