// qmesh up, down and status.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/text.h"
#include "formats/control_pipe.h"
#include "machine/common/layout.h"
#include "machine/qmesh/commands.h"
#include "platform/host/fd.h"
#include "platform/os2/kernel_client.h"
#include "platform/os2/pipes.h"

namespace qm::machine {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kServerWaitSeconds = 60;

void Say(std::string_view line) {
  std::fprintf(stderr, "qmesh: %.*s\n", int(line.size()), line.data());
}

// Whether every process of the group has gone. One that has ended but that nobody has reaped yet
// counts as gone.
bool GroupGone(pid_t group) {
  if (::kill(-group, 0) != 0 && errno == ESRCH) return true;
  DIR* entries = ::opendir("/proc");
  if (!entries) return false;
  bool gone = true;
  while (const dirent* entry = ::readdir(entries)) {
    if (!ParseUnsigned(entry->d_name)) continue;
    Result<std::string> stat = host::ReadFile(Concat("/proc/", entry->d_name, "/stat"));
    if (!stat.ok()) continue;
    // "pid (name) state ppid pgrp ...": the name may hold anything, so count from its end.
    const std::vector<std::string> fields =
        os2::SplitWords(std::string_view(*stat).substr(stat->rfind(')') + 1));
    if (fields.size() > 2 && fields[0] != "Z" && ParseUnsigned(fields[2]) == uint32_t(group)) {
      gone = false;
      break;
    }
  }
  ::closedir(entries);
  return gone;
}

// Waits until `done` holds or the time is up.
template <typename Condition>
bool WaitFor(Condition done, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// Starts qmeshd in a session of its own, so that its process group holds it and all it starts.
// Returns its pid and, in `ready`, the descriptor on which it reports.
pid_t StartKernel(const std::string& directory, host::Fd* ready) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  const std::string program = Concat(ProgramDirectory(), "/qmeshd");
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::dup2(report[1], 3);  // dup2 clears close-on-exec
    ::execl(program.c_str(), "qmeshd", "-m", directory.c_str(), "--ready-fd", "3", nullptr);
    ::_exit(127);
  }
  ::close(report[1]);
  *ready = host::Fd(report[0]);
  return child;
}

