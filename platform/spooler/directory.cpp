// Where the spool directory is, and how programs of the machine find it.
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "platform/os2/files.h"
#include "platform/os2/profile.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"

namespace qm::spooler {

// Links the spool directory on the host to a drive of the machine and keeps that drive in the user
// profile.
std::string SpoolHostDirectory() { return SpoolRoot(); }

std::string SpoolMachineDirectory() {
  std::error_code error;
  const std::filesystem::path spool = std::filesystem::weakly_canonical(SpoolRoot(), error);
  if (error) return {};
  // Both sides are compared in canonical form, so a symbolic link or a ".." in either path does
  // not hide the match. When several drives show the directory, the lowest letter wins.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string directory = os2::DriveHostDirectory(letter);
    if (directory.empty()) continue;
    if (std::filesystem::weakly_canonical(directory, error) == spool && !error) {
      return std::string{letter, ':', '\\'};
    }
  }
  return {};
}

Status PublishSpoolDirectory() {
  const std::string directory = SpoolMachineDirectory();
  // No drive is no failure: the profile keeps what it had.
  if (directory.empty()) return NO_ERROR;
  const std::string value = directory + ";";
  Result<std::string> stored = os2::PrfQueryProfileString(os2::kUserProfile, "PM_SPOOLER", "DIR");
  if (stored.ok() && *stored == value) return NO_ERROR;
  return os2::PrfWriteProfileString(os2::kUserProfile, "PM_SPOOLER", "DIR", value);
}

}  // namespace qm::spooler
