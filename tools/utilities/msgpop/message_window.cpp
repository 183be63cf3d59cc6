/*
 * Shows network messages one at a time in a window that stays on top without taking the focus.
 * MessagePopup's waiter receives each message on its own thread and queues a call to Add on the
 * window thread. Add shows the message or puts it in waiting_, and OK, the close button, Enter and
 * Esc all lead to Next, which shows the following one or hides the window.
 */
#include "tools/utilities/msgpop/message_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMetaObject>
#include <QVBoxLayout>

#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/positions.h"
#include "platform/pm/text.h"
#include "tools/common/msg.h"
#include "tools/common/tool.h"
#include "tools/utilities/msgpop/identity.h"

namespace qm::msgpop {
namespace {

constexpr const char* kPositionKey = "POSITION";
// Room for a whole line of the longest message text.
constexpr int kTextWidthInCharacters = 40;

}  // namespace

MessageWindow::MessageWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  // The window flag refuses focus later on; this attribute keeps show() itself from activating the
  // window.
  setAttribute(Qt::WA_ShowWithoutActivating);
  pm::SetId(this, kMessageWindow);
  setWindowTitle(pm::TableText(kTitleString));
  setAccessibleName(pm::TableText(kTitleString));

  sender_ = new QLabel(this);
  pm::SetId(sender_, kSenderLine);
  // QLabel's default format guesses, and would render a text that looks like markup as rich text.
  // Plain text shows the characters as they were sent.
  sender_->setTextFormat(Qt::PlainText);
  QFont bold = sender_->font();
  bold.setBold(true);
  sender_->setFont(bold);

  text_ = new QLabel(this);
  pm::SetId(text_, kMessageText);
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setMinimumWidth(fontMetrics().averageCharWidth() * kTextWidthInCharacters);
  text_->setAccessibleName(pm::WithoutMnemonic(pm::TableText(kTitleString)));

  ok_ = new QPushButton(pm::TableMnemonic(kOkString), this);
  pm::SetId(ok_, kOkButton);
  ok_->setObjectName("ok");
  ok_->setAccessibleName(pm::WithoutMnemonic(pm::TableText(kOkString)));
  ok_->setDefault(true);
  ok_->setFocusPolicy(Qt::NoFocus);
  connect(ok_, &QPushButton::clicked, this, &MessageWindow::Next);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sender_);
  layout->addWidget(text_, 1);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetMinimumSize);
}

// A hidden window implies an empty queue, since Next hides it only when nothing waits. Showing the
// message at once therefore never overtakes an older one.
void MessageWindow::Add(const ShownMessage& message) {
  if (isVisible()) {
    waiting_.push_back(message);
    return;
  }
  Show(message);
}

void MessageWindow::Show(const ShownMessage& message) {
  sender_->setText(pm::FromPm(tools::Msg(nullptr, kFromString, message.sender.c_str())));
  text_->setText(pm::FromPm(message.text));
  text_->setAccessibleDescription(text_->text());
  adjustSize();
  // The stored position is applied to the first message only; later ones appear where the user
  // last left the window.
  if (!placed_) {
    pm::RestoreWindowPos(this, tools::Tool().profile_app, kPositionKey);
    placed_ = true;
  }
  show();
  raise();
}

void MessageWindow::Next() {
  if (!waiting_.empty()) {
    // Copied out first, because pop_front destroys the element that front() refers to.
    const ShownMessage next = waiting_.front();
    waiting_.pop_front();
    Show(next);
    return;
  }
  pm::SaveWindowPos(this, tools::Tool().profile_app, kPositionKey);
  hide();
}

void MessageWindow::closeEvent(QCloseEvent* event) {
  // Closing the window is OK: the message has been seen, and the next one follows.
  event->ignore();
  Next();
}

void MessageWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      Next();
      return;
    case Qt::Key_F1:
      pm::ShowHelpPanel(this, kMessageWindow);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

MessagePopup::MessagePopup()
    : waiter_([this](const ShownMessage& message) {
        // The waiter calls this on its own thread with its mutex held, so the call is only queued
        // and returns at once. A blocking call could deadlock with the waiter's destructor, which
        // takes the same mutex on the window thread. The message is captured by value because the
        // reference ends with the delivery.
        QMetaObject::invokeMethod(
            &window_, [this, message] { window_.Add(message); }, Qt::QueuedConnection);
      }) {}

}  // namespace qm::msgpop
