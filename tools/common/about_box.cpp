/*
 * Builds a tool's About dialog from an AboutBox record and runs it modally. RunAboutBox takes the
 * version line from AboutVersionText, which works in the code page of the strings, and converts it
 * to Qt text only for the label. The dialog is a local object that owns its widgets, so they go
 * with it when the function returns.
 */
#include "tools/common/about_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <cstdio>

#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"

namespace qm::tools {
namespace {

// The release mark behind the version, in the code page of the strings.
constexpr char kReleaseMark = '\xE1';

}  // namespace

std::string AboutVersionText(uint16_t version_word, const std::array<unsigned, 3>& version) {
  const std::string word(pm::LoadString(version_word).value_or(""));
  // A word "Ver" with version {2, 1, 5} gives "Ver 2.01.05". snprintf cuts a longer text to 63
  // characters; the release mark is added after that, so it is never cut off.
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%s %u.%02u.%02u", word.c_str(), version[0], version[1],
                version[2]);
  return std::string(text.data()) + kReleaseMark;
}

void RunAboutBox(QWidget* owner, const AboutBox& box) {
  QDialog dialog(owner);
  pm::SetId(&dialog, box.dialog_id);
  dialog.setWindowTitle(QObject::tr(box.title));
  auto* icon = new QLabel(&dialog);
  icon->setPixmap(pm::PmIcon(box.icon).pixmap(48, 48));
  auto* name = new QLabel(QObject::tr(box.name), &dialog);
  QFont bold = name->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  name->setFont(bold);
  auto* version = new QLabel(pm::FromPm(AboutVersionText(box.version_word, box.version)), &dialog);
  // Plain text keeps Qt from reading markup into the loaded string.
  version->setTextFormat(Qt::PlainText);
  pm::SetId(version, box.version_id);
  auto* what = new QLabel(QObject::tr(box.description), &dialog);
  what->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* ok = AddButton(buttons, "OK", QDialogButtonBox::AcceptRole, "ok", kDidOk);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  auto* grid = new QGridLayout(&dialog);
  // The icon spans the three text rows, and the buttons below span both columns.
  grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
  grid->addWidget(name, 0, 1);
  grid->addWidget(version, 1, 1);
  grid->addWidget(what, 2, 1);
  grid->addWidget(buttons, 3, 0, 1, 2);
  dialog.setMinimumWidth(dialog.fontMetrics().averageCharWidth() * 50);
  dialog.exec();
}

}  // namespace qm::tools
