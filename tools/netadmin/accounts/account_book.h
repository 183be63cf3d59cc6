#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/store/account_clipboard.h"
#include "tools/netadmin/store/accounts.h"

// The accounts of the selected control directory as the pages change them: every change is
// written to the record files at once, journalled for the account synchronisation, and said to
// the user when it fails. The list is read again from the files after every change, so that it
// always shows what they hold.
namespace qm::netadmin {

// Where an account goes: a folder (the kind) and, for a selected account, its index.
struct AccountTarget {
  bool wildcard = false;
  std::optional<uint32_t> selected;
};

enum class Outcome {
  kDone,
  kCancelled,   // the user said no; nothing changed
  kFailed,      // said to the user; the files are as they were before the failing step
  kSyncFailed,  // another administrator changed the account; said, and the list was reloaded
};

class AccountBook {
 public:
  AccountBook(Admin& admin, QWidget* owner) : admin_(admin), owner_(owner) {}

  // Reads the list again; says why when it cannot.
  bool Load();
  const std::vector<AccountNode>& nodes() const { return nodes_; }
  const AccountNode* Find(uint32_t index) const;
  const AccountNode* FindByName(std::string_view name) const;
  size_t WildcardCount() const;

  // Adds the account by the placement rules; its index, or none when refused or failed.
  std::optional<uint32_t> Add(const AccountTarget& target, const USER_ACCOUNT& account);
  // Writes a changed account and its groups; `expected` is the name read before the change.
  Outcome Update(uint32_t index, bool wildcard_folder, const USER_ACCOUNT& account,
                 const AliasRecord& alias, const std::string& expected);
  // Deletes one account, asking first when `ask`.
  Outcome Delete(uint32_t index, bool ask);
  // Deletes every account of a folder, asking first when `ask`.
  Outcome DeleteFolder(bool wildcard, bool ask);
  // Puts the account on the clipboard.
  bool Copy(uint32_t index);
  // Pastes an account from a block. Without a target it goes into the folder of its kind. In
  // the merging form (a group's members) an account with an identical record only gains the
  // groups it lacks. `pasted` receives the index of the account.
  Outcome Paste(const ClipAccount& clip, std::optional<AccountTarget> target, bool merge,
                uint32_t* pasted = nullptr);

 private:
  void Journal(uint16_t kind, const USER_ACCOUNT& account);
  // Writes the alias and makes every group it names that ACLGROUP lacks.
  bool WriteGroups(uint32_t index, const AliasRecord& alias);
  Outcome SyncFailure();

  Admin& admin_;
  QWidget* owner_;
  std::vector<AccountNode> nodes_;
};

}  // namespace qm::netadmin
