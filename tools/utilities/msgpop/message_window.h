#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <deque>

#include "tools/utilities/msgpop/messages.h"

// The Network Message window: a small box in front of the other windows that shows one message
// at a time with its sender, and never takes the keyboard focus. Messages that arrive while one
// is shown wait their turn. Window thread only.
namespace qm::msgpop {

class MessageWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MessageWindow(QWidget* parent = nullptr);

  // Shows the message now, or once those before it have been closed.
  void Add(const ShownMessage& message);
  // The messages behind the one shown.
  size_t waiting() const { return waiting_.size(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Show(const ShownMessage& message);
  // OK: the next message, or the window goes until one comes.
  void Next();

  QLabel* sender_ = nullptr;
  QLabel* text_ = nullptr;
  QPushButton* ok_ = nullptr;
  std::deque<ShownMessage> waiting_;
  bool placed_ = false;
};

// The program's work: the window, and the waiter that hands it each message on the window
// thread.
class MessagePopup {
 public:
  MessagePopup();
  MessageWindow& window() { return window_; }

 private:
  MessageWindow window_;
  MessageWaiter waiter_;  // declared last: it stops delivering before the window goes
};

}  // namespace qm::msgpop
