/*
 * Carries out account changes on the record files of the control directory and tells the user when
 * a step fails. The list in memory is a copy of those files: a change is written first and Load
 * then reads the files back, so a pointer from Find or FindByName holds only until the next Load.
 * Update and Delete pass the name last read together with the index, and a record changed by
 * somebody else ends in SyncFailure. Paste builds on the other methods: it settles the name,
 * deletes a replaced account, adds the new one and then writes its groups.
 */
#include "tools/netadmin/accounts/account_book.h"

#include <algorithm>

#include "platform/pm/alarm.h"
#include "platform/pm/text.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/netadmin/accounts/account_dialogs.h"
#include "tools/netadmin/accounts/clipboard.h"
#include "tools/netadmin/store/group_names.h"
#include "tools/netadmin/store/journals.h"

namespace qm::netadmin {
namespace {

constexpr char kLogSource[] = "ACCTPM.C";

// Message numbers. 10022 and 10023 are also defined in account_dialogs.cpp, so a change to them
// has to be made in both places.
constexpr uint16_t kMsgSelection = 10017, kMsgReadFailure = 10018, kMsgWriteFailure = 10019;
constexpr uint16_t kMsgSyncError = 10020, kMsgIndividualStar = 10022;
constexpr uint16_t kMsgWildcardNoStar = 10023, kMsgDeleteWildcards = 10025;
constexpr uint16_t kMsgDeleteIndividuals = 10026, kMsgDeleteAccount = 10027;
constexpr uint16_t kMsgTooManyWildcards = 10029, kMsgAliasRead = 10038, kMsgAliasWrite = 10039;
constexpr uint16_t kMsgReplaceAccount = 10090, kMsgPasteError = 10091, kMsgClipboard = 10092;

unsigned Code(Status status) { return static_cast<unsigned>(status); }

void LogStatus(int line, Status status, const char* text) {
  tools::erLog(kLogSource, static_cast<uint16_t>(line), static_cast<uint16_t>(status), text);
}

// Puts a name into the fixed record form that UpdateAccount and DeleteAccount take for their check
// of who holds the index.
NetName Expected(std::string_view name) {
  NetName expected;
  expected.Assign(name);
  return expected;
}

// A name for the target's folder: a "*" at the end for a wildcard one, cut at the "*" for an
// individual one.
std::string ProposedName(std::string name, bool wildcard) {
  // "SALES" becomes "SALES*" for the wildcard folder, and "SALES*" becomes "SALES" for the
  // individual one. A bare "*" becomes an empty proposal there, which the paste dialog refuses
  // until something is typed.
  const size_t star = name.find('*');
  if (wildcard && star == std::string::npos) {
    // One character is given up for the "*", so that the result still fits the length a user may
    // type.
    if (name.size() > kTypedAccountNameMax - 1) name.resize(kTypedAccountNameMax - 1);
    name += '*';
  } else if (!wildcard && star != std::string::npos) {
    name.resize(star);
  }
  return name;
}

}  // namespace

// The list is emptied first, so a failed read leaves no accounts rather than old ones. Without a
// control directory an empty list is the correct result, not an error.
bool AccountBook::Load() {
  nodes_.clear();
  if (!admin_.has_control_dir()) return true;
  Result<std::vector<AccountNode>> list = LoadAccountList(admin_.control_dir());
  if (!list.ok()) {
    // The list reads ACCOUNTS and then ALIASES; a bad alias record is the second file's fault.
    const bool alias = list.status() == ERROR_INVALID_DATA;
    LogStatus(__LINE__, list.status(),
              alias ? "Alias file read failure" : "Account file read failure");
    tools::Msg(owner_, alias ? kMsgAliasRead : kMsgReadFailure, Code(list.status()));
    return false;
  }
  nodes_ = std::move(*list);
  return true;
}

// Looks for the stored index, not the position in the vector. A free record counts as not found,
// so callers need to test only for null.
const AccountNode* AccountBook::Find(uint32_t index) const {
  const auto found = std::find_if(nodes_.begin(), nodes_.end(),
                                  [&](const AccountNode& node) { return node.index == index; });
  return found == nodes_.end() || found->account.IsFree() ? nullptr : &*found;
}

// The comparison is exact, including case; names typed in the dialogs arrive here in upper case.
const AccountNode* AccountBook::FindByName(std::string_view name) const {
  const auto found = std::find_if(nodes_.begin(), nodes_.end(), [&](const AccountNode& node) {
    return !node.account.IsFree() && node.account.UA_name.view() == name;
  });
  return found == nodes_.end() ? nullptr : &*found;
}

size_t AccountBook::WildcardCount() const {
  return static_cast<size_t>(std::count_if(nodes_.begin(), nodes_.end(), [](const AccountNode& n) {
    return IsWildcardAccount(n.account);
  }));
}

// Runs after the account file has been written. A failure here is logged and shown but not
// returned, so the change itself stands and the caller goes on.
void AccountBook::Journal(uint16_t kind, const USER_ACCOUNT& account) {
  const SyncResult result = AppendSyncRecords(kind, admin_.control_dir(), BytesOf(account));
  if (!SyncSucceeded(result)) {
    // The signed result is shown as 32 bits and logged as its low 16: a result of -2 gives
    // 4294967294 in the message and 65534 in the log.
    const auto value = static_cast<unsigned>(static_cast<int32_t>(result));
    tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(value), "Account sync file write");
    tools::Msg(owner_, kMsgSyncWriteError, value);
  }
}

