/*
 * Builds the modal dialogs in which an account is edited, given groups, displayed or named for
 * pasting. The editing dialogs work on a copy of the record or alias, and their callers take it
 * over only when exec returns Accepted. dpAcctMaint opens the dialogs for privileges, password and
 * login hours on its own copy and adopts their results, so nothing reaches its caller until it is
 * accepted itself. Input is checked in the accept methods, which keep the dialog open and put the
 * focus on the faulty field. No account file is written here; AccountBook does that.
 */
#include "tools/netadmin/accounts/account_dialogs.h"

#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "base/text.h"
#include "platform/os2/country.h"
#include "platform/pm/alarm.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_items.h"
#include "tools/common/entry_filters.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/netadmin/accounts/login_hours.h"
#include "tools/netadmin/store/account_dates.h"
#include "tools/netadmin/store/group_names.h"

namespace qm::netadmin {
namespace {

constexpr char kLogSource[] = "ACCTPM.C";

// Dialog items.
constexpr uint32_t kPrivilegesButton = 130, kPasswordButton = 131, kHoursButton = 132;
// The labels and hints have numbers of their own because SyncControls enables and disables items
// by number.
constexpr uint32_t kLoginsLabel = 133, kLoginsRange = 134, kNameField = 135;
constexpr uint32_t kDescriptionField = 136, kEnabledBox = 137, kLoginsSpin = 138;
constexpr uint32_t kExpiresBox = 139, kExpiryField = 140, kExpiryHint = 141, kExpiryLabel = 142;
constexpr uint32_t kSelfModifyBox = 150, kSetAll = 159, kClearAll = 160;
constexpr uint32_t kKeepRadio = 170, kNoneRadio = 171, kSetRadio = 172, kPasswordField = 173;
constexpr uint32_t kPwExpiresBox = 174, kPwExpiryField = 175, kPwExpiryHint = 176;
constexpr uint32_t kRenewSpin = 177;
constexpr uint32_t kAddGroups = 1920, kRemoveGroups = 1921;
constexpr uint32_t kAvailableList = 1922, kCurrentList = 1923;

// Strings.
constexpr uint16_t kMonthText = 9932, kDayText = 9933, kYearText = 9934;
constexpr uint16_t kTitleAddIndividual = 9937, kTitleAddWildcard = 9938;
constexpr uint16_t kTitleModifyIndividual = 9939, kTitleModifyWildcard = 9940;
// One letter for each privilege, in the order that dpAcctStat expects.
constexpr uint16_t kPrivilegeLetters = 9941;
constexpr uint16_t kTextYes = 7154, kTextNo = 7156;
// These two are also defined in account_book.cpp, where Update gives the same refusals.
constexpr uint16_t kMsgIndividualStar = 10022, kMsgWildcardNoStar = 10023;
constexpr uint16_t kMsgBadName = 10024, kMsgBadDate = 10028, kMsgShortPassword = 10032;
constexpr uint16_t kMsgNameExists = 10033, kMsgTooManyGroups = 10040;
constexpr uint16_t kMsgRemoveGroup = 10041;

// The sense is inverted: a set bit means that the user may not modify the account, so the box in
// dpAcctMaint is ticked when the bit is clear.
constexpr uint8_t kSelfModifyBit = kPrivilegeFixedPassword;

// Ties a check box to one bit of one of the two privilege bytes, so that the constructor and
// accept of dpAcctPriv can both run over the same table.
struct PrivilegeBox {
  uint32_t id;
  const char* label;
  bool extra;  // in UA_xprivilege
  uint8_t bit;
};
// The order counts: accept pairs the box at position i with row i, and the constructor lays the
// rows out in two columns of four. The self-modify bit is left out because dpAcctMaint has its own
// box for it.
constexpr PrivilegeBox kPrivilegeBoxes[] = {
    {151, "Super &ACL", false, kPrivilegeA},      {152, "Super &Queue", false, kPrivilegeQ},
    {153, "Super &Mail", false, kPrivilegeM},     {154, "&User Audit", false, kPrivilegeU},
    {155, "&System Manager", false, kPrivilegeS}, {156, "&Network Manager", true, kPrivilegeN},
    {157, "&Operator Notify", true, kPrivilegeO}, {158, "Remote &Despooling", true, kPrivilegeD},
};

// Gives text only. DateField shows it as a suggestion where the record has no date.
QString Today(const os2::DateConvention& convention) {
  const QDate today = QDate::currentDate();
  AccountDate date;
  date.year = static_cast<uint16_t>(today.year());
  date.day = static_cast<uint8_t>(today.day());
  date.month = static_cast<uint8_t>(today.month());
  return pm::FromPm(FormatAccountDate(date, convention));
}

// Describes the national date order next to a date field, using the month, day and year words from
// the string table.
QString FormatHint() {
  return pm::FromPm(DateFormatHint(os2::NationalDateConvention(), pm::ToPm(PmPlain(kMonthText)),
                                   pm::ToPm(PmPlain(kDayText)), pm::ToPm(PmPlain(kYearText))));
}

// Qt would otherwise guess whether a text is rich text, and a description such as "<b>x</b>" would
// be shown in bold instead of as typed.
QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The upper-cased, trimmed text of a name field, written back to it.
std::string TakeName(QLineEdit* field) {
  // "  smith " becomes "SMITH". The test for npos below is needed because substr throws on it; a
  // field of blanks gives an empty name, which the callers refuse.
  std::string name = ToUpper(pm::ToPm(field->text()));
  const size_t first = name.find_first_not_of(' ');
  name = first == std::string::npos ? std::string() : std::string(TrimRight(name.substr(first)));
  // Written back so that the user sees the name that is actually checked, also when it is then
  // refused.
  field->setText(pm::FromPm(name));
  return name;
}

// Returns nothing, so that an accept method can leave with "return Refuse(...)" and the dialog
// stays open.
void Refuse(QWidget* owner, QWidget* field, uint16_t message) {
  tools::Msg(owner, message);
  field->setFocus();
}

}  // namespace

// Upper-cases the first 16 characters and encodes them, so "secret" and "SECRET" give the same
// bytes. When the password settings cannot be loaded, default ones are used instead of failing.
EncodedPassword EncodeAccountPassword(std::string_view clear) {
  Result<PasswordSettings> settings = LoadPasswordSettings();
  std::string upper = ToUpper(clear.substr(0, 16));
  const EncodedPassword encoded =
      EncodePassword(upper, settings.ok() ? *settings : PasswordSettings{});
  std::fill(upper.begin(), upper.end(), '\0');
  return encoded;
}

// There is no flag for a missing password: the record is compared with the encoding of an empty
// one under the settings loaded now.
bool HasNoPassword(const USER_ACCOUNT& account) {
  return account.UA_internal == EncodeAccountPassword("").bytes;
}

// The encoded empty password has to be put in explicitly, because that is what HasNoPassword looks
// for. One concurrent login makes the new account enabled.
USER_ACCOUNT NewAccountRecord() {
  USER_ACCOUNT account;
  account.UA_concurrent = 1;
  account.UA_internal = EncodeAccountPassword("").bytes;
  return account;
}

// Returns 0 when the name suits the kind, otherwise the number of the message to show. "AB*" is
// right for a wildcard account and gives 10022 for an individual one; "AB" gives 10023 for a
// wildcard account.
uint16_t CheckAccountNameKind(std::string_view name, bool wildcard) {
  const size_t star = name.find('*');
  // Tests the first "*", which must also be the last character. "A*B" and "A**" are therefore
  // refused for both kinds.
  if (star != std::string_view::npos && star + 1 != name.size()) return kMsgWildcardNoStar;
  if (!wildcard && star != std::string_view::npos) return kMsgIndividualStar;
  if (wildcard && star == std::string_view::npos) return kMsgWildcardNoStar;
  return 0;
}

// ---------------------------------------------------------------------------------------------

// Dates are shown in 8 characters; the field takes 10, so that a typed four-digit year is
// refused as such rather than cut to a wrong date ("12/31/1999" would become 2019).
DateField::DateField(QWidget* parent) : QLineEdit(parent) {
  setMaxLength(10);
  setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + 12);
}

