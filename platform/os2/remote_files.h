#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/os2/records.h"

// The file calls of a file system that stands for another computer's files (the redirector):
// what DosOpen and the other file calls do on a redirected drive ("X:\DIR\NAME"), on a UNC path
// ("\\SERVER\RESOURCE\DIR\NAME") and on a redirected device ("\DEV\LPT1", "LPT1").
//
// A process's file calls reach these through qmeshd (the platform carries them over the machine
// socket), and the redirector's own mounts call them directly. Paths come whole and as the
// program gave them, with the drive or the two backslashes; the file system checks and
// upper-cases them itself. Sizes and positions are those of the wire: at most 4 GiB - 1.
//
// Thread safety: every call may come from any thread at once, also on one file. A call may
// wait for the network for as long as the file system's time-out (30 seconds); Cancel ends the
// calls of one caller that wait.
namespace qm::os2 {

struct Caller;

// A file that a remote open gave: its id is the file system's own and is never reused for
// another file while the machine runs, so that an id from before a reconnection gives an
// error, never another file's data.
struct RemoteOpened {
  uint64_t file = 0;
  uint32_t action = 0;  // OpenAction: existed, created, truncated
  FileStatus3 status;   // as the server reported it at the open
};

// One entry of a remote search.
struct RemoteEntry {
  std::string name;  // one component, never with a slash or backslash
  FileStatus3 status;
};

// What a remote drive holds (the level-1 figures of DosQueryFSInfo).
struct RemoteSpace {
  uint32_t sectors_per_unit = 0;
  uint32_t units = 0;
  uint32_t free_units = 0;
  uint16_t bytes_per_sector = 0;
};

class RemoteFiles {
 public:
  virtual ~RemoteFiles() = default;

  // Whether `path` is one of this file system's: a drive or device attached to it, or a UNC
  // path. Cheap; it makes no network call.
  virtual bool Owns(std::string_view path) = 0;

  // As DosOpen: the open flags, open mode and attributes of files.h; `size` is the size of a
  // created or replaced file.
  virtual Result<RemoteOpened> Open(const Caller& caller, std::string_view path,
                                    uint32_t open_flags, uint32_t open_mode, uint32_t attributes,
                                    uint32_t size) = 0;
  // Every write reaches the server before Close returns, and Close reports the first write
  // that failed since the file's last Flush or Close.
  virtual Status Close(const Caller& caller, uint64_t file) = 0;
  virtual Status Read(const Caller& caller, uint64_t file, uint32_t position, MutableBytes buffer,
                      uint32_t* count) = 0;
  virtual Status Write(const Caller& caller, uint64_t file, uint32_t position, Bytes bytes,
                       uint32_t* count) = 0;
  virtual Status SetSize(const Caller& caller, uint64_t file, uint32_t size) = 0;
  // Commits what was written (and reports a failed write, as Close does).
  virtual Status Flush(const Caller& caller, uint64_t file) = 0;
  // Level 1 of the handle's information, and setting its times (zero fields stay) and
  // attributes.
  virtual Result<FileStatus3> QueryFile(const Caller& caller, uint64_t file) = 0;
  virtual Status SetFile(const Caller& caller, uint64_t file, const FileStatus3& status) = 0;
  // As DosSetFileLocks; a lock that must wait waits here, without holding up the caller's
  // other requests, until it is granted, `timeout_ms` has passed (ERROR_LOCK_VIOLATION), or
  // the caller's Cancel (ERROR_INTERRUPT).
  virtual Status Lock(const Caller& caller, uint64_t file, uint32_t unlock_offset,
                      uint32_t unlock_length, uint32_t lock_offset, uint32_t lock_length,
                      uint32_t timeout_ms, bool shared) = 0;

  // By path.
  virtual Result<FileStatus3> QueryPath(const Caller& caller, std::string_view path) = 0;
  virtual Status SetPath(const Caller& caller, std::string_view path,
                         const FileStatus3& status) = 0;
  virtual Status Delete(const Caller& caller, std::string_view path) = 0;
  // As DosMove: fails when `to` exists.
  virtual Status Move(const Caller& caller, std::string_view from, std::string_view to) = 0;
  virtual Status CreateDir(const Caller& caller, std::string_view path) = 0;
  virtual Status DeleteDir(const Caller& caller, std::string_view path) = 0;
  virtual Result<RemoteSpace> QuerySpace(const Caller& caller, std::string_view path) = 0;

  // A search: the pattern's last component may hold '*' and '?'. FindFirst gives the search's
  // id and its first entries (ERROR_NO_MORE_FILES when none matches); FindNext gives more, up
  // to `most`, until ERROR_NO_MORE_FILES.
  struct Found {
    uint64_t search = 0;
    std::vector<RemoteEntry> entries;
  };
  virtual Result<Found> FindFirst(const Caller& caller, std::string_view pattern,
                                  uint32_t attributes, uint32_t most) = 0;
  virtual Result<std::vector<RemoteEntry>> FindNext(const Caller& caller, uint64_t search,
                                                    uint32_t most) = 0;
  virtual Status FindClose(const Caller& caller, uint64_t search) = 0;

  // Ends the waiting calls of `caller` with ERROR_INTERRUPT.
  virtual void Cancel(const Caller& caller) = 0;
};

}  // namespace qm::os2
