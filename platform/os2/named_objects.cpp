#include "platform/os2/named_objects.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "base/text.h"
#include "platform/os2/machine.h"

namespace qm::os2 {
namespace {

Status MakePrivateDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return NO_ERROR;
  if (errno != EEXIST) return host::StatusFromErrno();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return host::StatusFromErrno();
  // Something else in the place of the folder would let others in.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return ERROR_ACCESS_DENIED;
  // A folder made by other means may be open to others: from now on it is not.
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    return host::StatusFromErrno();
  }
  return NO_ERROR;
}

}  // namespace

Result<std::string> RunDirectory(std::string_view kind) {
  const std::string run = MachinePath("run");
  if (Status status = MakePrivateDirectory(run)) return status;
  std::string directory = Concat(run, "/", kind);
  if (Status status = MakePrivateDirectory(directory)) return status;
  return directory;
}

Result<std::string> EscapedName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : name) {
    const char upper = ToUpper(c);
    if (IsLetter(upper) || IsDigit(upper) || upper == '.' || upper == '_' || upper == '-') {
      escaped += upper;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    }
  }
  // Room is left for a prefix or suffix of the kind's own.
  if (escaped.empty() || escaped.size() > 240) return ERROR_FILENAME_EXCED_RANGE;
  return escaped;
}

Result<DirectoryLock> DirectoryLock::Take(const std::string& directory) {
  const std::string path = directory + "/.lock";
  host::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return host::StatusFromErrno();
  if (host::Retry([&] { return ::flock(fd.get(), LOCK_EX); }) != 0) {
    return host::StatusFromErrno();
  }
  return DirectoryLock(std::move(fd));
}

namespace {

// Holds are open-file-description locks on the whole file: they belong to the open file, not
// to a process, and go with its last descriptor, as a process that ends closes them all.
int Lock(int fd, int command, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return host::Retry([&] { return ::fcntl(fd, command, &lock); });
}

// Looks without taking anything, so a client's look never stands in a creator's way.
bool NobodyHolds(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
}

}  // namespace

Status HoldShared(int fd) {
  if (Lock(fd, F_OFD_SETLKW, F_RDLCK) != 0) return host::StatusFromErrno();
  return NO_ERROR;
}

bool HeldByNobodyElse(int fd) {
  Lock(fd, F_OFD_SETLK, F_UNLCK);
  if (NobodyHolds(fd)) return true;
  Ignore(HoldShared(fd));
  return false;
}

bool Abandoned(int fd) { return NobodyHolds(fd); }

}  // namespace qm::os2
