#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/os2/clock.h"
#include "platform/os2/files.h"
#include "server/core/files/find.h"
#include "server/core/files/search_cache.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/kernel/request_block.h"

// The server's file calls: its only contact with the local file system.
//
// Paths reach these calls already confined by their caller (a share's path is given with the
// share's directory as the root of an os2::PathIn). Results are the file system's errors, 0 for
// success. EA lists are in the present form, or in the 1.x form where `form16` says so; an EA
// error offset is then an offset in the client's list. All calls are thread-safe.
namespace qm::core {

// Makes the server's search cache of `dwDirHandles` slots (at most 1023), which counts its hits
// and misses in the block, turns hard-error pop-ups off and raises the process's file-handle
// limit to `dwMaxFiles`. Called at start, before any request runs.
Status InitFileModule(KernelInfo& kernel);
// The server's searches, from InitFileModule on.
SearchCache& ServerSearchCache();
LevelSearches& ServerLevelSearches();
// A cached search of a request block: its search attributes, name length, entry prefix size,
// entries wanted and resume key, for its connection, into `output` (the buffer of its entries,
// whose size the caller knows). Fills the entries found and the resume key, and sets its flags
// to 1. `pattern` is the request's path as the caller resolved it; continuing needs none.
Status FindFirstForSxb(SXB& sxb, os2::PathIn pattern, MutableBytes output);
Status FindNextForSxb(SXB& sxb, MutableBytes output);
// Closes the cached and level searches of a connection that ends.
void CloseOwnerSearches(uint32_t owner);

// Adds handles to the process so that it has `wanted` and 7 more; the process's limit.
Status GenSetMaxFiles(uint32_t wanted);
uint32_t GetMaxFileHandles();
uint32_t GenGetMaxFileHandles();

// The general calls that the server's modules use for their own files.
//
// The open mode gets fail-on-error and sequential locality; sharing 0 is deny read-write; open
// flags 0 are open-if-exists. `open_flags_action` is in the open flags and out the action taken
// (may be null). `ea_list` is for a new file; `form16_ea_error` is in nonzero for the 1.x form
// and out the EA error offset (may be null: present form).
Status GenOpenFile(os2::PathIn path, uint32_t open_mode, uint32_t sharing, uint32_t attributes,
                   uint32_t* open_flags_action, Bytes ea_list, uint32_t* form16_ea_error,
                   os2::HFILE* handle);
Status GenCloseFile(os2::HFILE handle);
Status GenReadFile(os2::HFILE handle, MutableBytes buffer, uint32_t* count);
Status GenWriteFile(os2::HFILE handle, Bytes bytes, uint32_t* count);
Status GenLSeek(os2::HFILE handle, int32_t distance, uint32_t origin, uint32_t* position);
// 0 and the attributes when the path is an existing directory, else ERROR_PATH_NOT_FOUND.
Status GenCheckDir(os2::PathIn path, uint32_t* attributes);
// Sets a file's or directory's attributes; the directory and volume bits cannot be given to a
// file that lacks them.
Status GenSetFileAttrib(os2::PathIn path, uint32_t attributes);

// Asked for each file that a pattern walk is about to touch: the match, and for a move also its
// target, each as the pattern's directory text and the name (found, or made) below the same
// root as the pattern; DosQueryPathInfo level 5 gives its normalised full name. A refusal skips
// that file and counts as its failure.
using MatchCheck = std::function<Status(const os2::PathIn& path)>;

// Deletes every match of a pattern whose name is not longer than `longest_name` and that has no
// hidden, system or directory bit outside `attribute_mask`. 0 when one was deleted; otherwise
// the last failure, ERROR_NO_MORE_FILES when none was tried, ERROR_FILE_NOT_FOUND without a match.
Status GenDeleteFile(os2::PathIn pattern, uint32_t longest_name, uint32_t attribute_mask,
                     const MatchCheck& check = {});
// Moves every match of `source` that fits `longest_name` and is neither hidden nor system to the
// name that `target` makes of it (the edit-name rule). 0 when one moved; otherwise the last
// failure, or ERROR_FILE_NOT_FOUND when none was tried.
Status MoveFiles(os2::PathIn source, os2::PathIn target, uint32_t attributes, uint32_t longest_name,
                 const MatchCheck& check = {});

// Free bytes of a drive given as "X:".
Status GetDriveSpace(uint64_t* bytes, std::string_view drive);
// The drives C: to Z: that the machine has.
Status GetPhysicalDisks(uint32_t* count);

// The eight capital letters that a unique file name is made of at a moment.
std::string UniqueName(const os2::DateTime& now);
// Creates a new file of a unique name in `directory`, read-write and exclusive; `name` receives
// the full path.
Status CreateUniqueFile(os2::PathIn directory, uint32_t attributes, os2::HFILE* handle,
                        std::string* name);

// Creates a file, or (without `create_only`) replaces an existing one. Sharing 0 is deny
// read-write and read access is raised to read-write. With `create_only` an existing file is
// ERROR_FILE_EXISTS.
Status CreateFile(os2::PathIn path, uint32_t open_mode, uint32_t sharing, uint32_t attributes,
                  bool create_only, os2::HFILE* handle);

// Information by level of a path or an open file. Levels 1 and 2 fill their records (22 and 26
// bytes in the 1.x form); level 3 takes `names` and fills the EAs it names, level 4 every EA; 5
// (path only) the full name. `size` receives the bytes given back.
Status QueryPathInfo(os2::PathIn path, uint32_t level, MutableBytes buffer, Bytes names,
                     bool form16, uint32_t* size);
Status QueryFileInfo(os2::HFILE handle, uint32_t level, MutableBytes buffer, Bytes names,
                     bool form16, uint32_t* size);
// Level 1 sets dates and attributes, level 2 the EAs of a list.
Status SetPathInfo(os2::PathIn path, uint32_t level, Bytes buffer, bool form16,
                   uint32_t* ea_error_offset);
Status SetFileInfo(os2::HFILE handle, uint32_t level, Bytes buffer, bool form16,
                   uint32_t* ea_error_offset);

Status MakeDirectory(os2::PathIn path, Bytes ea_list, bool form16, uint32_t* ea_error_offset);
Status RemoveDirectory(os2::PathIn path);

// Unlocks `unlock` and locks `lock` (a length of 0 is no range), waiting up to `timeout_ms`.
Status LockFile(os2::HFILE handle, os2::LockRange unlock, os2::LockRange lock, uint32_t timeout_ms);
Status CancelLock(os2::HFILE handle, os2::LockRange lock);

// Device I/O control on a client's handle. The host's devices are never driven for a client:
// nothing here stands in for them, so every request is ERROR_NOT_SUPPORTED.
Status ClientDevIOCtl(os2::HFILE handle, uint32_t category, uint32_t function);

// File-system information of the drive of a path (level 1 allocation, level 2 volume label).
Status QueryFsInfo(os2::PathIn path, uint32_t level, MutableBytes buffer);
// The allocation of the drive of a path.
Status QueryDiskInfo(os2::PathIn path, os2::FsAllocate* allocation);

// What a client is told of a file: the dates as the request's flags ask.
struct FileReport {
  uint32_t size = 0;
  os2::PackedDate date{};  // last write
  os2::PackedTime time{};
  uint32_t attributes = 0;
  uint32_t seconds = 0;     // with flags 0x2 or 0x8: the last write as seconds since 1970
  uint32_t third_form = 0;  // otherwise with 0x4: the mark of the form that is not supported
  uint32_t flags = 0;       // the request's flags, with bit 0 set
};
constexpr uint32_t kThirdFormMark = 47806;
Status ReportPath(os2::PathIn path, uint32_t flags, FileReport* report);
Status ReportFile(os2::HFILE handle, uint32_t flags, FileReport* report);

// Sets the last-write date and time of an open file from a request: from `seconds` when flag
// 0x2 is set; nothing when 0x4 is; else from `date` and `time` when 0x1 is.
Status SetFileDates(os2::HFILE handle, uint32_t flags, os2::PackedDate date, os2::PackedTime time,
                    uint32_t seconds);

// The same on a request block: the file information of a path or an open file into its file
// slots (size, date, time, attributes, and the seconds or the third form as its flags ask), with
// flag bit 0 set; and the dates that it carries onto an open file.
Status QueryPathIntoSxb(os2::PathIn path, SXB& sxb);
Status QueryFileIntoSxb(os2::HFILE handle, SXB& sxb);
Status SetFileDatesFromSxb(os2::HFILE handle, const SXB& sxb);

}  // namespace qm::core