// The list is read again before returning, so the user's next attempt starts from what the other
// administrator left. The fixed result lets callers return this call directly.
Outcome AccountBook::SyncFailure() {
  tools::erLog(kLogSource, __LINE__, 0, "Account file sync error");
  tools::Msg(owner_, kMsgSyncError);
  Load();
  return Outcome::kSyncFailed;
}

std::optional<uint32_t> AccountBook::Add(const AccountTarget& target, const USER_ACCOUNT& account) {
  const bool wildcard = IsWildcardAccount(account);
  // Checked before anything is written, so a refusal leaves the files untouched.
  if (wildcard && WildcardCount() >= kMaxWildcardAccounts) {
    tools::Msg(owner_, kMsgTooManyWildcards);
    return std::nullopt;
  }
  // A wildcard account goes behind the selected wildcard account.
  std::optional<uint32_t> behind;
  // For an individual account the selection plays no part and `behind` stays empty.
  if (wildcard && target.wildcard && target.selected) behind = target.selected;
  const uint32_t index = NewAccountIndex(nodes_, wildcard, behind);
  const std::string& dir = admin_.control_dir();
  if (Status status = InsertAccount(dir, index, account)) {
    LogStatus(__LINE__, status, "Account file write failure");
    tools::Msg(owner_, kMsgWriteFailure, Code(status));
    Load();
    return std::nullopt;
  }
  // Journalled only once the insert has succeeded, so that the journal does not announce an
  // account that is not there.
  Journal(kSyncAccountAdded, account);
  // WildcardSectionStart works on nodes_, so the list must already contain the new account. The
  // second Load below picks up the slots added in between.
  Load();
  // The account is already in the file at this point, so a failure is reported but the index is
  // still returned.
  if (Status status = AddWildcardSlots(dir, WildcardSectionStart(nodes_))) {
    LogStatus(__LINE__, status, "Account file write failure");
    tools::Msg(owner_, kMsgWriteFailure, Code(status));
  }
  Load();
  admin_.ScheduleServerNotify(true);
  return index;
}

Outcome AccountBook::Update(uint32_t index, bool wildcard_folder, const USER_ACCOUNT& account,
                            const AliasRecord& alias, const std::string& expected) {
  const bool wildcard = IsWildcardAccount(account);
  // The name decides the kind, and an account cannot change folder by being renamed: "SALES" in
  // the wildcard folder or "SALES*" in the individual one is refused before any write.
  if (wildcard_folder != wildcard) {
    tools::Msg(owner_, wildcard_folder ? kMsgWildcardNoStar : kMsgIndividualStar);
    return Outcome::kFailed;
  }
  const std::string& dir = admin_.control_dir();
  const NetName name = Expected(expected);
  if (Status status = UpdateAccount(dir, index, account, &name)) {
    if (status == kAccountSyncFailed) return SyncFailure();
    LogStatus(__LINE__, status, "Account file write failure");
    tools::Msg(owner_, kMsgWriteFailure, Code(status));
    return Outcome::kFailed;
  }
  Journal(kSyncAccountChanged, account);
  // From here on the account record has been changed. A failed alias write turns the outcome into
  // kFailed, but the reload and the server notice still have to follow.
  Outcome outcome = Outcome::kDone;
  if (Status status = WriteAlias(dir, index, alias)) {
    LogStatus(__LINE__, status, "Alias file write failure");
    tools::Msg(owner_, kMsgAliasWrite, Code(status));
    outcome = Outcome::kFailed;
  }
  Load();
  admin_.ScheduleServerNotify(true);
  return outcome;
}

