#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/control_dir.h"

// Paths of a control directory's members (ids of formats/control_dir.h). A control
// directory is given with or without a trailing backslash; the join makes one separator.
namespace qm::netadmin {

constexpr std::string_view GetMemberName(uint32_t id) { return ControlDirMemberName(id); }
constexpr std::string_view GetMemberPath(uint32_t id) { return ControlDirMemberPath(id); }
// The control directory joined with the id's relative path; for an id without one, the control
// directory with a trailing backslash.
std::string BuildControlDirPath(std::string_view control_dir, uint32_t id);
// Whether `name` is the id's member name, without regard to case; never for ids without one.
bool IsMemberName(std::string_view name, uint32_t id);

// Whether the member exists, as file or directory.
bool CtrlDirMemberExists(std::string_view control_dir, uint32_t id);
// Removes the member: a directory must be empty, a file loses its read-only attribute first.
// False when it is missing or cannot be removed.
bool DeleteCtrlDirMember(std::string_view control_dir, uint32_t id);

// Directory resources are names that do not begin with "@".
constexpr bool IsDirectoryResourceName(std::string_view name) {
  return name.empty() || name.front() != '@';
}
// The file that holds a resource's records: LINKACL in the subdirectory of a directory
// resource's name, the file of a device resource's name, and the control directory's own
// LINKACL for the root resource ".".
std::string BuildResourceRecordPath(std::string_view control_dir, std::string_view resource);
// Whether the resource's record file is a file.
bool ResourceRecordExists(std::string_view control_dir, std::string_view resource);

}  // namespace qm::netadmin
