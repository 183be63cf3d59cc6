#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/status.h"
#include "formats/server_config.h"
#include "platform/netbios/ncb.h"

// The account servers that this server asks, and its own NetBIOS name on the adapters that
// reach them.
//
// Thread safety: the list and the name numbers change only through the functions below, under
// the module's lock; the request threads take a copy (Snapshot) and work on that.
namespace qm::peer {

constexpr uint8_t kAdapters = 6;  // 255 means any of 0 to 5

using ServerList = std::array<AccountServerEntry, kAccountServerCount>;
using NetbiosName = std::array<char, netbios::kNameLength>;

struct Snapshot {
  ServerList servers{};                      // the checked list: own name dropped
  std::array<uint8_t, kAdapters> numbers{};  // of the own name; 0: not added
  NetbiosName own{};                         // the server's name with 0x81
};

// Type 1: the configuration's list, as it stands.
void HandOver(const ServerList& list);
// Type 2: checks the handed list against the server's own name (which drops that entry and
// says whether this server is one of the account servers), installs the request entry, and
// adds the own name on every adapter that a listed server is reached on.
void CheckServers();
// Type 5: the checked list, or the handed one before any check.
ServerList CurrentList();
// Type 3: prints the list.
void PrintServers();
// Types 6 and 7: resets adapters 0 to 5 of the process's NetBIOS for 10 sessions and 10
// commands, or gives them back; the names added here go with them.
void ResetAdapters(bool give_back);

Snapshot TakeSnapshot();

// `name` blank-padded to 15 characters, and `last` as the 16th byte.
NetbiosName PaddedName(std::string_view name, char last);

}  // namespace qm::peer
