#include "tools/netadmin/app/options_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>
#include <cstdio>

#include "platform/pm/controls.h"
#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_items.h"
#include "tools/common/msg.h"
#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/app/dialog_parts.h"

namespace qm::netadmin::app {
namespace {

constexpr int kDelaySteps = 40;
constexpr uint32_t kHintDelayLabel = 1812;
constexpr uint16_t kVersionText = 9828;
constexpr unsigned kVersion[] = {1, 0, 25};
// The release mark behind the version, in the code page of the strings.
constexpr char kReleaseMark = '\xE1';

QDialogButtonBox* OkCancelHelp(QDialog* dialog, uint32_t id) {
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* ok = AddButton(buttons, "OK", QDialogButtonBox::AcceptRole, "ok", kDidOk);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  AddCancelHelp(dialog, buttons, id);
  return buttons;
}

}  // namespace

std::optional<uint16_t> RunHintOptions(QWidget* owner, uint16_t delay) {
  QDialog dialog(owner);
  pm::SetId(&dialog, kHintOptionsDialog);
  dialog.setWindowTitle(QObject::tr("Hints Box"));
  auto* enable = new QCheckBox(pm::MnemonicText("~Enable Hints"), &dialog);
  pm::SetId(enable, kEnableHints);
  auto* spin = new pm::SpinButton(&dialog);
  pm::SetId(spin, kHintDelay);
  QStringList values;
  for (int k = 0; k < kDelaySteps; ++k) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%4.2f", (k + 1) * 250 / 1000.0);
    values << QString::fromLatin1(text.data()).trimmed();
  }
  spin->SetValues(values);
  spin->setAccessibleName(QObject::tr("Display delay in seconds"));
  auto* label = new QLabel(pm::MnemonicText("~Display Delay:"), &dialog);
  pm::SetId(label, kHintDelayLabel);
  label->setBuddy(spin);
  auto* seconds = new QLabel(QObject::tr("seconds"), &dialog);

  const bool on = delay != kHintsOff;
  enable->setChecked(on);
  spin->setValue(on ? std::min<int>(delay, kDelaySteps - 1) : 3);
  const auto follow = [=](bool checked) {
    spin->setEnabled(checked);
    label->setEnabled(checked);
    seconds->setEnabled(checked);
  };
  follow(on);
  QObject::connect(enable, &QCheckBox::toggled, &dialog, follow);

  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(spin);
  row->addWidget(seconds);
  row->addStretch();
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(enable);
  layout->addLayout(row);
  layout->addStretch();
  layout->addWidget(OkCancelHelp(&dialog, kHintOptionsDialog));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  if (!enable->isChecked()) return kHintsOff;
  return static_cast<uint16_t>(tools::QuerySpinValue(&dialog, kHintDelay));
}

std::optional<tools::IconSizes> RunIconOptions(QWidget* owner) {
  QDialog dialog(owner);
  pm::SetId(&dialog, kIconOptionsDialog);
  dialog.setWindowTitle(QObject::tr("Icons"));
  const tools::IconSizes sizes = tools::GetIconSize();
  const char* const kGroups[] = {"~Accounts", "~Groups", "~Resources"};
  const char* const kSizes[] = {"~None", "~Small", "~Large"};
  const int16_t initial[] = {sizes.accounts, sizes.groups, sizes.resources};
  std::array<QButtonGroup*, 3> choices{};
  auto* row = new QHBoxLayout;
  for (int group = 0; group < 3; ++group) {
    auto* box = new QGroupBox(pm::MnemonicText(kGroups[group]).remove(QLatin1Char('&')), &dialog);
    auto* column = new QVBoxLayout(box);
    choices[group] = new QButtonGroup(box);
    for (int size = 0; size < 3; ++size) {
      auto* radio = new QRadioButton(pm::MnemonicText(kSizes[size]), box);
      pm::SetId(radio, kFirstIconSize + 3 * group + size);
      radio->setAccessibleName(pm::MnemonicText(kGroups[group]).remove(QLatin1Char('&')) + ' ' +
                               pm::MnemonicText(kSizes[size]).remove(QLatin1Char('&')));
      choices[group]->addButton(radio, size);
      column->addWidget(radio);
    }
    const int chosen = initial[group] >= 0 && initial[group] <= 2 ? initial[group] : 1;
    choices[group]->button(chosen)->setChecked(true);
    row->addWidget(box);
  }
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(row);
  layout->addWidget(OkCancelHelp(&dialog, kIconOptionsDialog));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const tools::IconSizes chosen{static_cast<int16_t>(choices[0]->checkedId()),
                                static_cast<int16_t>(choices[1]->checkedId()),
                                static_cast<int16_t>(choices[2]->checkedId())};
  (void)tools::SetIconSize(chosen);
  return chosen;
}

void RunAbout(QWidget* owner) {
  QDialog dialog(owner);
  pm::SetId(&dialog, kAboutDialog);
  dialog.setWindowTitle(QObject::tr("About Net Manager"));
  auto* icon = new QLabel(&dialog);
  icon->setPixmap(pm::PmIcon("about").pixmap(48, 48));
  auto* name = new QLabel(QObject::tr("Quillmesh Network Manager"), &dialog);
  QFont bold = name->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  name->setFont(bold);
  std::string version = tools::Msg(nullptr, kVersionText);
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%s %u.%02u.%02u", version.c_str(), kVersion[0],
                kVersion[1], kVersion[2]);
  version = std::string(text.data()) + kReleaseMark;
  auto* shown = new QLabel(pm::FromPm(version), &dialog);
  shown->setTextFormat(Qt::PlainText);
  pm::SetId(shown, kAboutVersion);
  auto* what =
      new QLabel(QObject::tr("Accounts, groups, shared resources and server settings of a control "
                             "directory."),
                 &dialog);
  what->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* ok = AddButton(buttons, "OK", QDialogButtonBox::AcceptRole, "ok", kDidOk);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  auto* grid = new QGridLayout(&dialog);
  grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
  grid->addWidget(name, 0, 1);
  grid->addWidget(shown, 1, 1);
  grid->addWidget(what, 2, 1);
  grid->addWidget(buttons, 3, 0, 1, 2);
  dialog.setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 50);
  dialog.exec();
}

}  // namespace qm::netadmin::app
