#include <memory>
#include <new>
#include <span>

#include "server/core/dbase/dbase.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/objects.h"
#include "server/core/security/security.h"
#include "server/core/security/token.h"

namespace qm::core {
namespace {

// What an administrator, or anybody while access lists are off, may do: everything but device
// access and the restricted bit, and indirect files only where the list grants them to all.
constexpr uint32_t kUnlistedRights = kAccessAll & ~uint32_t{kRightPhysical} & ~uint32_t{0x08};

bool Matches(const AclEntry& entry, std::string_view name) {
  return entry.exact ? name == entry.name : name.starts_with(entry.name);
}

// The rights of a list for a token: the user's first entry, or else everybody's; with group
// lists, added to them the rights of every entry that one of the user's groups matches.
uint32_t Evaluate(const AccessToken& token, std::span<const AclEntry> named, uint32_t everybody) {
  const bool group_acls = (pKernInfo->dwOptions.load() & option::kGroupAcls) != 0;
  uint32_t own = everybody;
  uint32_t groups = 0;
  bool user_found = false;
  for (const AclEntry& entry : named) {
    if (!user_found && Matches(entry, token.name)) {
      own = entry.rights;
      user_found = true;
      if (!group_acls) break;
    }
    if (!group_acls) continue;
    for (const std::string& group : token.groups) {
      if (Matches(entry, group)) {
        groups |= entry.rights;
        break;
      }
    }
  }
  return own | groups;
}

}  // namespace

Result<AclRef> SecBuildAcl(std::string_view resource) {
  ResourceRecord record;
  if (Status status = DbaseGetResource(record, resource, nullptr)) return status;
  Result<AclEntries> entries = ReadAclEntries(BytesOf(record.acl));
  if (!entries.ok()) return entries.status();
  auto acl = std::shared_ptr<Acl>(new (std::nothrow) Acl);
  if (acl == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  acl->everybody = entries->everybody;
  acl->entries = std::move(entries->named);
  return AclRef(std::move(acl));
}

uint32_t SecDetermineAccess(const AccessToken* token, const Acl* acl) {
  if (token == nullptr) return 0;
  if ((token->privileges & kPrivilegeAdministrator) != 0 ||
      (pKernInfo->dwOptions.load() & option::kResourceAcls) == 0) {
    if (acl != nullptr && (acl->everybody & kRightIndirect) != 0) return kUnlistedRights;
    return kUnlistedRights & ~uint32_t{kRightIndirect};
  }
  if (acl == nullptr) return 0;
  return Evaluate(*token, acl->entries, acl->everybody);
}

uint32_t SecDetermineTemplateAccess(const AccessToken& token, const AclEntryList& list) {
  const Result<AclEntries> entries = ReadAclEntries(BytesOf(list));
  // A list that cannot be read grants nothing.
  return entries.ok() ? Evaluate(token, entries->named, entries->everybody) : 0;
}

uint32_t SecGetPrivileges(const AccessToken& token) { return token.privileges; }

Status SecPrivilegeCheck(const AccessToken* token, uint32_t bits) {
  return token != nullptr && (token->privileges & bits) != 0 ? NO_ERROR
                                                             : ERROR_NETWORK_ACCESS_DENIED;
}

std::string SecUserName(const AccessToken& token) { return token.name; }

}  // namespace qm::core
