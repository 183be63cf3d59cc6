// A file system for tests, QMTESTRF, whose "other computer" is host directories. It has what a
// redirector has: drives that DosFSAttach attaches (the attach data is the host directory, NUL
// ended), the UNC resource \\TESTHOST\SHARE (the directory that its CONFIG.SYS line names), and
// devices such as \DEV\LPT1 (the attach data is a host directory; what is written to the device
// lands in NAME.PRN there). Each is served by a HostRemoteFiles, so they keep a server's rules.
//
// Control call 1 answers how many files are open on all of them, as decimal text.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/export.h"
#include "base/text.h"
#include "platform/os2/driver.h"
#include "platform/os2/files.h"
#include "tests/support/host_remote_files.h"

namespace qm::os2 {
namespace {

// Routes file calls to a table of HostRemoteFiles targets, one for the share and one more for each
// successful attach. A file call that names a path goes through RouteOf, which picks the target
// and gives the path in that target's own drive. Open and FindFirst put the target's index into
// the id they return; later calls on that id use Owner to find the target again and Id to strip
// the index. Targets are added but never removed, so an index or a target pointer stays good after
// mutex_ is released, even past a detach.
constexpr uint32_t kOpenCount = 1;
constexpr std::string_view kShare = "\\\\TESTHOST\\SHARE";
// Ids of files and searches carry the index of the target that made them in their high bits.
constexpr int kIndexShift = 40;

bool IsUnc(std::string_view path) { return path.size() >= 2 && path[0] == '\\' && path[1] == '\\'; }
// Looks at the first two characters only, so it holds for "X:" as well as for "X:\DIR\A.TXT".
bool IsDrive(std::string_view path) {
  return path.size() >= 2 && IsLetter(path[0]) && path[1] == ':';
}

// "\DEV\LPT1" for "LPT1" and "\DEV\LPT1".
std::string DeviceKey(std::string_view path) {
  if (StartsWithIgnoreCase(path, "\\DEV\\")) return ToUpper(path);
  // What still holds a backslash, colon or dot here is a path and not a bare device name. It gets
  // the empty key, which Owns and RouteOf take as "no device". The prefix test has to come first,
  // because "\DEV\LPT1" holds backslashes itself.
  if (path.find_first_of("\\:.") != std::string_view::npos) return {};
  return Concat("\\DEV\\", ToUpper(path));
}

// One object is both the FileSystem and its RemoteFiles, so attaches and file calls see the same
// tables. File calls hold mutex_ only for the lookup and then run in the target without it, so a
// Lock that waits in a target does not keep mutex_ from other calls or from Cancel.
class TestRemoteFs final : public FileSystem, public RemoteFiles {
 public:
  explicit TestRemoteFs(std::string share_directory) {
    // The share has to be the first target: RouteOf gives UNC paths index 0, and Owner falls back
    // to the front of the table, which is therefore never empty.
    targets_.push_back(std::make_unique<test::HostRemoteFiles>(std::move(share_directory), 'U'));
  }

  std::string_view name() const override { return "QMTESTRF"; }
  RemoteFiles* Files() override { return this; }

  Status FsCtl(const Caller&, uint32_t function, MutableBytes data,
               uint32_t* data_length) override {
    if (function != kOpenCount) return ERROR_INVALID_FUNCTION;
    size_t open = 0;
    {
      const std::lock_guard lock(mutex_);
      // Files still open on a detached drive count too, since its target stays in the table.
      for (const auto& target : targets_) open += target->OpenCount();
    }
    const std::string text = std::to_string(open);
    // The answer carries no NUL, so 12 open files need two bytes. When it does not fit, the buffer
    // and the length stay as they were.
    if (text.size() > data.size()) return ERROR_BUFFER_OVERFLOW;
    *data_length = static_cast<uint32_t>(CopyBytes(AsBytes(text), data));
    return NO_ERROR;
  }

  Status Attach(const Caller&, std::string_view device, Bytes data, AttachMode mode) override {
    const std::lock_guard lock(mutex_);
    const std::string key = ToUpper(device);
    if (mode == AttachMode::kDetach) {
      // Only the name goes. The target stays in targets_, so files opened through it can still be
      // read and closed, and the indexes of later targets do not shift.
      return attached_.erase(key) ? NO_ERROR : ERROR_INVALID_DRIVE;
    }
    const std::string directory(UpToNul(AsText(data)));
    // The directory must be an absolute host path. Empty data, or data that starts with a NUL, is
    // refused here too.
    if (directory.empty() || directory.front() != '/') return ERROR_BAD_NETPATH;
    // A drive's target gets the drive's own letter, so that RouteOf can pass "X:\A" on unchanged.
    // Devices have no letter, so their targets use P, which must match the "P:\" that RouteOf
    // builds.
    const char letter = IsDrive(key) ? key[0] : 'P';
    targets_.push_back(std::make_unique<test::HostRemoteFiles>(directory, letter));
    // Attaching a name again points it at a new target, while ids from the old one keep reaching
    // the old one. The key is used as given apart from its case, so a device must come as
    // "\DEV\NAME" for DeviceKey to match it.
    attached_[key] = Attached{targets_.size() - 1, directory};
    return NO_ERROR;
  }