// Remembers both the date and the text made from it, so that Date can tell whether the user has
// changed anything. A record without a date shows today's.
void DateField::SetDate(const AccountDate& date) {
  const os2::DateConvention convention = os2::NationalDateConvention();
  shown_ = date;
  shown_text_ = date.never() ? Today(convention) : pm::FromPm(FormatAccountDate(date, convention));
  setText(shown_text_);
}

std::optional<AccountDate> DateField::Date() const {
  // Untouched text returns the stored date itself, so it does not depend on reading the shortened
  // year back. Where there was no date, the suggested text is parsed like typed text, so accepting
  // it gives today's date.
  if (!shown_.never() && text() == shown_text_) return shown_;
  // No value means that the text is not a date; the dialogs then refuse it.
  return ParseAccountDate(pm::ToPm(text()), os2::NationalDateConvention());
}

// ---------------------------------------------------------------------------------------------

dpAcctMaint::dpAcctMaint(QWidget* owner, bool modify, bool wildcard, const USER_ACCOUNT& account,
                         const std::vector<AccountNode>& others, std::optional<uint32_t> index)
    : PageDialog(owner, 102,
                 PmPlain(modify ? (wildcard ? kTitleModifyWildcard : kTitleModifyIndividual)
                                : (wildcard ? kTitleAddWildcard : kTitleAddIndividual))),
      modify_(modify),
      wildcard_(wildcard),
      account_(account),
      original_name_(account.UA_name.view()),
      others_(others),
      index_(index) {
  // A new wildcard account starts as "*" with the highest login count and without the right to
  // modify itself. These values replace those of the record passed in.
  if (!modify && wildcard) {
    account_.UA_name.Assign("*");
    account_.UA_concurrent = 255;
    account_.UA_xprivilege |= kSelfModifyBit;
  }

  name_ = Tagged(new QLineEdit(this), kNameField);
  // A stored name of 16 characters is shown whole; typed names stay at 15.
  name_->setMaxLength(
      std::max<int>(kTypedAccountNameMax, static_cast<int>(account_.UA_name.view().size())));
  tools::InstallUsrEntryFilter(name_);
  name_->setText(pm::FromPm(account_.UA_name.view()));
  name_->setAccessibleName(tr("Account name"));
  description_ = Tagged(new QLineEdit(this), kDescriptionField);
  description_->setMaxLength(32);
  description_->setText(pm::FromPm(account_.UA_description.view()));
  description_->setAccessibleName(tr("Description"));

  auto* fields = new QFormLayout;
  fields->addRow(tr("&Name:"), name_);
  fields->addRow(tr("&Description:"), description_);

  auto* login_group = new QGroupBox(tr("Account:"), this);
  enabled_ = Tagged(new QCheckBox(tr("&Enabled"), login_group), kEnabledBox);
  logins_ = Tagged(new pm::SpinButton(login_group), kLoginsSpin);
  logins_->setRange(1, 255);
  // A stored count of 0 means that the account is disabled. The spin button begins at 1, so it
  // shows 1 and the unticked box carries the 0.
  logins_->setValue(account_.UA_concurrent == 0 ? 1 : account_.UA_concurrent);
  logins_->setAccessibleName(tr("Concurrent logins"));
  auto* logins_label = Tagged(new QLabel(tr("&Concurrent Logins:"), login_group), kLoginsLabel);
  logins_label->setBuddy(logins_);
  auto* range = Tagged(new QLabel(QStringLiteral("1..255"), login_group), kLoginsRange);
  enabled_->setChecked(account_.UA_concurrent != 0);
  auto* login_layout = new QHBoxLayout(login_group);
  login_layout->addWidget(enabled_);
  login_layout->addStretch();
  login_layout->addWidget(logins_label);
  login_layout->addWidget(logins_);
  login_layout->addWidget(range);

  auto* expiry_group = new QGroupBox(tr("Account Expiration"), this);
  expires_ = Tagged(new QCheckBox(tr("E&nabled"), expiry_group), kExpiresBox);
  expiry_ = Tagged(new DateField(expiry_group), kExpiryField);
  // Without an expiration the field holds today's date as a suggestion, and the unticked box is
  // what says that the account does not expire.
  expiry_->SetDate(account_.UA_account_expiration);
  expiry_->setAccessibleName(tr("Account expiration date"));
  expires_->setChecked(!account_.UA_account_expiration.never());
  auto* expiry_label = Tagged(new QLabel(tr("Expires &on:"), expiry_group), kExpiryLabel);
  expiry_label->setBuddy(expiry_);
  auto* hint = Tagged(PlainLabel(FormatHint(), expiry_group), kExpiryHint);
  auto* expiry_layout = new QHBoxLayout(expiry_group);
  expiry_layout->addWidget(expires_);
  expiry_layout->addStretch();
  expiry_layout->addWidget(expiry_label);
  expiry_layout->addWidget(expiry_);
  expiry_layout->addWidget(hint);

  self_modify_ = Tagged(new QCheckBox(tr("A&llow User to Modify Account"), this), kSelfModifyBox);
  // Ticked when the bit is clear; accept has to apply the same inversion.
  self_modify_->setChecked((account_.UA_xprivilege & kSelfModifyBit) == 0);

  auto* privileges = Tagged(new QPushButton(tr("Pri&vileges..."), this), kPrivilegesButton);
  auto* password = Tagged(new QPushButton(tr("&Password..."), this), kPasswordButton);
  auto* hours = Tagged(new QPushButton(tr("&Login Hours..."), this), kHoursButton);
  // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then open one of
  // these dialogs instead of accepting this one.
  for (QPushButton* button : {privileges, password, hours}) button->setAutoDefault(false);
  auto* more = new QHBoxLayout;
  more->addWidget(privileges);
  more->addWidget(password);
  more->addWidget(hours);
  more->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(login_group);
  layout->addWidget(expiry_group);
  layout->addWidget(self_modify_);
  layout->addLayout(more);
  layout->addWidget(MakeButtons());

  // Connected after the boxes have received their first values, so the constructor calls
  // SyncControls itself once at the end.
  connect(enabled_, &QCheckBox::toggled, this, &dpAcctMaint::SyncControls);
  connect(expires_, &QCheckBox::toggled, this, &dpAcctMaint::SyncControls);
  // The dialog starts from the current copy and its result replaces that copy, so changes made in
  // the three dialogs add up. Name, description, logins and expiration stay in the controls until
  // accept.
  connect(privileges, &QPushButton::clicked, this, [this] {
    dpAcctPriv dialog(this, account_);
    if (dialog.exec() == QDialog::Accepted) account_ = dialog.account();
  });
  connect(password, &QPushButton::clicked, this, [this] {
    dpAcctPwd dialog(this, account_);
    if (dialog.exec() == QDialog::Accepted) account_ = dialog.account();
  });
  connect(hours, &QPushButton::clicked, this, [this] {
    dpAcctHours dialog(this, account_);
    if (dialog.exec() == QDialog::Accepted) account_ = dialog.account();
  });
  SyncControls();

  if (modify_) {
    description_->setFocus();
  } else {
    name_->setFocus();
    // A wildcard name is typed before its "*".
    PlaceCaret(name_, wildcard_ ? 0 : static_cast<int>(name_->text().size()));
  }
}

