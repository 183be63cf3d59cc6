/*
 * Builds a server and its workstations in one constructor and takes them down in the reverse
 * order. The steps run from scratch directory to server, shares and accounts, server start, then
 * workstations; the first that goes wrong leaves its text in `failure_` and ends the work, so a
 * test looks at `failure()` before it touches a machine. One password is kept for the whole
 * network and fed to init, to the share requests and to `Use`, on which `Mount` builds. The free
 * functions look at the result from the host: mount points, processes, shell commands and trees.
 */
#include "tests/system/network_rig.h"

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

std::string RandomPassword() {
  static constexpr char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device seed;
  std::string password;
  // The `- 1` leaves out the terminating NUL. That makes 32 characters, which divides the range of
  // a 32-bit seed evenly, so each is equally likely.
  for (int i = 0; i < 12; ++i) password += kLetters[seed() % (sizeof kLetters - 1)];
  return password;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

Network::Network(const Options& options) : password_(RandomPassword()) {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary && *temporary ? temporary : "/tmp") + "/qmesh-data-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    failure_ = "cannot make a temporary directory";
    return;
  }
  // Set only once the directory exists, as the destructor removes whatever `scratch_` names;
  // `printed()` below needs it too.
  scratch_ = pattern;
  data_ = scratch_ + "/data";
  std::filesystem::create_directory(data_);
  std::ofstream(data_ + "/README.TXT") << "shared by SRV\n";

  std::vector<std::string> init = {
      "--drive",   "D=" + data_,
      "--share",   "DATA=D:\\",
      "--printer", "LPT1=" + (options.printer.empty() ? "file:" + printed() : options.printer),
      "--share",   "@LASER=LPT1",
      "--user",    "ADMIN"};
  init.insert(init.end(), options.server_arguments.begin(), options.server_arguments.end());
  server_ = std::make_unique<TestMachine>(TestMachine::Options{
      .name = "SRV", .init_arguments = std::move(init), .init_input = password_ + "\n"});
  if (!server_->created()) {
    failure_ = "server: " + server_->init_outcome().output;
    return;
  }
  if (options.read_only_share) {
    for (const auto& [arguments, input] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"QMTSHARE", "share", "RO", "D:\\", "RL"}, ""},
             {{"QMTSHARE", "user", "READER"}, password_ + "\n"}}) {
      const Outcome added = server_->Run(arguments, input);
      // Success is judged by the printed status, not by the exit code.
      if (added.output != "status 0\n") {
        failure_ = "QMTSHARE: " + added.output;
        return;
      }
    }
  }
  for (const std::vector<std::string>& request : options.server_setup) {
    std::vector<std::string> arguments = {"QMTSHARE"};
    arguments.insert(arguments.end(), request.begin(), request.end());
    // Each request gets the password on its input, so one that adds an account needs no special
    // case.
    const Outcome added = server_->Run(arguments, password_ + "\n");
    if (added.output != "status 0\n") {
      failure_ = "QMTSHARE: " + added.output;
      return;
    }
  }
  if (const Outcome up = server_->Up(); up.exit_code != 0) {
    failure_ = "server up: " + up.output + server_->Log();
    return;
  }
  for (int i = 0; i < options.workstations; ++i) {
    auto workstation = std::make_unique<TestMachine>(TestMachine::Options{
        .name = "WS" + std::to_string(i + 1), .port_base = server_->port_base()});
    if (!workstation->created()) {
      failure_ = "workstation: " + workstation->init_outcome().output;
      return;
    }
    if (const Outcome up = workstation->Up(); up.exit_code != 0) {
      failure_ = "workstation up: " + up.output + workstation->Log();
      return;
    }
    // Kept only once it is up: a workstation that fails is destroyed on return and never gets an
    // index.
    workstations_.push_back(std::move(workstation));
  }
}

Network::~Network() {
  // Workstations first, so that no mount waits on a server that has gone.
  workstations_.clear();
  // The server goes before the directory, since its drive D lies inside it.
  server_.reset();
  if (!scratch_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(scratch_, error);
  }
}

