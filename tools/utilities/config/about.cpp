// The About box of the configuration tool.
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
#include "tools/common/msg.h"
#include "tools/utilities/config/config_window.h"

namespace qm::config {
namespace {

constexpr uint16_t kVersionText = 504;
constexpr unsigned kVersion[] = {1, 0, 22};
// The release mark behind the version, in the code page of the strings.
constexpr char kReleaseMark = '\xE1';

}  // namespace

void RunAbout(QWidget* owner) {
  QDialog dialog(owner);
  pm::SetId(&dialog, kAboutDialog);
  dialog.setWindowTitle(QObject::tr("About Configuration"));
  auto* icon = new QLabel(&dialog);
  icon->setPixmap(pm::PmIcon("configuration").pixmap(48, 48));
  auto* name = new QLabel(QObject::tr("Quillmesh Configuration"), &dialog);
  QFont bold = name->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  name->setFont(bold);
  const std::string prefix = tools::Msg(nullptr, kVersionText);
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%s %u.%02u.%02u", prefix.c_str(), kVersion[0],
                kVersion[1], kVersion[2]);
  auto* version = new QLabel(pm::FromPm(std::string(text.data()) + kReleaseMark), &dialog);
  version->setTextFormat(Qt::PlainText);
  pm::SetId(version, kAboutVersion);
  auto* what = new QLabel(QObject::tr("The machine name, start-up values and default control "
                                      "directory of this workstation."),
                          &dialog);
  what->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* ok = buttons->addButton(pm::MnemonicText("OK"), QDialogButtonBox::AcceptRole);
  pm::SetId(ok, 1);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  auto* grid = new QGridLayout(&dialog);
  grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
  grid->addWidget(name, 0, 1);
  grid->addWidget(version, 1, 1);
  grid->addWidget(what, 2, 1);
  grid->addWidget(buttons, 3, 0, 1, 2);
  dialog.setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 46);
  dialog.exec();
}

}  // namespace qm::config
