#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/owned.h"
#include "base/status.h"
#include "platform/os2/handles.h"
#include "platform/os2/records.h"

// Files and directories of the machine's drives.
//
// A path is "X:\DIR\FILE", or relative to the current drive and directory; "/" is not a
// separator. Each drive letter maps to a host directory (CONFIG.SYS DRIVE lines; C: is the
// machine's c/). Names are looked up without regard to ASCII case and new names keep the case
// they are given. Nothing leaves its drive's root: not "..", not a symbolic link, not a rename
// racing the lookup. Only regular files and directories are opened; other host objects read as
// missing.
//
// Sizes and positions are unsigned 32-bit. A host file of 4 GiB or more is refused
// (ERROR_ACCESS_DENIED), never served cut short (its information shows the size 0xFFFFFFFF),
// and a write that would pass 4 GiB - 1 fails with ERROR_DISK_FULL.
//
// Attributes and EAs live in extended attributes of the host file; the read-only attribute of
// a file is its write permission. On a file system without extended attributes a file shows
// the archive bit, hidden and system cannot be set (ERROR_NOT_SUPPORTED), nor EAs
// (ERROR_EAS_NOT_SUPPORTED). Host names that no machine path can spell are not listed.
//
// All calls are thread-safe. Sharing modes and byte-range locks hold between the handles of a
// process and between the processes of the host, and vanish with the process that held them.
namespace qm::os2 {

// A path with an optional confining root. With a root ("D:\DATA"), `path` is taken below it
// and cannot leave it, as a drive's path cannot leave the drive: this is how a share is served.
struct PathIn {
  PathIn(std::string_view p) : path(p) {}
  PathIn(const char* p) : path(p) {}
  PathIn(const std::string& p) : path(p) {}
  PathIn(std::string_view r, std::string_view p) : path(p), root(r) {}
  std::string_view path;
  std::string_view root;
};

// DosOpen's open flags: what to do when the file exists (low nibble) and when it does not.
enum OpenFlag : uint32_t {
  kFailIfExists = 0x00,
  kOpenIfExists = 0x01,
  kReplaceIfExists = 0x02,
  kFailIfNew = 0x00,
  kCreateIfNew = 0x10,
};

// DosOpen's open mode.
enum OpenMode : uint32_t {
  kAccessRead = 0x00,
  kAccessWrite = 0x01,
  kAccessReadWrite = 0x02,
  kAccessMask = 0x07,
  kShareDenyReadWrite = 0x10,
  kShareDenyWrite = 0x20,
  kShareDenyRead = 0x30,
  kShareDenyNone = 0x40,
  kShareMask = 0x70,
  kNoInherit = 0x80,
  kSequential = 0x100,
  kRandom = 0x200,
  kRandomSequential = 0x300,
  kNoCache = 0x1000,
  kFailOnError = 0x2000,
  kWriteThrough = 0x4000,
};

// What DosOpen did.
enum OpenAction : uint32_t { kFileExisted = 1, kFileCreated = 2, kFileTruncated = 3 };

struct Opened {
  HFILE handle = kNoHandle;
  uint32_t action = 0;
};

// `size` is the initial size of a created or replaced file. A missing file without
// kCreateIfNew, or an existing one with kFailIfExists, gives ERROR_OPEN_FAILED; a directory
// ERROR_ACCESS_DENIED; another open whose sharing stands against this one
// ERROR_SHARING_VIOLATION. `eas`, when given, is an EA list
// (FEA2 form) for a new file; `ea_error_offset` then receives the offset of a bad entry.
Result<Opened> DosOpen(PathIn path, uint32_t open_flags, uint32_t open_mode,
                       uint32_t attributes = kAttrNormal, uint32_t size = 0, Bytes eas = {},
                       uint32_t* ea_error_offset = nullptr);
Status DosClose(HFILE handle);
using OwnedFile = Owned<HFILE, DosClose, kNoHandle>;

Status DosRead(HFILE handle, MutableBytes buffer, uint32_t* count);
Status DosWrite(HFILE handle, Bytes bytes, uint32_t* count);
// `origin`: 0 from the start, 1 from the current position, 2 from the end.
Status DosSetFilePtr(HFILE handle, int64_t distance, uint32_t origin, uint32_t* position);
Status DosSetFileSize(HFILE handle, uint32_t size);
Status DosResetBuffer(HFILE handle);  // flush to disk
Result<HandleKind> DosQueryHType(HFILE handle);
// The open mode that the handle was opened with.
Result<uint32_t> DosQueryFHState(HFILE handle);

// Byte-range locks. `unlock` is released first, then `lock` taken, waiting up to `timeout_ms`
// (0: no waiting) while another handle holds an overlapping range. A range of length 0 is
// no range. Reads and writes that overlap a range locked through another handle fail with
// ERROR_LOCK_VIOLATION; a shared lock lets others read.
struct LockRange {
  uint32_t offset = 0;
  uint32_t length = 0;
};
Status DosSetFileLocks(HFILE handle, LockRange unlock, LockRange lock, uint32_t timeout_ms,
                       bool shared = false);
// Ends a DosSetFileLocks of the same handle and range that is waiting (ERROR_LOCK_VIOLATION).
Status DosCancelLockRequest(HFILE handle, LockRange lock);

// Information by level. Level 1 fills a FileStatus3, level 2 a FileStatus4. Level 3 takes a
// name list (GEA2 form) in `names` and fills `buffer` with those EAs as an FEA2 list; level 4
// fills it with every EA. Level 5 (path only) gives the fully qualified name, NUL-terminated.
// A buffer too small gives ERROR_BUFFER_OVERFLOW.
Status DosQueryPathInfo(PathIn path, uint32_t level, MutableBytes buffer, Bytes names = {});
Status DosQueryFileInfo(HFILE handle, uint32_t level, MutableBytes buffer, Bytes names = {});
// Level 1 sets times and attributes (a zero date and time leaves that stamp alone); level 2
// sets the EAs of an FEA2 list (an empty value removes the EA).
Status DosSetPathInfo(PathIn path, uint32_t level, Bytes buffer,
                      uint32_t* ea_error_offset = nullptr);
Status DosSetFileInfo(HFILE handle, uint32_t level, Bytes buffer,
                      uint32_t* ea_error_offset = nullptr);

// The same information as values, for the machine's own code.
Result<FileStatus3> QueryPathStatus(PathIn path);
Result<FileStatus3> QueryFileStatus(HFILE handle);
Status SetPathAttributes(PathIn path, uint32_t attributes);
// The host's modification time of a file or directory, in nanoseconds since 1970: finer than a
// packed time's two seconds, for noticing that a file changed since it was last read.
Result<int64_t> QueryPathModified(PathIn path);
Result<std::vector<ExtendedAttribute>> QueryPathEas(PathIn path);
Status SetPathEa(PathIn path, const ExtendedAttribute& ea);

Status DosDelete(PathIn path);
// Renames or moves a file or directory within one drive; ERROR_NOT_SAME_DEVICE across drives.
Status DosMove(PathIn from, PathIn to);
// Copies a file's contents, attributes and EAs; with `replace`, over an existing file.
Status DosCopy(PathIn from, PathIn to, bool replace);
Status DosCreateDir(PathIn path, Bytes eas = {}, uint32_t* ea_error_offset = nullptr);
Status DosDeleteDir(PathIn path);

// Directory search. `attributes` are the attributes a match may have beyond normal, and
// shifted left by 8 the ones it must have. Each entry is written in the level's form
// (FindEntry3 or FindEntry4, then a length byte, the name and a NUL, padded to 4 bytes);
// `count` asks for that many entries and receives the number written. No match gives
// ERROR_NO_MORE_FILES, a pattern in a missing directory ERROR_PATH_NOT_FOUND.
using HDIR = uint32_t;
constexpr HDIR kNoSearch = 0xFFFFFFFF;
//
// Level 3 takes a name list (GEA2 form) in `names`; each entry is then a FindEntry3, the EAs of
// that list as an FEA2 list (a name that the file lacks with an empty value), and the name.
Status DosFindFirst(PathIn pattern, HDIR* search, uint32_t attributes, MutableBytes buffer,
                    uint32_t* count, uint32_t level = kLevelStandard, Bytes names = {});
Status DosFindNext(HDIR search, MutableBytes buffer, uint32_t* count);
Status DosFindClose(HDIR search);

// One match of a search, for the machine's own code.
struct FoundEntry {
  std::string name;
  FileStatus3 status;
};
// Every match of a pattern, in directory order.
Result<std::vector<FoundEntry>> FindAll(PathIn pattern, uint32_t attributes);

// Whether `name` (one component) matches `pattern` with '*' and '?', as a search does.
bool MatchesPattern(std::string_view pattern, std::string_view name);
// The edit-name rule: the name that `pattern` makes of `source` ("*.BAK" of "A.TXT" is "A.BAK").
Result<std::string> DosEditName(std::string_view source, std::string_view pattern);

// File-system information of a drive (1 = A:). Level 1 fills an FsAllocate; level 2 the
// volume label: u32 serial number, u8 length, the label and a NUL.
Status DosQueryFSInfo(uint32_t drive, uint32_t level, MutableBytes buffer);

// The current drive (1 = A:) and the map of drives that exist, bit 0 = A:. The map holds the
// drives that file systems attached too, which qmeshd is asked for.
Status DosQueryCurrentDisk(uint32_t* drive, uint32_t* map);
// The number by which the machine knows a file that a remote open gave (a file on a redirected
// drive, a UNC path or a redirected device), for control calls whose packets name a program's
// files; ERROR_INVALID_HANDLE for any other handle.
Result<uint32_t> RemoteFileNumber(HFILE handle);

// The machine's own drives alone, bit 0 = A:, without asking qmeshd.
uint32_t LocalDriveMap();
Status DosSetDefaultDisk(uint32_t drive);
// The current directory of a drive (0 = the current one), without drive and leading backslash.
Result<std::string> DosQueryCurrentDir(uint32_t drive = 0);
Status DosSetCurrentDir(PathIn path);

// The machine's drive letters. The map is read from CONFIG.SYS on first use; a program that
// sets up a machine of its own (a test, qmesh init) can set it directly.
Status MapDrive(char letter, const std::string& host_directory);
void UnmapDrive(char letter);
// The host directory of a drive, or empty.
std::string DriveHostDirectory(char letter);
// The host path that a machine path stands for, after the lookup without regard to case (the
// last component may be missing). For programs that hand a path to the host, such as a shell.
Result<std::string> HostPathOf(PathIn path);

}  // namespace qm::os2
