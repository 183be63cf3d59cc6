/*
 * Sets up a throw-away machine, points the test process at it, runs the server program in it and
 * talks to that server over named pipes. A server runs either to its end through RunServer or as a
 * forked child held by a Process. The pipe calls name no machine, so they depend on the
 * constructor having set the machine directory. The waits poll against a steady clock, so a change
 * of the system time does not shorten or stretch them.
 */
#include "tests/server/host/server/server_rig.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/os2/machine.h"
#include "platform/os2/pipes.h"

namespace qm::test {
namespace {

using Clock = std::chrono::steady_clock;

// The test protocol module's directory in the build tree.
std::string ModuleDirectory() {
  static const std::string directory =
      std::filesystem::weakly_canonical(BinDirectory() + "/../tests/server/host/server/modules")
          .string();
  return directory;
}

}  // namespace

ServerMachine::ServerMachine(const std::string& config_lines)
    : machine_(std::make_unique<TestMachine>(
          TestMachine::Options{.name = "QMSRV",
                               .init_arguments = {"--share", "ROOT=C:\\", "--user", "ADMIN"},
                               .init_input = std::string(kAdminPassword) + "\n"})) {
  if (!machine_->created()) return;
  // The tests start the server themselves, or say how the machine starts it; the machine's
  // redirector gives it its name.
  machine_->RemoveConfigLine("RUN=SERVER");
  machine_->AddConfigLines("SET BEGINLIBPATH=" + ModuleDirectory() + "\n" + config_lines);
  ::setenv("QMESH_MACHINE", machine_->directory().c_str(), 1);
  // The variable above is inherited by child processes, while this call covers the pipe calls of
  // the test process itself.
  os2::SetMachineDirectory(machine_->directory());
}

ServerMachine::~ServerMachine() = default;

Outcome ServerMachine::RunServer(const std::vector<std::string>& arguments, int seconds) {
  std::vector<std::string> command = {BinDirectory() + "/qmesh", "-m", machine_->directory(), "run",
                                      "SERVER"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunCommand(command, {}, seconds);
}

ServerMachine::Process::Process(ServerMachine& owner, const std::vector<std::string>& arguments) {
  // Counts across all machines of the test program, so two servers in one machine write to
  // server-1.out and server-2.out, not to the same file.
  static int serial = 0;
  output_file_ = owner.machine().Path("server-" + std::to_string(++serial) + ".out");
  std::vector<std::string> command = {BinDirectory() + "/qmesh", "-m", owner.machine().directory(),
                                      "run", "SERVER"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // execv needs writable words ended by a null pointer. They point into `command`, which must not
  // change from here on, and they are built before the fork so that the child allocates nothing.
  std::vector<char*> words;
  for (std::string& word : command) words.push_back(word.data());
  words.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int out = ::open(output_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execv(words[0], words.data());
    ::_exit(127);
  }
}

ServerMachine::Process::~Process() {
  // A negative status_ means that the child was not collected yet. Once collected, its process
  // number may belong to another process, and a failed fork leaves -1, which kill would take as
  // every process it may signal.
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

int ServerMachine::Process::Wait(int seconds) {
  // waitpid hands out a child's status once, so later calls answer from the stored value.
  if (status_ >= 0) return status_;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // An exit code stays as it is; death by SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

std::string ServerMachine::Process::Output() const {
  std::ifstream in(output_file_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Status ServerMachine::Control(uint32_t command, uint32_t argument, MutableBytes reply,
                              uint32_t* count) {
  ControlPipeRequest request{};
  request.command = command;
  request.argument = argument;
  return os2::DosCallNPipe(kControlPipeName, BytesOf(request), reply, count, kControlPipeTimeoutMs);
}

uint32_t ServerMachine::ControlWord(uint32_t command, uint32_t argument) {
  ControlWordReply word{};
  uint32_t count = 0;
  if (Control(command, argument, MutableBytesOf(word), &count) != NO_ERROR ||
      count != sizeof word) {
    return 0xDEADBEEF;
  }
  return word.value;
}

bool ServerMachine::WaitForServer(int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    ServerStatus status{};
    uint32_t count = 0;
    if (Control(kControlStatus, 0, MutableBytesOf(status), &count) == NO_ERROR &&
        count == sizeof status) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool ServerMachine::WaitForNoServer(int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    // Only a missing pipe ends the wait early; every other status, success included, leads to
    // another look after 50 ms.
    if (os2::DosWaitNPipe(kControlPipeName, 0) == ERROR_FILE_NOT_FOUND) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

Status ServerMachine::Drive(const DriveRequest& request, DriveReply* reply) {
  uint32_t count = 0;
  const Status status =
      os2::DosCallNPipe(kDrivePipeName, BytesOf(request), MutableBytesOf(*reply), &count, 20000);
  // The status covers the pipe exchange alone; the server's verdict on the request is in
  // reply->result.
  if (status != NO_ERROR) return status;
  return count == sizeof *reply ? NO_ERROR : ERROR_BAD_LENGTH;
}

std::unique_ptr<DriveRequest> NewDriveRequest(uint32_t sxb_class, uint32_t function) {
  auto request = std::make_unique<DriveRequest>();
  request->dwClass = sxb_class;
  request->dwFunction = function;
  return request;
}

}  // namespace qm::test
