#include "tools/netadmin/store/resource_list.h"

#include "base/text.h"
#include "platform/os2/files.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/paths.h"
#include "tools/netadmin/store/resources.h"

namespace qm::netadmin {

namespace {

constexpr std::string_view kRootName = ".";
constexpr std::string_view kListSeparator = "  -  ";
constexpr size_t kDotPosition = 8;

}  // namespace

Status LoadResourceList(std::string_view control_dir, std::vector<ResourceItem>& items) {
  items.clear();
  ResourceRecord header;
  if (Status status = ReadResourceHeader(BuildResourceRecordPath(control_dir, kRootName), header)) {
    return status;
  }
  items.push_back(MakeResourceItem(kRootName, header));

  // Hidden and system entries are no resources: the search leaves them out.
  Result<std::vector<os2::FoundEntry>> found =
      os2::FindAll(JoinPath(control_dir, "*.*"), os2::kAttrReadOnly | os2::kAttrDirectory);
  if (!found.ok()) return found.status() == ERROR_NO_MORE_FILES ? NO_ERROR : found.status();
  for (const os2::FoundEntry& entry : *found) {
    if (entry.name.size() > kStoredResourceNameMax || !IsValidResourceName(entry.name)) continue;
    if (ReadResourceHeader(BuildResourceRecordPath(control_dir, entry.name), header) != NO_ERROR) {
      continue;
    }
    items.push_back(MakeResourceItem(entry.name, header));
  }
  return NO_ERROR;
}

std::string ResourceSortKey(const ResourceItem& item) {
  char group = 'E';
  if (item.kind == kKindMail) {
    group = 'A';
  } else if (item.kind == kKindDevice) {
    group = 'B';
  } else if (item.name == kRootName) {
    group = 'C';
  } else if (item.kind == kKindDirectory) {
    group = 'D';
  }
  return Concat(std::string_view(&group, 1), item.name);
}

bool ResourceBefore(const ResourceItem& a, const ResourceItem& b) {
  return ResourceSortKey(a) < ResourceSortKey(b);
}

std::string ResourceRecordText(const ResourceItem& item, bool with_path) {
  std::string text =
      Concat(item.name, kListSeparator, SplitDescription(item.header.description).text);
  if (with_path) text += Concat("\n", item.header.path_text());
  return text;
}

std::optional<std::string> StoredResourceName(std::string_view typed) {
  std::string name(typed);
  if (name.size() > kDotPosition && name.find('.') == std::string::npos) {
    name.insert(kDotPosition, 1, '.');
  }
  if (name.size() > kStoredResourceNameMax) return std::nullopt;
  return name;
}

bool IsAcceptableResourceName(std::string_view name) {
  if (name.empty() || name.size() > kStoredResourceNameMax) return false;
  if (name.find_first_of(kResourceNameRefused) != std::string_view::npos) return false;
  return IsValidResourceName(name);
}

std::optional<size_t> FindResourceItem(const std::vector<ResourceItem>& items,
                                       std::string_view name) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (EqualsIgnoreCase(items[i].name, name)) return i;
  }
  return std::nullopt;
}

}  // namespace qm::netadmin
