#include "tools/netadmin/store/resources.h"

#include <string>

#include "platform/os2/files.h"
#include "tools/netadmin/store/acl_list.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/paths.h"
#include "tools/netadmin/store/resource_type.h"

namespace qm::netadmin {

namespace {

constexpr uint32_t kRecordSize = sizeof(ResourceRecord);
constexpr size_t kMaxTemplates = 255;

bool IsRoot(std::string_view name) { return name == "."; }

// A resource name becomes part of a path, so it must be one plain file name.
Status CheckName(std::string_view name) {
  return IsRoot(name) || (!name.empty() && IsValidResourceName(name)) ? NO_ERROR
                                                                      : ERROR_INVALID_NAME;
}

// A header whose access list is damaged is refused, as a short one is.
Status CheckRecord(const ResourceRecord& record) {
  return AclValidate(record.acl) == NO_ERROR ? NO_ERROR : ERROR_INVALID_DATA;
}

Status ReadRecord(std::string_view path, ResourceRecord& record, uint32_t index, uint32_t* count) {
  record = {};
  return ReadFileRecord(path, MutableBytesOf(record), index, count);
}

Status WriteRecord(std::string_view path, const ResourceRecord& record, uint32_t index) {
  uint32_t written = 0;
  if (Status status = WriteFileRecord(path, BytesOf(record), index, &written)) return status;
  return written == kRecordSize ? NO_ERROR : ERROR_INVALID_DATA;
}

// Cuts the file to `size` bytes; a read-only or hidden file is opened up for it and closed down
// again.
Status CutFile(std::string_view path, uint32_t size) {
  Result<uint32_t> attributes = GetFileAttributes(path);
  if (!attributes.ok()) return attributes.status();
  const uint32_t kept = *attributes & ~uint32_t{os2::kAttrDirectory};
  const uint32_t opened_up = kept & ~uint32_t{os2::kAttrReadOnly | os2::kAttrHidden};
  if (opened_up != kept) {
    if (Status status = SetFileAttributes(path, opened_up)) return status;
  }
  Status result = [&]() -> Status {
    Result<os2::Opened> opened = os2::DosOpen(path, os2::kOpenIfExists | os2::kFailIfNew,
                                              os2::kAccessWrite | os2::kShareDenyNone);
    if (!opened.ok()) return opened.status();
    os2::OwnedFile file(opened->handle);
    if (Status status = os2::DosSetFileSize(file.get(), size)) return status;
    return os2::DosClose(file.release());
  }();
  if (opened_up != kept) {
    const Status restored = SetFileAttributes(path, kept);
    if (result == NO_ERROR) result = restored;
  }
  return result;
}

}  // namespace

Status ReadResourceHeader(std::string_view path, ResourceRecord& record) {
  uint32_t count = 0;
  if (Status status = ReadRecord(path, record, 0, &count)) return status;
  if (count < kMinimumHeaderBytes) return ERROR_INVALID_DATA;
  return CheckRecord(record);
}

Status WriteResourceHeader(std::string_view path, const ResourceRecord& record) {
  return WriteRecord(path, record, 0);
}

Status ReadResourceTemplates(std::string_view control_dir, std::string_view name,
                             ResourceTemplates& templates) {
  templates.clear();
  if (Status status = CheckName(name)) return status;
  const std::string path = BuildResourceRecordPath(control_dir, name);
  ResourceRecord header;
  if (Status status = ReadResourceHeader(path, header)) return status;
  Result<os2::FileStatus3> file = os2::QueryPathStatus(path);
  if (!file.ok()) return ERROR_ACL_FILE_READ;

  ResourceTemplates read;
  read.reserve(header.template_count);
  for (uint32_t index = 1; index <= header.template_count; ++index) {
    // A file that ends here holds no more templates; one that goes on must give them.
    if (uint64_t{file->size} < uint64_t{index + 1} * kRecordSize) break;
    ResourceRecord record;
    uint32_t count = 0;
    if (ReadRecord(path, record, index, &count) != NO_ERROR || count != kRecordSize) {
      return ERROR_ACL_FILE_READ;
    }
    if (Status status = CheckRecord(record)) return status;
    read.push_back(record);
  }
  templates = std::move(read);
  return NO_ERROR;
}

Status WriteResourceTemplates(std::string_view control_dir, std::string_view name,
                              const ResourceTemplates& templates) {
  if (Status status = CheckName(name)) return status;
  if (templates.size() > kMaxTemplates) return ERROR_INVALID_PARAMETER;
  const std::string path = BuildResourceRecordPath(control_dir, name);
  for (size_t i = 0; i < templates.size(); ++i) {
    if (Status status = WriteRecord(path, templates[i], static_cast<uint32_t>(i + 1))) {
      return status;
    }
  }
  ResourceRecord header;
  if (Status status = ReadResourceHeader(path, header)) return status;
  header.template_count = static_cast<uint8_t>(templates.size());
  if (Status status = WriteResourceHeader(path, header)) return status;
  Ignore(CutFile(path, static_cast<uint32_t>((templates.size() + 1) * kRecordSize)));
  return NO_ERROR;
}

Status CreateResourceFiles(std::string_view control_dir, std::string_view name,
                           const ResourceRecord& header, bool replace) {
  if (Status status = CheckName(name)) return status;
  const bool directory = IsDirectoryResourceName(name) && !IsRoot(name);
  if (directory) {
    const std::string resource_dir = JoinPath(control_dir, name);
    if (!IsDirectory(resource_dir)) {
      if (Status status = os2::DosCreateDir(resource_dir)) return status;
    }
  }
  const std::string path = BuildResourceRecordPath(control_dir, name);
  if (replace && IsFile(path)) {
    if (Status status = SetFileAttributes(path, os2::kAttrNormal)) return status;
    if (Status status = os2::DosDelete(path)) return status;
  }
  uint32_t written = 0;
  if (Status status = CreateFileWithData(path, BytesOf(header), &written, false)) return status;
  if (written != kRecordSize) return ERROR_INVALID_DATA;
  const uint32_t attributes =
      IsDirectoryResourceName(name) ? os2::kAttrReadOnly | os2::kAttrHidden : os2::kAttrReadOnly;
  return SetFileAttributes(path, attributes);
}

Status CreateRootResourceRecord(std::string_view path, const ResourceRecord& header) {
  uint32_t written = 0;
  if (Status status = CreateFileWithData(path, BytesOf(header), &written, false)) return status;
  if (written != kRecordSize) return ERROR_INVALID_DATA;
  return SetFileAttributes(path, os2::kAttrReadOnly | os2::kAttrHidden);
}

Status DeleteResourceFiles(std::string_view control_dir, std::string_view name) {
  if (IsRoot(name)) return ERROR_ROOT_RESOURCE;
  if (Status status = CheckName(name)) return status;
  const std::string path = BuildResourceRecordPath(control_dir, name);
  if (Status status = SetFileAttributes(path, os2::kAttrNormal)) return status;
  if (Status status = os2::DosDelete(path)) return status;
  if (IsDirectoryResourceName(name)) {
    // Kept while other files remain in it.
    Ignore(os2::DosDeleteDir(JoinPath(control_dir, name)));
  }
  return NO_ERROR;
}

}  // namespace qm::netadmin