Outcome AccountBook::Delete(uint32_t index, bool ask) {
  const AccountNode* node = Find(index);
  if (node == nullptr) {
    tools::erLog(kLogSource, __LINE__, 0, "Account selection error");
    tools::Msg(owner_, kMsgSelection);
    return Outcome::kFailed;
  }
  // A copy, because the question below waits for the user and the record is needed again for the
  // journal after the deletion.
  const USER_ACCOUNT held = node->account;
  const std::string name(held.UA_name.view());
  if (ask && tools::Ask(owner_, pm::MbButtons::kYesNo, kMsgDeleteAccount, name.c_str()) !=
                 pm::MbAnswer::kYes) {
    return Outcome::kCancelled;
  }
  const NetName expected = Expected(name);
  if (Status status = DeleteAccount(admin_.control_dir(), index, &expected)) {
    if (status == kAccountSyncFailed) return SyncFailure();
    LogStatus(__LINE__, status, "Account file write failure");
    tools::Msg(owner_, kMsgWriteFailure, Code(status));
    return Outcome::kFailed;
  }
  Journal(kSyncAccountDeleted, held);
  Load();
  admin_.ScheduleServerNotify(true);
  return Outcome::kDone;
}

Outcome AccountBook::DeleteFolder(bool wildcard, bool ask) {
  if (ask &&
      tools::Ask(owner_, pm::MbButtons::kYesNo,
                 wildcard ? kMsgDeleteWildcards : kMsgDeleteIndividuals) != pm::MbAnswer::kYes) {
    return Outcome::kCancelled;
  }
  // Indexes and names are collected first and the list is not read again inside the loop, so this
  // relies on a deletion leaving the other indexes as they are.
  std::vector<std::pair<uint32_t, std::string>> doomed;
  for (const AccountNode& node : nodes_) {
    if (!node.account.IsFree() && IsWildcardAccount(node.account) == wildcard) {
      doomed.emplace_back(node.index, node.account.UA_name.view());
    }
  }
  Outcome outcome = Outcome::kDone;
  for (const auto& [index, name] : doomed) {
    const NetName expected = Expected(name);
    if (Status status = DeleteAccount(admin_.control_dir(), index, &expected)) {
      if (status == kAccountSyncFailed) return SyncFailure();
      LogStatus(__LINE__, status, "Account file write failure");
      tools::Msg(owner_, kMsgWriteFailure, Code(status));
      outcome = Outcome::kFailed;
      // The first failure ends the run; accounts deleted before it stay deleted, and the reload
      // below shows what is left.
      break;
    }
  }
  // An empty folder is not a failure: it sounds the alarm, sends no server notice and still
  // returns kDone.
  if (doomed.empty()) pm::WinAlarm(pm::Alarm::kWarning);
  Load();
  if (!doomed.empty()) admin_.ScheduleServerNotify(true);
  return outcome;
}

bool AccountBook::Copy(uint32_t index) {
  const AccountNode* node = Find(index);
  if (node == nullptr) {
    tools::erLog(kLogSource, __LINE__, 0, "Account selection error");
    tools::Msg(owner_, kMsgSelection);
    return false;
  }
  // Offers two forms at once: the encoded block with the account and its groups, and a readable
  // text.
  const Status status =
      PutClipboard(kAccountClipFormat, EncodeAccountClip(node->account, node->alias),
                   AccountClipText(admin_.control_dir(), node->account));
  if (status) {
    LogStatus(__LINE__, status, "Clipboard error");
    tools::Msg(owner_, kMsgClipboard, Code(status));
    return false;
  }
  return true;
}

bool AccountBook::WriteGroups(uint32_t index, const AliasRecord& alias) {
  const std::string& dir = admin_.control_dir();
  // The alias has to be written before the table is loaded, since loading is what brings its new
  // group names into the table. In the reverse order WriteAclGroups would store a table without
  // them.
  Status status = WriteAlias(dir, index, alias);
  AclGroupTable table;
  // The table gains the names of ALIASES that it lacks as it is read.
  if (!status) status = LoadAclGroups(dir, table);
  if (!status) status = WriteAclGroups(dir, 0, table);
  if (status) {
    LogStatus(__LINE__, status, "Paste error");
    tools::Msg(owner_, kMsgPasteError);
    return false;
  }
  return true;
}

