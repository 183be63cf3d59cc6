/*
 * Builds paths of control directory members from their ids and tests or deletes what lies there.
 * An id without a relative path is turned away before any existence test or delete, since its
 * joined path would name the control directory itself. Resource record paths come from the same
 * joins.
 */
#include "tools/netadmin/store/members.h"

#include "base/text.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/paths.h"

namespace qm::netadmin {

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
  if (resource == ".") return BuildControlDirPath(control_dir, kMemberLinkAcl);
  if (!IsDirectoryResourceName(resource)) return JoinPath(control_dir, resource);
  std::string path = JoinPath(control_dir, resource);
  // Resource DOCS below C:\NET gives C:\NET\DOCS\LINKACL. An empty name also gets here and gives
  // C:\NET\LINKACL, because the append adds no second backslash.
  AppendPath(path, GetMemberName(kMemberLinkAcl));
  return path;
}

bool ResourceRecordExists(std::string_view control_dir, std::string_view resource) {
  return IsFile(BuildResourceRecordPath(control_dir, resource));
}

}  // namespace qm::netadmin
