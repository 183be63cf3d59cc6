/*
 * Holds the one Module with the server's search cache and level searches, and puts the general
 * file calls on top of the OS/2 ones. A cache of default size serves until InitFileModule replaces
 * it with one sized and counted by the kernel's fields. The SXB searches copy the block into a
 * FindRequest, run it with the connection as owner and copy the outcome back. The file calls keep
 * no state; where needed they settle modes, attributes and EA lists before the system sees them.
 */
#include <memory>
#include <mutex>

#include "base/text.h"
#include "platform/os2/errors.h"
#include "platform/os2/handles.h"
#include "server/core/files/drive_of.h"
#include "server/core/files/ea16.h"
#include "server/core/files/files.h"

// The file module's start and the general file calls.
namespace qm::core {
namespace {

constexpr uint32_t kDefaultSlots = 100;

struct Module {
  std::unique_ptr<SearchCache> cache;
  LevelSearches level_searches;
};

// Made once; InitFileModule replaces the cache while no request runs.
std::once_flag module_made;
Module* module = nullptr;

// Concurrent first callers wait in std::call_once until one of them has built the module. Nothing
// here deletes it, so the reference stays good.
Module& TheModule() {
  std::call_once(module_made, [] {
    module = new Module();
    module->cache = std::make_unique<SearchCache>(kDefaultSlots, nullptr, nullptr);
  });
  return *module;
}

}  // namespace

// A root, when there is one, decides instead of the path. Text without a colon in second place
// falls back to the current disk (3 gives 'C'), and to 'C' if that cannot be had. The character
// before the colon is not checked to be a letter; QueryFsInfo does that itself.
char DriveOf(const os2::PathIn& path) {
  const std::string_view text = path.root.empty() ? path.path : path.root;
  if (text.size() >= 2 && text[1] == ':') return ToUpper(text[0]);
  uint32_t drive = 0;
  if (os2::DosQueryCurrentDisk(&drive, nullptr) || drive == 0 || drive > 26) return 'C';
  return static_cast<char>('A' + drive - 1);
}

// The cache keeps the addresses of the kernel's two counters, so `kernel` must outlive it.
// Replacing the old cache closes the searches it still held.
Status InitFileModule(KernelInfo& kernel) {
  Module& state = TheModule();
  state.cache = std::make_unique<SearchCache>(kernel.dwDirHandles.load(), &kernel.dwSearchCacheHits,
                                              &kernel.dwSearchCacheMisses);
  // With hard errors off, a failing device gives the calling request an error code instead of
  // halting it behind a system message.
  Ignore(os2::DosError(os2::kHardErrorsOff));
  // The host may allow fewer handles; the server runs with what it has.
  Ignore(GenSetMaxFiles(kernel.dwMaxFiles.load()));
  return NO_ERROR;
}

// The reference dies when InitFileModule replaces the cache, so callers fetch it anew for each
// request.
SearchCache& ServerSearchCache() { return *TheModule().cache; }
LevelSearches& ServerLevelSearches() { return TheModule().level_searches; }

namespace {

FindRequest RequestOf(const SXB& sxb, os2::PathIn pattern, MutableBytes output) {
  FindRequest request;
  request.pattern = pattern;
  request.attributes = sxb.file.searchAttributes;
  request.longest_name = sxb.file.nameLength;
  request.prefix_size = sxb.file.entryExtra;
  request.output = output;
  request.wanted = sxb.file.searchCount;
  request.resume_key = sxb.file.hSearch;
  return request;
}

// Count and key go back on failure too: a search that ends early reports ERROR_NO_MORE_FILES
// together with the entries it did write.
Status Answer(SXB& sxb, const FindRequest& request, Status status) {
  sxb.file.searchCount = request.wanted;
  sxb.file.hSearch = request.resume_key;
  sxb.dwFlags = 1;
  return status;
}

}  // namespace

Status FindFirstForSxb(SXB& sxb, os2::PathIn pattern, MutableBytes output) {
  FindRequest request = RequestOf(sxb, pattern, output);
  const Status status = FindFirst(ServerSearchCache(), sxb.hConnection, request);
  return Answer(sxb, request, status);
}

// The pattern stays empty because the resume key from `hSearch` names both the cached search and
// the index to go on from.
Status FindNextForSxb(SXB& sxb, MutableBytes output) {
  FindRequest request = RequestOf(sxb, os2::PathIn(""), output);
  const Status status = FindNext(ServerSearchCache(), sxb.hConnection, request);
  return Answer(sxb, request, status);
}

void CloseOwnerSearches(uint32_t owner) {
  ServerSearchCache().CloseOwner(owner);
  ServerLevelSearches().CloseOwner(owner);
}

// A relative change of 0 alters nothing and only makes the system report the present limit.
uint32_t GetMaxFileHandles() {
  int32_t adjust = 0;
  uint32_t current = 0;
  Ignore(os2::DosSetRelMaxFH(&adjust, &current));
  return current;
}
uint32_t GenGetMaxFileHandles() { return GetMaxFileHandles(); }

// Raises the limit to `wanted` plus 7 and never lowers it. With 20 handles now and 100 wanted,
// `more` is 87; with 13 wanted it is 0 and no call is made. The 64-bit sum keeps a smaller
// `wanted` from wrapping round to a huge number.
Status GenSetMaxFiles(uint32_t wanted) {
  const uint32_t current = GetMaxFileHandles();
  const int64_t more = int64_t{wanted} - current + 7;
  if (more <= 0) return NO_ERROR;
  int32_t adjust = static_cast<int32_t>(std::min<int64_t>(more, INT32_MAX));
  uint32_t now = 0;
  return os2::DosSetRelMaxFH(&adjust, &now);
}

// `form16_ea_error` works both ways: non-zero on entry says that `ea_list` has the 1.x form, and
// on return it holds the offset of a bad EA. `open_flags_action` brings the open flags and, after
// success only, takes the action done.
Status GenOpenFile(os2::PathIn path, uint32_t open_mode, uint32_t sharing, uint32_t attributes,
                   uint32_t* open_flags_action, Bytes ea_list, uint32_t* form16_ea_error,
                   os2::HFILE* handle) {
  *handle = os2::kNoHandle;
  const bool form16 = form16_ea_error && *form16_ea_error != 0;
  if (form16_ea_error) *form16_ea_error = 0;
  sharing &= os2::kShareMask;
  if (sharing == 0) sharing = os2::kShareDenyReadWrite;
  const uint32_t mode =
      (((open_mode | os2::kFailOnError | os2::kSequential) & 0xF3F3) & ~os2::kShareMask) | sharing;
  uint32_t flags = (open_flags_action ? *open_flags_action : 0) & 0x13;
  if (flags == 0) flags = os2::kOpenIfExists;
  // Declared outside the branch because `ea_list` then views its bytes, which must last through
  // DosOpen.
  ConvertedEaList converted;
  if (form16 && !ea_list.empty()) {
    Result<ConvertedEaList> list = EaListFrom16(ea_list, form16_ea_error);
    if (!list.ok()) return list.status();
    converted = std::move(*list);
    ea_list = converted.list;
  }
  uint32_t ea_error = 0;
  Result<os2::Opened> opened =
      os2::DosOpen(path, flags, mode, attributes & 0x37, 0, ea_list, &ea_error);
  // Set before the status is tested, since the offset matters just when the open fails. It is
  // turned back into an offset in the list as the client sent it.
  if (form16_ea_error) *form16_ea_error = form16 ? converted.OffsetIn16(ea_error) : ea_error;
  if (!opened.ok()) return opened.status();
  *handle = opened->handle;
  if (open_flags_action) *open_flags_action = opened->action;
  return NO_ERROR;
}

Status GenCloseFile(os2::HFILE handle) { return os2::DosClose(handle); }

Status GenReadFile(os2::HFILE handle, MutableBytes buffer, uint32_t* count) {
  return os2::DosRead(handle, buffer, count);
}

Status GenWriteFile(os2::HFILE handle, Bytes bytes, uint32_t* count) {
  return os2::DosWrite(handle, bytes, count);
}

Status GenLSeek(os2::HFILE handle, int32_t distance, uint32_t origin, uint32_t* position) {
  return os2::DosSetFilePtr(handle, distance, origin, position);
}

Status GenCheckDir(os2::PathIn path, uint32_t* attributes) {
  Result<os2::FileStatus3> status = os2::QueryPathStatus(path);
  if (!status.ok() || !(status->attributes & os2::kAttrDirectory)) return ERROR_PATH_NOT_FOUND;
  *attributes = status->attributes;
  return NO_ERROR;
}

// The short way serves when neither the directory nor the volume bit is asked for. If it is barred
// or fails, the whole standard record is written, with size and allocation read first so that they
// go back unchanged.
Status GenSetFileAttrib(os2::PathIn path, uint32_t attributes) {
  constexpr uint32_t kOthers = os2::kAttrDirectory | os2::kAttrVolume;
  if (!(attributes & kOthers) && os2::SetPathAttributes(path, attributes) == NO_ERROR) {
    return NO_ERROR;
  }
  Result<os2::FileStatus3> status = os2::QueryPathStatus(path);
  if (!status.ok()) return status.status();
  // Zero dates leave the stamps as they are.
  os2::FileStatus3 record{};
  record.size = status->size;
  record.allocated = status->allocated;
  record.attributes = attributes;
  return os2::DosSetPathInfo(path, os2::kLevelStandard, BytesOf(record));
}

// The first factor is widened so that the product is made in 64 bits: 200000 free units of 64
// sectors of 512 bytes are 6553600000 bytes, too many for 32 bits. A failure leaves 0.
Status GetDriveSpace(uint64_t* bytes, std::string_view drive) {
  *bytes = 0;
  if (drive.size() < 2 || drive[1] != ':' || !IsLetter(drive[0])) return ERROR_INVALID_DRIVE;
  os2::FsAllocate allocation{};
  const auto number = static_cast<uint32_t>(ToUpper(drive[0]) - 'A' + 1);
  if (Status status = os2::DosQueryFSInfo(number, 1, MutableBytesOf(allocation))) return status;
  *bytes =
      uint64_t{allocation.units_free} * allocation.sectors_per_unit * allocation.bytes_per_sector;
  return NO_ERROR;
}

Status GetPhysicalDisks(uint32_t* count) {
  *count = 0;
  // The server's disks are the machine's own drives; a drive redirected to another server is
  // none of them.
  const uint32_t map = os2::LocalDriveMap();
  // Bit 0 is drive A, so counting starts at C; a map with bits 0, 2 and 3 set gives 2.
  for (uint32_t drive = 2; drive < 26; ++drive) {
    if (map & (1u << drive)) ++*count;
  }
  return NO_ERROR;
}

}  // namespace qm::core
