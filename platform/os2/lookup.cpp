/*
 * Turns a machine path into a host object beneath a drive's root, or into the place where a
 * missing last name would go, and keeps the process's drive table, current drive and current
 * directories. A lookup becomes a root and a list of checked components, is opened by its exact
 * spelling, and goes through a case-folded directory index when that spelling is missing.
 * drive_mutex guards the drive state and index_mutex the indexes; neither is recursive, so a
 * function must not hold one while calling another that takes it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "platform/os2/file_system.h"
#include "platform/os2/machine.h"
#include "platform/os2/remote.h"

// Drive letters, the current drive and directory, and the lookup of a machine path on the host.
namespace qm::os2 {
namespace {

constexpr size_t kMaxPath = 259;  // "X:\" and the rest, without the NUL
constexpr size_t kMaxComponent = 255;

// `root` is null for a configured drive until RootOfDrive opens it; MapDrive stores it already
// open. Because the descriptor is shared, a lookup that copied it keeps a valid root after the
// table entry is replaced or erased.
struct Drive {
  std::string host_directory;
  SharedFd root;  // opened on first use
};

// Lock order: drive_mutex, then nothing.
std::mutex drive_mutex;
std::map<char, Drive>* drives = nullptr;
bool drives_configured = false;
char current_drive = 'C';
std::map<char, std::string>* current_directories = nullptr;

// Reads the DRIVE lines of CONFIG.SYS once; C: is always the machine's c/.
void ConfigureDrives() {
  if (!drives) {
    drives = new std::map<char, Drive>();
    current_directories = new std::map<char, std::string>();
  }
  if (drives_configured) return;
  // Callers hold drive_mutex. The flag goes up before the file is read, so a missing or unreadable
  // CONFIG.SYS is not tried again on later calls. MachinePath takes machine_mutex under this lock,
  // so code that holds machine_mutex must not call the drive functions.
  drives_configured = true;
  if (Result<ConfigSys> config = ReadConfigSys(); config.ok()) {
    for (const ConfigStatement& statement : config->statements) {
      if (statement.key != "DRIVE") continue;
      Result<DriveStatement> drive = ParseDriveStatement(statement.value);
      if (!drive.ok()) continue;  // qmeshd reports the line
      const std::string& directory = drive->directory;
      // The first line for a letter wins, as try_emplace leaves an existing entry alone. "D: data"
      // becomes the machine directory plus "/data", while "D: /srv/data" is used as written.
      drives->try_emplace(
          drive->letter,
          Drive{directory.front() == '/' ? directory : MachinePath(directory), nullptr});
    }
  }
  drives->try_emplace('C', Drive{MachinePath("c"), nullptr});
}

Result<SharedFd> OpenRoot(const std::string& directory) {
  host::Fd fd(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd)
    return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : host::StatusFromErrno();
  return std::make_shared<const host::Fd>(std::move(fd));
}

struct DriveRoot {
  SharedFd root;
  std::string host_directory;
};

Result<DriveRoot> RootOfDrive(char letter) {
  const std::lock_guard lock(drive_mutex);
  ConfigureDrives();
  auto found = drives->find(letter);
  if (found == drives->end()) return ERROR_INVALID_DRIVE;
  if (!found->second.root) {
    Result<SharedFd> root = OpenRoot(found->second.host_directory);
    // The failure is not remembered: `root` stays null and the next lookup tries again, so a
    // directory that appears later makes the drive ready.
    if (!root.ok()) return ERROR_NOT_READY;
    found->second.root = *root;
  }
  return DriveRoot{found->second.root, found->second.host_directory};
}

// Locate depends on ENOENT reaching the default and coming back as ERROR_FILE_NOT_FOUND, the one
// status that sends it on to the folded index. ENOTDIR is kept apart: in "A\B" with A a plain
// file, no other spelling of B could help.
Status StatusOfResolve(int error) {
  switch (error) {
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EXDEV:  // a symbolic link or ".." that leads out of the root
    case ELOOP:
      return ERROR_ACCESS_DENIED;
    default:
      return host::StatusFromErrno(error);
  }
}

// The folded index of one directory: upper-cased name -> name on the host. It holds while the
// directory's change and modification times are the ones it was built at. A change that falls
// in the same clock tick as the build cannot be seen in those times, so an index built that
// close to the last change is rebuilt on a miss until the directory has been quiet for a while.
struct FoldedIndex {
  timespec modified{};
  timespec changed{};
  bool settled = false;
  std::unordered_map<std::string, std::string> names;
};

constexpr int64_t kSettleNanoseconds = 50'000'000;
constexpr size_t kMaxIndexes = 512;

std::mutex index_mutex;  // lock order: alone
std::map<std::pair<dev_t, ino_t>, FoldedIndex>* indexes = nullptr;
std::atomic<uint64_t> directory_scans{0};

int64_t Nanoseconds(const timespec& time) {
  return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}
bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// `status` must be taken before the listing starts. A change made during the readdir loop then
// moves the directory's times past the stored ones, and the next FoldedName sees the index as
// stale.
FoldedIndex Scan(int directory_fd, const struct stat& status) {
  FoldedIndex index;
  index.modified = status.st_mtim;
  index.changed = status.st_ctim;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The later of the two times counts. With the limit at 50 ms, a directory changed 20 ms ago
  // gives false and one changed 80 ms ago gives true.
  index.settled =
      Nanoseconds(now) - std::max(Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)) >
      kSettleNanoseconds;
  ++directory_scans;
  // Opening "." makes a separate open directory with its own read position, so the listing starts
  // at the top and closedir leaves the caller's descriptor open.
  const int copy = ::openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return index;
  DIR* directory = ::fdopendir(copy);
  if (!directory) {
    ::close(copy);
    return index;
  }
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    auto [slot, added] = index.names.try_emplace(ToUpper(name), name);
    // Of names that differ only in case, the lowest wins, whatever order the host lists them in.
    if (!added && name < slot->second) slot->second = name;
  }
  ::closedir(directory);
  return index;
}

// The host's name of `wanted` in the directory, compared without regard to case.
std::optional<std::string> FoldedName(int directory_fd, std::string_view wanted) {
  struct stat status {};
  if (::fstat(directory_fd, &status) != 0) return std::nullopt;
  const std::pair key{status.st_dev, status.st_ino};
  const std::string folded = ToUpper(wanted);
  {
    const std::lock_guard lock(index_mutex);
    if (!indexes) indexes = new std::map<std::pair<dev_t, ino_t>, FoldedIndex>();
    if (auto found = indexes->find(key); found != indexes->end()) {
      const FoldedIndex& index = found->second;
      if (Same(index.modified, status.st_mtim) && Same(index.changed, status.st_ctim)) {
        auto name = index.names.find(folded);
        // A hit is returned even from an unsettled index, since Locate opens the name and finds
        // out if it is gone. A miss counts only when settled; otherwise the directory is scanned
        // again.
        if (name != index.names.end()) return name->second;
        if (index.settled) return std::nullopt;
      }
    }
  }
  FoldedIndex index = Scan(directory_fd, status);
  std::optional<std::string> name;
  if (auto found = index.names.find(folded); found != index.names.end()) name = found->second;
  const std::lock_guard lock(index_mutex);
  if (indexes->size() >= kMaxIndexes) indexes->clear();
  (*indexes)[key] = std::move(index);
  return name;
}

// An empty parent stands for the root and adds no slash: a leading one would make the path
// absolute, which RESOLVE_BENEATH refuses.
std::string Join(const std::string& parent, std::string_view name) {
  return parent.empty() ? std::string(name) : Concat(parent, "/", name);
}

}  // namespace

// Appends to what `components` already holds, which lets StartOf put the current directory in
// front: "A\B" followed by "..\C" leaves A and C. The dots are worked out on the text, so a ".."
// after a symbolic link drops the link's name instead of following it. Climbing above the first
// component gives ERROR_PATH_NOT_FOUND.
Status PathComponents(std::string_view text, std::vector<std::string>& components, LeafIs leaf) {
  const std::vector<std::string_view> pieces = Split(text, '\\');
  for (size_t index = 0; index < pieces.size(); ++index) {
    const std::string_view piece = pieces[index];
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (components.empty()) return ERROR_PATH_NOT_FOUND;
      components.pop_back();
      continue;
    }
    const bool last = index + 1 == pieces.size();
    if (Status status = CheckName(piece, last && leaf == LeafIs::kPattern)) return status;
    components.emplace_back(piece);
  }
  return NO_ERROR;
}

namespace {

struct Start {
  SharedFd root;
  char drive = 0;
  std::string host_root;
  std::string machine_root;  // "C:" or "D:\DATA" as found
  std::vector<std::string> components;
};

Result<Start> StartOf(PathIn path, LeafIs leaf) {
  // The host calls take NUL-terminated names and would act on the part before an embedded NUL.
  if (path.path.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
  Start start;
  std::string_view rest = path.path;
  if (!path.root.empty()) {
    // The caller's root is itself looked up, and `components` then starts empty, so ".." in the
    // path cannot climb above it. A drive prefix is not parsed in this branch; CheckName refuses
    // its colon.
    Result<Located> root = Locate(PathIn(path.root));
    if (!root.ok()) return root.status();
    if (!root->exists || !root->is_directory) return ERROR_PATH_NOT_FOUND;
    // The directory as the lookup opened it: what lies below is looked up beneath it.
    start.root = root->object;
    start.drive = root->drive;
    start.host_root = root->HostPath();
    start.machine_root = root->machine_path;
    if (start.machine_root.back() == '\\') start.machine_root.pop_back();
  } else {
    char drive = CurrentDrive();
    if (rest.size() >= 2 && rest[1] == ':') {
      if (!IsLetter(rest[0])) return ERROR_INVALID_DRIVE;
      drive = ToUpper(rest[0]);
      rest.remove_prefix(2);
    }
    // "D:X" and plain "D:" start at D's own current directory, "D:\X" at its root. The stored
    // directory is checked as plain names, so wildcards are allowed in `rest` alone.
    if (rest.empty() || rest.front() != '\\') {
      if (Status status =
              PathComponents(CurrentDirectoryOf(drive), start.components, LeafIs::kName)) {
        return status;
      }
    }
    if (Status status = PathComponents(rest, start.components, leaf)) return status;
    Result<DriveRoot> root = RootOfDrive(drive);
    if (!root.ok()) return root.status();
    start.root = root->root;
    start.drive = drive;
    start.host_root = root->host_directory;
    start.machine_root = std::string{drive, ':'};
    return start;
  }
  if (Status status = PathComponents(rest, start.components, leaf)) return status;
  return start;
}

Result<host::Fd> Resolve(const SharedFd& root, const std::string& relative, int flags,
                         mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  // openat2 fails with EINVAL when a mode is given without a creating flag.
  how.mode = (flags & O_CREAT) ? mode : 0;
  // The kernel applies the limit at every step of the walk, so a symbolic link swapped in after an
  // earlier check still cannot lead outside `root`. Links that stay within it are followed.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* name = relative.empty() ? "." : relative.c_str();
  const long fd =
      host::Retry([&] { return ::syscall(SYS_openat2, root->get(), name, &how, sizeof how); });
  if (fd < 0) return StatusOfResolve(errno);
  return host::Fd(static_cast<int>(fd));
}

}  // namespace

std::string Located::Relative() const {
  const std::string relative = Join(parent, leaf);
  return relative.empty() ? "." : relative;
}

std::string Located::HostPath() const {
  return IsRoot() ? host_root : Concat(host_root, "/", Join(parent, leaf));
}

Status CheckName(std::string_view name, bool wildcards) {
  if (name.size() > kMaxComponent) return ERROR_FILENAME_EXCED_RANGE;
  if (name.find_first_not_of('.') == std::string_view::npos) return ERROR_INVALID_NAME;
  for (const char c : name) {
    if (IsControl(c) && c != 0x7F) return ERROR_INVALID_NAME;
    switch (c) {
      case '"':
      case '/':
      case '\\':
      case ':':
      case '<':
      case '>':
      case '|':
        return ERROR_INVALID_NAME;
      case '*':
      case '?':
        if (!wildcards) return ERROR_INVALID_NAME;
        break;
      default:
        break;
    }
  }
  return NO_ERROR;
}

Result<host::Fd> OpenBeneath(const SharedFd& root, const std::string& relative, int flags,
                             mode_t mode) {
  return Resolve(root, relative == "." ? std::string() : relative, flags, mode);
}

Result<host::Fd> OpenParent(const Located& located) {
  return Resolve(located.root, located.parent, O_PATH | O_DIRECTORY, 0);
}

// Lets calls that take a path reach the object behind an O_PATH descriptor. The path holds good
// while `fd` stays open in this process.
std::string ProcPath(int fd) { return Format("/proc/self/fd/%d", fd); }

uint64_t DirectoryScans() { return directory_scans.load(); }

Result<Located> Locate(PathIn path, LeafIs leaf) {
  Result<Start> start = StartOf(path, leaf);
  if (!start.ok()) return start.status();
  Located located;
  located.root = start->root;
  located.drive = start->drive;
  located.host_root = start->host_root;
  std::vector<std::string>& components = start->components;

  std::string machine = start->machine_root;
  // "C:\DIR\A.TXT" counts 2 + 4 + 6 = 12, a bare root 2 + 1 = 3. The current directory and any
  // pattern are included.
  size_t length = machine.size() + (components.empty() ? 1 : 0);
  for (const std::string& component : components) length += component.size() + 1;
  if (length > kMaxPath) return ERROR_FILENAME_EXCED_RANGE;

  std::string pattern;
  if (leaf == LeafIs::kPattern && !components.empty()) {
    pattern = std::move(components.back());
    components.pop_back();
  }

  // The exact name first: most lookups hit, and then no directory is read.
  std::string found;
  bool exact = false;
  host::Fd object;  // what `found` names, once it names all of the path
  {
    std::string relative;
    for (const std::string& component : components) relative = Join(relative, component);
    Result<host::Fd> fd = Resolve(located.root, relative, O_PATH, 0);
    if (fd.ok()) {
      found = std::move(relative);
      exact = true;
      object = std::move(*fd);
    } else if (fd.status() != ERROR_FILE_NOT_FOUND) {
      return fd.status();
    }
  }
  size_t matched = 0;
  if (exact) {
    matched = components.size();
  } else {
    // Component by component, through the folded index where the exact name is missing.
    for (; matched < components.size(); ++matched) {
      // For "docs\readme.txt" over the host's "Docs/README.TXT", the first round turns `found`
      // into "Docs" and the second into "Docs/README.TXT". `found` therefore carries the host's
      // spelling, and at each level an exact match is preferred to a folded one.
      const std::string& component = components[matched];
      std::string candidate = Join(found, component);
      Result<host::Fd> fd = Resolve(located.root, candidate, O_PATH, 0);
      if (!fd.ok() && fd.status() == ERROR_FILE_NOT_FOUND) {
        Result<host::Fd> directory = Resolve(located.root, found, O_RDONLY | O_DIRECTORY, 0);
        if (!directory.ok()) return directory.status();
        const std::optional<std::string> name = FoldedName(directory->get(), component);
        if (!name) break;
        candidate = Join(found, *name);
        // The index may name an entry deleted since or a link with no target, so the name is
        // opened before it counts. If it is gone, `matched` stays at this component.
        fd = Resolve(located.root, candidate, O_PATH, 0);
        if (!fd.ok() && fd.status() == ERROR_FILE_NOT_FOUND) break;
      }
      if (!fd.ok()) return fd.status();
      found = std::move(candidate);
      if (matched + 1 == components.size()) object = std::move(*fd);
    }
  }

  // What stands there must be a directory all along the way, and a file or directory at the end.
  const bool complete = matched == components.size();
  // One missing name is allowed, and it must be the last. For A\B\C, a missing C leaves `matched`
  // at 2 and goes on, while a missing B leaves it at 1, and 1 + 1 < 3 fails.
  if (!complete && matched + 1 < components.size()) return ERROR_PATH_NOT_FOUND;
  if (!complete && leaf == LeafIs::kPattern) return ERROR_PATH_NOT_FOUND;
  struct stat status {};
  if (!object) {
    Result<host::Fd> fd = Resolve(located.root, found, O_PATH, 0);
    if (!fd.ok()) return fd.status() == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : fd.status();
    object = std::move(*fd);
  }
  if (::fstat(object.get(), &status) != 0) return host::StatusFromErrno();
  const bool directory = S_ISDIR(status.st_mode);
  const bool regular = S_ISREG(status.st_mode);

  const size_t slash = found.rfind('/');
  std::string parent = slash == std::string::npos ? std::string() : found.substr(0, slash);
  std::string name = slash == std::string::npos ? found : found.substr(slash + 1);
  if (leaf == LeafIs::kPattern || !complete) {
    if (!directory) return ERROR_PATH_NOT_FOUND;
    parent = found;
    name = leaf == LeafIs::kPattern ? pattern : components.back();
  } else {
    // A pipe, socket or device node leaves `exists` false and `object` empty, though its parent
    // and leaf are filled in.
    located.exists = directory || regular;
    located.is_directory = directory;
    if (located.exists) located.object = std::make_shared<const host::Fd>(std::move(object));
  }
  located.parent = std::move(parent);
  located.leaf = std::move(name);

  for (const std::string_view piece : Split(located.parent, '/')) {
    if (!piece.empty()) machine = Concat(machine, "\\", piece);
  }
  if (!located.leaf.empty()) machine = Concat(machine, "\\", located.leaf);
  // Two characters mean a bare "C:", which as a path would stand for the current directory; the
  // backslash makes it the root.
  if (machine.size() == 2) machine += '\\';
  located.machine_path = std::move(machine);
  return located;
}

char CurrentDrive() {
  const std::lock_guard lock(drive_mutex);
  ConfigureDrives();
  return current_drive;
}

// The form is "DIR\SUB", without drive or leading backslash, and empty for the root or a drive
// with none set.
std::string CurrentDirectoryOf(char drive) {
  const std::lock_guard lock(drive_mutex);
  ConfigureDrives();
  auto found = current_directories->find(drive);
  return found == current_directories->end() ? std::string() : found->second;
}

bool IsCurrentDirectory(const Located& located) {
  if (!located.is_directory || located.IsRoot()) return false;
  std::string relative = located.Relative();
  std::replace(relative.begin(), relative.end(), '/', '\\');
  return EqualsIgnoreCase(CurrentDirectoryOf(located.drive), relative);
}

Status MapDrive(char letter, const std::string& host_directory) {
  if (!IsLetter(letter)) return ERROR_INVALID_DRIVE;
  // The directory is opened first, outside the lock, so a failure leaves the old mapping as it
  // was. Success also resets the drive's current directory, which belonged to the previous tree.
  Result<SharedFd> root = OpenRoot(host_directory);
  if (!root.ok()) return root.status();
  const std::lock_guard lock(drive_mutex);
  ConfigureDrives();
  const char drive = ToUpper(letter);
  (*drives)[drive] = Drive{host_directory, *root};
  current_directories->erase(drive);
  return NO_ERROR;
}

void UnmapDrive(char letter) {
  const std::lock_guard lock(drive_mutex);
  ConfigureDrives();
  drives->erase(ToUpper(letter));
  current_directories->erase(ToUpper(letter));
}

bool IsLocalDrive(char letter) {
  const std::lock_guard lock(drive_mutex);
  ConfigureDrives();
  return drives->contains(ToUpper(letter));
}

void SetCurrentDirectoryOf(char drive, std::string directory) {
  const std::lock_guard lock(drive_mutex);
  ConfigureDrives();
  (*current_directories)[ToUpper(drive)] = std::move(directory);
}

std::string DriveHostDirectory(char letter) {
  const std::lock_guard lock(drive_mutex);
  ConfigureDrives();
  auto found = drives->find(ToUpper(letter));
  return found == drives->end() ? std::string() : found->second.host_directory;
}

Result<std::string> HostPathOf(PathIn path) {
  Result<Located> located = Locate(path);
  if (!located.ok()) return located.status();
  return located->HostPath();
}

uint32_t LocalDriveMap() {
  const std::lock_guard lock(drive_mutex);
  ConfigureDrives();
  uint32_t map = 0;
  // Bit 0 is A:, so C: and D: give 4 + 8 = 12.
  for (const auto& [letter, unused] : *drives) map |= 1u << (letter - 'A');
  return map;
}

Status DosQueryCurrentDisk(uint32_t* drive, uint32_t* map) {
  // The drives that file systems attached are asked of qmeshd, without the lock.
  const uint32_t attached = map ? AttachedDriveMap() : 0;
  const std::lock_guard lock(drive_mutex);
  ConfigureDrives();
  if (drive) *drive = static_cast<uint32_t>(current_drive - 'A' + 1);
  if (map) {
    *map = attached;
    for (const auto& [letter, unused] : *drives) *map |= 1u << (letter - 'A');
  }
  return NO_ERROR;
}

Status DosSetDefaultDisk(uint32_t drive) {
  if (drive < 1 || drive > 26) return ERROR_INVALID_DRIVE;
  std::unique_lock lock(drive_mutex);
  ConfigureDrives();
  const char letter = static_cast<char>('A' + drive - 1);
  if (!drives->contains(letter)) {
    // A drive that a file system attached, which qmeshd is asked about without the lock.
    lock.unlock();
    if (Status status = RemoteDriveExists(letter)) return status;
    lock.lock();
  }
  current_drive = letter;
  return NO_ERROR;
}

Result<std::string> DosQueryCurrentDir(uint32_t drive) {
  if (drive > 26) return ERROR_INVALID_DRIVE;
  // 0 asks for the current drive and 3 for C:. The helpers take drive_mutex themselves, so it must
  // not be held around them.
  const char letter = drive == 0 ? CurrentDrive() : static_cast<char>('A' + drive - 1);
  if (!IsLocalDrive(letter)) {
    if (Status status = RemoteDriveExists(letter)) return status;
  }
  return CurrentDirectoryOf(letter);
}

Status DosSetCurrentDir(PathIn path) {
  if (IsRemotePath(path)) return RemoteSetCurrentDir(path.path);
  // Locate takes drive_mutex, so it has to finish before the lock below. The host's spelling is
  // stored, as in "Docs" for "\docs", and the current drive stays as it was even when the path
  // names another.
  Result<Located> located = Locate(path);
  if (!located.ok()) return located.status();
  if (!located->exists || !located->is_directory) return ERROR_PATH_NOT_FOUND;
  std::string relative = located->IsRoot() ? std::string() : located->Relative();
  std::replace(relative.begin(), relative.end(), '/', '\\');
  const std::lock_guard lock(drive_mutex);
  (*current_directories)[located->drive] = std::move(relative);
  return NO_ERROR;
}

}  // namespace qm::os2
