#include "tools/netadmin/store/file_records.h"

#include <string>

#include "base/owned.h"

namespace qm::netadmin {
namespace {

using os2::OwnedFile;

constexpr uint32_t kReadOnlyOrHidden = os2::kAttrReadOnly | os2::kAttrHidden;
// The attributes that a file's attribute word can be set to.
constexpr uint32_t kSettable =
    os2::kAttrReadOnly | os2::kAttrHidden | os2::kAttrSystem | os2::kAttrArchived;

Result<OwnedFile> Open(std::string_view path, uint32_t flags, uint32_t mode) {
  Result<os2::Opened> opened = os2::DosOpen(path, flags, mode);
  if (!opened.ok()) return opened.status();
  return OwnedFile(opened->handle);
}

// Positions to `index` records of `size` bytes; a position that cannot be reached is a failure.
Status SeekToRecord(const OwnedFile& file, uint32_t index, size_t size) {
  const uint64_t wanted = uint64_t{index} * size;
  if (wanted > UINT32_MAX) return ERROR_NEGATIVE_SEEK;
  uint32_t reached = 0;
  if (Status status = os2::DosSetFilePtr(file.get(), static_cast<int64_t>(wanted), 0, &reached)) {
    return status;
  }
  return reached == wanted ? NO_ERROR : ERROR_NEGATIVE_SEEK;
}

Status Close(OwnedFile& file) { return os2::DosClose(file.release()); }

}  // namespace

Status ReadFileRecord(std::string_view path, MutableBytes record, uint32_t index, uint32_t* count) {
  if (count != nullptr) *count = 0;
  Result<OwnedFile> file =
      Open(path, os2::kOpenIfExists | os2::kFailIfNew, os2::kAccessRead | os2::kShareDenyNone);
  if (!file.ok()) return file.status();
  if (Status status = SeekToRecord(*file, index, record.size())) return status;
  size_t total = 0;
  while (total < record.size()) {
    uint32_t got = 0;
    if (Status status = os2::DosRead(file->get(), record.subspan(total), &got)) return status;
    if (got == 0) break;
    total += got;
  }
  if (count != nullptr) *count = static_cast<uint32_t>(total);
  return Close(*file);
}

Status WriteFileRecord(std::string_view path, Bytes record, uint32_t index, uint32_t* count) {
  if (count != nullptr) *count = 0;
  Result<uint32_t> attributes = GetFileAttributes(path);
  if (!attributes.ok()) return attributes.status();
  // A read-only or hidden file is opened up for the write and closed down again after it.
  uint32_t restore = 0;
  if ((*attributes & kReadOnlyOrHidden) != 0) {
    restore = (*attributes & kSettable) | os2::kAttrArchived;
    if (Status status = SetFileAttributes(path, restore & ~kReadOnlyOrHidden)) return status;
  }
  Status result = [&]() -> Status {
    Result<OwnedFile> file =
        Open(path, os2::kOpenIfExists | os2::kCreateIfNew, os2::kAccessWrite | os2::kShareDenyNone);
    if (!file.ok()) return file.status();
    if (Status status = SeekToRecord(*file, index, record.size())) return status;
    uint32_t written = 0;
    if (Status status = os2::DosWrite(file->get(), record, &written)) return status;
    if (count != nullptr) *count = written;
    return Close(*file);
  }();
  if (restore != 0) {
    const Status restored = SetFileAttributes(path, restore);
    if (result == NO_ERROR) result = restored;
  }
  return result;
}

Status CreateFileWithData(std::string_view path, Bytes data, uint32_t* count, bool replace) {
  if (count != nullptr) *count = 0;
  const uint32_t flags = (replace ? os2::kReplaceIfExists : os2::kFailIfExists) | os2::kCreateIfNew;
  Result<OwnedFile> file = Open(path, flags, os2::kAccessWrite | os2::kShareDenyNone);
  if (!file.ok()) return file.status();
  if (!data.empty()) {
    uint32_t written = 0;
    if (Status status = os2::DosWrite(file->get(), data, &written)) return status;
    if (count != nullptr) *count = written;
  }
  return Close(*file);
}

Result<uint32_t> GetFileAttributes(std::string_view path) {
  Result<os2::FileStatus3> status = os2::QueryPathStatus(path);
  if (!status.ok()) return status.status();
  return status->attributes.value();
}

Status SetFileAttributes(std::string_view path, uint32_t attributes) {
  return os2::SetPathAttributes(path, attributes & kSettable);
}

Status SetFileHidden(std::string_view path, bool hidden) {
  Result<uint32_t> attributes = GetFileAttributes(path);
  if (!attributes.ok()) return attributes.status();
  const uint32_t others = *attributes & ~uint32_t{os2::kAttrHidden};
  return SetFileAttributes(path, hidden ? others | os2::kAttrHidden : others);
}

Status SetFileDateTime(std::string_view path, os2::PackedDate date, os2::PackedTime time) {
  Result<uint32_t> attributes = GetFileAttributes(path);
  if (!attributes.ok()) return attributes.status();
  // Zero stamps are left as they are; the attributes are set to what they already are.
  os2::FileStatus3 info{};
  info.times.write_date = date;
  info.times.write_time = time;
  info.attributes = *attributes & kSettable;
  return os2::DosSetPathInfo(path, os2::kLevelStandard, BytesOf(info));
}

bool DeleteOneFile(std::string_view path) {
  Result<uint32_t> attributes = GetFileAttributes(path);
  if (attributes.ok() && (*attributes & os2::kAttrReadOnly) != 0) {
    Ignore(SetFileAttributes(path, *attributes & ~uint32_t{os2::kAttrReadOnly}));
  }
  return os2::DosDelete(path) == NO_ERROR;
}

bool DeleteFiles(std::string_view pattern) {
  // The directory part keeps its backslash or colon, so the name follows it directly.
  size_t cut = pattern.find_last_of('\\');
  if (cut == std::string_view::npos) cut = pattern.find_last_of(':');
  const std::string_view directory =
      cut == std::string_view::npos ? std::string_view{} : pattern.substr(0, cut + 1);
  Result<std::vector<os2::FoundEntry>> found =
      os2::FindAll(pattern, os2::kAttrHidden | os2::kAttrReadOnly | os2::kAttrDirectory);
  if (!found.ok() || found->empty()) return false;
  for (const os2::FoundEntry& entry : *found) {
    if (entry.name.starts_with('.') || (entry.status.attributes & os2::kAttrDirectory) != 0) {
      continue;
    }
    DeleteOneFile(std::string(directory) + entry.name);
  }
  return true;
}

bool RemoveDir(std::string_view path) { return os2::DosDeleteDir(path) == NO_ERROR; }

bool CreateEmptyFile(std::string_view path, uint32_t attributes) {
  if (IsFile(path)) DeleteOneFile(path);
  Result<os2::Opened> opened =
      os2::DosOpen(path, os2::kFailIfExists | os2::kCreateIfNew,
                   os2::kAccessReadWrite | os2::kShareDenyNone, attributes & kSettable);
  if (!opened.ok()) return false;
  return os2::DosClose(opened->handle) == NO_ERROR;
}

PathKind GetPathKind(std::string_view path) {
  Result<uint32_t> attributes = GetFileAttributes(path);
  if (!attributes.ok()) return PathKind::kMissing;
  return (*attributes & os2::kAttrDirectory) != 0 ? PathKind::kDirectory : PathKind::kFile;
}

uint32_t EnumFiles(std::string_view pattern, uint32_t attributes,
                   const std::function<bool(const os2::FoundEntry&)>& visit) {
  Result<std::vector<os2::FoundEntry>> found = os2::FindAll(pattern, attributes);
  if (!found.ok()) return 0;
  uint32_t calls = 0;
  for (const os2::FoundEntry& entry : *found) {
    ++calls;
    if (!visit(entry)) break;
  }
  return calls;
}

}  // namespace qm::netadmin