  Result<ByteVector> QueryAttach(std::string_view device) override {
    const std::lock_guard lock(mutex_);
    const auto found = attached_.find(ToUpper(device));
    if (found == attached_.end()) return ERROR_INVALID_DRIVE;
    return ByteVector(found->second.directory.begin(), found->second.directory.end());
  }

  bool Owns(std::string_view path) override {
    // UNC names are claimed whatever the server; RouteOf then answers ERROR_BAD_NETPATH for those
    // outside the share.
    if (IsUnc(path)) return true;
    const std::lock_guard lock(mutex_);
    if (IsDrive(path)) return attached_.contains(ToUpper(path.substr(0, 2)));
    const std::string key = DeviceKey(path);
    return !key.empty() && attached_.contains(key);
  }

  Result<RemoteOpened> Open(const Caller& caller, std::string_view path, uint32_t open_flags,
                            uint32_t open_mode, uint32_t attributes, uint32_t size) override {
    Result<Route> route = RouteOf(path);
    if (!route.ok()) return route.status();
    // What a program writes to a printer goes to a file that is made for it.
    if (route->device) open_flags = kOpenIfExists | kCreateIfNew;
    Result<RemoteOpened> opened =
        route->files->Open(caller, route->path, open_flags, open_mode, attributes, size);
    // The target numbers its files by itself, so two targets may give the same id. The tag keeps
    // them apart and lets Owner find the way back.
    if (opened.ok()) opened->file = Tag(route->index, opened->file);
    return opened;
  }

  Status Close(const Caller& caller, uint64_t file) override {
    // Owner needs the whole tagged id, while the target knows only the id it gave out. The other
    // calls on an open file follow the same pattern.
    return Owner(file)->Close(caller, Id(file));
  }
  Status Read(const Caller& caller, uint64_t file, uint32_t position, MutableBytes buffer,
              uint32_t* count) override {
    return Owner(file)->Read(caller, Id(file), position, buffer, count);
  }
  Status Write(const Caller& caller, uint64_t file, uint32_t position, Bytes bytes,
               uint32_t* count) override {
    return Owner(file)->Write(caller, Id(file), position, bytes, count);
  }
  Status SetSize(const Caller& caller, uint64_t file, uint32_t size) override {
    return Owner(file)->SetSize(caller, Id(file), size);
  }
  Status Flush(const Caller& caller, uint64_t file) override {
    return Owner(file)->Flush(caller, Id(file));
  }
  Result<FileStatus3> QueryFile(const Caller& caller, uint64_t file) override {
    return Owner(file)->QueryFile(caller, Id(file));
  }
  Status SetFile(const Caller& caller, uint64_t file, const FileStatus3& status) override {
    return Owner(file)->SetFile(caller, Id(file), status);
  }
  Status Lock(const Caller& caller, uint64_t file, uint32_t unlock_offset, uint32_t unlock_length,
              uint32_t lock_offset, uint32_t lock_length, uint32_t timeout_ms,
              bool shared) override {
    return Owner(file)->Lock(caller, Id(file), unlock_offset, unlock_length, lock_offset,
                             lock_length, timeout_ms, shared);
  }

  Result<FileStatus3> QueryPath(const Caller& caller, std::string_view path) override {
    Result<Route> route = RouteOf(path);
    if (!route.ok()) return route.status();
    return route->files->QueryPath(caller, route->path);
  }
  Status SetPath(const Caller& caller, std::string_view path, const FileStatus3& status) override {
    Result<Route> route = RouteOf(path);
    return route.ok() ? route->files->SetPath(caller, route->path, status) : route.status();
  }
  Status Delete(const Caller& caller, std::string_view path) override {
    Result<Route> route = RouteOf(path);
    return route.ok() ? route->files->Delete(caller, route->path) : route.status();
  }
  Status Move(const Caller& caller, std::string_view from, std::string_view to) override {
    Result<Route> source = RouteOf(from);
    if (!source.ok()) return source.status();
    Result<Route> target = RouteOf(to);
    if (!target.ok()) return target.status();
    // Targets are compared, not host directories: two drives attached to the same directory still
    // count as different devices.
    if (source->index != target->index) return ERROR_NOT_SAME_DEVICE;
    return source->files->Move(caller, source->path, target->path);
  }
  Status CreateDir(const Caller& caller, std::string_view path) override {
    Result<Route> route = RouteOf(path);
    return route.ok() ? route->files->CreateDir(caller, route->path) : route.status();
  }
  Status DeleteDir(const Caller& caller, std::string_view path) override {
    Result<Route> route = RouteOf(path);
    return route.ok() ? route->files->DeleteDir(caller, route->path) : route.status();
  }
  Result<RemoteSpace> QuerySpace(const Caller& caller, std::string_view path) override {
    Result<Route> route = RouteOf(path);
    if (!route.ok()) return route.status();
    return route->files->QuerySpace(caller, route->path);
  }