// Only enables and disables; values in disabled fields are kept, so that unticking and ticking a
// box again does not lose what was typed.
void dpAcctMaint::SyncControls() {
  const bool enabled = enabled_->isChecked();
  tools::EnableDlgItem(this, kLoginsSpin, enabled);
  tools::EnableDlgItem(this, kLoginsLabel, enabled);
  tools::EnableDlgItem(this, kLoginsRange, enabled);
  const bool expires = expires_->isChecked();
  for (uint32_t id : {kExpiryField, kExpiryLabel, kExpiryHint}) {
    tools::EnableDlgItem(this, id, expires);
  }
}

// Works in two stages: the controls are checked one after the other, and the copy is changed only
// after the last check has passed. A refusal therefore leaves the record as it was.
void dpAcctMaint::accept() {
  const std::string name = TakeName(name_);
  // An existing account may keep a name of 16 characters, which could not be typed as a new one.
  // The comparison uses the trimmed upper-case form, so a name stored in lower case counts as
  // changed.
  const bool unchanged = modify_ && name == original_name_;
  if (name.empty() || (!unchanged && name.size() > kTypedAccountNameMax)) {
    return Refuse(this, name_, kMsgBadName);
  }
  if (!unchanged) {
    for (const AccountNode& node : others_) {
      // When modifying, the account's own entry is skipped; otherwise a changed name would also be
      // compared with the account itself. When adding there is no index and the whole list is
      // compared.
      if (index_ && node.index == *index_) continue;
      if (!node.account.IsFree() && node.account.UA_name.view() == name) {
        return Refuse(this, name_, kMsgNameExists);
      }
    }
  }
  // Also applied to an unchanged name, since AccountBook::Update would refuse the wrong kind
  // anyway.
  if (uint16_t message = CheckAccountNameKind(name, wildcard_)) {
    return Refuse(this, name_, message);
  }
  // Remains 0 when the box is unticked, which is how a disabled account is stored. The count shown
  // before is not kept.
  uint8_t logins = 0;
  if (enabled_->isChecked()) {
    // The typed text is tested first, because interpretText may correct it and the user would not
    // learn that the entry was out of range.
    if (!logins_->TextAccepted()) {
      pm::WinAlarm(pm::Alarm::kError);
      logins_->setFocus();
      return;
    }
    // Takes the text just typed into value(). The range of 1 to 255 makes the cast to one byte
    // lossless.
    logins_->interpretText();
    logins = static_cast<uint8_t>(logins_->value());
  }
  // Keeps its default value when the box is unticked, and that replaces the date the record had.
  AccountDate expiration;
  if (expires_->isChecked()) {
    const std::optional<AccountDate> date = expiry_->Date();
    if (!date) return Refuse(this, expiry_, kMsgBadDate);
    expiration = *date;
  }
  account_.UA_name.Assign(name);
  account_.UA_description.Assign(pm::ToPm(description_->text()));
  account_.UA_concurrent = logins;
  account_.UA_account_expiration = expiration;
  if (self_modify_->isChecked()) {
    // The complement is computed as an int, hence the cast back to one byte. Clearing the bit
    // grants the right.
    account_.UA_xprivilege &= static_cast<uint8_t>(~kSelfModifyBit);
  } else {
    account_.UA_xprivilege |= kSelfModifyBit;
  }
  PageDialog::accept();
}

