#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "server/core/kernel/request_block.h"

// The requests of the file class: every file-system operation that a client performs on a
// shared resource. A path is the resource's name and the path below it; a handle is one that an
// open of the same connection gave. Each request is checked for the rights that it needs on its
// path, or on its handle and the access that the handle was opened with, before it touches the
// file system; every result is the one that the client's kind must see (MapError).
//
// Thread safety: requests of any connections may run at the same time on any threads.
namespace qm::core {

// Functions of the file class (`dwFunction`).
enum FileFunction : uint32_t {
  kFileOpen = 1,
  kFileClose = 2,
  kFileCreate = 3,
  kFileCreateNew = 4,
  kFileCreateUnique = 5,
  kFileFlush = 6,
  kFileRead = 7,
  kFileWrite = 8,
  kFileDelete = 9,
  kFileSetAttrib = 10,
  kFileLock = 11,
  kFileUnlock = 12,
  kFileMakeDir = 13,
  kFileRemoveDir = 14,
  kFileMove = 15,
  kFileFindFirst = 16,
  kFileFindNext = 17,
  kFileDiskInfo = 18,
  kFileSeek = 19,
  kFileOpenExt = 20,
  kFileCopyRange = 21,
  kFileNop = 22,
  kFileNop2 = 23,
  kFileQueryPath = 24,
  kFileCheckDir = 25,
  kFileCreateIndirect = 26,
  kFileGetIndirect = 27,
  kFileCancelLock = 28,
  kFileLockTimeout = 29,
  kFileFindFirstLevel = 30,
  kFileFindNextLevel = 31,
  kFileFindClose = 32,
  kFileQueryFileInfo = 33,
  kFileSetFileInfo = 34,
  kFileQueryPathInfo = 35,
  kFileSetPathInfo = 36,
  kFileDevIOCtl = 37,
  kPipeCall = 38,
  kPipeConnect = 39,
  kPipeCreate = 40,
  kPipeDisconnect = 41,
  kPipePeek = 42,
  kPipeQueryInfo = 43,
  kPipeQueryState = 44,
  kPipeSetState = 45,
  kPipeTransact = 46,
  kPipeWait = 47,
  kFileQueryFsInfo = 48,
  kFileFunctionCount = 48,
};

// Bits of FileBody::openedAccess: what the open of a handle allows its requests to do.
namespace opened_access {
enum : uint32_t {
  kRead = 0x1,
  kWrite = 0x2,
};
}  // namespace opened_access

// An indirect file: exactly this many bytes, which hold the path of the file that it stands
// for, and a last write at 1981-01-01 00:00:08.
constexpr uint32_t kIndirectFileSize = 128;
// Indirect files followed one after another before the path is taken as too deep.
constexpr uint32_t kIndirectDepth = 17;

// Carries out a request of the file class and gives its result.
Status DoFileRq(SXB& sxb);

// Follows indirect files from the client path `path` (resource and the path below it) when
// resource access lists are on: `resolved` receives the path of the file that the chain ends
// at, or `path` itself. A chain deeper than kIndirectDepth is ERROR_INVALID_DATA; a step that
// the caller may not follow (no right I) ends the chain where it is.
Status RecurseIndirectFile(std::string_view path, std::string* resolved, const SXB& sxb);

}  // namespace qm::core
