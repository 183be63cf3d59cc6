#include "tools/netadmin/store/spool_area.h"

#include <array>

#include "base/text.h"
#include "formats/resource_record.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/paths.h"

namespace qm::netadmin {
namespace {

// The bytes of the spool record that must be there: the description, the path length and the
// first 66 characters of the path.
constexpr size_t kSpoolRecordNeeded = 132;
// The description, the path length and the whole path field.
constexpr size_t kSpoolRecordRead = 194;

constexpr std::array<std::string_view, 5> kRemoteBootExtensions = {"TYP", "BST", "BSD", "IMG",
                                                                   "IMD"};

bool IsNetworkPath(std::string_view path) { return path.starts_with("\\\\"); }

std::string_view LastComponent(std::string_view path) {
  const size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

Status CreateQueueControlFile(std::string_view path) {
  std::array<uint8_t, kQueueFileHeaderSize> header{};
  CopyBytes(AsBytes("Queue File"), header);
  return CreateFileWithData(path, header, nullptr, /*replace=*/true);
}

std::optional<std::string> ReadSpoolDirectory(std::string_view control_dir) {
  ResourceRecord record{};
  uint32_t count = 0;
  // The whole path field is read, and the stored length is held to it.
  const MutableBytes header = MutableBytesOf(record).first(kSpoolRecordRead);
  if (ReadFileRecord(BuildControlDirPath(control_dir, kMemberSpoolLinkAclFile), header, 0,
                     &count) != NO_ERROR ||
      count < kSpoolRecordNeeded) {
    return std::nullopt;
  }
  return std::string(record.path_text());
}

void DeleteSpoolFiles(std::string_view spool_dir) {
  EnumFiles(JoinPath(spool_dir, "*._SP"), os2::kAttrReadOnly | os2::kAttrHidden,
            [&](const os2::FoundEntry& entry) {
              DeleteOneFile(JoinPath(spool_dir, entry.name));
              return true;
            });
}

bool ClearSpoolArea(std::string_view control_dir) {
  const std::optional<std::string> stored = ReadSpoolDirectory(control_dir);
  if (!stored) return false;
  const std::string own = BuildControlDirPath(control_dir, kMemberSpoolNet);
  std::string spool_dir = *stored;
  if (spool_dir.empty() || IsNetworkPath(control_dir) || IsNetworkPath(spool_dir) ||
      (EqualsIgnoreCase(LastComponent(spool_dir), GetMemberName(kMemberSpoolNet)) &&
       !EqualsIgnoreCase(spool_dir, own))) {
    spool_dir = own;
  }
  DeleteSpoolFiles(spool_dir);
  const std::string queue_file = JoinPath(spool_dir, GetMemberName(kMemberQControl));
  if (IsFile(queue_file)) {
    Ignore(SetFileAttributes(queue_file, os2::kAttrNormal));
    DeleteOneFile(queue_file);
  }
  return true;
}

void RemoveRemoteBootFiles(std::string_view control_dir) {
  DeleteCtrlDirMember(control_dir, kMemberRplDbFile);
  const std::string system_dir = BuildControlDirPath(control_dir, kMemberSystemNet);
  for (const std::string_view extension : kRemoteBootExtensions) {
    DeleteFiles(Concat(system_dir, "\\*.", extension));
  }
}

}  // namespace qm::netadmin
