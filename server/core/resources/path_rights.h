#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/objects/bodies.h"

// What a user may do with one path below a share, beyond what the share's access list gives:
// the control directory's system files need the supervisor privilege, device names the device
// right, and the file templates narrow the rest.
namespace qm::core {

// The host directories that only supervisors reach through any share: the control directory's
// SYSTEM.NET, resolved to where it really lies. Set when the resources are built.
void SetProtectedDirectories(const std::vector<std::string>& control_directories);

// Whether `name` (a component of a path) names a device: CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, CLOCK$, KBD$, SCREEN$, MOUSE$ or POINTER$, with or without an extension.
bool IsDeviceName(std::string_view name);

// Whether the normalised `path` below `root` lies in a protected directory (or is one).
bool InProtectedDirectory(std::string_view root, std::string_view path);

// `access` (what the resource gave `token`) narrowed by the file template of `resource` that
// matches the normalised `path`, when file access lists are on.
uint32_t TemplateRights(const ResourceBody& resource, const AccessToken& token, uint32_t access,
                        std::string_view path);

// `access` (what the resource gave `token`) narrowed for the normalised `path` below
// `resource`, whose files lie below `root`: the system files, device names and templates; 0
// when nothing is left.
uint32_t PathRights(const ResourceBody& resource, const AccessToken* token, uint32_t access,
                    std::string_view root, std::string_view path);

}  // namespace qm::core
