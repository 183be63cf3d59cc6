#include "tools/utilities/chat/window/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <cstdio>

#include "base/text.h"
#include "platform/pm/alarm.h"
#include "platform/pm/help.h"
#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/entry_filters.h"
#include "tools/utilities/chat/window/ids.h"

namespace qm::chat {
namespace {

constexpr int kNameMax = 15;
constexpr uint16_t kMsgOwnName = 9015;
constexpr uint16_t kVersionText = 8002;
constexpr unsigned kVersion[] = {1, 0, 22};
constexpr char kBetaSign = '\xE1';

}  // namespace

std::optional<std::string> RunCallDialog(QWidget* owner, std::string_view own_name,
                                         void (*refuse)(QWidget* owner, uint32_t id)) {
  QDialog dialog(owner);
  pm::SetId(&dialog, ids::kCallDialog);
  dialog.setWindowTitle(QObject::tr("Call"));
  auto* remote = new QLineEdit(&dialog);
  pm::SetId(remote, ids::kRemoteName);
  remote->setMaxLength(kNameMax);
  remote->setAccessibleName(QObject::tr("Remote computer"));
  tools::InstallUsrEntryFilter(remote);
  auto* own = new QLineEdit(pm::FromPm(own_name), &dialog);
  pm::SetId(own, ids::kOwnName);
  own->setReadOnly(true);
  own->setAccessibleName(QObject::tr("This computer"));
  auto* form = new QFormLayout;
  auto* remote_label = new QLabel(pm::MnemonicText("~Remote computer:"), &dialog);
  remote_label->setBuddy(remote);
  auto* own_label = new QLabel(pm::MnemonicText("~This computer:"), &dialog);
  own_label->setBuddy(own);
  form->addRow(remote_label, remote);
  form->addRow(own_label, own);
  remote->setMinimumWidth(remote->fontMetrics().averageCharWidth() * (kNameMax + 4));

  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* ok =
      tools::AddButton(buttons, "OK", QDialogButtonBox::AcceptRole, "ok", tools::kDidOk);
  ok->setDefault(true);
  tools::AddCancelHelp(&dialog, buttons, ids::kCallDialog);
  auto* column = new QVBoxLayout(&dialog);
  column->addLayout(form);
  column->addWidget(buttons);

  std::string chosen;
  QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
    const std::string own_text(TrimRight(ToUpper(pm::ToPm(own->text()))));
    const std::string name(TrimRight(ToUpper(pm::ToPm(remote->text()))));
    if (name.empty()) {
      pm::WinAlarm(pm::Alarm::kWarning);
    } else if (name == own_text) {
      refuse(&dialog, kMsgOwnName);
    } else {
      chosen = name.substr(0, kNameMax);
      dialog.accept();
      return;
    }
    remote->setFocus();
    remote->selectAll();
  });
  remote->setFocus();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return chosen;
}

void RunAboutDialog(QWidget* owner) {
  QDialog dialog(owner);
  pm::SetId(&dialog, ids::kAboutDialog);
  dialog.setWindowTitle(QObject::tr("About Chat"));
  auto* icon = new QLabel(&dialog);
  icon->setPixmap(pm::PmIcon("chat").pixmap(48, 48));
  auto* name = new QLabel(QObject::tr("Quillmesh Chat"), &dialog);
  QFont bold = name->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  name->setFont(bold);
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%s %u.%02u.%02u%c",
                std::string(TrimRight(pm::LoadString(kVersionText).value_or(""))).c_str(),
                kVersion[0], kVersion[1], kVersion[2], kBetaSign);
  auto* version = new QLabel(pm::FromPm(text.data()), &dialog);
  version->setTextFormat(Qt::PlainText);
  pm::SetId(version, ids::kAboutText);
  auto* what =
      new QLabel(QObject::tr("Typing to the user of another computer of the network."), &dialog);
  what->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* ok =
      tools::AddButton(buttons, "OK", QDialogButtonBox::AcceptRole, "ok", tools::kDidOk);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  auto* grid = new QGridLayout(&dialog);
  grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
  grid->addWidget(name, 0, 1);
  grid->addWidget(version, 1, 1);
  grid->addWidget(what, 2, 1);
  grid->addWidget(buttons, 3, 0, 1, 2);
  dialog.setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 45);
  dialog.exec();
}

}  // namespace qm::chat
