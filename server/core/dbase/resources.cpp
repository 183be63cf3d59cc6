#include <algorithm>

#include "base/text.h"
#include "formats/control_dir.h"
#include "platform/os2/files.h"
#include "server/core/dbase/dbase.h"
#include "server/core/dbase/dbase_state.h"
#include "server/core/dbase/record_files.h"
#include "server/core/dbase/resource_files.h"

namespace qm::core {
namespace {

constexpr uint32_t kAnyAttributes =
    os2::kAttrReadOnly | os2::kAttrHidden | os2::kAttrSystem | os2::kAttrArchived;

}  // namespace

std::optional<std::string> ResourceFilePath(std::string_view name) {
  // A resource name comes from a client: it names one entry of the control directory and can
  // reach nothing else.
  if (name.empty() || name == ".." ||
      name.find_first_of(std::string_view("\\/:*?\0", 6)) != std::string_view::npos ||
      EqualsIgnoreCase(name, ControlDirMemberName(kMemberSystemNet))) {
    return std::nullopt;
  }
  const std::string_view record = ControlDirMemberName(kMemberLinkAcl);
  if (name.starts_with('@')) return CtrlPath(name);
  if (name == ".") return CtrlPath(record);
  return CtrlPath(Concat(name, "\\", record));
}

Status DbaseGetResource(ResourceRecord& record, std::string_view name,
                        ResourceTemplateList* templates) {
  const std::optional<std::string> path = ResourceFilePath(name);
  if (!path) return kDbaseFailed;
  Result<os2::OwnedFile> file = OpenDbaseFile(*path, FileUse::kRead);
  if (!file.ok()) return kDbaseFailed;
  if (ReadRecordAt(file->get(), 0, MutableBytesOf(record)) != NO_ERROR) return kDbaseFailed;
  if (!templates) return NO_ERROR;

  ResourceTemplateList read;
  read.reserve(record.template_count);
  for (uint32_t i = 1; i <= record.template_count; ++i) {
    ResourceRecord entry;
    if (ReadRecordAt(file->get(), i * sizeof entry, MutableBytesOf(entry)) != NO_ERROR) {
      return kDbaseFailed;
    }
    if (entry.path_length >= kResourcePathMax + 1) return ERROR_BAD_FORMAT;
    read.push_back({std::string(entry.path_text()), entry.acl});
  }
  *templates = std::move(read);
  return NO_ERROR;
}

Result<std::vector<std::string>> DbaseResourceNames() {
  std::vector<std::string> names = {"."};
  Result<std::vector<os2::FoundEntry>> directories =
      os2::FindAll(CtrlPath("*"), kAnyAttributes | (uint32_t{os2::kAttrDirectory} << 8));
  if (!directories.ok() && directories.status() != ERROR_NO_MORE_FILES) {
    return directories.status();
  }
  if (directories.ok()) {
    for (os2::FoundEntry& found : *directories) {
      if (found.name == "." || found.name == ".." ||
          EqualsIgnoreCase(found.name, ControlDirMemberName(kMemberSystemNet))) {
        continue;
      }
      names.push_back(std::move(found.name));
    }
  }
  Result<std::vector<os2::FoundEntry>> devices = os2::FindAll(CtrlPath("@*.*"), kAnyAttributes);
  if (devices.ok()) {
    for (os2::FoundEntry& found : *devices) names.push_back(std::move(found.name));
  } else if (devices.status() != ERROR_NO_MORE_FILES) {
    return devices.status();
  }
  return names;
}

Status DbaseGetResourceList(MutableBytes buffer, uint32_t* count, bool copy) {
  Result<std::vector<std::string>> names = DbaseResourceNames();
  if (!names.ok()) return kDbaseFailed;
  *count = static_cast<uint32_t>(names->size());
  if (!copy) return NO_ERROR;
  size_t needed = 1;
  for (const std::string& name : *names) needed += name.size() + 1;
  if (needed > buffer.size()) return ERROR_NOT_ENOUGH_MEMORY;
  ByteWriter writer(buffer);
  for (const std::string& name : *names) {
    writer.Text(name);
    writer.U8(0);
  }
  writer.U8(0);
  return NO_ERROR;
}

}  // namespace qm::core
