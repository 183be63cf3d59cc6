#include "tests/support/machine_rig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "machine/common/layout.h"

extern char** environ;

namespace qm::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string FindBuildDirectory() {
  std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  for (; at.has_relative_path(); at = at.parent_path()) {
    if (std::filesystem::exists(at / "bin" / "qmesh")) return at.string();
  }
  return {};
}

// Never destroyed: a machine held in a static is removed at exit, after the other statics.
const std::string& BuildDirectory() {
  static const std::string* directory = new std::string(FindBuildDirectory());
  return *directory;
}

bool PortFree(const std::string& address, uint32_t port, int type) {
  const int probe = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  const bool free = ::bind(probe, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
  ::close(probe);
  return free;
}

// An address and port base that no other test of this host takes: drawn from the pid and a
// counter, and checked. Loopback machines on one port base hear each other's broadcasts and
// defend their names against each other, so a base of its own is one that no running machine
// listens on for broadcasts.
void ChooseNetwork(std::string* address, uint32_t* port_base, uint32_t given_base,
                   bool standard_ports) {
  static std::atomic<uint32_t> counter = 0;
  for (;;) {
    const uint32_t key = static_cast<uint32_t>(::getpid()) * 64 + counter++;
    const uint32_t mixed = key * 2654435761u;
    const uint32_t a = 1 + (mixed >> 8) % 254, b = (mixed >> 16) & 0xFF, c = 1 + key % 254;
    *address = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
    *address = "127." + *address;
    const bool own_base = !standard_ports && given_base == 0;
    *port_base = standard_ports    ? 0
                 : given_base != 0 ? given_base
                                   : 20000 + ((mixed >> 4) % 8000) * 4;
    if (own_base && !PortFree("127.255.255.255", *port_base + 137, SOCK_DGRAM)) continue;
    if (PortFree(*address, *port_base + 137, SOCK_DGRAM) &&
        PortFree(*address, *port_base + 138, SOCK_DGRAM) &&
        PortFree(*address, *port_base + 139, SOCK_STREAM)) {
      return;
    }
  }
}

}  // namespace

const std::string& BinDirectory() {
  static const std::string* directory = new std::string(BuildDirectory() + "/bin");
  return *directory;
}

const std::string& LibDirectory() {
  static const std::string* directory = new std::string(BuildDirectory() + "/lib");
  return *directory;
}

Outcome RunCommand(const std::vector<std::string>& command, std::string_view input, int seconds) {
  Outcome outcome;
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) return outcome;
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]), ::close(to_child[1]);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDERR_FILENO);
  std::vector<char*> arguments;
  arguments.reserve(command.size() + 1);
  for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);
  pid_t child = 0;
  const int failed =
      posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (failed) {
    ::close(to_child[1]), ::close(from_child[0]);
    outcome.output = "cannot start " + command[0];
    return outcome;
  }
  // Small inputs only: they fit the pipe, so writing cannot block on a child that does not read.
  std::signal(SIGPIPE, SIG_IGN);
  static_cast<void>(::write(to_child[1], input.data(), input.size()));
  ::close(to_child[1]);

  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  bool timed_out = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd waiting{from_child[0], POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left)) <= 0) continue;
    char piece[4096];
    const ssize_t count = ::read(from_child[0], piece, sizeof piece);
    if (count <= 0) break;
    outcome.output.append(piece, static_cast<size_t>(count));
  }
  ::close(from_child[0]);
  if (timed_out) {
    ::kill(child, SIGKILL);
    outcome.output += "\n[stopped after " + std::to_string(seconds) + " seconds]";
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!timed_out) {
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return outcome;
}

std::string FuseUnavailable() {
  const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (device < 0) return std::string("FUSE: /dev/fuse cannot be opened: ") + std::strerror(errno);
  ::close(device);
  if (RunCommand({"sh", "-c", "command -v fusermount3"}).exit_code != 0) {
    return "FUSE: fusermount3 is not installed";
  }
  return {};
}

std::string NamespacesUnavailable() {
  const Outcome outcome = RunCommand({"unshare", "--user", "--map-root-user", "--mount", "true"});
  if (outcome.exit_code != 0) return "user and mount namespaces: " + outcome.output;
  return {};
}

