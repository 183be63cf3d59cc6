#include "tools/connections/app/about.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <array>
#include <cstdio>

#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"

namespace qm::connections {
namespace {

constexpr uint16_t kVersionWord = 8022;
constexpr unsigned kVersion[] = {1, 0, 28};
// The release mark behind the version, in the code page of the strings.
constexpr char kReleaseMark = '\xE1';

const pm::Strings kStrings{{kVersionWord, "Ver."}};

}  // namespace

std::string VersionText() {
  const std::string word(pm::LoadString(kVersionWord).value_or(""));
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%s %u.%02u.%02u", word.c_str(), kVersion[0], kVersion[1],
                kVersion[2]);
  return std::string(text.data()) + kReleaseMark;
}

void RunAbout(QWidget* owner) {
  QDialog dialog(owner);
  pm::SetId(&dialog, kAboutDialog);
  dialog.setWindowTitle(QObject::tr("About Network Connections"));
  auto* icon = new QLabel(&dialog);
  icon->setPixmap(pm::PmIcon("connections").pixmap(48, 48));
  auto* name = new QLabel(QObject::tr("Quillmesh Network Connections"), &dialog);
  QFont bold = name->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  name->setFont(bold);
  auto* version = new QLabel(pm::FromPm(VersionText()), &dialog);
  version->setTextFormat(Qt::PlainText);
  pm::SetId(version, kAboutVersion);
  auto* what = new QLabel(
      QObject::tr("Network drives and printers, print jobs, logins to computers and saved "
                  "connections of this workstation."),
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

}  // namespace qm::connections
