#include "platform/os2/sessions.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "base/text.h"
#include "platform/host/fd.h"
#include "platform/os2/environment.h"
#include "platform/os2/files.h"
#include "platform/os2/handles.h"
#include "platform/os2/machine.h"

extern char** environ;

namespace qm::os2 {
namespace {

constexpr std::string_view kTitleVariable = "QMESH_SESSION_TITLE";

// What to execute: a host file, its argument vector and its environment.
struct Command {
  std::string path;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
};

std::vector<std::string> SplitTail(std::string_view tail) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    if (quoted && c == '\\' && i + 1 < tail.size() && tail[i + 1] == '"') {
      word += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

// The last component of a program name, without ".EXE".
std::string_view BaseName(std::string_view program) {
  const size_t cut = program.find_last_of("\\:/");
  if (cut != std::string_view::npos) program.remove_prefix(cut + 1);
  if (EndsWithIgnoreCase(program, ".EXE")) program.remove_suffix(4);
  return program;
}

bool IsExecutableFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The directories that a program name is looked up in.
std::vector<std::string> ProgramDirectories() {
  std::vector<std::string> directories = {MachinePath("bin")};
  if (ProgramHostDirectory() != directories.front()) {
    directories.push_back(ProgramHostDirectory());
  }
  return directories;
}

Result<std::string> FindProgram(std::string_view program) {
  if (!program.empty() && program.front() == '/') {
    const std::string path(program);
    if (IsExecutableFile(path)) return path;
    return ::access(path.c_str(), F_OK) == 0 ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  }
  // A machine path that leads to a host program (a drive can map a host bin/) is that program.
  if (program.find_first_of("\\:") != std::string_view::npos) {
    if (Result<std::string> path = HostPathOf(program); path.ok() && IsExecutableFile(*path)) {
      return *path;
    }
  }
  const std::string_view name = BaseName(program);
  if (name.empty() || name == "." || name == "..") return ERROR_FILE_NOT_FOUND;
  for (const std::string& directory : ProgramDirectories()) {
    for (const std::string& spelling : {std::string(name), ToUpper(name), ToLower(name)}) {
      const std::string path = Concat(directory, "/", spelling);
      if (IsExecutableFile(path)) return path;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

bool IsShell(std::string_view program) { return EqualsIgnoreCase(BaseName(program), "CMD"); }

// NAME=VALUE strings from a block of NUL-ended strings, or this process's when it is empty.
std::vector<std::string> EnvironmentOf(std::string_view block) {
  std::vector<std::string> strings;
  if (block.empty() || block.front() == '\0') {
    for (char** variable = environ; variable && *variable; ++variable) {
      strings.emplace_back(*variable);
    }
    return strings;
  }
  for (std::string_view piece : Split(block, '\0')) {
    if (piece.empty()) break;
    if (piece.find('=') != std::string_view::npos) strings.emplace_back(piece);
  }
  return strings;
}

void SetVariable(std::vector<std::string>& environment, std::string_view name,
                 std::string_view value) {
  const std::string prefix = Concat(name, "=");
  for (std::string& variable : environment) {
    if (variable.starts_with(prefix)) {
      variable = Concat(prefix, value);
      return;
    }
  }
  environment.push_back(Concat(prefix, value));
}

std::string VariableOf(const std::vector<std::string>& environment, std::string_view name) {
  const std::string prefix = Concat(name, "=");
  for (const std::string& variable : environment) {
    if (variable.starts_with(prefix)) return variable.substr(prefix.size());
  }
  return {};
}

Result<Command> MakeCommand(std::string_view program, std::string_view argument_zero,
                            std::string_view tail, std::string_view environment_block,
                            std::string* failed_name) {
  Command command;
  command.environment = EnvironmentOf(environment_block);
  SetVariable(command.environment, "QMESH_MACHINE", MachineDirectory());
  if (IsShell(program)) {
    tail = Trim(tail);
    command.path = "/bin/sh";
    command.arguments = {"/bin/sh"};
    if (StartsWithIgnoreCase(tail, "/c")) {
      command.arguments.push_back("-c");
      command.arguments.emplace_back(Trim(tail.substr(2)));
    } else if (!tail.empty()) {
      return ERROR_INVALID_PARAMETER;
    }
    std::string path;
    for (const std::string& directory : ProgramDirectories()) path += directory + ":";
    const std::string inherited = VariableOf(command.environment, "PATH");
    SetVariable(command.environment, "PATH",
                path + (inherited.empty() ? "/usr/local/bin:/usr/bin:/bin" : inherited));
    return command;
  }
  Result<std::string> path = FindProgram(Trim(program));
  if (!path.ok()) {
    if (failed_name) *failed_name = std::string(program);
    return path.status();
  }
  command.path = *path;
  command.arguments = {argument_zero.empty() ? std::string(program) : std::string(argument_zero)};
  for (std::string& word : SplitTail(tail)) command.arguments.push_back(std::move(word));
  return command;
}

int OpenPidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

struct Started {
  pid_t pid = -1;
  host::Fd pidfd;
};

// What the child tells the parent through a pipe that closes when it executes the program.
struct Report {
  int kind;  // kReportPid or kReportErrno
  int value;
};
constexpr int kReportPid = 1;
constexpr int kReportErrno = 2;

// Only what is safe between fork and exec happens in the child.
[[noreturn]] void RunChild(const Command& command, char* const* argv, char* const* envp, int report,
                           bool detach, const int (&streams)[3]) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &fallback, nullptr);
  if (detach) {
    // The middle process ends at once, so that the program is nobody's child to wait for.
    const pid_t program = ::fork();
    if (program < 0) {
      const Report failed{kReportErrno, errno};
      static_cast<void>(::write(report, &failed, sizeof failed));
      ::_exit(127);
    }
    if (program > 0) {
      const Report started{kReportPid, program};
      static_cast<void>(::write(report, &started, sizeof started));
      ::_exit(0);
    }
  }
  ::setpgid(0, 0);
  for (int stream = 0; stream < 3; ++stream) {
    if (streams[stream] >= 0) ::dup2(streams[stream], stream);
  }
  ::execve(command.path.c_str(), argv, envp);
  const Report failed{kReportErrno, errno};
  static_cast<void>(::write(report, &failed, sizeof failed));
  ::_exit(127);
}

Result<Started> Launch(const Command& command, bool detach, bool no_keyboard) {
  std::vector<char*> argv, envp;
  for (const std::string& argument : command.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  for (const std::string& variable : command.environment) {
    envp.push_back(const_cast<char*>(variable.c_str()));
  }
  envp.push_back(nullptr);
  // The child's standard streams are what this process's handles 0, 1 and 2 stand for now,
  // copied above 2 so that moving them into place cannot overwrite one another.
  host::Fd copies[3];
  int streams[3] = {-1, -1, -1};
  for (HFILE handle = 0; handle < 3; ++handle) {
    const std::shared_ptr<OpenObject> object = FindHandle(handle);
    const int fd = object ? object->HostDescriptor() : -1;
    if (fd >= 0 && fd != static_cast<int>(handle)) {
      copies[handle].reset(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    }
  }
  if (no_keyboard) copies[0].reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  for (int stream = 0; stream < 3; ++stream) streams[stream] = copies[stream].get();

  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return host::StatusFromErrno();
  host::Fd reading(pipe_ends[0]), writing(pipe_ends[1]);
  const pid_t child = ::fork();
  if (child < 0) return host::StatusFromErrno();
  if (child == 0) RunChild(command, argv.data(), envp.data(), writing.get(), detach, streams);
  writing.reset();

  Started started;
  started.pid = child;
  int failure = 0;
  Report report{};
  while (host::Retry([&] { return ::read(reading.get(), &report, sizeof report); }) ==
         static_cast<ssize_t>(sizeof report)) {
    if (report.kind == kReportPid) started.pid = report.value;
    if (report.kind == kReportErrno) failure = report.value;
  }
  if (detach) {
    int ignored = 0;
    host::Retry([&] { return ::waitpid(child, &ignored, 0); });
  }
  if (failure != 0 || (detach && started.pid == child)) {
    if (!detach) {
      int ignored = 0;
      host::Retry([&] { return ::waitpid(child, &ignored, 0); });
    }
    if (failure == ENOENT) return ERROR_FILE_NOT_FOUND;
    if (failure == ENOEXEC) return ERROR_BAD_FORMAT;
    return failure == 0 ? ERROR_GEN_FAILURE : host::StatusFromErrno(failure);
  }
  started.pidfd.reset(OpenPidFd(started.pid));
  return started;
}

ResultCodes CodesOf(int status) {
  if (WIFEXITED(status)) return {kTerminationExit, static_cast<uint32_t>(WEXITSTATUS(status))};
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
      return {kTerminationTrap, static_cast<uint32_t>(128 + signal)};
    case SIGABRT:
    case SIGSYS:
      return {kTerminationException, static_cast<uint32_t>(128 + signal)};
    default:
      return {kTerminationKill, static_cast<uint32_t>(128 + signal)};
  }
}

// The programs that this process started and has not seen end.
struct Child {
  std::shared_ptr<host::Fd> pidfd;
  bool waitable = false;  // ours to reap: started with kExecAsyncResult
  bool reaping = false;   // a synchronous start waits for it itself
  uint32_t session = 0;   // when it is a session
  bool related = false;
  std::string title;
  std::string program;
  uint32_t session_type = 0;
};
std::mutex children_mutex;  // guards the table and next_session
uint32_t next_session = 1;
std::map<pid_t, Child>& Children() {
  static auto* children = new std::map<pid_t, Child>;
  return *children;
}

bool HasEnded(const Child& child) {
  if (!child.pidfd || !*child.pidfd) return false;
  pollfd ready{child.pidfd->get(), POLLIN, 0};
  return ::poll(&ready, 1, 0) == 1;
}

// Forgets the programs that ended and that nobody waits for. Called with the mutex held.
void ForgetEnded() {
  for (auto it = Children().begin(); it != Children().end();) {
    if (!it->second.waitable && !it->second.reaping && HasEnded(it->second)) {
      it = Children().erase(it);
    } else {
      ++it;
    }
  }
}

pid_t Remember(Started& started, Child child) {
  child.pidfd = std::make_shared<host::Fd>(std::move(started.pidfd));
  const std::lock_guard lock(children_mutex);
  ForgetEnded();
  Children()[started.pid] = std::move(child);
  return started.pid;
}

Status Signal(pid_t pid, const Child& child, bool tree) {
  if (HasEnded(child)) return ERROR_INVALID_PROCID;
  if (tree && ::kill(-pid, SIGTERM) == 0) return NO_ERROR;
  if (child.pidfd && *child.pidfd &&
      ::syscall(SYS_pidfd_send_signal, child.pidfd->get(), SIGTERM, nullptr, 0) == 0) {
    return NO_ERROR;
  }
  return ERROR_INVALID_PROCID;
}

void StopRelatedSessions(uint32_t) { Ignore(DosStopSession(kStopAll, 0)); }

}  // namespace

Result<ResultCodes> DosExecPgm(uint32_t flags, std::string_view arguments,
                               std::string_view environment, std::string_view program,
                               std::string* failed_name) {
  if (flags > kExecBackground) return ERROR_INVALID_PARAMETER;
  const std::vector<std::string_view> strings = Split(arguments, '\0');
  const std::string_view argument_zero = strings.empty() ? "" : strings[0];
  const std::string_view tail = strings.size() > 1 ? strings[1] : "";
  Result<Command> command = MakeCommand(program, argument_zero, tail, environment, failed_name);
  if (!command.ok()) return command.status();

  const bool detach = flags == kExecAsync || flags == kExecBackground;
  Result<Started> started = Launch(*command, detach, flags == kExecBackground);
  if (!started.ok()) {
    if (failed_name) *failed_name = std::string(program);
    return started.status();
  }
  Child child;
  child.waitable = flags == kExecAsyncResult || flags == kExecTrace;
  child.reaping = flags == kExecSync;
  child.program = std::string(program);
  const pid_t pid = Remember(*started, std::move(child));
  if (flags != kExecSync) return ResultCodes{static_cast<uint32_t>(pid), 0};

  int status = 0;
  const pid_t reaped = host::Retry([&] { return ::waitpid(pid, &status, 0); });
  {
    const std::lock_guard lock(children_mutex);
    Children().erase(pid);
  }
  // Reaped elsewhere (SIGCHLD ignored, or a waitpid(-1) of other code): how it ended is lost,
  // and that must not read as success.
  if (reaped != pid) return ERROR_GEN_FAILURE;
  return CodesOf(status);
}

Result<ChildEnd> DosWaitChild(uint32_t action, uint32_t option, PID pid) {
  if (action > kWaitProcessTree || option > kNoWait) return ERROR_INVALID_PARAMETER;
  for (;;) {
    std::vector<std::shared_ptr<host::Fd>> watched;
    {
      const std::lock_guard lock(children_mutex);
      for (auto& [child_pid, child] : Children()) {
        if (!child.waitable || (pid != 0 && static_cast<PID>(child_pid) != pid)) continue;
        int status = 0;
        const pid_t reaped = ::waitpid(child_pid, &status, WNOHANG);
        if (reaped == child_pid) {
          const ChildEnd end{CodesOf(status), static_cast<PID>(child_pid)};
          Children().erase(child_pid);
          return end;
        }
        if (reaped < 0 && errno == ECHILD) {
          // Reaped elsewhere: how it ended is lost.
          Children().erase(child_pid);
          return ERROR_GEN_FAILURE;
        }
        watched.push_back(child.pidfd);
      }
    }
    if (watched.empty()) return pid == 0 ? ERROR_WAIT_NO_CHILDREN : ERROR_INVALID_PROCID;
    if (option == kNoWait) return ERROR_CHILD_NOT_COMPLETE;
    std::vector<pollfd> ready;
    ready.reserve(watched.size());
    for (const auto& pidfd : watched) ready.push_back({pidfd->get(), POLLIN, 0});
    // The time limit lets a child that another thread starts meanwhile count too.
    ::poll(ready.data(), ready.size(), 200);
  }
}

Status DosKillProcess(uint32_t action, PID pid) {
  if (action > kKillProcess) return ERROR_INVALID_PARAMETER;
  const std::lock_guard lock(children_mutex);
  auto found = Children().find(static_cast<pid_t>(pid));
  if (pid == 0 || found == Children().end()) return ERROR_INVALID_PROCID;
  return Signal(found->first, found->second, action == kKillProcessTree);
}

Result<StartedSession> DosStartSession(const StartData& data, std::string* failed_name) {
  const std::string title = data.title.empty() ? std::string(BaseName(data.program)) : data.title;
  Result<Command> command =
      MakeCommand(data.program, "", data.inputs, data.environment, failed_name);
  if (!command.ok()) return command.status();
  SetVariable(command->environment, kTitleVariable, title);
  Result<Started> started = Launch(*command, true, data.background);
  if (!started.ok()) {
    if (failed_name) *failed_name = data.program;
    return started.status();
  }
  Child child;
  child.related = data.related;
  child.title = title;
  child.program = data.program;
  child.session_type = data.session_type;
  {
    const std::lock_guard lock(children_mutex);
    child.session = next_session++;
  }
  const uint32_t session = child.session;
  const pid_t pid = Remember(*started, std::move(child));
  if (data.related) Ignore(DosExitList(0xFF00 | kExitListAdd, StopRelatedSessions));
  return StartedSession{session, static_cast<PID>(pid)};
}

Status DosStopSession(uint32_t scope, uint32_t session) {
  if (scope > kStopAll) return ERROR_INVALID_PARAMETER;
  const std::lock_guard lock(children_mutex);
  ForgetEnded();
  bool found = false;
  for (auto& [pid, child] : Children()) {
    if (child.session == 0 || (scope == kStopOne && child.session != session)) continue;
    if (!child.related) {
      if (scope == kStopOne) return ERROR_NOT_DESCENDANT;
      continue;
    }
    found = true;
    Ignore(Signal(pid, child, true));
  }
  return found || scope == kStopAll ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

std::vector<SessionEntry> ListSessions() {
  const std::lock_guard lock(children_mutex);
  ForgetEnded();
  std::vector<SessionEntry> sessions;
  for (const auto& [pid, child] : Children()) {
    if (child.session == 0) continue;
    sessions.push_back({child.session, static_cast<PID>(pid), child.title, child.program,
                        child.session_type, child.related});
  }
  return sessions;
}

std::string SessionTitle() {
  if (const char* title = std::getenv(std::string(kTitleVariable).c_str()); title && *title) {
    return title;
  }
  const std::string& path = ProgramHostPath();
  return path.substr(path.rfind('/') + 1);
}

}  // namespace qm::os2
