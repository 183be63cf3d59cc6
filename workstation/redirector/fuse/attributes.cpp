#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/os2/clock.h"
#include "workstation/redirector/fuse/mount_state.h"

namespace qm::redirector::fuse {

namespace {

// The prefix of the names under which files wait for their last close, or for the end of a
// rename that replaces them.
constexpr std::string_view kHiddenPrefix = ".QMHIDDEN~";

int64_t HostSeconds(os2::PackedDate date, os2::PackedTime time) {
  if (date.bits == 0) return 0;
  const Result<int64_t> seconds = os2::UnpackTime(date, time);
  return seconds.ok() ? *seconds : 0;
}

}  // namespace

bool CarriesName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (std::string_view("*?\\/\"<>|:").find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool IsHiddenName(std::string_view name) {
  if (name.size() < kHiddenPrefix.size()) return false;
  for (size_t i = 0; i < kHiddenPrefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != kHiddenPrefix[i]) return false;
  }
  return true;
}

std::string HiddenName() {
  // Random, so that the workstations that share a directory do not pick the same one.
  static thread_local std::mt19937_64 random(std::random_device{}());
  char name[48];
  std::snprintf(name, sizeof(name), "%.*s%016llX", static_cast<int>(kHiddenPrefix.size()),
                kHiddenPrefix.data(), static_cast<unsigned long long>(random()));
  return name;
}

int ErrnoOf(Status status) {
  switch (status) {
    case NO_ERROR:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_OPEN_FAILED:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_INVALID_PASSWORD:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
      return EBUSY;
    case ERROR_LOCK_VIOLATION:
      return EAGAIN;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_LENGTH:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_NO_SPOOL_SPACE:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_INTERRUPT:
      return EINTR;
    case ERROR_INVALID_HANDLE:
      // The kernel's descriptor is good; the server's file went with a lost session.
      return EIO;
    case ERROR_NOT_ENOUGH_MEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_TOO_MANY_OPENS:
    case ERROR_NO_MORE_SEARCH_HANDLES:
      return ENFILE;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_NOT_SUPPORTED:
    case ERROR_EAS_NOT_SUPPORTED:
      return EOPNOTSUPP;
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT:
      return ETIMEDOUT;
    case ERROR_BAD_NETPATH:
    case ERROR_REM_NOT_LIST:
    case ERROR_NETNAME_DELETED:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
      return ENOTCONN;
    default:
      return EIO;
  }
}

struct stat StatOf(fuse_ino_t ino, const os2::FileStatus3& status, uint64_t least_size) {
  struct stat attr {};
  attr.st_ino = ino;
  const bool directory = status.attributes & os2::kAttrDirectory;
  const bool read_only = status.attributes & os2::kAttrReadOnly;
  // Files carry no execute bit on the server: every file may be run, as programs that a
  // compiler writes there must be. Nothing else than the mount's user may reach them at all.
  if (directory) {
    attr.st_mode = S_IFDIR | (ino == FUSE_ROOT_ID ? 0700 : 0755);
  } else {
    attr.st_mode = S_IFREG | (read_only ? 0555 : 0755);
  }
  // One link, which tells a directory walk that the count says nothing of subdirectories.
  attr.st_nlink = 1;
  attr.st_uid = ::getuid();
  attr.st_gid = ::getgid();
  attr.st_size = directory ? 0 : std::max<uint64_t>(status.size, least_size);
  attr.st_blksize = 65536;
  attr.st_blocks = (static_cast<uint64_t>(status.allocated) + 511) / 512;
  const int64_t written = HostSeconds(status.times.write_date, status.times.write_time);
  const int64_t accessed = HostSeconds(status.times.access_date, status.times.access_time);
  attr.st_mtim.tv_sec = written;
  attr.st_ctim.tv_sec = written;
  attr.st_atim.tv_sec = accessed ? accessed : written;
  return attr;
}

}  // namespace qm::redirector::fuse
