#include "workstation/redirector/fuse/mounts.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "workstation/redirector/files/remote_path.h"
#include "workstation/redirector/fuse/mount_state.h"

namespace qm::redirector {

namespace {

using fuse::MountState;

// Enough threads that locks waiting for other workstations leave room for every other request.
constexpr unsigned kMostThreads = 64;
constexpr auto kLoopEnds = std::chrono::seconds(5);

bool RunsAsRoot() { return ::geteuid() == 0; }

// The library's own complaints go to standard error (the machine's log), but for the one that
// every unmount brings: the loop finds its device closed, which is how it learns to end.
void LibraryLog(enum fuse_log_level, const char* format, va_list arguments) {
  char line[512];
  std::vsnprintf(line, sizeof(line), format, arguments);
  if (std::strstr(line, "Bad file descriptor")) return;
  std::fputs(line, stderr);
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path && *path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Why FUSE cannot serve here, or nothing.
std::string WhyNoFuse() {
  struct stat device {};
  if (::stat("/dev/fuse", &device) != 0 || !S_ISCHR(device.st_mode)) {
    return "the host has no /dev/fuse";
  }
  // The library opens the device itself, and asks fusermount3 to mount it for a user.
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    return std::string("/dev/fuse is not open to this user: ") + std::strerror(errno);
  }
  if (!RunsAsRoot() && FindProgram("fusermount3").empty()) {
    return "fusermount3 is not installed, which a user other than root needs to mount";
  }
  return {};
}

// Unmounts lazily: programs that still use the mount keep it until they let go.
void DetachMount(const std::string& point) {
  if (RunsAsRoot()) {
    ::umount2(point.c_str(), MNT_DETACH);
    return;
  }
  const std::string program = FindProgram("fusermount3");
  if (program.empty()) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program.c_str(), "fusermount3", "-u", "-q", "-z", "--", point.c_str(), nullptr);
    ::_exit(127);
  }
  if (child > 0) ::waitpid(child, nullptr, 0);
}

// Ends a mount that a process before us left behind ("Transport endpoint is not connected").
void ClearStaleMount(const std::string& point) {
  struct stat status {};
  if (::stat(point.c_str(), &status) == 0 || errno != ENOTCONN) return;
  DetachMount(point);
}

// The session's loop, which ends when the kernel ends the connection. Whoever comes last, the
// unmount or the loop's end, lets the session go.
class Loop {
 public:
  explicit Loop(fuse_session* session) : session_(session) {}
  // The unmount saw the loop end.
  void Finish() { Release(); }
  // The unmount could not wait: the loop lets the session go when it ends.
  void Abandon() {
    const std::lock_guard guard(mutex_);
    abandoned_ = true;
    if (ended_) ReleaseLocked();
  }
  void Ended() {
    const std::lock_guard guard(mutex_);
    ended_ = true;
    if (abandoned_) ReleaseLocked();
  }

 private:
  void Release() {
    const std::lock_guard guard(mutex_);
    ReleaseLocked();
  }
  void ReleaseLocked() {
    if (!session_) return;
    // The connection is gone: this closes the device and finds nothing left to unmount.
    fuse_session_unmount(session_);
    fuse_session_destroy(session_);
    session_ = nullptr;
  }
  std::mutex mutex_;
  fuse_session* session_;
  bool ended_ = false;
  bool abandoned_ = false;
};

// The kernel's connection number of the mount at `point`, from the mount table.
std::string ConnectionOf(const std::string& point) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, where;
    fields >> id >> parent >> device >> root >> where;
    if (where == point) return device.substr(device.find(':') + 1);
  }
  return {};
}

}  // namespace

class Mounts::State {
 public:
  State(std::string machine, os2::RemoteFiles& remote, std::function<void(std::string_view)> to_log)
      : machine_directory(std::move(machine)), files(remote), log(std::move(to_log)) {}

  struct Mounted {
    std::shared_ptr<MountState> state;
    std::future<void> ended;
    std::shared_ptr<Loop> loop;
    std::string connection;
  };

  const std::string machine_directory;
  os2::RemoteFiles& files;
  const std::function<void(std::string_view)> log;
  mutable std::mutex mutex;  // guards `mounts`; never held while a mount starts or ends
  std::map<std::string, Mounted> mounts;  // by device: "X:", "\DEV\LPT1"

  // Mounts `device` at drives/NAME: a directory for a drive, one file for a port.
  Status Start(const std::string& device, const std::string& name);
  void Stop(const std::string& device);
  bool Has(const std::string& device) const {
    const std::lock_guard guard(mutex);
    return mounts.count(device) > 0;
  }
  void End(Mounted mounted);
};

Mounts::Mounts(std::string machine_directory, os2::RemoteFiles& files,
               std::function<void(std::string_view)> log)
    : state_(std::make_unique<State>(std::move(machine_directory), files, std::move(log))) {}

Mounts::~Mounts() {
  std::map<std::string, State::Mounted> all;
  {
    const std::lock_guard guard(state_->mutex);
    all.swap(state_->mounts);
  }
  for (auto& [device, mounted] : all) state_->End(std::move(mounted));
}

