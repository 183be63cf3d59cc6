// qmeshd: the machine's kernel. It loads the drivers and file systems that CONFIG.SYS names,
// serves the machine's device and file-system calls on run/qmeshd.sock, and starts the RUN=
// programs.
//
//   qmeshd [-m DIR] [--ready-fd N]
//
// With --ready-fd, what the starter must hear (errors, warnings, and "READY" once the machine
// serves) goes to that descriptor; otherwise to standard error. Everything else goes to
// run/qmeshd.log.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text.h"
#include "machine/common/layout.h"
#include "machine/qmeshd/kernel.h"
#include "machine/qmeshd/programs.h"
#include "machine/qmeshd/service.h"
#include "platform/host/unix_socket.h"
#include "platform/netbios/daemon.h"
#include "platform/netbios/faces.h"
#include "platform/os2/kernel_wire.h"
#include "platform/os2/machine.h"
#include "platform/spooler/despooler.h"

namespace qm::machine {
namespace {

// Where the starter hears of the start.
int announce = STDERR_FILENO;

void Announce(std::string_view line) {
  Ignore(host::WriteAll(announce, AsBytes(Concat(line, "\n"))));
}

// Fails the start: the starter and the log both hear why.
int Fail(Kernel* kernel, std::string_view why, Status status) {
  Announce(why);
  if (kernel) kernel->Log(why);
  return ExitCode(status == NO_ERROR ? ERROR_GEN_FAILURE : status);
}

// run/ is the owner's alone: sockets, pipes and shared memory live there.
Status MakeRunDirectory(const std::string& run) {
  if (::mkdir(run.c_str(), 0700) != 0 && errno != EEXIST) return host::StatusFromErrno();
  struct stat about {};
  if (::lstat(run.c_str(), &about) != 0) return host::StatusFromErrno();
  if (!S_ISDIR(about.st_mode) || about.st_uid != ::getuid()) return ERROR_ACCESS_DENIED;
  if ((about.st_mode & 0777) != 0700 && ::chmod(run.c_str(), 0700) != 0) {
    return host::StatusFromErrno();
  }
  return NO_ERROR;
}

int Serve(const std::string& directory) {
  const std::string run = Concat(directory, "/run");
  if (Status status = MakeRunDirectory(run)) {
    return Fail(nullptr, Concat("qmeshd: cannot make ", run, ": ", std::strerror(errno)), status);
  }

  // The lock says that this qmeshd owns the machine. The host drops it when the process ends,
  // however it ends, so nothing stale stays behind.
  const host::Fd lock(
      ::open(Concat(directory, "/", kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock) return Fail(nullptr, "qmeshd: cannot open the lock file", host::StatusFromErrno());
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    return Fail(nullptr,
                Format("qmeshd: the machine runs already (qmeshd %d)", RunningKernel(directory)),
                ERROR_ALREADY_ASSIGNED);
  }
  const std::string pid = Format("%d\n", ::getpid());
  if (::ftruncate(lock.get(), 0) != 0 || ::pwrite(lock.get(), pid.data(), pid.size(), 0) < 0) {
    return Fail(nullptr, "qmeshd: cannot write the lock file", host::StatusFromErrno());
  }

  const host::Fd log(::open(Concat(directory, "/", kLogName).c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!log) return Fail(nullptr, "qmeshd: cannot open run/qmeshd.log", host::StatusFromErrno());
  if (announce == STDERR_FILENO) announce = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  ::dup2(log.get(), STDOUT_FILENO);
  ::dup2(log.get(), STDERR_FILENO);
  if (::chdir(directory.c_str()) != 0) {
    return Fail(nullptr, "qmeshd: cannot enter the machine directory", host::StatusFromErrno());
  }

  Kernel kernel(directory);
  kernel.Log(Format("qmeshd %d starts the machine %s", ::getpid(), directory.c_str()));

  Result<std::string> text = host::ReadFile(Concat(directory, "/CONFIG.SYS"));
  if (!text.ok()) return Fail(&kernel, "qmeshd: the machine has no CONFIG.SYS", text.status());
  const CheckedConfig config = CheckConfig(*text);
  for (const os2::ConfigError& warning : config.warnings) {
    const std::string line = Concat("warning: ", Describe(warning));
    Announce(line);
    kernel.Log(line);
  }
  if (!config.errors.empty()) {
    for (const os2::ConfigError& error : config.errors) Fail(&kernel, Describe(error), NO_ERROR);
    return ExitCode(ERROR_BAD_FORMAT);
  }

  // Signals are read from a descriptor by the main loop, so every thread blocks them.
  sigset_t handled;
  sigemptyset(&handled);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&handled, signal);
  ::sigprocmask(SIG_BLOCK, &handled, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  const host::Fd signals(::signalfd(-1, &handled, SFD_CLOEXEC));
  if (!signals) return Fail(&kernel, "qmeshd: no signal descriptor", host::StatusFromErrno());

  for (const std::string& left : UnmountDrives(directory)) {
    kernel.Log(Concat("cannot unmount ", left, ", left by an earlier run"));
  }

  // The devices of the machine's NetBIOS come first, so that the drivers of CONFIG.SYS find
  // them when they start.
  if (Result<os2::LoadedDriver> devices = netbios::MachineDevices(kernel); devices.ok()) {
    kernel.AddBuiltIn("NetBIOS", std::move(*devices));
  } else {
    kernel.Log(Format("warning: no NetBIOS devices (error %u)", devices.status()));
  }
  for (const os2::ConfigStatement& statement : config.config.statements) {
    if (statement.key != "DEVICE" && statement.key != "IFS") continue;
    std::string why;
    if (Status status = kernel.Load(statement, &why)) {
      return Fail(&kernel, Describe({statement.line, why}), status);
    }
    kernel.Log(why.empty() ? Format("line %u: loaded %s=%s", statement.line, statement.key.c_str(),
                                    statement.value.c_str())
                           : Format("line %u: %s", statement.line, why.c_str()));
  }

  Result<host::Fd> listener = host::ListenUnix(Concat(directory, "/", os2::wire::kSocketName));
  if (!listener.ok()) {
    return Fail(&kernel, "qmeshd: cannot listen on run/qmeshd.sock", listener.status());
  }
  // The machine's NetBIOS names and listening sockets; a machine without them still runs.
  Result<std::unique_ptr<netbios::Daemon>> netbios = netbios::Daemon::Start(
      directory, [&kernel](std::string_view line) { kernel.Log(line); }, &kernel);
  if (!netbios.ok()) {
    const std::string line = Format("warning: NetBIOS is not started (error %u)", netbios.status());
    Announce(line);
    kernel.Log(line);
  }
  // The despooler prints what waits in the machine's queues; a machine without it still runs.
  Result<std::unique_ptr<spooler::Despooler>> despooler =
      spooler::Despooler::Start([&kernel](std::string_view line) { kernel.Log(line); });
  if (!despooler.ok()) {
    const std::string line = Format("warning: nothing is printed (error %u)", despooler.status());
    Announce(line);
    kernel.Log(line);
  }
  kernel.MachineUp();
  Programs programs(kernel, directory, config.environment);
  Service service(kernel, std::move(*listener), [&programs] { return programs.Describe(); });

  for (const os2::ConfigStatement& statement : config.config.statements) {
    if (statement.key != "RUN") continue;
    std::string why;
    if (Status status = programs.Start(statement, &why)) {
      return Fail(&kernel, Describe({statement.line, why}), status);
    }
  }

  Announce("READY");
  if (announce != STDERR_FILENO) ::close(announce);
  announce = STDERR_FILENO;
  kernel.Log("the machine is up");

  for (bool running = true; running;) {
    pollfd waiting[] = {{service.listener(), POLLIN, 0}, {signals.get(), POLLIN, 0}};
    if (::poll(waiting, 2, -1) < 0) {
      if (errno == EINTR) continue;
      kernel.Log(Concat("poll failed: ", std::strerror(errno)));
      break;
    }
    if (waiting[0].revents & POLLIN) service.Accept();
    if (waiting[1].revents & POLLIN) {
      signalfd_siginfo received{};
      if (::read(signals.get(), &received, sizeof received) != sizeof received) continue;
      if (received.ssi_signo == SIGCHLD) {
        programs.Reap();
      } else {
        kernel.Log(Format("signal %u: the machine goes down", received.ssi_signo));
        running = false;
      }
    }
  }

  ::unlink(Concat(directory, "/", os2::wire::kSocketName).c_str());
  programs.EndAll(3000);
  if (!service.Stop(2000)) {
    kernel.Log("calls are still running in drivers; qmeshd ends without waiting for them");
    std::_Exit(0);
  }
  kernel.Log("the machine is down");
  return 0;
}

}  // namespace
}  // namespace qm::machine

int main(int argc, char** argv) {
  std::string directory;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-m" && i + 1 < argc) {
      directory = argv[++i];
    } else if (argument == "--ready-fd" && i + 1 < argc) {
      const std::optional<uint32_t> fd = qm::ParseUnsigned(argv[++i]);
      if (!fd) {
        std::fprintf(stderr, "qmeshd: --ready-fd takes a descriptor number\n");
        return 2;
      }
      qm::machine::announce = static_cast<int>(*fd);
      ::fcntl(qm::machine::announce, F_SETFD, FD_CLOEXEC);
    } else {
      std::fprintf(stderr, "usage: qmeshd [-m DIR] [--ready-fd N]\n");
      return 2;
    }
  }
  if (directory.empty()) directory = qm::os2::MachineDirectory();
  char* absolute = ::realpath(directory.c_str(), nullptr);
  if (!absolute) {
    std::fprintf(stderr, "qmeshd: no machine at %s\n", directory.c_str());
    return qm::machine::ExitCode(qm::ERROR_PATH_NOT_FOUND);
  }
  directory = absolute;
  std::free(absolute);
  qm::os2::SetMachineDirectory(directory);
  return qm::machine::Serve(directory);
}