// ---------------------------------------------------------------------------------------------

dpAcctPriv::dpAcctPriv(QWidget* owner, const USER_ACCOUNT& account)
    : PageDialog(owner, 103, tr("Privileges")), account_(account) {
  auto* group = new QGroupBox(tr("Privileges"), this);
  auto* grid = new QGridLayout(group);
  int row = 0;
  for (const PrivilegeBox& entry : kPrivilegeBoxes) {
    auto* box = Tagged(new QCheckBox(tr(entry.label), group), entry.id);
    // Picks the byte in which the row's bit lives; accept makes the same choice when writing.
    const uint8_t bits = entry.extra ? account_.UA_xprivilege : account_.UA_privilege;
    box->setChecked((bits & entry.bit) != 0);
    // Fills column by column: rows 0 to 3 go into the left column, and row 4, "System Manager",
    // starts the right one.
    grid->addWidget(box, row % 4, row / 4);
    boxes_.push_back(box);
    ++row;
  }
  auto* set_all = Tagged(new QPushButton(tr("S&et All"), this), kSetAll);
  auto* clear_all = Tagged(new QPushButton(tr("&Clear All"), this), kClearAll);
  for (QPushButton* button : {set_all, clear_all}) button->setAutoDefault(false);
  // Set All and Clear All change the boxes and not the record, so Cancel still undoes them.
  connect(set_all, &QPushButton::clicked, this, [this] {
    for (QCheckBox* box : boxes_) box->setChecked(true);
  });
  connect(clear_all, &QPushButton::clicked, this, [this] {
    for (QCheckBox* box : boxes_) box->setChecked(false);
  });
  auto* all = new QHBoxLayout;
  all->addWidget(set_all);
  all->addWidget(clear_all);
  all->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(all);
  layout->addWidget(MakeButtons());
  boxes_.front()->setFocus();
}