// Where the machine keeps a control directory and runs SERVER, `up` also waits until SERVER
// answers a status request on its control pipe, or says why it does not.
Status WaitForServer(const std::string& directory) {
  Result<std::string> config = host::ReadFile(Concat(directory, "/CONFIG.SYS"));
  if (!config.ok()) return NO_ERROR;
  uint32_t server_line = 0;
  for (const os2::ConfigStatement& statement : CheckConfig(*config).config.statements) {
    if (statement.key != "RUN") continue;
    const std::vector<std::string> words = os2::SplitWords(statement.value);
    std::string name = words.empty() ? "" : words[0].substr(words[0].rfind('/') + 1);
    if (EndsWithIgnoreCase(name, ".EXE")) name.resize(name.size() - 4);
    if (EqualsIgnoreCase(name, "SERVER") && server_line == 0) server_line = statement.line;
  }
  struct stat about {};
  if (server_line == 0 || ::stat(Concat(directory, "/c/QUILLMES.NET").c_str(), &about) != 0) {
    return NO_ERROR;
  }
  const std::string ended = Format("line %u: RUN=", server_line);
  const auto deadline = Clock::now() + std::chrono::seconds(kServerWaitSeconds);
  for (;;) {
    ControlPipeRequest request{};
    request.command = kControlStatus;
    ServerStatus status{};
    uint32_t count = 0;
    const Status call =
        os2::DosCallNPipe(kControlPipeName, BytesOf(request), MutableBytesOf(status), &count, 1000);
    if (call == NO_ERROR && count == sizeof status) return NO_ERROR;
    // A SERVER that has ended will never answer.
    if (Result<std::string> running = os2::QueryKernelStatus(); running.ok()) {
      for (std::string_view line : Split(*running, '\n')) {
        if (line.starts_with(ended) && line.find(" has ended") != std::string_view::npos) {
          Say(Concat("SERVER ended before it answered: ", line));
          return ERROR_NOT_READY;
        }
      }
    }
    if (Clock::now() >= deadline) {
      Say(Format("SERVER did not answer on %s within %d seconds", kControlPipeName,
                 kServerWaitSeconds));
      return ERROR_TIMEOUT;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
}

}  // namespace

int Up(const std::string& directory) {
  struct stat about {};
  if (::stat(Concat(directory, "/CONFIG.SYS").c_str(), &about) != 0) {
    Say(Concat("no machine at ", directory, " (it has no CONFIG.SYS); make one with qmesh init"));
    return ExitCode(ERROR_PATH_NOT_FOUND);
  }
  if (const pid_t running = RunningKernel(directory); running != 0) {
    Say(Format("the machine runs already (qmeshd %d)", running));
    return 0;
  }
  host::Fd ready;
  const pid_t kernel = StartKernel(directory, &ready);
  if (kernel < 0) {
    Say(Concat("cannot start qmeshd: ", std::strerror(errno)));
    return ExitCode(host::StatusFromErrno());
  }

  // qmeshd reports errors and warnings line by line, and READY once it serves.
  std::string heard;
  bool is_ready = false;
  char piece[4096];
  for (;;) {
    const ssize_t count = host::Retry([&] { return ::read(ready.get(), piece, sizeof piece); });
    if (count <= 0) break;
    heard.append(piece, static_cast<size_t>(count));
    for (size_t end; (end = heard.find('\n')) != std::string::npos; heard.erase(0, end + 1)) {
      const std::string line = heard.substr(0, end);
      if (line == "READY") {
        is_ready = true;
      } else {
        std::fprintf(stderr, "%s\n", line.c_str());
      }
    }
    if (is_ready) break;
  }
  if (!is_ready) {
    int status = 0;
    host::Retry([&] { return ::waitpid(kernel, &status, 0); });
    // Another `up` of the same machine won the race: the machine is up all the same.
    if (RunningKernel(directory) > 0 &&
        WaitFor([] { return os2::PingKernel() == NO_ERROR; }, milliseconds(5000))) {
      return 0;
    }
    Say(Concat("the machine did not start; see ", directory, "/", kLogName));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return WEXITSTATUS(status);
    return ExitCode(ERROR_GEN_FAILURE);
  }
  // A machine that is not wholly up is taken down again, so that the next `up` starts afresh.
  Status status = NO_ERROR;
  if (!WaitFor([] { return os2::PingKernel() == NO_ERROR; }, milliseconds(5000))) {
    Say("qmeshd started but does not answer");
    status = ERROR_NOT_READY;
  } else {
    status = WaitForServer(directory);
  }
  if (status != NO_ERROR) {
    static_cast<void>(Down(directory));
    return ExitCode(status);
  }
  return 0;
}

int Down(const std::string& directory) {
  int result = 0;
  const pid_t kernel = RunningKernel(directory);
  if (kernel > 0) {
    // qmeshd ends its programs itself; what is left of its process group after that is ended.
    ::kill(kernel, SIGTERM);
    if (!WaitFor([&] { return RunningKernel(directory) == 0; }, milliseconds(10000))) {
      Say(Format("qmeshd %d does not end; it is killed", kernel));
    }
    ::kill(-kernel, SIGTERM);
    if (!WaitFor([&] { return GroupGone(kernel); }, milliseconds(3000))) ::kill(-kernel, SIGKILL);
    WaitFor([&] { return GroupGone(kernel) && RunningKernel(directory) == 0; }, milliseconds(3000));
  } else if (kernel < 0) {
    Say("the lock is held, but by no process that it names");
    result = ExitCode(ERROR_ACCESS_DENIED);
  }
  for (const std::string& left : UnmountDrives(directory)) {
    Say(Concat("cannot unmount ", left));
    result = ExitCode(ERROR_ACCESS_DENIED);
  }
  return result;
}

int ShowStatus(const std::string& directory) {
  const pid_t kernel = RunningKernel(directory);
  if (kernel == 0) {
    std::printf("%s: not running\n", directory.c_str());
    return 1;
  }
  std::printf("%s: qmeshd runs (process %d)\n", directory.c_str(), kernel);
  Result<std::string> status = os2::QueryKernelStatus();
  if (!status.ok()) {
    Say(Format("qmeshd does not answer (error %u)", status.status()));
    return ExitCode(status.status());
  }
  std::fputs(status->c_str(), stdout);
  return 0;
}

}  // namespace qm::machine
