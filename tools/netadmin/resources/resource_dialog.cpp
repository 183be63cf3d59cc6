/*
 * Builds the controls that the resource dialogs have in common and moves the description and icon
 * between those controls and the item. MakeDescriptionField and MakeIconRow also keep their
 * control in a member, which StoreDescriptionField and ShowResourceIcon use later and which stays
 * null when the control was never made. Changes go straight into the caller's ResourceItem, so the
 * item must outlive the dialog.
 */
#include "tools/netadmin/resources/resource_dialog.h"

#include <QGroupBox>

#include "platform/os2/country.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/text.h"
#include "tools/netadmin/resources/icon_chooser.h"
#include "tools/netadmin/resources/resource_icons.h"
#include "tools/netadmin/store/resource_type.h"

namespace qm::netadmin {

namespace {

constexpr int kDescriptionMax = 64;
constexpr int kIconPixels = 32;

}  // namespace

QPushButton* MakeButton(QWidget* parent, uint32_t id, const char* text) {
  auto* button = new QPushButton(pm::MnemonicText(text), parent);
  pm::SetId(button, id);
  // Qt makes push buttons in a dialog auto-default, so a focused one would take Enter away from
  // OK; with this off, setDefault alone decides.
  button->setAutoDefault(false);
  return button;
}

QLabel* MakeLabel(QWidget* parent, uint32_t id, const char* text, QWidget* buddy) {
  auto* label = new QLabel(pm::MnemonicText(text), parent);
  pm::SetId(label, id);
  if (buddy != nullptr) label->setBuddy(buddy);
  return label;
}

QLineEdit* MakeField(QWidget* parent, uint32_t id, int limit, const QString& accessible_name) {
  auto* field = new QLineEdit(parent);
  pm::SetId(field, id);
  field->setMaxLength(limit);
  field->setAccessibleName(accessible_name);
  return field;
}

// OK is left unconnected here: the caller must attach its own handler, as MakeButtons does. The
// row has no parent until the caller puts it into a layout, and admin must outlive the dialog
// because the Help handler keeps a reference to it.
QHBoxLayout* MakeDialogButtons(QDialog* dialog, uint32_t help_panel, const Admin& admin) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  QPushButton* ok = MakeButton(dialog, kDidOk, "OK");
  ok->setObjectName("ok");
  ok->setDefault(true);
  QPushButton* cancel = MakeButton(dialog, kDidCancel, "Cancel");
  cancel->setObjectName("cancel");
  QPushButton* help = MakeButton(dialog, kDidHelp, "Help");
  help->setObjectName("help");
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(help, &QPushButton::clicked, dialog,
                   [&admin, help_panel] { admin.ShowDlgHelp(help_panel); });
  row->addWidget(ok);
  row->addWidget(cancel);
  row->addWidget(help);
  return row;
}

std::string FieldText(const QLineEdit* field) {
  std::string text = pm::ToPm(field->text());
  return tools::strrtrim(text);
}

// Maps the bytes in place in the by-value copy, so the length stays the same and the caller's
// string is untouched.
std::string CountryUpper(std::string text) {
  (void)os2::DosMapCase({}, MutableBytes(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  return text;
}

ResourceDialog::ResourceDialog(QWidget* owner, Admin& admin, ResourceItem& item, uint32_t dialog_id,
                               const char* title)
    : QDialog(owner), admin_(admin), item_(item), dialog_id_(dialog_id) {
  pm::SetId(this, dialog_id);
  setWindowTitle(pm::FromPm(title) + " (" + pm::FromPm(item.name) + ")");
}

QLineEdit* ResourceDialog::MakeDescriptionField(uint32_t id) {
  description_ = MakeField(this, id, kDescriptionMax, tr("Description"));
  description_->setText(pm::FromPm(SplitDescription(item_.header.description).text));
  description_->setMinimumWidth(description_->fontMetrics().averageCharWidth() * 36);
  return description_;
}

QWidget* ResourceDialog::MakeIconRow(uint32_t icon_id, uint32_t find_id) {
  auto* group = new QGroupBox(tr("Icon"), this);
  icon_ = new QLabel(group);
  pm::SetId(icon_, icon_id);
  icon_->setFixedSize(kIconPixels + 8, kIconPixels + 8);
  icon_->setAlignment(Qt::AlignCenter);
  icon_->setAccessibleName(tr("Resource icon"));
  QPushButton* find = MakeButton(group, find_id, "Find...");
  find->setAccessibleName(tr("Choose the icon"));
  connect(find, &QPushButton::clicked, this, [this] {
    if (ChooseResourceIcon(this, admin_, item_)) ShowResourceIcon();
  });
  auto* layout = new QHBoxLayout(group);
  layout->addWidget(icon_);
  layout->addWidget(find);
  layout->addStretch(1);
  ShowResourceIcon();
  return group;
}

void ResourceDialog::ShowResourceIcon() {
  // The icon id is worked out again even when the dialog has no icon label.
  item_.icon_id = ItemIconId(item_);
  if (icon_ != nullptr) icon_->setPixmap(ResourceIcon(item_.icon_id).pixmap(kIconPixels));
}

void ResourceDialog::StoreDescriptionField() {
  if (description_ == nullptr) return;
  const std::string text = pm::ToPm(description_->text());
  // The tag is copied out before ComposeDescription overwrites the description it came from.
  std::string tag(SplitDescription(item_.header.description).tag);
  if (tag.empty()) tag = "A";
  ComposeDescription(item_.header.description, text, tag);
}

// Finds OK by its id, so the lookup must follow MakeDialogButtons. The click only calls OnOk, and
// closing the dialog is left to that method.
QHBoxLayout* ResourceDialog::MakeButtons() {
  QHBoxLayout* row = MakeDialogButtons(this, dialog_id_, admin_);
  auto* ok = pm::Item<QPushButton>(this, kDidOk);
  connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
  return row;
}

}  // namespace qm::netadmin
