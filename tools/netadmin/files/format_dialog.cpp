/*
 * Asks for one of the three account text forms and hands the choice back as an optional.
 * AskImportExportFormat() keeps the dialog on the stack, runs it modally and reads form() only
 * after OK, so a cancelled dialog gives no form at all. The button group holds the whole state:
 * each radio button's group id is the numeric value of its AccountTextForm, and form() casts the
 * checked id straight back.
 */
#include "tools/netadmin/files/format_dialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "platform/pm/help.h"
#include "platform/pm/ids.h"

namespace qm::netadmin {

dpImportFormat::dpImportFormat(QWidget* owner) : QDialog(owner), forms_(new QButtonGroup(this)) {
  pm::SetId(this, kImportFormatDialog);
  setWindowTitle(tr("Account Import/Export"));

  auto* group = new QGroupBox(tr("Format"), this);
  auto* group_layout = new QVBoxLayout(group);
  // Ties each control id to its label and form, so a further form needs one more row here and its
  // own id constant.
  const struct {
    uint32_t id;
    QString text;
    AccountTextForm form;
  } kButtons[] = {
      {kFormatFixedLength, tr("&Simple (Fixed-Length)"), AccountTextForm::kFixedLength},
      {kFormatCommaDelimited, tr("&Comma Delimited"), AccountTextForm::kCommaDelimited},
      {kFormatKeywordTable, tr("&Keyword Table"), AccountTextForm::kKeywordTable},
  };
  for (const auto& entry : kButtons) {
    auto* button = new QRadioButton(entry.text, group);
    pm::SetId(button, entry.id);
    // The ampersand only marks the mnemonic letter; without it assistive tools get "Comma
    // Delimited" as the plain name.
    button->setAccessibleName(QString(entry.text).remove(QLatin1Char('&')));
    // The enum value becomes the group id, so it must not be negative: form() takes a negative id
    // for "nothing checked".
    forms_->addButton(button, static_cast<int>(entry.form));
    group_layout->addWidget(button);
  }

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
  ok->setObjectName("ok");
  cancel->setObjectName("cancel");
  help->setObjectName("help");
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // One handler serves both the Help button and the platform's help key, so the two open the same
  // panel.
  const auto show_help = [this] { pm::ShowHelpPanel(this, kImportFormatDialog); };
  connect(buttons, &QDialogButtonBox::helpRequested, this, show_help);
  connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, show_help);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
  // The dialog keeps the size its layout asks for and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

AccountTextForm dpImportFormat::form() const {
  // checkedId() is -1 while no button is set, which OK does not prevent.
  const int checked = forms_->checkedId();
  return checked < 0 ? AccountTextForm::kKeywordTable : static_cast<AccountTextForm>(checked);
}

std::optional<AccountTextForm> AskImportExportFormat(QWidget* owner) {
  dpImportFormat dialog(owner);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.form();
}

}  // namespace qm::netadmin
