#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/os2/files.h"
#include "server/core/common/messages.h"
#include "server/core/files/files.h"
#include "server/core/gen/gen.h"

namespace qm::core {
namespace {

constexpr uint32_t kNoMemoryMessage = 49;
constexpr uint32_t kFirstDriveNumber = 3;  // C:

// Tables that a later survey replaced: modules may still read them, so they live on.
std::mutex tables_mutex;
std::vector<std::unique_ptr<DriveSpace[]>>& Tables() {
  static auto* tables = new std::vector<std::unique_ptr<DriveSpace[]>>;
  return *tables;
}

void Name(DriveSpace& drive) {
  drive.driveNumber = drive.index + kFirstDriveNumber;
  drive.text = {static_cast<char>('A' + drive.driveNumber - 1), ':', '\0'};
}

}  // namespace

Status GenGetNumDrives(uint32_t* count) { return GetPhysicalDisks(count); }

Status GenGetDriveInfo(DriveSpace& drive) {
  if (drive.flags.load() & kDriveSkip) return ERROR_BAD_UNIT;
  // Named when the table is made, before any reader sees it; a record made elsewhere is named
  // here on first use.
  if (drive.text[0] == '\0') Name(drive);
  uint64_t bytes = 0;
  if (Status status = GetDriveSpace(&bytes, std::string_view(drive.text.data(), 2))) {
    drive.flags.fetch_and(kDriveSkip);
    return status;
  }
  drive.freeKB.store(static_cast<uint32_t>(
      std::min<uint64_t>(bytes / 1024, std::numeric_limits<uint32_t>::max())));
  drive.flags.fetch_or(kDriveReports);
  return NO_ERROR;
}

void GetDiskFree() {
  KernelInfo& kernel = *pKernInfo;
  DriveSpace* drives = kernel.pDriveInfo.load();
  const uint32_t count = kernel.dwNumDrives.load();
  if (drives == nullptr || count == 0) return;
  uint64_t total = 0;
  const DriveSpace* least = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    DriveSpace& drive = drives[i];
    if (GenGetDriveInfo(drive) != NO_ERROR) continue;
    total += drive.freeKB.load();
    if (least == nullptr || drive.freeKB.load() < least->freeKB.load()) least = &drive;
  }
  if (least == nullptr) return;
  kernel.dwFreeKBTotal.store(
      static_cast<uint32_t>(std::min<uint64_t>(total, std::numeric_limits<uint32_t>::max())));
  kernel.dwFreeOnDriveWithMin.store(least->freeKB.load());
  kernel.dwDriveWithMin.store(least->driveNumber);
}

namespace {

// Records stand for C:, D:, ... by their place, so the table reaches to the machine's last
// drive; a letter before it that the machine lacks is a record that never reports.
Status CountDriveRecords(uint32_t* count) {
  *count = 0;
  // The machine's own drives: a drive redirected to another server is none of the server's.
  const uint32_t map = os2::LocalDriveMap();
  for (uint32_t drive = kFirstDriveNumber - 1; drive < 26; ++drive) {
    if (map & (1u << drive)) *count = drive - (kFirstDriveNumber - 1) + 1;
  }
  return NO_ERROR;
}

}  // namespace

Status GetDiskSpaceInfo() {
  uint32_t count = 0;
  if (Status status = CountDriveRecords(&count)) return status;
  std::unique_ptr<DriveSpace[]> table(new (std::nothrow) DriveSpace[count]);
  if (!table) {
    static_cast<void>(NLSPrintf("SRV", kNoMemoryMessage, "%u",
                                {static_cast<uint32_t>(count * sizeof(DriveSpace))}));
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // A letter that the machine lacks is skipped from the start, so that the modules that watch
  // the drives never take its empty record for a full disk.
  const uint32_t map = os2::LocalDriveMap();
  for (uint32_t i = 0; i < count; ++i) {
    table[i].index = i;
    Name(table[i]);
    if ((map & (1u << (table[i].driveNumber - 1))) == 0) table[i].flags = kDriveSkip;
  }
  {
    const std::lock_guard lock(tables_mutex);
    pKernInfo->dwNumDrives.store(0);
    pKernInfo->pDriveInfo.store(table.get());
    Tables().push_back(std::move(table));
    pKernInfo->dwNumDrives.store(count);
  }
  GetDiskFree();
  return NO_ERROR;
}

void UpdateCPUStats() {}

}  // namespace qm::core
