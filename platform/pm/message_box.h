#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

// Message boxes. A box is application-modal to its owner and carries its id (the string id of
// its text), which its Help button shows as a help panel through the owner's help instance.
// Buttons have the object names "ok", "cancel", "yes", "no", "abort", "retry", "ignore" and
// "help", so that a test can press them on QApplication::activeModalWidget().
namespace qm::pm {

// The first button is the default, but for Abort/Retry/Ignore, where it is Ignore. Escape answers
// Cancel; in a box of OK alone OK, and in Abort/Retry/Ignore Ignore.
enum class MbButtons {
  kOk,
  kOkHelp,
  kOkCancel,
  kOkCancelHelp,
  kYesNo,
  kYesNoHelp,
  kYesNoCancel,
  kAbortRetryIgnoreHelp,
  kYesNoCancelHelp
};
enum class MbIcon { kNone, kInformation, kWarning, kError, kQuestion };
enum class MbAnswer { kOk, kCancel, kYes, kNo, kAbort, kRetry, kIgnore };

// Shows the box and waits for the answer. The text is plain text.
MbAnswer WinMessageBox(QWidget* owner, const QString& text, const QString& title, uint32_t id,
                       MbButtons buttons, MbIcon icon = MbIcon::kNone);

}  // namespace qm::pm
