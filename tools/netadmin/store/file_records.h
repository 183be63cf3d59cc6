#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/os2/files.h"
#include "platform/os2/records.h"

// The file layer through which the network manager reaches a control directory, locally or over
// a redirected drive. Every routine opens what it needs and closes it before it returns, so
// another administrator or the server may use the files in between.
//
// Record files are arrays of fixed-size records without a header: record i of size s lies at
// byte i * s. Routines that do file I/O return NO_ERROR or the code of the call that failed;
// a count, where one is asked for, may be left out.
namespace qm::netadmin {

// Reads record `index` of `record.size()` bytes. `count` receives the bytes read, fewer than the
// size at the end of the file (none past it). Fails when the position cannot be reached.
Status ReadFileRecord(std::string_view path, MutableBytes record, uint32_t index,
                      uint32_t* count = nullptr);

// Writes record `index` of an existing file, which grows when the index lies at or past its
// end. A read-only or hidden file is opened up for the write and ends as it was, with the
// archive bit added. A missing file is an error: nothing is created.
Status WriteFileRecord(std::string_view path, Bytes record, uint32_t index,
                       uint32_t* count = nullptr);

// Creates the file and writes `data` from offset 0. With `replace` an existing file is emptied
// first; without it an existing file fails the call and stays as it is.
Status CreateFileWithData(std::string_view path, Bytes data, uint32_t* count = nullptr,
                          bool replace = false);

// The attribute word: os2::kAttrReadOnly, kAttrHidden, kAttrSystem, kAttrDirectory,
// kAttrArchived.
Result<uint32_t> GetFileAttributes(std::string_view path);
Status SetFileAttributes(std::string_view path, uint32_t attributes);
// Sets or clears the hidden attribute alone.
Status SetFileHidden(std::string_view path, bool hidden);
// Sets the last-write date and time.
Status SetFileDateTime(std::string_view path, os2::PackedDate date, os2::PackedTime time);

// Clears the read-only attribute and deletes the file.
bool DeleteOneFile(std::string_view path);
// Deletes every file that matches the pattern, hidden and read-only ones too; directories,
// system files and names beginning with "." stay. Single failures are passed over. True when the
// search found anything.
bool DeleteFiles(std::string_view pattern);
// Removes an empty directory.
bool RemoveDir(std::string_view path);
// Deletes any file of that name, then creates it empty with the attributes.
bool CreateEmptyFile(std::string_view path, uint32_t attributes);

enum class PathKind { kMissing = 0, kFile = 1, kDirectory = 2 };
PathKind GetPathKind(std::string_view path);
inline bool IsFile(std::string_view path) { return GetPathKind(path) == PathKind::kFile; }
inline bool IsDirectory(std::string_view path) { return GetPathKind(path) == PathKind::kDirectory; }

// Calls `visit` with each entry that the pattern finds (os2::DosFindFirst's attribute rules),
// until it returns false or no entry is left. Returns the number of calls.
uint32_t EnumFiles(std::string_view pattern, uint32_t attributes,
                   const std::function<bool(const os2::FoundEntry&)>& visit);

}  // namespace qm::netadmin