namespace {

// A killed test runs no destructor, and its machine's qmeshd would run on. A small watcher holds
// the read end of a pipe whose write end only this process has: when the process is gone, for
// whatever reason, the watcher reads the end of the pipe, ends the machine and removes it. After
// a destructor that did this itself it finds nothing to do.
int WatchOver(const std::string& scratch) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  static constexpr char kWatcher[] =
      "cat >/dev/null; pid=$(cat \"$1/machine/run/qmeshd.lock\" 2>/dev/null); "
      "if [ -n \"$pid\" ] && [ \"$(cat /proc/$pid/comm)\" = qmeshd ]; then pkill -KILL -g "
      "\"$pid\"; kill -KILL \"$pid\"; sleep 1; fi 2>/dev/null; "
      "rm -rf -- \"$1\"";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  // In a session of its own, so that whatever kills the test's process group spares it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const char* argv[] = {"sh", "-c", kWatcher, "sh", scratch.c_str(), nullptr};
  pid_t watcher = 0;
  const int spawned =
      ::posix_spawn(&watcher, "/bin/sh", &actions, &attributes, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[0]);
  if (spawned != 0) {
    ::close(ends[1]);
    return -1;
  }
  return ends[1];
}

}  // namespace

TestMachine::TestMachine(const Options& options) {
  // qmeshd leaves its starter behind; as the subreaper, the test collects it and all it starts,
  // wherever the host's first process does not.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary && *temporary ? temporary : "/tmp") + "/qmesh-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    init_.output = "cannot make a temporary directory";
    return;
  }
  scratch_ = pattern;
  watchdog_ = WatchOver(scratch_);
  directory_ = scratch_ + "/machine";
  ChooseNetwork(&address_, &port_base_, options.port_base, options.standard_ports);
  std::vector<std::string> arguments = {"init",   options.name,  "--address",
                                        address_, "--port-base", std::to_string(port_base_)};
  arguments.insert(arguments.end(), options.init_arguments.begin(), options.init_arguments.end());
  init_ = Qmesh(arguments, options.init_input);
}

TestMachine::~TestMachine() {
  if (scratch_.empty()) return;
  if (KernelProcess() != 0) Down();
  // Whatever `down` left is ended by force.
  if (const pid_t kernel = KernelProcess(); kernel > 0) {
    ::kill(-kernel, SIGKILL);
    ::kill(kernel, SIGKILL);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (KernelProcess() != 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  machine::UnmountDrives(directory_);
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::error_code error;
  std::filesystem::remove_all(scratch_, error);
  if (watchdog_ >= 0) ::close(watchdog_);
}

std::string TestMachine::Path(std::string_view relative) const {
  return directory_ + "/" + std::string(relative);
}

void TestMachine::AddConfigLines(std::string_view lines) {
  std::string held;
  {
    std::ifstream config(Path("CONFIG.SYS"));
    for (std::string line; std::getline(config, line);) held += line + "\n";
  }
  std::ofstream config(Path("CONFIG.SYS"), std::ios::app);
  for (size_t start = 0; start < lines.size();) {
    const size_t end = std::min(lines.find('\n', start), lines.size());
    const std::string line(lines.substr(start, end - start));
    if (("\n" + held).find("\n" + line + "\n") == std::string::npos) config << line << '\n';
    start = end + 1;
  }
}

void TestMachine::RemoveDosNetworkLines() {
  for (const std::string_view line : {"DEVICE=VDMRDIR.SYS", "DEVICE=VDMNET.SYS", "RUN=QMDAEMON"}) {
    RemoveConfigLine(line);
  }
}

void TestMachine::RemoveConfigLine(std::string_view line) {
  std::string kept;
  {
    std::ifstream config(Path("CONFIG.SYS"));
    for (std::string read; std::getline(config, read);) {
      if (read != line) kept += read + "\n";
    }
  }
  std::ofstream(Path("CONFIG.SYS"), std::ios::trunc) << kept;
}

Outcome TestMachine::Qmesh(const std::vector<std::string>& arguments, std::string_view input) {
  std::vector<std::string> command = {BinDirectory() + "/qmesh", "-m", directory_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunCommand(command, input);
}

Outcome TestMachine::Run(const std::vector<std::string>& program_and_arguments,
                         std::string_view input) {
  std::vector<std::string> arguments = {"run"};
  arguments.insert(arguments.end(), program_and_arguments.begin(), program_and_arguments.end());
  return Qmesh(arguments, input);
}

pid_t TestMachine::KernelProcess() const { return machine::RunningKernel(directory_); }

std::string TestMachine::Log() const {
  std::ifstream log(Path("run/qmeshd.log"));
  std::stringstream text;
  text << log.rdbuf();
  return text.str();
}

}  // namespace qm::test
