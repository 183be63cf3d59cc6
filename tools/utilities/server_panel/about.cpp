// About: the name and version of the server control panel.
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <cstdio>
#include <string>

#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/msg.h"
#include "tools/utilities/server_panel/dialogs.h"
#include "tools/utilities/server_panel/ids.h"

namespace qm::server_panel {
namespace {

constexpr unsigned kVersion[] = {1, 0, 26};
constexpr char kReleaseMark = '\xE1';  // the beta sign of the code page

}  // namespace

void RunAbout(QWidget* owner) {
  QDialog dialog(owner);
  pm::SetId(&dialog, kAboutDialog);
  dialog.setWindowTitle(QObject::tr("About"));
  auto* icon = new QLabel(&dialog);
  icon->setPixmap(pm::PmIcon("server").pixmap(48, 48));
  auto* name = new QLabel(QObject::tr("Quillmesh Server Control Panel"), &dialog);
  QFont bold = name->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  name->setFont(bold);
  const std::string word = tools::Msg(nullptr, kVersionWord);
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%s %u.%02u.%02u", word.c_str(), kVersion[0], kVersion[1],
                kVersion[2]);
  auto* version = new QLabel(pm::FromPm(std::string(text.data()) + kReleaseMark), &dialog);
  version->setTextFormat(Qt::PlainText);
  pm::SetId(version, kAboutVersion);
  auto* what = new QLabel(
      QObject::tr("Shares this computer's directories and printers, and shows what the server "
                  "is doing."),
      &dialog);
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
  dialog.setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 50);
  dialog.exec();
}

}  // namespace qm::server_panel
