// Drives and directories: the current drive, a drive's current directory and free space.
#include <algorithm>
#include <array>

#include "platform/dos/kernel_calls.h"
#include "platform/os2/files.h"

namespace qm::dos {
namespace {

// DOS knows every letter, A: to Z:.
constexpr uint8_t kDriveLetters = 26;
constexpr uint32_t kDirectoryLimit = 64;

}  // namespace

void KernelCalls::SelectDrive() {
  // A letter that no drive has leaves the current one: DOS reports nothing either way.
  if (r_.dl() < kDriveLetters) Ignore(os2::DosSetDefaultDisk(r_.dl() + 1u));
  r_.set_al(kDriveLetters);
}

void KernelCalls::CurrentDrive() { r_.set_al(DriveOf("")); }

void KernelCalls::CurrentDirectory() {
  // DL: 0 the current drive, 1 A:, ...; DS:SI receives 64 bytes at most, without the drive
  // and the first backslash.
  if (r_.dl() > kDriveLetters) return r_.Fail(kDosInvalidDrive);
  const uint32_t drive = r_.dl() == 0 ? DriveOf("") + 1u : r_.dl();
  Result<std::string> directory = os2::DosQueryCurrentDir(drive);
  if (!directory.ok()) {
    return r_.Fail(directory.status() == ERROR_INVALID_DRIVE ? kDosInvalidDrive
                                                             : DosErrorOf(directory.status()));
  }
  std::string text = *directory;
  for (char& c : text) c = static_cast<char>(UpperCase437(static_cast<uint8_t>(c)));
  if (text.size() >= kDirectoryLimit) return r_.Fail(kDosPathNotFound);
  if (!s_.memory().Put({r_.si, r_.ds}, AsBytes(text + '\0'))) return r_.Fail(kDosInvalidBlock);
  r_.ax = 0x0100;  // DOS leaves this in AX
  r_.Succeed();
}

void KernelCalls::ChangeDirectory() {
  const std::optional<std::string> path = PathAt({r_.dx, r_.ds});
  if (!path) return r_.Fail(kDosPathNotFound);
  const Status status = os2::DosSetCurrentDir(*path);
  if (status == NO_ERROR) return r_.Succeed();
  // DOS has one answer for a directory that is not there.
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_OPEN_FAILED) {
    return r_.Fail(kDosPathNotFound);
  }
  FailOnDrive(status, *path, false);
}

void KernelCalls::FreeSpace() {
  // AX sectors a cluster (FFFFh: no such drive), BX free clusters, CX bytes a sector, DX all
  // clusters; a large drive shows as much as 16 bits hold.
  const uint32_t drive = r_.dl() == 0 ? DriveOf("") + 1u : r_.dl();
  os2::FsAllocate allocation{};
  if (drive > kDriveLetters ||
      os2::DosQueryFSInfo(drive, 1, MutableBytesOf(allocation)) != NO_ERROR) {
    r_.ax = 0xFFFF;
    return;
  }
  uint64_t sectors_per_cluster = std::max<uint32_t>(allocation.sectors_per_unit, 1);
  uint64_t clusters = allocation.units, free = allocation.units_free;
  // Larger clusters until the counts fit, as far as a 16-bit cluster size goes.
  while (clusters > 0xFFFF && sectors_per_cluster < 0x8000) {
    sectors_per_cluster *= 2;
    clusters /= 2;
    free /= 2;
  }
  r_.ax = static_cast<uint16_t>(sectors_per_cluster);
  r_.bx = static_cast<uint16_t>(std::min<uint64_t>(free, 0xFFFF));
  r_.cx = allocation.bytes_per_sector;
  r_.dx = static_cast<uint16_t>(std::min<uint64_t>(clusters, 0xFFFF));
}

}  // namespace qm::dos
