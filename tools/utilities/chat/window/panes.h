#pragma once

#include <QPlainTextEdit>
#include <string_view>

// The chat window's two text panes. The local one takes what the user types and hands every key
// that means something to the conversation to its owner; the remote one only shows, and hands
// typing on to the local pane.
namespace qm::chat {

// What the panes ask of their window.
class PaneOwner {
 public:
  virtual ~PaneOwner() = default;
  // Home: the local pane was cleared.
  virtual void LocalCleared() = 0;
  // A character typed into the local pane (8 backspace, 13 Enter), before the pane shows it.
  virtual void LocalTyped(char character) = 0;
  // Shift+Insert in the local pane.
  virtual void PasteRequested() = 0;
  // The pane got the focus: Copy takes its selection from now on.
  virtual void PaneFocused(QPlainTextEdit* pane) = 0;
};

// Most characters a pane keeps; past it, its first lines go.
constexpr int kPaneCharacters = 8192;

class ChatPane : public QPlainTextEdit {
  Q_OBJECT
 public:
  ChatPane(PaneOwner& owner, bool local, QWidget* parent);

  // Inserts the text at the end (13 starts a new line).
  void AppendCharacters(std::string_view text);
  // Deletes the last character, if there is one.
  void DeleteLast();
  // Keeps the pane within kPaneCharacters: five lines at a time go from the top.
  void Trim();
  // The local pane that a remote pane hands typing to.
  void set_local(ChatPane* local) { local_ = local; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void LocalKey(QKeyEvent* event);
  void MoveToEnd();

  PaneOwner& owner_;
  const bool local_pane_;
  ChatPane* local_ = nullptr;
};

// The character that a key types into the conversation: printable ones in the code page, 8 for
// Backspace and 13 for Enter; 0 for a key that types none.
char TypedCharacter(const QKeyEvent* event);

}  // namespace qm::chat
