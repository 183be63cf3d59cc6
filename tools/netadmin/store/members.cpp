#include "tools/netadmin/store/members.h"

#include <array>

#include "base/text.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/paths.h"

namespace qm::netadmin {
namespace {

constexpr std::array<std::string_view, 15> kMemberNames = {
    "SYSTEM.NET", "SPOOL.NET", "LINKACL",  "ACCOUNTS",     "CONFIG",
    "BOOT.IMG",   "LOGS",      "ZCONTROL", "QCONTROL",     "@MAIL",
    "ALIASES",    "ACLGROUP",  "RPL.DB",   "LAN-CTRL.DIR", "ACCTSYNC"};

constexpr uint32_t kFirstFileId = 100;
constexpr std::array<std::string_view, 11> kMemberFiles = {
    "SYSTEM.NET\\ACCOUNTS", "SYSTEM.NET\\CONFIG",  "SYSTEM.NET\\LOGS",    "SYSTEM.NET\\BOOT.IMG",
    "SYSTEM.NET\\ZCONTROL", "SPOOL.NET\\QCONTROL", "SPOOL.NET\\LINKACL",  "SYSTEM.NET\\ALIASES",
    "SYSTEM.NET\\ACLGROUP", "SYSTEM.NET\\RPL.DB",  "SYSTEM.NET\\ACCTSYNC"};

}  // namespace

std::string_view GetMemberName(uint32_t id) {
  return id < kMemberNames.size() ? kMemberNames[id] : std::string_view{};
}

std::string_view GetMemberPath(uint32_t id) {
  if (id < kMemberNames.size()) return kMemberNames[id];
  if (id >= kFirstFileId && id - kFirstFileId < kMemberFiles.size()) {
    return kMemberFiles[id - kFirstFileId];
  }
  return {};
}

std::string BuildControlDirPath(std::string_view control_dir, uint32_t id) {
  return JoinPath(control_dir, GetMemberPath(id));
}

bool IsMemberName(std::string_view name, uint32_t id) {
  const std::string_view member = GetMemberName(id);
  return !member.empty() && EqualsIgnoreCase(name, member);
}

bool CtrlDirMemberExists(std::string_view control_dir, uint32_t id) {
  return !GetMemberPath(id).empty() &&
         GetPathKind(BuildControlDirPath(control_dir, id)) != PathKind::kMissing;
}

bool DeleteCtrlDirMember(std::string_view control_dir, uint32_t id) {
  if (GetMemberPath(id).empty()) return false;
  const std::string path = BuildControlDirPath(control_dir, id);
  switch (GetPathKind(path)) {
    case PathKind::kDirectory:
      return RemoveDir(path);
    case PathKind::kFile:
      return DeleteOneFile(path);
    case PathKind::kMissing:
      break;
  }
  return false;
}

std::string BuildResourceRecordPath(std::string_view control_dir, std::string_view resource) {
  if (resource == ".") return BuildControlDirPath(control_dir, kLinkAcl);
  if (!IsDirectoryResourceName(resource)) return JoinPath(control_dir, resource);
  std::string path = JoinPath(control_dir, resource);
  AppendPath(path, GetMemberName(kLinkAcl));
  return path;
}

bool ResourceRecordExists(std::string_view control_dir, std::string_view resource) {
  return IsFile(BuildResourceRecordPath(control_dir, resource));
}

}  // namespace qm::netadmin
