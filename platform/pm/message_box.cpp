/*
 * Builds a dialog on the stack for one question, runs it and returns which button answered.
 * LayoutOf turns the button set into a table of buttons, a default and an Escape answer, and
 * IconName turns the icon into a picture name. WinMessageBox builds the widgets from these. Each
 * answer button writes its value to a local variable and ends the dialog, so nothing outlives the
 * call.
 */
#include "platform/pm/message_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/pm/help.h"
#include "platform/pm/icons.h"
#include "platform/pm/ids.h"

namespace qm::pm {
namespace {

// One answer button: the object name it gets, the Qt button that gives its label and place, and
// the answer it returns.
struct BoxButton {
  const char* name;
  QDialogButtonBox::StandardButton standard;
  MbAnswer answer;
};

constexpr BoxButton kOkButton{"ok", QDialogButtonBox::Ok, MbAnswer::kOk};
constexpr BoxButton kCancelButton{"cancel", QDialogButtonBox::Cancel, MbAnswer::kCancel};
constexpr BoxButton kYesButton{"yes", QDialogButtonBox::Yes, MbAnswer::kYes};
constexpr BoxButton kNoButton{"no", QDialogButtonBox::No, MbAnswer::kNo};
constexpr BoxButton kAbortButton{"abort", QDialogButtonBox::Abort, MbAnswer::kAbort};
constexpr BoxButton kRetryButton{"retry", QDialogButtonBox::Retry, MbAnswer::kRetry};
constexpr BoxButton kIgnoreButton{"ignore", QDialogButtonBox::Ignore, MbAnswer::kIgnore};

struct Layout {
  std::vector<BoxButton> buttons;
  bool help;
  MbAnswer on_escape;
  // An index into buttons, counted from 0. Help is not in that list, so it cannot be the default.
  size_t default_button = 0;
};

// Gives buttons from left to right as they are added; the platform's style may still arrange them
// differently. A new MbButtons value needs a case here, or it falls through to a plain OK box.
Layout LayoutOf(MbButtons buttons) {
  switch (buttons) {
    case MbButtons::kOk:
      return {{kOkButton}, false, MbAnswer::kOk};
    case MbButtons::kOkHelp:
      return {{kOkButton}, true, MbAnswer::kOk};
    case MbButtons::kOkCancel:
      return {{kOkButton, kCancelButton}, false, MbAnswer::kCancel};
    case MbButtons::kOkCancelHelp:
      return {{kOkButton, kCancelButton}, true, MbAnswer::kCancel};
    case MbButtons::kYesNo:
      // Escape answers kCancel here although the box has no Cancel button, so a caller must be
      // ready for an answer besides yes and no.
      return {{kYesButton, kNoButton}, false, MbAnswer::kCancel};
    case MbButtons::kYesNoHelp:
      return {{kYesButton, kNoButton}, true, MbAnswer::kCancel};
    case MbButtons::kYesNoCancel:
      return {{kYesButton, kNoButton, kCancelButton}, false, MbAnswer::kCancel};
    case MbButtons::kYesNoCancelHelp:
      return {{kYesButton, kNoButton, kCancelButton}, true, MbAnswer::kCancel};
    case MbButtons::kAbortRetryIgnoreHelp:
      // The trailing 2 makes the third button, Ignore, the default.
      return {{kAbortButton, kRetryButton, kIgnoreButton}, true, MbAnswer::kIgnore, 2};
  }
  return {{kOkButton}, false, MbAnswer::kOk};
}

// The name serves twice: PmIcon finds the picture by it, and it is the picture's accessible name.
// With nullptr no picture is added.
const char* IconName(MbIcon icon) {
  switch (icon) {
    case MbIcon::kNone:
      return nullptr;
    case MbIcon::kInformation:
      return "information";
    case MbIcon::kWarning:
      return "warning";
    case MbIcon::kError:
      return "error";
    case MbIcon::kQuestion:
      return "question";
  }
  return nullptr;
}

}  // namespace

MbAnswer WinMessageBox(QWidget* owner, const QString& text, const QString& title, uint32_t id,
                       MbButtons buttons, MbIcon icon) {
  QDialog box(owner);
  SetId(&box, id);
  box.setWindowTitle(title);
  box.setWindowModality(Qt::ApplicationModal);
  box.setSizeGripEnabled(false);

  auto* message = new QLabel(text, &box);
  // Left to itself a QLabel guesses the format, and a message with angle brackets in it could be
  // shown as markup.
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A sentence stays on one line; a paragraph wraps at a width that reads well.
  const QFontMetrics metrics = message->fontMetrics();
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  // With an average character 7 pixels wide the minimum lies between 210 and 448: a widest line of
  // 300 gives 302, and one of 1000 gives 448 and wraps.
  message->setMinimumWidth(
      std::clamp(widest + 2, metrics.averageCharWidth() * 30, metrics.averageCharWidth() * 64));
  message->setMaximumWidth(metrics.averageCharWidth() * 80);
  message->setAccessibleName(text);

  auto* row = new QHBoxLayout;
  if (const char* name = IconName(icon)) {
    auto* picture = new QLabel(&box);
    const int extent = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    picture->setPixmap(PmIcon(name).pixmap(extent, extent));
    picture->setAlignment(Qt::AlignTop);
    picture->setAccessibleName(QString::fromLatin1(name));
    row->addWidget(picture);
  }
  row->addWidget(message, 1);

  const Layout layout = LayoutOf(buttons);
  auto* box_buttons = new QDialogButtonBox(&box);
  MbAnswer answer = layout.on_escape;
  for (size_t k = 0; k < layout.buttons.size(); ++k) {
    const BoxButton& kind = layout.buttons[k];
    QPushButton* button = box_buttons->addButton(kind.standard);
    button->setObjectName(QString::fromLatin1(kind.name));
    button->setDefault(k == layout.default_button);
    const MbAnswer given = kind.answer;
    // Cancel and No also end with Accepted: the result says only that a button answered, and the
    // answer itself is in the variable. The references stay valid because exec() returns before
    // this function does.
    QObject::connect(button, &QPushButton::clicked, &box, [&box, &answer, given] {
      answer = given;
      box.done(QDialog::Accepted);
    });
  }
  if (layout.help) {
    QPushButton* help = box_buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(QStringLiteral("help"));
    // Otherwise Help would become the default while it has the focus, and Enter would open help
    // instead of answering.
    help->setAutoDefault(false);
    // The box stays open while its help is read.
    QObject::connect(help, &QPushButton::clicked, &box,
                     [owner, &box, id] { ShowHelpPanel(owner != nullptr ? owner : &box, id); });
  }

  auto* column = new QVBoxLayout(&box);
  column->addLayout(row);
  column->addWidget(box_buttons);
  // Holds the dialog at the size its layout asks for, so the user cannot resize it.
  column->setSizeConstraint(QLayout::SetFixedSize);

  // Escape, or closing the frame, answers as the box's cancelling button would.
  const int result = box.exec();
  if (result != QDialog::Accepted) answer = layout.on_escape;
  return answer;
}

}  // namespace qm::pm
