/*
 * Launches the configured programs with fork and execve, notes how each one ends and stops those
 * still running. Start finds the file, prepares arguments and environment, forks, and waits on a
 * pipe to learn whether exec succeeded before it records the child in programs_. Reap collects
 * ended children without blocking and marks their records. EndAll signals the records still marked
 * running and calls Reap until none is left or the time is up. Records stay in the list after a
 * program ends, so Describe can tell how it ended.
 */
#include "machine/qmeshd/programs.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "base/text.h"
#include "machine/common/layout.h"
#include "machine/qmeshd/kernel.h"
#include "platform/host/fd.h"

extern char** environ;

namespace qm::machine {
namespace {

bool IsProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The file that a RUN= line's program names: a path as it stands (relative to the machine),
// else a program of the build's bin/, else one on the PATH.
std::string ProgramPath(const std::string& name) {
  // A path is not checked here; if it cannot be run, execve fails in the child and Start reports
  // that error.
  if (name.find('/') != std::string::npos) return name;
  std::string stem = name;
  if (EndsWithIgnoreCase(stem, ".EXE")) stem.resize(stem.size() - 4);
  // For "edit.exe" this tries "edit.exe", "edit" and "EDIT" in turn, and the first executable one
  // wins.
  for (const std::string& candidate : {name, stem, ToUpper(stem)}) {
    std::string path = Concat(ProgramDirectory(), "/", candidate);
    if (IsProgram(path)) return path;
  }
  const char* search = ::getenv("PATH");
  // The PATH search uses the name as written, without the stem or upper-case forms, and skips
  // empty entries.
  for (std::string_view directory : Split(search ? search : "/usr/bin:/bin", ':')) {
    if (directory.empty()) continue;
    std::string path = Concat(directory, "/", name);
    if (IsProgram(path)) return path;
  }
  return {};
}

// The environment with NAME=VALUE set, replacing an earlier value of NAME.
void SetVariable(std::vector<std::string>& environment, const std::string& setting) {
  // The '=' belongs to the compared prefix, so setting PATH= cannot replace PATHEXT=.
  const std::string_view name = std::string_view(setting).substr(0, setting.find('=') + 1);
  for (std::string& variable : environment) {
    if (variable.starts_with(name)) {
      variable = setting;
      return;
    }
  }
  environment.push_back(setting);
}

}  // namespace

Programs::Programs(Kernel& kernel, std::string machine_directory,
                   const std::vector<std::string>& environment)
    : kernel_(kernel), machine_directory_(std::move(machine_directory)) {
  // Later settings replace earlier ones, so the order gives precedence: the given settings win
  // over QMESH_MACHINE, and both win over the inherited environment.
  for (char** variable = environ; *variable; ++variable) environment_.emplace_back(*variable);
  SetVariable(environment_, Concat("QMESH_MACHINE=", machine_directory_));
  for (const std::string& setting : environment) SetVariable(environment_, setting);
}

Programs::~Programs() { EndAll(3000); }

Status Programs::Start(const os2::ConfigStatement& statement, std::string* why) {
  const std::vector<std::string> words = os2::SplitWords(statement.value);
  if (words.empty()) {
    *why = "no program named";
    return ERROR_BAD_FORMAT;
  }
  const std::string path = ProgramPath(words.front());
  if (path.empty()) {
    *why = Concat("no program ", words.front(), " in ", ProgramDirectory(), " or on the PATH");
    return ERROR_FILE_NOT_FOUND;
  }

  // Everything the child needs is made before fork(): after it, only async-signal-safe calls.
  std::vector<char*> arguments;
  // These arrays point into words and environment_, so neither may change before execve has used
  // them. Both end with the null pointer that execve requires.
  arguments.reserve(words.size() + 1);
  for (const std::string& word : words) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);
  std::vector<char*> environment;
  environment.reserve(environment_.size() + 1);
  for (const std::string& variable : environment_) {
    environment.push_back(const_cast<char*>(variable.c_str()));
  }
  environment.push_back(nullptr);
  int report[2];  // the child writes errno here when exec fails; exec closes it
  // Close-on-exec turns a successful exec into an end of file for the parent, so no success
  // message is needed.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *why = Concat("cannot start ", path, ": ", std::strerror(errno));
    return host::StatusFromErrno();
  }
  // Taken before the fork so that the child can tell whether its parent has already gone. If the
  // parent died before prctl took effect, no death signal would come, and the child leaves by
  // itself. Linux ties that signal to the thread that forked, so Start must run on a thread that
  // lasts as long as qmeshd.
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    // A signal mask and an ignored SIGPIPE both survive exec, so they are reset here or the
    // program would inherit them.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &standard, nullptr);
    // A program that reads its standard input gets end of file instead of taking qmeshd's input.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::execve(path.c_str(), arguments.data(), environment.data());
    // Saved at once, because write may change errno.
    const int error = errno;
    static_cast<void>(::write(report[1], &error, sizeof error));
    ::_exit(127);
  }
  ::close(report[1]);
  const host::Fd reader(report[0]);
  if (child < 0) {
    *why = Concat("cannot start ", path, ": ", std::strerror(errno));
    return host::StatusFromErrno();
  }
  int error = 0;
  // The parent's write end is closed by now, so this read ends with 0 bytes when exec succeeds and
  // with one whole int when it fails. A failed child is collected right here, since it never gets
  // a record.
  if (host::Retry([&] { return ::read(reader.get(), &error, sizeof error); }) ==
      static_cast<ssize_t>(sizeof error)) {
    ::waitpid(child, nullptr, 0);
    *why = Concat("cannot start ", path, ": ", std::strerror(error));
    return host::StatusFromErrno(error);
  }
  kernel_.Log(
      Format("line %u: started %s (process %d)", statement.line, statement.value.c_str(), child));
  const std::lock_guard lock(mutex_);
  // Reap runs on the same thread, so even a child that ends at once is recorded before its status
  // is collected.
  programs_.push_back({statement.line, statement.value, child, true, 0});
  return NO_ERROR;
}