// Sets or clears just the bits named in the table. Other bits of the two bytes, such as the
// self-modify bit, keep their value.
void dpAcctPriv::accept() {
  for (size_t i = 0; i < boxes_.size(); ++i) {
    const PrivilegeBox& entry = kPrivilegeBoxes[i];
    // A reference, so the changes below go straight into the record.
    uint8_t& bits = entry.extra ? account_.UA_xprivilege : account_.UA_privilege;
    if (boxes_[i]->isChecked()) {
      bits |= entry.bit;
    } else {
      bits &= static_cast<uint8_t>(~entry.bit);
    }
  }
  PageDialog::accept();
}

// ---------------------------------------------------------------------------------------------

dpAcctPwd::dpAcctPwd(QWidget* owner, const USER_ACCOUNT& account)
    : PageDialog(owner, 104, tr("Password")), account_(account) {
  auto* group = new QGroupBox(tr("Password"), this);
  keep_ = Tagged(new QRadioButton(tr("&Keep password"), group), kKeepRadio);
  none_ = Tagged(new QRadioButton(tr("&No password"), group), kNoneRadio);
  set_ = Tagged(new QRadioButton(tr("&Set password"), group), kSetRadio);
  password_ = Tagged(new QLineEdit(group), kPasswordField);
  // The same 16 characters that EncodeAccountPassword uses; a longer entry would be cut there
  // without notice.
  password_->setMaxLength(16);
  password_->setEchoMode(QLineEdit::Password);
  password_->setAccessibleName(tr("New password"));
  tools::InstallPwEntryFilter(password_);
  auto* choices = new QGridLayout(group);
  choices->addWidget(keep_, 0, 0);
  choices->addWidget(none_, 1, 0);
  choices->addWidget(set_, 2, 0);
  choices->addWidget(password_, 2, 1);

  auto* expiry_group = new QGroupBox(tr("Password Expiration"), this);
  expires_ = Tagged(new QCheckBox(tr("&Enabled"), expiry_group), kPwExpiresBox);
  expiry_ = Tagged(new DateField(expiry_group), kPwExpiryField);
  expiry_->SetDate(account_.UA_password_expiration);
  expiry_->setAccessibleName(tr("Password expiration date"));
  auto* hint = Tagged(PlainLabel(FormatHint(), expiry_group), kPwExpiryHint);
  renew_ = Tagged(new pm::SpinButton(expiry_group), kRenewSpin);
  renew_->setRange(0, 255);
  renew_->setValue(account_.UA_password_extension);
  renew_->setAccessibleName(tr("Renew every, days"));
  auto* renew_label = new QLabel(tr("&Renew every:"), expiry_group);
  renew_label->setBuddy(renew_);
  auto* expiry_layout = new QGridLayout(expiry_group);
  expiry_layout->addWidget(expires_, 0, 0);
  expiry_layout->addWidget(expiry_, 0, 1);
  expiry_layout->addWidget(hint, 0, 2);
  expiry_layout->addWidget(renew_label, 1, 0);
  expiry_layout->addWidget(renew_, 1, 1);
  expiry_layout->addWidget(new QLabel(tr("Days"), expiry_group), 1, 2);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(expiry_group);
  layout->addWidget(MakeButtons());

  // With no password there is nothing to keep, so that choice is disabled. Otherwise keeping is
  // preselected, and pressing OK at once leaves the password alone.
  if (HasNoPassword(account_)) {
    keep_->setEnabled(false);
    none_->setChecked(true);
  } else {
    keep_->setChecked(true);
  }
  expires_->setChecked(!account_.UA_password_expiration.never());
  // The casts give the list a single element type, since radio buttons and a check box have
  // different classes.
  for (QAbstractButton* button :
       {static_cast<QAbstractButton*>(keep_), static_cast<QAbstractButton*>(none_),
        static_cast<QAbstractButton*>(set_), static_cast<QAbstractButton*>(expires_)}) {
    connect(button, &QAbstractButton::toggled, this, &dpAcctPwd::SyncControls);
  }
  SyncControls();
}

