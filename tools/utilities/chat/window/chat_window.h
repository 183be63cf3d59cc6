#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pm/help.h"
#include "tools/common/pane_style.h"
#include "tools/utilities/chat/engine/chat_engine.h"
#include "tools/utilities/chat/engine/instances.h"
#include "tools/utilities/chat/window/panes.h"

class QAction;

// The chat's main window: the two panes under their labels, the menus, and the timer that drives
// the session engine and reads the messages of the other running copies.
namespace qm::chat {

class ChatMainWindow : public QMainWindow, public ChatWindow, public PaneOwner {
  Q_OBJECT
 public:
  // The window, ready and shown (minimised with `minimized`); nullptr after the reason was shown:
  // the workstation did not start or NetBIOS cannot be used.
  static std::unique_ptr<ChatMainWindow> Create(bool minimized);
  ~ChatMainWindow() override;

  ChatEngine& engine() { return *engine_; }
  const ChatInstances& instances() const { return *instances_; }
  ChatPane* local_pane() const { return local_; }
  ChatPane* remote_pane() const { return remote_; }
  // Whether what is typed here goes to the other linked windows too.
  bool linked() const;
  // Updates the menu items' states, as before a menu opens.
  void UpdateMenus();
  // One timer step: the other copies' messages, then the engine.
  void Tick();

  // ChatWindow.
  void Connected(std::string_view peer) override;
  void Ended(bool notice) override;
  void Received(std::string_view characters) override;
  void Report(const ChatReport& report) override;
  void CloseWindow() override;
  void Wake() override;

  // PaneOwner.
  void LocalCleared() override;
  void LocalTyped(char character) override;
  void PasteRequested() override;
  void PaneFocused(QPlainTextEdit* pane) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  ChatMainWindow();
  bool Initialize(bool minimized);
  void BuildMenus();
  QAction* AddAction(QMenu* menu, uint32_t id, std::string_view text,
                     const QKeySequence& keys = {});
  QAction* action(uint32_t id) const;
  void Command(uint32_t id);
  void CallDialog();
  void Paste(bool tell_linked);
  void LinkedMessage(const InstanceMessage& message);
  void SetRemoteLabel(std::string_view suffix);
  // Shows (and logs) a message of the string table with the timer stopped meanwhile.
  void ShowMessage(uint32_t id, int first = 0, int second = 0, const char* name = nullptr);
  void RestoreSize();
  void SaveSize() const;

  std::unique_ptr<ChatInstances> instances_;
  std::unique_ptr<pm::HelpInstance> help_;
  std::unique_ptr<ChatEngine> engine_;
  QTimer timer_;
  QLabel* local_label_ = nullptr;
  QLabel* remote_label_ = nullptr;
  ChatPane* local_ = nullptr;
  ChatPane* remote_ = nullptr;
  QPlainTextEdit* copy_pane_ = nullptr;
  QString program_title_;
  tools::PaneColors colors_;
  bool link_ = false;
  bool ticking_ = false;
};

}  // namespace qm::chat