Status Mounts::State::Start(const std::string& device, const std::string& name) {
  const bool port = device.size() != 2;
  const std::string what = (port ? "port " : "drive ") + name;
  {
    const std::lock_guard guard(mutex);
    if (mounts.count(device)) return ERROR_ALREADY_ASSIGNED;
  }
  static std::once_flag quiet;
  std::call_once(quiet, [] { fuse_set_log_func(LibraryLog); });
  if (const std::string why = WhyNoFuse(); !why.empty()) {
    log(what + ": is not mounted on the host, as " + why +
        "; it serves the machine's own programs");
    return ERROR_NOT_SUPPORTED;
  }
  const std::string drives = machine_directory + "/drives";
  const std::string point = drives + "/" + name;
  ::mkdir(drives.c_str(), 0700);
  ClearStaleMount(point);
  // A port is mounted over a file of its own name, a drive over a directory.
  const int made = port ? ::mknod(point.c_str(), S_IFREG | 0600, 0) : ::mkdir(point.c_str(), 0700);
  if (made != 0 && errno != EEXIST) {
    log(what + ": cannot make " + point + ": " + std::strerror(errno));
    return ERROR_NOT_SUPPORTED;
  }
  ::chmod(point.c_str(), port ? 0600 : 0700);

  auto mount = std::make_shared<MountState>(device, point, files, log);
  const std::string options = "default_permissions,fsname=quillmesh:" + name + ",subtype=quillmesh";
  const char* argv[] = {"qmeshd", "-o", options.c_str()};
  fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
  fuse_session* session =
      fuse_session_new(&args, port ? &fuse::PortOperations() : &fuse::Operations(),
                       sizeof(fuse_lowlevel_ops), mount.get());
  fuse_opt_free_args(&args);
  if (!session) {
    log(what + ": FUSE refused the session");
    return ERROR_NOT_SUPPORTED;
  }
  if (fuse_session_mount(session, point.c_str()) != 0) {
    fuse_session_destroy(session);
    log(what + ": cannot be mounted at " + point + " (FUSE or fusermount3 refused it)");
    return ERROR_NOT_SUPPORTED;
  }
  mount->session = session;

  std::promise<void> ending;
  State::Mounted mounted;
  mounted.state = mount;
  mounted.ended = ending.get_future();
  mounted.loop = std::make_shared<Loop>(session);
  mounted.connection = ConnectionOf(point);
  std::thread([mount, session, loop = mounted.loop, ending = std::move(ending)]() mutable {
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, kMostThreads);
    fuse_loop_cfg_set_idle_threads(config, 8);
    fuse_session_loop_mt(session, config);
    fuse_loop_cfg_destroy(config);
    ending.set_value();
    loop->Ended();
  }).detach();
  {
    const std::lock_guard guard(mutex);
    mounts[device] = std::move(mounted);
  }
  log(what + ": mounted at " + point);
  return NO_ERROR;
}

void Mounts::State::End(Mounted mounted) {
  MountState& mount = *mounted.state;
  // From here on every request gets an error; those under way are ended.
  {
    const std::lock_guard guard(mount.mutex);
    mount.dead = true;
  }
  mount.CancelAll();
  // Detached, the mount lives on while programs still use it, and its loop ends when the last
  // one lets go (at once where the host lets us cut the connection).
  DetachMount(mount.mountpoint);
  // The empty directory or file beneath goes too, so that nothing a program writes where the
  // drive or port was lands on the host's own disk unseen.
  if (mount.letter) {
    ::rmdir(mount.mountpoint.c_str());
  } else {
    ::unlink(mount.mountpoint.c_str());
  }
  if (!mounted.connection.empty()) {
    std::ofstream("/sys/fs/fuse/connections/" + mounted.connection + "/abort") << "1";
  }
  if (mounted.ended.wait_for(kLoopEnds) == std::future_status::ready) {
    mounted.loop->Finish();
  } else {
    log(mount.label + ": programs still hold it after its unmount");
    mounted.loop->Abandon();
  }
  // What the programs left open is closed on the server.
  std::vector<std::shared_ptr<fuse::OpenFile>> opens;
  {
    const std::lock_guard guard(mount.mutex);
    for (auto& [ino, node] : mount.nodes) {
      opens.insert(opens.end(), node->open.begin(), node->open.end());
      node->open.clear();
    }
  }
  const os2::Caller caller{};
  for (const auto& open : opens) {
    static_cast<void>(open->Settle(caller));
    const std::unique_lock using_file(open->use);
    if (open->file()) static_cast<void>(files.Close(caller, open->file()));
    open->set_file(0);
  }
  log(mount.label + ": unmounted");
}

void Mounts::State::Stop(const std::string& device) {
  Mounted mounted;
  {
    const std::lock_guard guard(mutex);
    const auto found = mounts.find(device);
    if (found == mounts.end()) return;
    mounted = std::move(found->second);
    mounts.erase(found);
  }
  End(std::move(mounted));
}

Status Mounts::Mount(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (letter < 'A' || letter > 'Z') return ERROR_INVALID_DRIVE;
  return state_->Start(std::string{letter, ':'}, std::string(1, letter));
}

void Mounts::Unmount(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  state_->Stop(std::string{letter, ':'});
}

bool Mounts::Mounted(char letter) const {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return state_->Has(std::string{letter, ':'});
}

Status Mounts::MountPort(std::string_view device) {
  const std::string canonical = DeviceName(device);
  if (canonical.empty() || IsDrive(canonical)) return ERROR_INVALID_DRIVE;
  return state_->Start(canonical, canonical.substr(canonical.rfind('\\') + 1));
}

void Mounts::UnmountPort(std::string_view device) { state_->Stop(DeviceName(device)); }

bool Mounts::PortMounted(std::string_view device) const { return state_->Has(DeviceName(device)); }

}  // namespace qm::redirector