// Empties the password field however the dialog ends.
dpAcctPwd::~dpAcctPwd() { password_->clear(); }

// Derives the state from the buttons as they are now. Changing the choice signals both the button
// left and the one taken, so this runs twice and must not depend on which one sent the signal.
void dpAcctPwd::SyncControls() {
  const bool no_password = none_->isChecked();
  password_->setEnabled(set_->isChecked());
  // The tick itself is kept while the box is disabled, so it is back when the user returns to a
  // choice with a password. For the same reason accept has to test more than the tick.
  expires_->setEnabled(!no_password);
  const bool dates = !no_password && expires_->isChecked();
  for (uint32_t id : {kPwExpiryField, kPwExpiryHint, kRenewSpin}) {
    tools::EnableDlgItem(this, id, dates);
  }
}

void dpAcctPwd::accept() {
  // An empty entry is refused here because it would be encoded as no password, and there is a
  // separate button for that.
  if (set_->isChecked() && password_->text().isEmpty()) {
    tools::Msg(this, kMsgShortPassword);
    password_->setFocus();
    return;
  }
  // Both keep these values unless expiration is enabled and ticked. Choosing no password therefore
  // also drops the expiration date and the renewal period that the record had.
  AccountDate expiration;
  uint8_t renew = 0;
  if (expires_->isEnabled() && expires_->isChecked()) {
    const std::optional<AccountDate> date = expiry_->Date();
    if (!date) return Refuse(this, expiry_, kMsgBadDate);
    // Tested before interpretText, as for the logins in dpAcctMaint. Unlike there, 0 is allowed,
    // and dpAcctStat shows it as "N/A".
    if (!renew_->TextAccepted()) {
      pm::WinAlarm(pm::Alarm::kError);
      renew_->setFocus();
      return;
    }
    renew_->interpretText();
    expiration = *date;
    renew = static_cast<uint8_t>(renew_->value());
  }
  // When the password is kept neither branch runs and the encoded bytes stay as they are; the
  // expiration below is still written.
  if (none_->isChecked()) {
    account_.UA_internal = EncodeAccountPassword("").bytes;
  } else if (set_->isChecked()) {
    std::string clear = pm::ToPm(password_->text());
    account_.UA_internal = EncodeAccountPassword(clear).bytes;
    std::fill(clear.begin(), clear.end(), '\0');
  }
  account_.UA_password_expiration = expiration;
  account_.UA_password_extension = renew;
  PageDialog::accept();
}

// ---------------------------------------------------------------------------------------------