  Result<Found> FindFirst(const Caller& caller, std::string_view pattern, uint32_t attributes,
                          uint32_t most) override {
    Result<Route> route = RouteOf(pattern);
    if (!route.ok()) return route.status();
    Result<Found> found = route->files->FindFirst(caller, route->path, attributes, most);
    // Searches are tagged like files, and FindNext and FindClose rely on it.
    if (found.ok()) found->search = Tag(route->index, found->search);
    return found;
  }
  Result<std::vector<RemoteEntry>> FindNext(const Caller& caller, uint64_t search,
                                            uint32_t most) override {
    return Owner(search)->FindNext(caller, Id(search), most);
  }
  Status FindClose(const Caller& caller, uint64_t search) override {
    return Owner(search)->FindClose(caller, Id(search));
  }

  void Cancel(const Caller& caller) override {
    const std::lock_guard lock(mutex_);
    // The caller's call may be waiting in any target, detached ones included, so each is told.
    for (const auto& target : targets_) target->Cancel(caller);
  }

 private:
  struct Attached {
    size_t index = 0;
    std::string directory;
  };
  struct Route {
    test::HostRemoteFiles* files = nullptr;
    size_t index = 0;
    std::string path;  // as the target's own drive
    bool device = false;
  };

  static uint64_t Tag(size_t index, uint64_t id) {
    // Index 2 and id 5 give (3 << 40) | 5, from which Owner gets 3 - 1 = 2 and Id gets 5. Adding
    // one keeps the high bits of a real id from being zero. The target's own id must fit in the
    // low 40 bits, or it would run into the index.
    return (static_cast<uint64_t>(index + 1) << kIndexShift) | id;
  }
  static uint64_t Id(uint64_t tagged) { return tagged & ((uint64_t{1} << kIndexShift) - 1); }

  // The target of an id; an id that none made reaches the share, which knows no such id.
  test::HostRemoteFiles* Owner(uint64_t tagged) {
    const std::lock_guard lock(mutex_);
    // With no tag the high bits are 0, and 0 - 1 wraps to the largest uint64_t, so the range test
    // below fails and the share is chosen.
    const uint64_t index = (tagged >> kIndexShift) - 1;
    return index < targets_.size() ? targets_[index].get() : targets_.front().get();
  }

  // Takes mutex_, which is not recursive, so it must not be called with the lock held; the same
  // goes for Owner.
  Result<Route> RouteOf(std::string_view path) {
    const std::lock_guard lock(mutex_);
    if (IsUnc(path)) {
      if (!StartsWithIgnoreCase(path, kShare)) return ERROR_BAD_NETPATH;
      std::string_view rest = path.substr(kShare.size());
      // The share name must end where the prefix ends: "\\TESTHOST\SHARE2" leaves "2" and is
      // refused. "\\TESTHOST\SHARE\A" leaves "\A" and becomes "U:\A", and the bare share becomes
      // "U:\".
      if (!rest.empty() && rest.front() != '\\') return ERROR_BAD_NETPATH;
      return Route{targets_.front().get(), 0, Concat("U:", rest.empty() ? "\\" : rest), false};
    }
    if (IsDrive(path)) {
      const auto found = attached_.find(ToUpper(path.substr(0, 2)));
      if (found == attached_.end()) return ERROR_INVALID_DRIVE;
      return Route{targets_[found->second.index].get(), found->second.index, std::string(path),
                   false};
    }
    const std::string key = DeviceKey(path);
    const auto found = attached_.find(key);
    if (key.empty() || found == attached_.end()) return ERROR_FILE_NOT_FOUND;
    // Dropping the five characters of "\DEV\" turns "\DEV\LPT1" into "P:\LPT1.PRN". The device
    // flag makes Open replace the caller's open flags.
    return Route{targets_[found->second.index].get(), found->second.index,
                 Concat("P:\\", key.substr(5), ".PRN"), true};
  }

  std::mutex mutex_;  // guards the tables below; taken before a target's own
  std::vector<std::unique_ptr<test::HostRemoteFiles>> targets_;  // [0] is the share
  std::map<std::string, Attached> attached_;                     // by "X:" or "\DEV\NAME"
};

}  // namespace
}  // namespace qm::os2

QM_EXPORT qm::Result<qm::os2::LoadedDriver> QmDriverEntry(
    qm::os2::DriverHost&, const std::vector<std::string>& arguments) {
  // The single argument is the host directory behind the share.
  if (arguments.size() != 1) return qm::ERROR_INVALID_PARAMETER;
  qm::os2::LoadedDriver loaded;
  loaded.file_systems.push_back(std::make_unique<qm::os2::TestRemoteFs>(arguments[0]));
  return loaded;
}
