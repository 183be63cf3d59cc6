#include "platform/host/fd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace qm::host {

Status StatusFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EOPNOTSUPP:
      return ERROR_NOT_SUPPORTED;
    case EINTR:
      return ERROR_INTERRUPT;
    case EPIPE:
    case ECONNRESET:
      return ERROR_BROKEN_PIPE;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    default:
      return ERROR_GEN_FAILURE;
  }
}

Status WriteAll(int fd, Bytes bytes) {
  while (!bytes.empty()) {
    const ssize_t count = Retry([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (count < 0) return StatusFromErrno();
    bytes = bytes.subspan(static_cast<size_t>(count));
  }
  return NO_ERROR;
}

Result<std::string> ReadFile(const std::string& path) {
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return StatusFromErrno();
  std::string contents;
  char piece[16384];
  for (;;) {
    const ssize_t count = Retry([&] { return ::read(file.get(), piece, sizeof piece); });
    if (count < 0) return StatusFromErrno();
    if (count == 0) return contents;
    contents.append(piece, static_cast<size_t>(count));
  }
}

Status ReplaceFile(const std::string& path, std::string_view contents, mode_t mode) {
  std::string temporary = path + ".XXXXXX";
  const Fd file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file) return StatusFromErrno();
  ScopeExit discard([&] { ::unlink(temporary.c_str()); });

  if (Status status = WriteAll(file.get(), AsBytes(contents))) return status;
  if (::fchmod(file.get(), mode) != 0 || ::fsync(file.get()) != 0 ||
      ::rename(temporary.c_str(), path.c_str()) != 0) {
    return StatusFromErrno();
  }
  discard.Dismiss();
  return NO_ERROR;
}

}  // namespace qm::host
