/*
 * Edits the fixed-size list of account servers in place. The functions rely on the used entries
 * standing together at the front, since the first free entry ends the count, and adding and
 * removing keep it that way.
 */
#include "tools/netadmin/config/account_servers.h"

#include <algorithm>

#include "base/text.h"
#include "platform/os2/country.h"

namespace qm::netadmin {
namespace {

constexpr std::string_view kRefused = " \\?*<>$";

}  // namespace

size_t CountAccountServers(const AccountServerList& list) {
  return static_cast<size_t>(std::find_if(list.begin(), list.end(),
                                          [](const AccountServerEntry& e) { return e.IsFree(); }) -
                             list.begin());
}

std::optional<std::string> AccountServerName(std::string_view typed) {
  std::string name(TrimRight(typed));
  (void)os2::DosMapCase({}, MutableBytes(reinterpret_cast<uint8_t*>(name.data()), name.size()));
  // The length is checked after trimming, so trailing blanks do not count; a blank inside the name
  // is refused by kRefused.
  if (name.empty() || name.size() > AccountServerEntry{}.name.capacity() ||
      name.find_first_of(kRefused) != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

AddServerResult AddAccountServer(AccountServerList& list, std::string_view name, uint8_t adapter,
                                 std::optional<size_t> after, size_t* index) {
  const size_t used = CountAccountServers(list);
  // Comes before the search for duplicates: a full list gives kFull even for a name that it holds.
  if (used == list.size()) return AddServerResult::kFull;
  for (size_t i = 0; i < used; ++i) {
    if (list[i].name.trimmed() != name) continue;
    if (list[i].adapter == adapter || list[i].adapter == kAnyAdapter || adapter == kAnyAdapter) {
      return AddServerResult::kAlreadyListed;
    }
  }
  // With 5 used entries, `after` 2 gives place 3, an `after` of 5 or more gives place 5 behind the
  // last, and none gives 0.
  const size_t at = after && *after < used ? *after + 1 : (after ? used : 0);
  // Moved from the back because the ranges overlap; the entry at `used` exists, as the list is not
  // full.
  std::move_backward(list.begin() + static_cast<ptrdiff_t>(at),
                     list.begin() + static_cast<ptrdiff_t>(used),
                     list.begin() + static_cast<ptrdiff_t>(used + 1));
  list[at].name.AssignBlankPadded(name);
  list[at].adapter = adapter;
  *index = at;
  return AddServerResult::kAdded;
}

void RemoveAccountServer(AccountServerList& list, size_t index) {
  const size_t used = CountAccountServers(list);
  if (index >= used) return;
  std::move(list.begin() + static_cast<ptrdiff_t>(index) + 1, list.end(),
            list.begin() + static_cast<ptrdiff_t>(index));
  list.back() = AccountServerEntry{};
}

}  // namespace qm::netadmin
