/*
 * Answers queries and changes of a file's information record, times, attributes and extended
 * attributes, by path or by open handle. Remote paths, and handles that match no local FileObject,
 * are dealt with before any local lookup, mostly by a Remote call. Local path calls get a
 * descriptor from OpenExisting, and handle calls take the one of their FileObject. The level-based
 * calls then meet in QueryInfo or SetInfo, which choose the record, while the narrower helpers go
 * straight to the status, attribute or EA functions.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/os2/clock.h"
#include "platform/os2/file_system.h"
#include "platform/os2/remote.h"

// Information of paths and open files by level, and its setting.
namespace qm::os2 {
namespace {

// The object at a path, opened O_PATH; a missing one is ERROR_FILE_NOT_FOUND.
Result<SharedFd> OpenExisting(PathIn path) {
  Result<Located> located = Locate(path);
  if (!located.ok()) return located.status();
  // Locate succeeds when only the last component is missing, so this test keeps an empty `object`
  // from reaching the callers, which dereference it without a check.
  if (!located->exists) return ERROR_FILE_NOT_FOUND;
  return located->object;
}

template <typename T>
Status Put(const T& record, MutableBytes buffer) {
  // The record is written whole or not at all. Bytes of a larger buffer beyond the record keep
  // what they held.
  if (buffer.size() < sizeof(T)) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(buffer.data(), &record, sizeof(T));
  return NO_ERROR;
}

// Serves both path and handle queries. `names` is read only for kLevelEasFromList; the other
// levels ignore it.
Status QueryInfo(int fd, uint32_t level, MutableBytes buffer, Bytes names) {
  switch (level) {
    case kLevelStandard:
    case kLevelEaSize: {
      Result<HostStatus> status = StatusOf(fd);
      if (!status.ok()) return status.status();
      if (level == kLevelStandard) return Put(status->status, buffer);
      const FileStatus3& standard = status->status;
      // The longer record repeats the standard fields and adds the EA list size, which is 4 for an
      // object without EAs. Value-initialising it zeroes its fields before the copying.
      FileStatus4 record{};
      record.times = standard.times;
      record.size = standard.size;
      record.allocated = standard.allocated;
      record.attributes = standard.attributes;
      record.ea_list_size = EaListSizeOf(fd);
      return Put(record, buffer);
    }
    case kLevelEasFromList: {
      // The names are parsed before the EAs are read, so a malformed list fails without touching
      // the object.
      Result<std::vector<std::string>> wanted = ParseNameList(names);
      if (!wanted.ok()) return wanted.status();
      Result<std::vector<ExtendedAttribute>> eas = EasOf(fd);
      if (!eas.ok()) return eas.status();
      // A name that the object does not have comes back with an empty value.
      const std::vector<ExtendedAttribute> found = ChooseEas(*eas, *wanted);
      return WriteEaList(found, buffer);
    }
    case kLevelAllEas: {
      Result<std::vector<ExtendedAttribute>> eas = EasOf(fd);
      if (!eas.ok()) return eas.status();
      return WriteEaList(*eas, buffer);
    }
    default:
      return ERROR_INVALID_LEVEL;
  }
}

// kLevelEaSize means something else here than in QueryInfo: the buffer is an EA list to be stored,
// not a FileStatus4. Both query levels for EAs are refused.
Status SetInfo(int fd, uint32_t level, Bytes buffer, uint32_t* ea_error_offset) {
  switch (level) {
    case kLevelStandard: {
      if (buffer.size() < sizeof(FileStatus3)) return ERROR_INVALID_PARAMETER;
      ByteReader reader(buffer);
      const auto record = reader.Read<FileStatus3>();
      // Only times and attributes are taken from the record; its sizes are ignored. Times go
      // first, so when they fail the attributes stay as they were.
      if (Status status = SetTimesOf(fd, record.times)) return status;
      return SetAttributesOf(fd, record.attributes);
    }
    case kLevelEaSize:
      return SetEasOf(fd, buffer, ea_error_offset);
    default:
      return ERROR_INVALID_LEVEL;
  }
}

}  // namespace

Status DosQueryPathInfo(PathIn path, uint32_t level, MutableBytes buffer, Bytes names) {
  if (IsRemotePath(path)) return RemoteQueryPathInfo(path.path, level, buffer, names);
  // Answered from the lookup alone, ahead of OpenExisting, so a path whose last component does not
  // exist yet still gets its full name.
  if (level == kLevelFullName) {
    Result<Located> located = Locate(path);
    if (!located.ok()) return located.status();
    const std::string& name = located->machine_path;
    // One byte more than the name is needed for the terminating zero: "C:\DIR\FILE" has 11
    // characters and takes a buffer of 12.
    if (buffer.size() < name.size() + 1) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(buffer.data(), name.data(), name.size());
    buffer[name.size()] = 0;
    return NO_ERROR;
  }
  // Checked before the lookup, so a bad level is reported even when the file is missing too.
  if (level < kLevelStandard || level > kLevelAllEas) return ERROR_INVALID_LEVEL;
  Result<SharedFd> fd = OpenExisting(path);
  if (!fd.ok()) return fd.status();
  return QueryInfo((*fd)->get(), level, buffer, names);
}

Status DosQueryFileInfo(HFILE handle, uint32_t level, MutableBytes buffer, Bytes names) {
  std::shared_ptr<FileObject> file = FindHandleOf<FileObject>(handle);
  // A handle that names no local file is not refused here; the remote side gives the answer,
  // errors included.
  if (!file) return RemoteQueryFileInfo(handle, level, buffer, names);
  if (level < kLevelStandard || level > kLevelAllEas) return ERROR_INVALID_LEVEL;
  return QueryInfo(file->HostDescriptor(), level, buffer, names);
}

Status DosSetPathInfo(PathIn path, uint32_t level, Bytes buffer, uint32_t* ea_error_offset) {
  // Cleared before the first return, so that a failure unrelated to an EA entry leaves 0 rather
  // than a stale offset. The pointer may be null.
  if (ea_error_offset) *ea_error_offset = 0;
  if (IsRemotePath(path)) return RemoteSetPathInfo(path.path, level, buffer);
  if (level != kLevelStandard && level != kLevelEaSize) return ERROR_INVALID_LEVEL;
  Result<SharedFd> fd = OpenExisting(path);
  if (!fd.ok()) return fd.status();
  return SetInfo((*fd)->get(), level, buffer, ea_error_offset);
}

Status DosSetFileInfo(HFILE handle, uint32_t level, Bytes buffer, uint32_t* ea_error_offset) {
  if (ea_error_offset) *ea_error_offset = 0;
  std::shared_ptr<FileObject> file = FindHandleOf<FileObject>(handle);
  if (!file) return RemoteSetFileInfo(handle, level, buffer);
  if (level != kLevelStandard && level != kLevelEaSize) return ERROR_INVALID_LEVEL;
  // What a handle opened for reading only may not change.
  if (!file->CanWrite()) return ERROR_ACCESS_DENIED;
  return SetInfo(file->HostDescriptor(), level, buffer, ea_error_offset);
}

Result<FileStatus3> QueryPathStatus(PathIn path) {
  if (IsRemotePath(path)) return RemoteQueryPathStatus(path.path);
  Result<SharedFd> fd = OpenExisting(path);
  if (!fd.ok()) return fd.status();
  Result<HostStatus> status = StatusOf((*fd)->get());
  if (!status.ok()) return status.status();
  return status->status;
}

Result<FileStatus3> QueryFileStatus(HFILE handle) {
  std::shared_ptr<FileObject> file = FindHandleOf<FileObject>(handle);
  if (!file) return RemoteQueryFileStatus(handle);
  Result<HostStatus> status = StatusOf(file->HostDescriptor());
  if (!status.ok()) return status.status();
  return status->status;
}

Status SetPathAttributes(PathIn path, uint32_t attributes) {
  if (IsRemotePath(path)) return RemoteSetPathAttributes(path.path, attributes);
  Result<SharedFd> fd = OpenExisting(path);
  if (!fd.ok()) return fd.status();
  return SetAttributesOf((*fd)->get(), attributes);
}

// The result is in nanoseconds: a local stamp of 5 seconds and 20 nanoseconds gives 5,000,000,020.
Result<int64_t> QueryPathModified(PathIn path) {
  if (IsRemotePath(path)) {
    // A remote file's stamp is as fine as its packed time.
    Result<FileStatus3> status = RemoteQueryPathStatus(path.path);
    if (!status.ok()) return status.status();
    Result<int64_t> seconds = UnpackTime(status->times.write_date, status->times.write_time);
    // A date and time that cannot be unpacked give a stamp of 0 and success, not an error. Callers
    // must not take 0 for a real time.
    if (!seconds.ok()) return int64_t{0};
    return *seconds * 1'000'000'000;
  }
  Result<SharedFd> fd = OpenExisting(path);
  if (!fd.ok()) return fd.status();
  struct stat status {};
  if (::fstat((*fd)->get(), &status) != 0) return host::StatusFromErrno();
  // The seconds are widened to int64_t first, so the multiplication is done in 64 bits.
  return int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
}

Result<std::vector<ExtendedAttribute>> QueryPathEas(PathIn path) {
  if (IsRemotePath(path)) {
    // Asked only for its error: a remote path that cannot be queried fails, and one that can has
    // an empty EA list.
    Result<FileStatus3> status = RemoteQueryPathStatus(path.path);
    if (!status.ok()) return status.status();
    return std::vector<ExtendedAttribute>{};
  }
  Result<SharedFd> fd = OpenExisting(path);
  if (!fd.ok()) return fd.status();
  return EasOf((*fd)->get());
}

Status SetPathEa(PathIn path, const ExtendedAttribute& ea) {
  if (IsRemotePath(path)) return ERROR_EAS_NOT_SUPPORTED;
  Result<SharedFd> fd = OpenExisting(path);
  if (!fd.ok()) return fd.status();
  return SetEaOf((*fd)->get(), ea);
}

}  // namespace qm::os2