void Programs::Reap() {
  for (;;) {
    int status = 0;
    // Several children may end behind a single SIGCHLD, so this loops until waitpid has nothing
    // more to give.
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    const std::lock_guard lock(mutex_);
    for (Program& program : programs_) {
      // An ended record keeps its pid, which the system may hand out again; the running flag picks
      // the live record.
      if (program.pid != pid || !program.running) continue;
      program.running = false;
      // The raw wait status is kept and decoded when shown: on Linux 256 means exit code 1 and 9
      // means signal 9.
      program.exit_status = status;
      kernel_.Log(WIFSIGNALED(status) ? Format("line %u: %s ended by signal %d", program.line,
                                               program.command.c_str(), WTERMSIG(status))
                                      : Format("line %u: %s ended with exit code %d", program.line,
                                               program.command.c_str(), WEXITSTATUS(status)));
    }
  }
}

void Programs::EndAll(int milliseconds) {
  const auto signal_all = [this](int signal) {
    bool any = false;
    const std::lock_guard lock(mutex_);
    for (const Program& program : programs_) {
      // A child that has not been collected still holds its pid, so the signal cannot reach an
      // unrelated process.
      if (program.running) {
        ::kill(program.pid, signal);
        any = true;
      }
    }
    return any;
  };
  if (!signal_all(SIGTERM)) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    Reap();
    // Signal 0 delivers nothing; the call only tells whether a record is still marked running
    // after Reap.
    if (!signal_all(0)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  signal_all(SIGKILL);
  Reap();
}

std::string Programs::Describe() const {
  std::string text;
  const std::lock_guard lock(mutex_);
  for (const Program& program : programs_) {
    if (program.running) {
      text += Format("line %u: RUN=%s runs (process %d)\n", program.line, program.command.c_str(),
                     program.pid);
    } else {
      text += Format("line %u: RUN=%s has ended (%s %d)\n", program.line, program.command.c_str(),
                     WIFSIGNALED(program.exit_status) ? "signal" : "exit code",
                     WIFSIGNALED(program.exit_status) ? WTERMSIG(program.exit_status)
                                                      : WEXITSTATUS(program.exit_status));
    }
  }
  return text;
}

}  // namespace qm::machine
