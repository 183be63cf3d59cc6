#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "formats/server_config.h"

// The list of servers that answer for this server's accounts, as the configuration record holds
// it: used entries first, then free ones.
namespace qm::netadmin {

using AccountServerList = std::array<AccountServerEntry, kAccountServerCount>;

size_t CountAccountServers(const AccountServerList& list);

// A typed server name as the list holds it: upper case, without trailing blanks. None when it
// is empty, longer than a name or holds a blank or one of \ ? * < > $.
std::optional<std::string> AccountServerName(std::string_view typed);

enum class AddServerResult { kAdded, kFull, kAlreadyListed };

// Adds the server behind entry `after` (at the top when none); the entries behind it move down.
// A server is listed once for each adapter, or once for kAnyAdapter: an entry of the same name
// whose adapter is the same, or where either is kAnyAdapter, refuses it. `name` is one that
// AccountServerName gave. On kAdded, `*index` is the new entry's.
AddServerResult AddAccountServer(AccountServerList& list, std::string_view name, uint8_t adapter,
                                 std::optional<size_t> after, size_t* index);

// Removes a used entry; those behind it move up and the last is cleared.
void RemoveAccountServer(AccountServerList& list, size_t index);

}  // namespace qm::netadmin
