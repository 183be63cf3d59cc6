#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <string>

#include "client/api/records.h"
#include "formats/account_records.h"
#include "formats/password.h"
#include "platform/pm/controls.h"
#include "tools/netadmin/accounts/ui_kit.h"
#include "tools/netadmin/store/accounts.h"

// The dialogs that edit one account. Each works on a copy of the record and hands it back only
// on OK (exec() gives Accepted); the accounts page writes it.
namespace qm::netadmin {

// Account names as typed: 15 characters. A stored name may fill all 16 bytes of its field.
constexpr int kTypedAccountNameMax = 15;

// The text of a date field with the date it was filled from: an unchanged text keeps the
// stored date, whose year the two-digit text cannot carry past 2069.
class DateField : public QLineEdit {
  Q_OBJECT

 public:
  explicit DateField(QWidget* parent);
  // Shows the date, or today's when it is never.
  void SetDate(const AccountDate& date);
  // The stored date when the text is the one shown for it, else the typed one; none when the
  // text is no date.
  std::optional<AccountDate> Date() const;

 private:
  AccountDate shown_;
  QString shown_text_;
};

// The name checks at OK of the account and paste dialogs: 0 when the name may be stored, else
// the message that refuses it.
uint16_t CheckAccountNameKind(std::string_view name, bool wildcard);

// Add or modify an account (dialog 102).
class dpAcctMaint : public PageDialog {
  Q_OBJECT

 public:
  // `wildcard` is the kind of the target folder or account; `others` the list in which a name
  // must be new (the account being modified is skipped by its index).
  dpAcctMaint(QWidget* owner, bool modify, bool wildcard, const USER_ACCOUNT& account,
              const std::vector<AccountNode>& others, std::optional<uint32_t> index);

  const USER_ACCOUNT& account() const { return account_; }
  void accept() override;

 private:
  void SyncControls();

  bool modify_;
  bool wildcard_;
  USER_ACCOUNT account_;
  std::string original_name_;
  const std::vector<AccountNode>& others_;
  std::optional<uint32_t> index_;
  QLineEdit* name_;
  QLineEdit* description_;
  QCheckBox* enabled_;
  pm::SpinButton* logins_;
  QCheckBox* expires_;
  DateField* expiry_;
  QCheckBox* self_modify_;
};

// The privilege letters (dialog 103).
class dpAcctPriv : public PageDialog {
  Q_OBJECT

 public:
  dpAcctPriv(QWidget* owner, const USER_ACCOUNT& account);
  const USER_ACCOUNT& account() const { return account_; }
  void accept() override;

 private:
  USER_ACCOUNT account_;
  std::vector<QCheckBox*> boxes_;
};

// The password and its expiry (dialog 104).
class dpAcctPwd : public PageDialog {
  Q_OBJECT

 public:
  dpAcctPwd(QWidget* owner, const USER_ACCOUNT& account);
  ~dpAcctPwd() override;
  const USER_ACCOUNT& account() const { return account_; }
  void accept() override;

 private:
  void SyncControls();

  USER_ACCOUNT account_;
  QRadioButton* keep_;
  QRadioButton* none_;
  QRadioButton* set_;
  QLineEdit* password_;
  QCheckBox* expires_;
  DateField* expiry_;
  pm::SpinButton* renew_;
};

// The account's ACL groups (dialog 107): the working alias record.
class dpAcctGrp : public PageDialog {
  Q_OBJECT

 public:
  dpAcctGrp(QWidget* owner, const AliasRecord& alias, const AclGroupTable& groups);
  const AliasRecord& alias() const { return alias_; }

 private:
  void Add();
  void Remove();

  AliasRecord alias_;
  QListWidget* available_;
  QListWidget* current_;
};

// What the account holds (dialog 105).
class dpAcctStat : public PageDialog {
  Q_OBJECT

 public:
  dpAcctStat(QWidget* owner, const USER_ACCOUNT& account, const AliasRecord& alias);
};

// A new name for a pasted account (dialog 109).
class dpAcctPaste : public PageDialog {
  Q_OBJECT

 public:
  dpAcctPaste(QWidget* owner, const std::string& proposal);
  std::string name() const { return name_text_; }
  void accept() override;

 private:
  bool wildcard_;
  QLineEdit* name_;
  std::string name_text_;
};

// The password the account holds: its encoding of the empty one is "no password".
EncodedPassword EncodeAccountPassword(std::string_view clear);
bool HasNoPassword(const USER_ACCOUNT& account);
// A record for Add: all zero, one login, the empty password.
USER_ACCOUNT NewAccountRecord();

}  // namespace qm::netadmin