Outcome Network::Use(TestMachine& workstation, char letter, std::string_view path,
                     std::string_view user) {
  std::vector<std::string> arguments = {"use", std::string{letter, ':'}, std::string(path)};
  if (!user.empty()) arguments.insert(arguments.end(), {"--user", std::string(user)});
  return workstation.Qmesh(arguments, password_ + "\n");
}

std::string Network::Mount(TestMachine& workstation, char letter, std::string_view resource,
                           std::string_view user) {
  const Outcome used = Use(workstation, letter, "\\\\SRV\\" + std::string(resource), user);
  std::string point = workstation.Path(std::string("drives/") + letter);
  EXPECT_EQ(used.exit_code, 0) << used.output << workstation.Log();
  // A zero exit code is not enough: on a plain directory the test would write to the local disk
  // and still pass.
  if (used.exit_code != 0 || !IsMountPoint(point)) {
    ADD_FAILURE() << point << " is not mounted: " << used.output;
    return {};
  }
  return point;
}

namespace {

std::string SmallDriveDenied(const std::string& directory, int kb) {
  if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("a mount namespace of the test's own: ") + std::strerror(errno);
  }
  // A new namespace copies the propagation of its mounts; where they are shared, the tmpfs would
  // show up on the host without this step.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("private mounts: ") + std::strerror(errno);
  }
  const std::string size = "size=" + std::to_string(kb) + "k";
  if (::mount("qmt-small", directory.c_str(), "tmpfs", 0, size.c_str()) != 0) {
    return std::string("a small tmpfs: ") + std::strerror(errno);
  }
  return {};
}

}  // namespace

SmallDrive::SmallDrive(int kb)
    : path_((std::filesystem::temp_directory_path() / "qmt-small-XXXXXX").string()) {
  if (::mkdtemp(path_.data()) == nullptr) {
    denied_ = std::string("a temporary directory: ") + std::strerror(errno);
    // An empty path tells the destructor that there is nothing to undo. When only the mount is
    // denied, the path stays and the directory is still removed.
    path_.clear();
    return;
  }
  denied_ = SmallDriveDenied(path_, kb);
}

SmallDrive::~SmallDrive() {
  if (path_.empty()) return;
  ::umount2(path_.c_str(), MNT_DETACH);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Compares the device of the directory with its parent's, so a bind mount within one file system
// counts as none, as does a path that cannot be read.
bool IsMountPoint(const std::string& path) {
  struct stat point {};
  struct stat parent {};
  return ::stat(path.c_str(), &point) == 0 && ::stat((path + "/..").c_str(), &parent) == 0 &&
         point.st_dev != parent.st_dev;
}

pid_t MachineProcess(TestMachine& machine, std::string_view name) {
  const pid_t group = machine.KernelProcess();
  if (group <= 0) return 0;
  DIR* entries = ::opendir("/proc");
  if (!entries) return 0;
  pid_t found = 0;
  while (const dirent* entry = ::readdir(entries)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    // `atoi` gives 0 for entries such as "self" or "meminfo", which are no processes.
    if (pid <= 0) continue;
    std::string comm = ReadText("/proc/" + std::string(entry->d_name) + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    // The process group tells this machine's process from one of the same name in another machine.
    // The kernel cuts `comm` to 15 characters, so a longer name never matches.
    if (comm == name && ::getpgid(pid) == group) {
      found = pid;
      break;
    }
  }
  ::closedir(entries);
  return found;
}

Outcome Shell(const std::string& command, int seconds) {
  return RunCommand({"sh", "-c", command}, {}, seconds);
}

std::string TreeDifference(const std::string& one, const std::string& two) {
  const Outcome diff = RunCommand({"diff", "-r", one, two});
  // diff exits with 1 for a difference and 2 for trouble; the appended code keeps the result from
  // being empty in either case, even without output.
  return diff.exit_code == 0 ? std::string()
                             : diff.output + "(exit " + std::to_string(diff.exit_code) + ")";
}

}  // namespace qm::test
