#include "platform/pm/shutdown.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/host/fd.h"
#include "platform/os2/machine.h"

namespace qm::pm {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kKernelEnds{10000};
constexpr milliseconds kProgramsEnd{3000};

// A process as /proc/PID/stat tells of it. The start time tells a process from a later one that
// got the same number.
struct Process {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t session = 0;
  uint64_t start_time = 0;
  bool ended = false;  // a zombie: it has ended, only its parent has not reaped it
};

std::optional<Process> ReadProcess(pid_t pid) {
  Result<std::string> stat = host::ReadFile(Concat("/proc/", std::to_string(pid), "/stat"));
  if (!stat.ok()) return std::nullopt;
  // "pid (name) state ppid pgrp session ... starttime ...": the name may hold anything, so the
  // fields are counted from its end.
  const size_t name_end = stat->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  const std::vector<std::string> fields =
      os2::SplitWords(std::string_view(*stat).substr(name_end + 1));
  constexpr size_t kStartTime = 19;  // the 22nd field of the line
  if (fields.size() <= kStartTime) return std::nullopt;
  const std::optional<uint32_t> parent = ParseUnsigned(fields[1]);
  const std::optional<uint32_t> session = ParseUnsigned(fields[3]);
  if (!parent || !session) return std::nullopt;
  Process process;
  process.pid = pid;
  process.parent = static_cast<pid_t>(*parent);
  process.session = static_cast<pid_t>(*session);
  process.start_time = std::strtoull(fields[kStartTime].c_str(), nullptr, 10);
  process.ended = fields[0] == "Z" || fields[0] == "X";
  return process;
}

std::vector<Process> AllProcesses() {
  std::vector<Process> processes;
  DIR* entries = ::opendir("/proc");
  if (entries == nullptr) return processes;
  while (const dirent* entry = ::readdir(entries)) {
    const std::optional<uint32_t> pid = ParseUnsigned(entry->d_name);
    if (!pid) continue;
    if (std::optional<Process> process = ReadProcess(static_cast<pid_t>(*pid))) {
      processes.push_back(*process);
    }
  }
  ::closedir(entries);
  return processes;
}

// The process that holds the machine's kernel lock, and so is its qmeshd; 0 when none does.
pid_t RunningKernel() {
  const host::Fd lock(::open(os2::MachinePath("run/qmeshd.lock").c_str(), O_RDONLY | O_CLOEXEC));
  if (!lock) return 0;
  if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) return 0;  // nobody holds it
  char text[32] = {};
  const ssize_t length = ::pread(lock.get(), text, sizeof text - 1, 0);
  const std::optional<uint32_t> pid =
      ParseUnsigned(Trim(std::string_view(text, length > 0 ? static_cast<size_t>(length) : 0)));
  if (!pid || *pid <= 1) return 0;
  // Only a qmeshd is taken down: a number that no longer names one names nothing of ours.
  Result<std::string> name = host::ReadFile(Concat("/proc/", std::to_string(*pid), "/comm"));
  if (!name.ok() || Trim(*name) != "qmeshd") return 0;
  return static_cast<pid_t>(*pid);
}

bool Contains(const std::vector<Process>& processes, pid_t pid) {
  for (const Process& process : processes) {
    if (process.pid == pid) return true;
  }
  return false;
}

// What the kernel started, directly or through its programs: its descendants, and the members
// of the session that it leads (whose parents may have ended already). Never this process.
void AddStarted(pid_t kernel, std::vector<Process>* started) {
  const std::vector<Process> all = AllProcesses();
  const std::optional<Process> leader = ReadProcess(kernel);
  // A qmeshd that `qmesh up` started leads a session of its own; one started otherwise may share
  // its session with the host's programs, and then only its descendants count.
  const bool own_session = !leader || leader->session == kernel;
  std::vector<pid_t> parents{kernel};
  for (const Process& process : *started) parents.push_back(process.pid);
  for (bool grew = true; grew;) {
    grew = false;
    for (const Process& process : all) {
      if (process.pid == kernel || process.pid == ::getpid() || Contains(*started, process.pid)) {
        continue;
      }
      const bool descends =
          std::find(parents.begin(), parents.end(), process.parent) != parents.end();
      if (descends || (own_session && process.session == kernel)) {
        started->push_back(process);
        parents.push_back(process.pid);
        grew = true;
      }
    }
  }
}

// Whether the process has ended (or its number now belongs to another).
bool Gone(const Process& process) {
  const std::optional<Process> now = ReadProcess(process.pid);
  return !now || now->start_time != process.start_time || now->ended;
}

template <typename Condition>
bool WaitFor(Condition done, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

void Signal(const std::vector<Process>& processes, int signal) {
  for (const Process& process : processes) {
    if (!Gone(process)) ::kill(process.pid, signal);
  }
}

}  // namespace

Status WinShutdownSystem() {
  const pid_t kernel = RunningKernel();
  if (kernel == 0) return ERROR_NOT_READY;
  std::vector<Process> started;
  AddStarted(kernel, &started);
  // qmeshd ends its own programs first, in their order, and takes its drives down.
  ::kill(kernel, SIGTERM);
  if (!WaitFor([] { return RunningKernel() == 0; }, kKernelEnds)) {
    ::kill(kernel, SIGKILL);
    WaitFor([] { return RunningKernel() == 0; }, kProgramsEnd);
  }
  // What was started meanwhile, and what the ended programs left behind.
  AddStarted(kernel, &started);
  Signal(started, SIGTERM);
  const auto all_gone = [&started] {
    for (const Process& process : started) {
      if (!Gone(process)) return false;
    }
    return true;
  };
  if (!WaitFor(all_gone, kProgramsEnd)) {
    Signal(started, SIGKILL);
    WaitFor(all_gone, kProgramsEnd);
  }
  return NO_ERROR;
}

}  // namespace qm::pm