Outcome AccountBook::Paste(const ClipAccount& clip, std::optional<AccountTarget> target, bool merge,
                           uint32_t* pasted) {
  const bool clip_wildcard = clip.kind == kWildcardAccount;
  std::string name(clip.account.UA_name.view().substr(0, kTypedAccountNameMax));
  if (!target) target = AccountTarget{clip_wildcard, std::nullopt};

  // Compared under the full name from the clipboard, not the shortened one, because merging needs
  // a record that is identical byte for byte.
  const AccountNode* same = FindByName(clip.account.UA_name.view());
  if (merge && same != nullptr &&
      std::equal(BytesOf(same->account).begin(), BytesOf(same->account).end(),
                 BytesOf(clip.account).begin())) {
    AliasRecord alias = same->alias;
    bool fits = true;
    clip.alias.ForEachName([&](std::string_view group) {
      // Groups already held are skipped. The first one that does not fit stops the walk, and
      // nothing has been written by then.
      if (!HasGroupName(alias, group)) fits = alias.Add(group) == NO_ERROR;
      return fits;
    });
    // Copied out because Load replaces the list that `same` points into.
    const uint32_t index = same->index;
    if (!fits || !WriteGroups(index, alias)) {
      // WriteGroups has already told the user about its own failure; only the case of too many
      // groups still needs a message.
      if (fits) return Outcome::kFailed;
      tools::Msg(owner_, kMsgPasteError);
      return Outcome::kFailed;
    }
    Load();
    admin_.ScheduleServerNotify(true);
    if (pasted != nullptr) *pasted = index;
    return Outcome::kDone;
  }

  std::optional<uint32_t> replaced;
  // The user is asked for a name when the name is taken or when the block is of the other kind
  // than the target folder. Otherwise the paste goes ahead without a dialog.
  if (FindByName(name) != nullptr || clip_wildcard != target->wildcard) {
    std::string proposal = ProposedName(name, target->wildcard);
    // A free name ends the loop and Yes marks its holder for replacement. No opens the dialog
    // again with the same name, and Cancel gives up with nothing changed.
    for (;;) {
      dpAcctPaste dialog(owner_, proposal);
      if (dialog.exec() != QDialog::Accepted) return Outcome::kCancelled;
      proposal = dialog.name();
      const AccountNode* holder = FindByName(proposal);
      if (holder == nullptr) break;
      const pm::MbAnswer answer =
          tools::Ask(owner_, pm::MbButtons::kYesNoCancel, kMsgReplaceAccount, proposal.c_str());
      if (answer == pm::MbAnswer::kCancel) return Outcome::kCancelled;
      if (answer == pm::MbAnswer::kYes) {
        replaced = holder->index;
        break;
      }
    }
    name = proposal;
  }

  USER_ACCOUNT account = clip.account;
  account.UA_name.Assign(name);

  // The account replaced keeps its records until the new one is in; a failed add puts it back.
  std::optional<AccountNode> old;
  if (replaced) {
    // A copy, since Delete reloads the list and the record would be gone from it.
    old = *Find(*replaced);
    // The account about to be deleted cannot serve as the one to insert behind.
    if (target->selected == replaced) target->selected.reset();
    if (Delete(*replaced, /*ask=*/false) != Outcome::kDone) return Outcome::kFailed;
  }
  const std::optional<uint32_t> index = Add(*target, account);
  if (!index) {
    if (old) {
      const std::string& dir = admin_.control_dir();
      USER_ACCOUNT now;
      // If the old index still holds a free record it is overwritten in place; otherwise, also
      // when it cannot be read, the old account is inserted there.
      const bool free = ReadAccount(dir, old->index, now) == NO_ERROR && now.IsFree();
      Status status = free ? UpdateAccount(dir, old->index, old->account)
                           : InsertAccount(dir, old->index, old->account);
      if (!status) status = WriteAlias(dir, old->index, old->alias);
      if (status) {
        LogStatus(__LINE__, status, "Account file write failure");
      } else {
        // Delete has journalled the removal, so the restored account has to be journalled as an
        // addition.
        Journal(kSyncAccountAdded, old->account);
      }
      Load();
    }
    return Outcome::kFailed;
  }
  // Set before the groups are written, so the caller learns the index even when that step fails.
  if (pasted != nullptr) *pasted = *index;
  if (!WriteGroups(*index, clip.alias)) return Outcome::kFailed;
  // Add read the list before the groups were written, so it is read once more.
  Load();
  return Outcome::kDone;
}

}  // namespace qm::netadmin
