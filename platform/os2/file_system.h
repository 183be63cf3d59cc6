#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "platform/host/fd.h"
#include "platform/os2/files.h"
#include "platform/os2/records.h"

// What the file calls share among themselves: the lookup of a machine path on the host,
// attributes and EAs, and dates. Not for use outside the file calls.
namespace qm::os2 {

using SharedFd = std::shared_ptr<const host::Fd>;

// A machine path after lookup. Every host call on it is made beneath `root`, so that it cannot
// leave the drive (or the confining directory) whatever the host's tree does meanwhile.
struct Located {
  SharedFd root;             // the root's directory, held open (O_PATH)
  char drive = 0;            // 'A' to 'Z'
  std::string host_root;     // the host directory of `root`
  std::string parent;        // below the root, '/'-separated, as found on the host; "" = the root
  std::string leaf;          // the last component as found, or as given when it is missing
  std::string machine_path;  // "C:\DIR\FILE", with the case found
  bool exists = false;       // a regular file or a directory stands there
  bool is_directory = false;
  SharedFd object;  // when it exists: it, as the lookup found it (O_PATH)

  std::string Relative() const;  // parent and leaf; "." for the root itself
  std::string HostPath() const;
  bool IsRoot() const { return parent.empty() && leaf.empty(); }
};

enum class LeafIs { kName, kPattern };
// Looks a path up without regard to case. A missing last component is not an error (`exists`
// says so); a missing directory is ERROR_PATH_NOT_FOUND. With LeafIs::kPattern the last
// component may hold wildcards and is not looked up.
Result<Located> Locate(PathIn path, LeafIs leaf = LeafIs::kName);

// The components of a path below its root, appended to `components`, with "." and ".."
// taken away (".." above the root is ERROR_PATH_NOT_FOUND); each is checked as a name.
Status PathComponents(std::string_view text, std::vector<std::string>& components, LeafIs leaf);

// openat2 beneath `root`, refusing symbolic links that lead out and magic links.
Result<host::Fd> OpenBeneath(const SharedFd& root, const std::string& relative, int flags,
                             mode_t mode = 0);
// The parent directory of a located path, for the calls that take a directory and a name.
Result<host::Fd> OpenParent(const Located& located);
// A path that reaches the object behind a descriptor, even an O_PATH one.
std::string ProcPath(int fd);

// The open flags, open mode and attributes of a DosOpen as the local and the remote open both
// take them; a directory's bit is dropped from the attributes.
Status CheckOpenArguments(uint32_t open_flags, uint32_t open_mode, uint32_t* attributes);

// Whether a component is a name that files may have (wildcards allowed when asked).
Status CheckName(std::string_view name, bool wildcards);

// How many times a directory was read to build its index of folded names; for tests.
uint64_t DirectoryScans();

// The drive and directory of the process; the drive letter ('A' to 'Z').
char CurrentDrive();
// The current directory of a drive, as components joined by backslashes ("" at the root).
std::string CurrentDirectoryOf(char drive);
void SetCurrentDirectoryOf(char drive, std::string directory);
// Whether the letter is one of the machine's own drives (DRIVE lines and C:), rather than one
// that a file system may have attached.
bool IsLocalDrive(char letter);
// Whether `located` is the current directory of its drive.
bool IsCurrentDirectory(const Located& located);

// Attributes, dates and EAs of a host object, opened as `fd` (O_PATH suffices).
struct HostStatus {
  FileStatus3 status;
  uint64_t size = 0;  // the host's, which may be more than 32 bits hold
  bool is_directory = false;
  dev_t device = 0;
  ino_t inode = 0;
};
Result<HostStatus> StatusOf(int fd);
Status SetAttributesOf(int fd, uint32_t attributes);
// Marks a file changed since its last backup.
void MarkArchived(int fd);
// Sets the times of a level-1 record (a zero date and time leave a stamp alone).
Status SetTimesOf(int fd, const FileTimes& times);

Result<std::vector<ExtendedAttribute>> EasOf(int fd);
Status SetEaOf(int fd, const ExtendedAttribute& ea);
// The size of the full EA list of an object (4 when it has none).
uint32_t EaListSizeOf(int fd);
// Parses an FEA2 list; `error_offset` receives the offset of a bad entry.
Result<std::vector<ExtendedAttribute>> ParseEaList(Bytes list, uint32_t* error_offset);
Status SetEasOf(int fd, Bytes list, uint32_t* error_offset);
// Writes an FEA2 list of `eas` at the start of `buffer`.
Status WriteEaList(const std::vector<ExtendedAttribute>& eas, MutableBytes buffer);
// The EAs that `names` asks for, in its order; a name that `all` lacks has an empty value.
std::vector<ExtendedAttribute> ChooseEas(const std::vector<ExtendedAttribute>& all,
                                         const std::vector<std::string>& names);
// The FEA2 list of `eas`, of exactly its size.
ByteVector EncodeEaList(const std::vector<ExtendedAttribute>& eas);
// Parses a GEA2 list into upper-cased names.
Result<std::vector<std::string>> ParseNameList(Bytes list);
Status CheckEaName(std::string_view name);

// An open file. Reads and writes go to the host at the handle's own position, which is guarded
// by the object's mutex; sharing modes and byte-range locks are the host's open-file-description
// locks, so they hold against every other descriptor of the host and end with this one.
class FileObject final : public OpenObject {
 public:
  FileObject(host::Fd fd, uint32_t open_mode, std::string host_path);
  HandleKind kind() const override { return HandleKind::kFile; }
  Status Read(MutableBytes buffer, uint32_t* count) override;
  Status Write(Bytes bytes, uint32_t* count) override;
  Status Close() override;
  Status Seek(int64_t distance, uint32_t origin, uint32_t* position) override;
  Status Flush() override;
  int HostDescriptor() const override { return fd_.get(); }

  Status SetSize(uint32_t size);
  Status SetLocks(LockRange unlock, LockRange lock, uint32_t timeout_ms, bool shared);
  Status CancelLock(LockRange lock);
  // Reads or writes at a given position without moving the handle's.
  Status ReadAt(uint64_t position, MutableBytes buffer, uint32_t* count);
  Status WriteAt(uint64_t position, Bytes bytes, uint32_t* count);

  uint32_t open_mode() const { return open_mode_; }
  bool CanRead() const;
  bool CanWrite() const;
  const std::string& host_path() const { return host_path_; }

 private:
  struct HeldLock {
    LockRange range;
    bool shared;
  };

  host::Fd fd_;
  const uint32_t open_mode_;
  const std::string host_path_;
  std::mutex mutex_;  // guards the members below; taken alone
  uint32_t position_ = 0;
  bool archived_ = false;
  std::vector<HeldLock> locks_;
  uint64_t cancels_ = 0;
  LockRange cancelled_;
};

// Claims the sharing that an open with `open_mode` asks for on a new descriptor of a file:
// ERROR_SHARING_VIOLATION when another descriptor's access or sharing stands against it.
Status ClaimSharing(int fd, uint32_t open_mode);
// Whether any descriptor holds the file open through DosOpen.
bool IsOpenAnywhere(int fd);

}  // namespace qm::os2
