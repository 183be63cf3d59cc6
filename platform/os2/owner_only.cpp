/*
 * Opens a path without following a final symbolic link, checks that it is a directory or regular
 * file, and limits its mode to the owner.
 */
#include "platform/os2/owner_only.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/host/fd.h"

namespace qm::os2 {

Status RestrictToOwner(PathIn path) {
  Result<std::string> host = HostPathOf(path);
  if (!host.ok()) return host.status();
  // O_NOFOLLOW: a symbolic link put in the file's place is refused, not followed.
  const host::Fd fd(open(host->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return host::StatusFromErrno();
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return host::StatusFromErrno();
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
  // fchmod refuses an O_PATH descriptor; the /proc link leads chmod to the object just checked,
  // even if the path has changed since.
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  if (chmod(self.c_str(), S_ISDIR(info.st_mode) ? 0700 : 0600) != 0) {
    return host::StatusFromErrno();
  }
  return NO_ERROR;
}

}  // namespace qm::os2
