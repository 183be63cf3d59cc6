/*
 * Runs the chat's two modal dialogs. RunCallDialog asks for the computer to call, checks the name
 * when OK is clicked and returns it in upper case, or nothing if the dialog is left otherwise.
 * RunAboutDialog fills in the common about box.
 */
#include "tools/utilities/chat/window/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/text.h"
#include "platform/pm/alarm.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/about_box.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/entry_filters.h"
#include "tools/utilities/chat/window/ids.h"

namespace qm::chat {
namespace {

constexpr int kNameMax = 15;
constexpr uint16_t kMsgOwnName = 9015;
constexpr uint16_t kVersionText = 8002;

}  // namespace

// The caller supplies refuse to show why a name is turned down, so this code needs no knowledge of
// the log. The dialog stays open after a refusal.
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
  // Leaves room for 19 average characters: the 15 of the longest name and 4 to spare.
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
  // The handler holds references to local variables, which is sound because exec returns before
  // they go out of scope.
  QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
    // Both names are brought to the same form before they are compared, so "desk1 " is recognised
    // as DESK1.
    const std::string own_text(TrimRight(ToUpper(pm::ToPm(own->text()))));
    const std::string name(TrimRight(ToUpper(pm::ToPm(remote->text()))));
    if (name.empty()) {
      pm::WinAlarm(pm::Alarm::kWarning);
    } else if (name == own_text) {
      refuse(&dialog, kMsgOwnName);
    } else {
      // The field limits characters, while this cut counts the bytes of the converted name.
      chosen = name.substr(0, kNameMax);
      dialog.accept();
      return;
    }
    // Reached after a refusal only: the entry is selected so that typing replaces it.
    remote->setFocus();
    remote->selectAll();
  });
  remote->setFocus();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return chosen;
}

void RunAboutDialog(QWidget* owner) {
  tools::RunAboutBox(owner,
                     {.dialog_id = ids::kAboutDialog,
                      .version_id = ids::kAboutText,
                      .title = "About Chat",
                      .icon = "chat",
                      .name = "Quillmesh Chat",
                      .version_word = kVersionText,
                      .version = {1, 0, 22},
                      .description = "Typing to the user of another computer of the network."});
}

}  // namespace qm::chat
