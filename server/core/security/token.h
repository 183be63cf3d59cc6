#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/resource_record.h"
#include "server/core/objects/access_control.h"

// The access token and the access list as security keeps them. Both are made whole and never
// changed afterwards, so any thread may read them without a lock.
namespace qm::core {

struct AccessToken {
  uint32_t accountId = 0;   // index and sequence number; 0 for an account of another server
  uint32_t privileges = 0;  // the privilege byte, the extended byte above it
  std::string name;         // as logged in: for a wildcard account the name that the user gave
  // The account that the login went through, cut after its first "*": what the count of an
  // account's logins compares.
  std::string loginAccount;
  std::vector<std::string> groups;  // the account's groups
};

struct Acl {
  uint32_t everybody = 0;
  std::vector<AclEntry> entries;  // in the order of the resource record
};

// `name` cut after its first "*".
inline std::string_view CutAfterWildcard(std::string_view name) {
  const size_t star = name.find('*');
  return star == std::string_view::npos ? name : name.substr(0, star + 1);
}

// Whether the account record named `record_name` is the account of `name`: the same name, or a
// wildcard record ("GUEST*") whose beginning `name` has.
inline bool AccountNameMatches(std::string_view record_name, std::string_view name) {
  if (record_name.ends_with('*')) {
    return name.starts_with(record_name.substr(0, record_name.size() - 1));
  }
  return record_name == name;
}

}  // namespace qm::core
