#include "tools/netadmin/app/options_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <array>
#include <cstdio>

#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/msg.h"
#include "tools/netadmin/app/dialog_parts.h"

namespace qm::netadmin::app {
namespace {

constexpr uint16_t kVersionText = 9828;
constexpr unsigned kVersion[] = {1, 0, 25};
// The release mark behind the version, in the code page of the strings.
constexpr char kReleaseMark = '\xE1';

}  // namespace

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
