#include "tools/utilities/chat/window/panes.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

#include "formats/chat.h"
#include "platform/pm/alarm.h"
#include "platform/pm/text.h"

namespace qm::chat {
namespace {

constexpr int kLinesTrimmed = 5;

bool IsNavigation(int key) {
  switch (key) {
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      return false;
  }
}

bool Shifted(const QKeyEvent* event) { return (event->modifiers() & Qt::ShiftModifier) != 0; }

}  // namespace

char TypedCharacter(const QKeyEvent* event) {
  if (event->key() == Qt::Key_Backspace) return kChatBackspace;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return kChatNewLine;
  if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
    return 0;
  }
  const QString text = event->text();
  if (text.size() != 1 || text[0].unicode() < 32 || text[0].unicode() == 127) return 0;
  const std::string pm = pm::ToPm(text);
  return pm.size() == 1 ? pm[0] : '\0';
}

ChatPane::ChatPane(PaneOwner& owner, bool local, QWidget* parent)
    : QPlainTextEdit(parent), owner_(owner), local_pane_(local) {
  setUndoRedoEnabled(false);
  setReadOnly(!local);
  setTabChangesFocus(true);
  setAcceptDrops(false);
  // What is shown must be what was sent: no editing but by the keys below.
  setContextMenuPolicy(Qt::NoContextMenu);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void ChatPane::MoveToEnd() {
  QTextCursor cursor = textCursor();
  cursor.movePosition(QTextCursor::End);
  setTextCursor(cursor);
}

void ChatPane::AppendCharacters(std::string_view text) {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  QString shown = pm::FromPm(text);
  shown.replace(QChar(kChatNewLine), QChar('\n'));
  cursor.insertText(shown);
  ensureCursorVisible();
}

void ChatPane::DeleteLast() {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.deletePreviousChar();
}

void ChatPane::Trim() {
  if (document()->characterCount() <= kPaneCharacters) return;
  const bool updates = updatesEnabled();
  setUpdatesEnabled(false);
  while (document()->characterCount() > kPaneCharacters) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    if (document()->blockCount() > 1) {
      const int lines = std::min(kLinesTrimmed, document()->blockCount() - 1);
      cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, lines);
    } else {
      // One line longer than the pane keeps: its beginning goes.
      cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor,
                          document()->characterCount() - kPaneCharacters);
    }
    cursor.removeSelectedText();
  }
  setUpdatesEnabled(updates);
}

void ChatPane::focusInEvent(QFocusEvent* event) {
  owner_.PaneFocused(this);
  QPlainTextEdit::focusInEvent(event);
}

void ChatPane::keyPressEvent(QKeyEvent* event) {
  if (local_pane_) {
    LocalKey(event);
    return;
  }
  const bool home = event->key() == Qt::Key_Home && !Shifted(event);
  if ((home || TypedCharacter(event) != 0) && local_ != nullptr) {
    local_->setFocus(Qt::OtherFocusReason);
    local_->keyPressEvent(event);
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void ChatPane::LocalKey(QKeyEvent* event) {
  if (event->key() == Qt::Key_Home && !Shifted(event)) {
    clear();
    owner_.LocalCleared();
    return;
  }
  if (event->matches(QKeySequence::Paste)) {
    owner_.PasteRequested();  // and nothing more: the pane would paste a second time
    return;
  }
  if (event->key() == Qt::Key_Delete || event->matches(QKeySequence::Cut)) {
    pm::WinAlarm(pm::Alarm::kWarning);
    return;
  }
  if (IsNavigation(event->key()) || event->matches(QKeySequence::Copy) ||
      event->matches(QKeySequence::SelectAll) || event->key() == Qt::Key_Tab ||
      event->key() == Qt::Key_Backtab) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  const char character = TypedCharacter(event);
  if (character == 0) return;
  MoveToEnd();
  owner_.LocalTyped(character);
  Trim();
  if (character == kChatBackspace) {
    DeleteLast();
  } else {
    AppendCharacters(std::string_view(&character, 1));
  }
  MoveToEnd();
}

}  // namespace qm::chat
