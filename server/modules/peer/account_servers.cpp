/*
 * Keeps the list of account servers and the numbers of the server's own NetBIOS name, all under
 * one lock. HandOver stores a list as unchecked; CheckServers derives the checked list from it,
 * sets or clears the account-server flag, installs RemoteRequest and adds the own name on the
 * adapters that the listed servers need. TakeSnapshot copies the result out, so that requests can
 * work without the lock. ResetAdapters forgets the name numbers, and a later CheckServers adds the
 * names again.
 */
#include "server/modules/peer/account_servers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/netbios/faces.h"
#include "server/core/common/messages.h"
#include "server/core/kernel/kernel_info.h"
#include "server/modules/peer/remote_requests.h"

namespace qm::peer {
namespace {

constexpr uint32_t kFirstServerMessage = 13;
constexpr uint32_t kFurtherServerMessage = 75;
constexpr uint8_t kSessions = 10;
constexpr uint8_t kCommands = 10;
constexpr uint8_t kGiveBack = 0xFF;
constexpr char kOwnNameSuffix = static_cast<char>(0x81);

struct State {
  std::mutex mutex;  // alone: no other lock is taken under it
  ServerList handed{};
  ServerList checked{};
  bool was_checked = false;
  std::array<uint8_t, kAdapters> numbers{};
};

State& TheState() {
  static State state;
  return state;
}

NetbiosName OwnName() { return PaddedName(core::pKernInfo->szServerName.view(), kOwnNameSuffix); }

// The invalid command answers "illegal command" on an adapter that is there.
bool AdapterPresent(uint8_t adapter) {
  netbios::Ncb probe;
  probe.command = netbios::kInvalidCommand;
  probe.lana_num = adapter;
  return netbios::SubmitForProcess(&probe) == netbios::kIllegalCommand;
}

// In a NetBIOS reset a session number other than zero frees what the process holds on the adapter,
// while zero asks for the sessions and commands given.
uint8_t Reset(uint8_t adapter, bool give_back) {
  netbios::Ncb reset;
  reset.command = netbios::kReset;
  reset.lana_num = adapter;
  if (give_back) {
    reset.lsn = kGiveBack;
  } else {
    reset.reset.sessions = kSessions;
    reset.reset.commands = kCommands;
  }
  return netbios::SubmitForProcess(&reset);
}

// The own name's number on `adapter` after a fresh reset; 0 when the adapter is not there or
// takes no name.
uint8_t AddOwnName(uint8_t adapter, const NetbiosName& own) {
  // A reset also drops the names that the process has on the adapter, so it must come before the
  // add, and only where no number is held yet.
  if (!AdapterPresent(adapter) || Reset(adapter, false) != netbios::kGood) return 0;
  netbios::Ncb add;
  add.command = netbios::kAddName;
  add.lana_num = adapter;
  std::memcpy(add.name, own.data(), own.size());
  if (netbios::SubmitForProcess(&add) != netbios::kGood) return 0;
  return add.num;
}

}  // namespace

NetbiosName PaddedName(std::string_view name, char last) {
  NetbiosName padded;
  padded.fill(' ');
  // At most 15 characters are kept, which leaves the last byte free: "SERVER1" gets 8 blanks and
  // then `last`.
  name = name.substr(0, std::min(name.find('\0'), padded.size() - 1));
  std::copy(name.begin(), name.end(), padded.begin());
  padded.back() = last;
  return padded;
}

void HandOver(const ServerList& list) {
  State& state = TheState();
  const std::lock_guard lock(state.mutex);
  state.handed = list;
  // The old checked list stays in memory but is not used again until CheckServers has replaced it.
  state.was_checked = false;
}

void CheckServers() {
  State& state = TheState();
  const NetbiosName own = OwnName();
  const std::lock_guard lock(state.mutex);
  // Whether this server is an account server follows the list now given, and nothing before.
  bool own_listed = false;
  ServerList checked{};
  size_t used = 0;
  for (const AccountServerEntry& entry : state.handed) {
    if (entry.IsFree()) continue;
    AccountServerEntry padded = entry;
    // The own name is blank-padded, so the entry must be padded the same way for the byte
    // comparison to match.
    padded.name.AssignBlankPadded(entry.name.trimmed());
    if (std::equal(padded.name.chars.begin(), padded.name.chars.end(), own.begin())) {
      own_listed = true;
      continue;
    }
    // Entries are packed without gaps, which lets the loop over the checked list stop at the first
    // free one.
    checked[used++] = padded;
  }
  state.checked = checked;
  state.was_checked = true;
  core::KernelInfo& k = *core::pKernInfo;
  if (own_listed) {
    k.dwRunFlags.fetch_or(core::run_flag::kIsAccountServer);
  } else {
    k.dwRunFlags.fetch_and(~uint32_t{core::run_flag::kIsAccountServer});
  }
  // The lock is still held, so a TakeSnapshot made from now on waits until the names below are
  // added.
  k.pfnRmtSvrRequest.store(&RemoteRequest);

  for (const AccountServerEntry& entry : checked) {
    if (entry.IsFree()) break;
    const bool any = entry.adapter == kAnyAdapter;
    // Adapter 2 is visited alone, 255 visits 0 to 5, and a number such as 7 visits none.
    for (uint8_t adapter = any ? 0 : entry.adapter; adapter < kAdapters; ++adapter) {
      // An adapter that already has a number is left alone, since adding again would reset it; one
      // that failed is tried again for each further entry and at each check.
      if (state.numbers[adapter] == 0) state.numbers[adapter] = AddOwnName(adapter, own);
      if (!any) break;
    }
  }
}

ServerList CurrentList() {
  State& state = TheState();
  const std::lock_guard lock(state.mutex);
  return state.was_checked ? state.checked : state.handed;
}

void PrintServers() {
  uint32_t message = kFirstServerMessage;
  for (const AccountServerEntry& entry : CurrentList()) {
    if (entry.IsFree()) continue;
    const std::string_view name = entry.name.trimmed();
    char line[32];
    std::snprintf(line, sizeof line, "%.15s  (%u)", std::string(name).c_str(),
                  unsigned{entry.adapter});
    static_cast<void>(core::NLSPrintf("SRV", message, "%s", {std::string(line)}));
    message = kFurtherServerMessage;
  }
}

void ResetAdapters(bool give_back) {
  State& state = TheState();
  const std::lock_guard lock(state.mutex);
  // The numbers are cleared even when there is nothing to reset, because none of them holds after
  // a reset.
  state.numbers = {};
  // A process that never asked an account server has nothing to reset, and no NetBIOS of its
  // own is opened for it.
  if (!netbios::ProcessHasContext()) return;
  for (uint8_t adapter = 0; adapter < kAdapters; ++adapter) {
    if (AdapterPresent(adapter)) static_cast<void>(Reset(adapter, give_back));
  }
}

Snapshot TakeSnapshot() {
  State& state = TheState();
  Snapshot snapshot;
  snapshot.own = OwnName();
  const std::lock_guard lock(state.mutex);
  // Unlike CurrentList, this gives an empty list until a check has been made, so an unchecked
  // entry, which might name this very server, is not handed out.
  snapshot.servers = state.was_checked ? state.checked : ServerList{};
  snapshot.numbers = state.numbers;
  return snapshot;
}

}  // namespace qm::peer
