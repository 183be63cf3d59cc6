#pragma once

#include <cstddef>
#include <string_view>

#include "formats/account_records.h"

// An account's group names, as its alias record holds them.
namespace qm::netadmin {

bool HasGroupName(const AliasRecord& alias, std::string_view name);
size_t GroupNameCount(const AliasRecord& alias);
// Removes the name: the names behind it move up and the freed bytes become 0. False when the
// record does not hold it.
bool RemoveGroupName(AliasRecord& alias, std::string_view name);

}  // namespace qm::netadmin
