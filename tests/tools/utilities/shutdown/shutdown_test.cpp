// NSDOWN run in one of two machines: that machine's qmeshd and all that it started end; the
// other machine and the host's own programs go on.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/machine_rig.h"

extern char** environ;

namespace qm::test {
namespace {

using std::chrono::milliseconds;

// A process that runs, not one that has ended and waits to be reaped.
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (pid <= 0 || !std::getline(stat, line)) return false;
  const size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z' &&
         line[name_end + 2] != 'X';
}

pid_t ReadPid(const std::string& path) {
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream file(path);
    pid_t pid = 0;
    if (file >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return 0;
}

// A machine whose CONFIG.SYS runs a program that starts another and waits, and leaves a third
// whose parent has ended: they write their numbers into the machine directory.
struct Busy {
  TestMachine machine;
  pid_t program = 0;
  pid_t child = 0;
  pid_t orphan = 0;

  explicit Busy(const std::string& name) : machine(TestMachine::Options{.name = name}) {
    if (!machine.created()) return;
    const std::string script = machine.Path("KEEPER.sh");
    std::ofstream(script) << "#!/bin/sh\n"
                             "sleep 600 &\n"
                             "echo $! > \"$1/CHILD\"\n"
                             "sh -c 'sleep 602 & echo $! > \"$1/ORPHAN\"' sh \"$1\"\n"
                             "echo $$ > \"$1/PROGRAM\"\n"
                             "exec sleep 601\n";
    ::chmod(script.c_str(), 0700);
    machine.AddConfigLines("RUN=" + script + " " + machine.directory());
  }

  std::string Start() {
    if (!machine.created()) return machine.init_outcome().output;
    const Outcome up = machine.Up();
    if (up.exit_code != 0) return up.output;
    program = ReadPid(machine.Path("PROGRAM"));
    child = ReadPid(machine.Path("CHILD"));
    orphan = ReadPid(machine.Path("ORPHAN"));
    return program != 0 && child != 0 && orphan != 0 ? "" : "the machine's program did not start";
  }
};

// A program of the host, outside every machine; ended and reaped with the object.
struct HostProgram {
  pid_t pid = 0;
  HostProgram() {
    const char* argv[] = {"sleep", "600", nullptr};
    if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid = 0;
    }
  }
  ~HostProgram() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

TEST(SystemShutdown, EndsItsMachineAndNothingElse) {
  Busy one("ONE");
  Busy other("OTHER");
  ASSERT_EQ(one.Start(), "");
  ASSERT_EQ(other.Start(), "");
  HostProgram host;
  ASSERT_TRUE(Alive(host.pid));
  const pid_t kernel = one.machine.KernelProcess();
  ASSERT_GT(kernel, 0);

  const Outcome shutdown = one.machine.Run({"NSDOWN"});
  EXPECT_EQ(shutdown.exit_code, 0) << shutdown.output;
  EXPECT_EQ(shutdown.output, "");  // nothing is shown
  EXPECT_EQ(one.machine.KernelProcess(), 0);
  EXPECT_FALSE(Alive(kernel));
  EXPECT_FALSE(Alive(one.program));
  // The child outlived its parent, the machine's program, and was ended all the same.
  EXPECT_FALSE(Alive(one.child));
  EXPECT_FALSE(Alive(one.orphan));

  EXPECT_GT(other.machine.KernelProcess(), 0);
  EXPECT_TRUE(Alive(other.program));
  EXPECT_TRUE(Alive(other.child));
  EXPECT_TRUE(Alive(other.orphan));
  EXPECT_TRUE(Alive(host.pid));
  EXPECT_EQ(other.machine.Status().exit_code, 0);

  // On a machine that is down already there is nothing to do, and still nothing to say.
  const Outcome again = one.machine.Run({"NSDOWN"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.output, "");
  EXPECT_GT(other.machine.KernelProcess(), 0);
  EXPECT_TRUE(Alive(other.child));
}

}  // namespace
}  // namespace qm::test