dpAcctGrp::dpAcctGrp(QWidget* owner, const AliasRecord& alias, const AclGroupTable& groups)
    : PageDialog(owner, 107, tr("Account Groups")), alias_(alias) {
  // A group stands in one list at a time, and moving it changes alias_ at once. The caller must
  // therefore read the alias only after the dialog has been accepted.
  available_ = Tagged(new QListWidget(this), kAvailableList);
  current_ = Tagged(new QListWidget(this), kCurrentList);
  for (QListWidget* list : {available_, current_}) {
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With sorting on, a moved group goes to its alphabetical place, so positions shift and have
    // to be looked up again for each item.
    list->setSortingEnabled(true);
    // Room for a name of 16 capitals.
    list->setMinimumSize(
        list->fontMetrics().horizontalAdvance(QStringLiteral("WMWMWMWMWMWMWMWM")) + 24,
        list->fontMetrics().lineSpacing() * 8);
  }
  available_->setAccessibleName(tr("Available groups"));
  current_->setAccessibleName(tr("Current groups"));
  // The lists are filled from the group table. A name that the alias holds but the table lacks
  // appears in neither list, and it stays in the alias.
  for (const AclGroupRecord& group : groups) {
    if (group.IsFree()) continue;
    const std::string_view name = group.name.view();
    (HasGroupName(alias_, name) ? current_ : available_)->addItem(pm::FromPm(name));
  }
  auto* add = Tagged(new QPushButton(tr(">> &Add"), this), kAddGroups);
  auto* remove = Tagged(new QPushButton(tr("&Remove <<"), this), kRemoveGroups);
  for (QPushButton* button : {add, remove}) button->setAutoDefault(false);
  connect(add, &QPushButton::clicked, this, &dpAcctGrp::Add);
  connect(remove, &QPushButton::clicked, this, &dpAcctGrp::Remove);
  // A double click first selects the item, so the same slots serve the buttons and the mouse.
  connect(available_, &QListWidget::itemDoubleClicked, this, &dpAcctGrp::Add);
  connect(current_, &QListWidget::itemDoubleClicked, this, &dpAcctGrp::Remove);

  auto* left_label = new QLabel(tr("A&vailable Groups:"), this);
  left_label->setBuddy(available_);
  auto* right_label = new QLabel(tr("C&urrent Groups:"), this);
  right_label->setBuddy(current_);
  auto* buttons = new QVBoxLayout;
  buttons->addStretch();
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  auto* grid = new QGridLayout;
  grid->addWidget(left_label, 0, 0);
  grid->addWidget(right_label, 0, 2);
  grid->addWidget(available_, 1, 0);
  grid->addLayout(buttons, 1, 1);
  grid->addWidget(current_, 1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(MakeButtons());
}

// Moves the selected groups one by one, the alias first and the list after it, so that both agree
// even when the loop stops early.
void dpAcctGrp::Add() {
  const QList<QListWidgetItem*> chosen = available_->selectedItems();
  if (chosen.isEmpty()) return pm::WinAlarm(pm::Alarm::kWarning);
  for (QListWidgetItem* item : chosen) {
    // A full alias stops the loop. With three groups chosen and room for two, the first two are
    // moved and the third stays among the available ones.
    if (alias_.Add(pm::ToPm(item->text())) != NO_ERROR) {
      tools::Msg(this, kMsgTooManyGroups);
      return;
    }
    // takeItem hands the item over without deleting it and addItem gives it to the other list, so
    // the item must not be deleted here. The selection was copied beforehand, so taking items out
    // does not disturb the loop.
    current_->addItem(available_->takeItem(available_->row(item)));
  }
}

// The mirror image of Add, with the same order of alias first and list second.
void dpAcctGrp::Remove() {
  const QList<QListWidgetItem*> chosen = current_->selectedItems();
  if (chosen.isEmpty()) return pm::WinAlarm(pm::Alarm::kWarning);
  for (QListWidgetItem* item : chosen) {
    // Fails when the alias does not hold the name, meaning that list and alias disagree. The item
    // is then left where it is and the rest are not tried.
    if (!RemoveGroupName(alias_, pm::ToPm(item->text()))) {
      tools::erLog(kLogSource, __LINE__, 0, "Error removing account group item");
      tools::Msg(this, kMsgRemoveGroup);
      return;
    }
    available_->addItem(current_->takeItem(current_->row(item)));
  }
}

// ---------------------------------------------------------------------------------------------

dpAcctStat::dpAcctStat(QWidget* owner, const USER_ACCOUNT& account, const AliasRecord& alias)
    : PageDialog(owner, 105, tr("Account Details")) {
  const os2::DateConvention convention = os2::NationalDateConvention();
  // The text for a missing date differs by row: "None" for the last login, "N/A" for the
  // expirations.
  const auto date_or = [&](const AccountDate& date, const QString& none) {
    return date.never() ? none : pm::FromPm(FormatAccountDate(date, convention));
  };
  const QString na = tr("N/A");
  // The built-in letters are used when the string cannot be loaded. A translated string must keep
  // the order of the bits below.
  const std::string letters(pm::LoadString(kPrivilegeLetters).value_or("AQMUSNOD"));
  const uint8_t bits[] = {kPrivilegeA, kPrivilegeQ, kPrivilegeM, kPrivilegeU,
                          kPrivilegeS, kPrivilegeN, kPrivilegeO, kPrivilegeD};
  std::string privileges;
  // The first five letters belong to UA_privilege and the last three to UA_xprivilege. With the
  // bits for Q and N set, i = 1 and i = 5 match and the row shows "QN". A string shorter than
  // eight letters ends the loop early.
  for (size_t i = 0; i < 8 && i < letters.size(); ++i) {
    const uint8_t held = i < 5 ? account.UA_privilege : account.UA_xprivilege;
    if ((held & bits[i]) != 0) privileges += letters[i];
  }
  struct Line {
    uint32_t id;
    QString label;
    QString value;
  };
  // The order here is the order on the screen, which is not that of the numbers: 1868 comes third.
  const Line lines[] = {
      {1850, tr("Name:"), pm::FromPm(account.UA_name.view())},
      {1852, tr("Description:"), pm::FromPm(account.UA_description.view())},
      {1868, tr("Allow User to Modify:"),
       PmPlain((account.UA_xprivilege & kSelfModifyBit) == 0 ? kTextYes : kTextNo)},
      {1854, tr("Last Logged In:"), date_or(account.UA_last_login_time, tr("None"))},
      {1856, tr("Privileges:"), pm::FromPm(privileges)},
      {1858, tr("Concurrent Logins:"), QString::number(account.UA_concurrent)},
      {1860, tr("Account Expires On:"), date_or(account.UA_account_expiration, na)},
      {1862, tr("Password Expires On:"), date_or(account.UA_password_expiration, na)},
      {1864, tr("Renew Password Every:"),
       account.UA_password_extension != 0 ? QString::number(account.UA_password_extension) : na},
      {1866, tr("# ACL Groups:"), QString::number(GroupNameCount(alias))},
  };
  auto* form = new QFormLayout;
  for (const Line& line : lines) {
    // Plain text, as names and descriptions come from the record, and selectable so that a value
    // can be copied.
    auto* value = Tagged(PlainLabel(line.value, this), line.id);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(PlainLabel(line.label, this), value);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(MakeButtons(/*cancel=*/false));
}

// ---------------------------------------------------------------------------------------------

dpAcctPaste::dpAcctPaste(QWidget* owner, const std::string& proposal)
    : PageDialog(owner, 109, tr("Paste Account")),
      wildcard_(proposal.find('*') != std::string::npos) {
  // The kind is fixed by the proposal: one with a "*" accepts wildcard names only, one without
  // accepts individual names only. AccountBook::Paste prepares the proposal to suit the target
  // folder.
  name_ = Tagged(new QLineEdit(this), kNameField);
  name_->setMaxLength(kTypedAccountNameMax);
  tools::InstallUsrEntryFilter(name_);
  name_->setText(pm::FromPm(proposal));
  name_->setAccessibleName(tr("Account name"));
  const qsizetype star = name_->text().indexOf(QLatin1Char('*'));
  // The caret goes before the "*", so for "SALES*" it stands at position 5 and typing extends the
  // name in front of it. Without a "*" it goes to the end.
  PlaceCaret(name_, static_cast<int>(star >= 0 ? star : name_->text().size()));
  auto* form = new QFormLayout;
  form->addRow(tr("&Name:"), name_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(MakeButtons());
  name_->setFocus();
}

// Checks the form of the name but not whether it is taken. AccountBook::Paste looks for a holder
// afterwards and asks whether to replace it.
void dpAcctPaste::accept() {
  const std::string name = TakeName(name_);
  if (name.empty()) return Refuse(this, name_, kMsgBadName);
  if (uint16_t message = CheckAccountNameKind(name, wildcard_)) {
    return Refuse(this, name_, message);
  }
  // Stored only after the checks, so the result is a trimmed upper-case name of the right kind.
  name_text_ = name;
  PageDialog::accept();
}

}  // namespace qm::netadmin
