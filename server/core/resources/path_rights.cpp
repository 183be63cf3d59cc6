/*
 * Narrows the rights that a share granted down to what one path below it may have.
 * SetProtectedDirectories stores resolved host directories in a mutex-guarded list;
 * InProtectedDirectory resolves a client path the same way and compares the two, so a link into a
 * protected directory is recognised by its target. PathRights applies the protected directories
 * first, then the device names, and passes what is left to TemplateRights.
 */
#include "server/core/resources/path_rights.h"

#include <array>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/text.h"
#include "formats/resource_record.h"
#include "platform/os2/files.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/resources/templates.h"
#include "server/core/security/security.h"

namespace qm::core {
namespace {

struct Protected {
  std::mutex mutex;  // a leaf: nothing else is taken while it is held
  std::vector<std::string> directories;
};

Protected& protected_directories() {
  static Protected instance;
  return instance;
}

// Where a machine path really lies on the host, links resolved. A path whose end does not exist
// yet (a file about to be made, a pattern) resolves as far as it exists, the rest appended.
std::string RealHostPath(std::string_view root, std::string_view path) {
  std::string head(path);
  std::string tail;
  for (;;) {
    Result<std::string> host = os2::HostPathOf(os2::PathIn(root, head));
    if (host.ok()) {
      std::error_code error;
      std::filesystem::path real = std::filesystem::weakly_canonical(*host, error);
      if (error) real = *host;
      std::string text = real.string();
      if (!tail.empty()) text.append("/").append(tail);
      return text;
    }
    if (head.empty()) return {};
    const size_t cut = head.rfind('\\');
    const std::string last = cut == std::string::npos ? head : head.substr(cut + 1);
    tail = tail.empty() ? last : Concat(last, "/", tail);
    head.resize(cut == std::string::npos ? 0 : cut);
  }
}

bool Within(std::string_view path, std::string_view directory) {
  if (directory.empty() || !StartsWithIgnoreCase(path, directory)) return false;
  // The character after the prefix must be a separator: /d/system.net/x lies in /d/system.net, but
  // /d/system.net2 does not.
  return path.size() == directory.size() || path[directory.size()] == '/';
}

}  // namespace

void SetProtectedDirectories(const std::vector<std::string>& control_directories) {
  std::vector<std::string> directories;
  for (const std::string& control : control_directories) {
    if (control.empty()) continue;
    std::string host = RealHostPath({}, Concat(control, "\\SYSTEM.NET"));
    if (!host.empty()) directories.push_back(std::move(host));
  }
  // The paths were resolved before the lock is taken, and the whole list is replaced at once, so a
  // reader sees either the old list or the new one.
  Protected& p = protected_directories();
  const std::lock_guard lock(p.mutex);
  p.directories = std::move(directories);
}

bool IsDeviceName(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kDevices = {
      "CON", "PRN", "AUX", "NUL", "CLOCK$", "KBD$", "SCREEN$", "MOUSE$", "POINTER$"};
  const std::string_view base = TrimRight(name.substr(0, name.find('.')));
  for (const std::string_view device : kDevices) {
    if (EqualsIgnoreCase(base, device)) return true;
  }
  // Exactly four characters ending in a digit from 1 to 9: COM1 matches, COM0 and COM10 do not.
  return base.size() == 4 &&
         (StartsWithIgnoreCase(base, "COM") || StartsWithIgnoreCase(base, "LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

bool InProtectedDirectory(std::string_view root, std::string_view path) {
  std::vector<std::string> directories;
  {
    Protected& p = protected_directories();
    const std::lock_guard lock(p.mutex);
    // A copy, because resolving the path asks the file system and the mutex is not held for that.
    directories = p.directories;
  }
  if (directories.empty()) return false;
  const std::string host = RealHostPath(root, path);
  for (const std::string& directory : directories) {
    if (Within(host, directory)) return true;
  }
  return false;
}

uint32_t TemplateRights(const ResourceBody& resource, const AccessToken& token, uint32_t access,
                        std::string_view path) {
  const uint32_t options = pKernInfo->dwOptions.load();
  if ((options & option::kFileAcls) == 0 ||
      (SecGetPrivileges(token) & kPrivilegeAdministrator) != 0) {
    return access;
  }
  if (const ResourceTemplate* match = FindTemplate(resource.templates, path)) {
    // This only masks: access 3 and a template grant of 5 leave 1, so a template never adds a
    // right.
    access &= SecDetermineTemplateAccess(token, match->acl);
  }
  return access;
}

uint32_t PathRights(const ResourceBody& resource, const AccessToken* token, uint32_t access,
                    std::string_view root, std::string_view path) {
  if (token == nullptr) return 0;
  if ((SecGetPrivileges(*token) & kPrivilegeSupervisor) == 0 && InProtectedDirectory(root, path)) {
    return 0;
  }
  if ((access & kRightPhysical) == 0) {
    // Each component is tested, since a device name in the middle of a path counts too.
    for (const std::string_view component : Split(path, '\\')) {
      if (IsDeviceName(component)) return 0;
    }
  }
  return TemplateRights(resource, *token, access, path);
}

}  // namespace qm::core
