#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "platform/pm/ids.h"

namespace qm::test {

// Answers the modal dialogs and message boxes that a test's action opens, in order: each step
// names the id of the window it expects and what to do there. A step only sets texts and posts
// clicks, so that a dialog that opens another finds the script still running. A window that no
// step expects, or a step that waits too long, fails the test and closes the window.
class ModalScript {
 public:
  using Action = std::function<void(QWidget*)>;

  ModalScript() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  }

  ModalScript& On(uint32_t id, Action action) {
    steps_.emplace_back(id, std::move(action));
    return *this;
  }

  // Runs `act` (which opens the first window) with the script answering.
  void Run(const std::function<void()>& act) {
    waited_.start();
    timer_.start();
    act();
    // What the action posted opens its windows later.
    QElapsedTimer posted;
    posted.start();
    while (!steps_.empty() && posted.elapsed() < 10000) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    timer_.stop();
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps left, next for window "
                                << steps_.front().first;
  }

  // Clicks the button with the id, or with the object name ("ok", "yes", ...), later.
  static void Click(QWidget* window, uint32_t id) {
    auto* button = pm::Item<QAbstractButton>(window, id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
  }
  static void Press(QWidget* window, const char* name) {
    auto* button = window->findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << "no button " << name;
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
  }
  static void Type(QWidget* window, uint32_t id, const QString& text) {
    auto* field = pm::Item<QLineEdit>(window, id);
    ASSERT_NE(field, nullptr) << "no field " << id;
    field->setText(text);
  }
  static Action Ok() {
    return [](QWidget* w) { Press(w, "ok"); };
  }
  static Action Answer(const char* name) {
    return [name](QWidget* w) { Press(w, name); };
  }

  // Saves the window as it is and at its smallest size, when the environment names a
  // directory for screenshots.
  static void Shot(QWidget* window, const std::string& name) {
    const char* dir = std::getenv("QM_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    const QString base = QString::fromStdString(std::string(dir) + "/" + name);
    window->grab().save(base + ".png");
    const QSize size = window->size();
    window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
    QApplication::processEvents();
    window->grab().save(base + "-small.png");
    window->resize(size);
  }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == handled_) {
      if (!steps_.empty() && waited_.elapsed() > 10000) {
        Fail(modal, "timed out waiting for window " + std::to_string(steps_.front().first));
      }
      return;
    }
    // A window that is modal again after a window it opened closed is answered only once that
    // window's event loop has ended, so that the code behind it has run.
    const auto known = levels_.find(modal);
    if (known != levels_.end() && known->second != QThread::currentThread()->loopLevel()) return;
    const uint32_t id = pm::IdOf(modal);
    if (steps_.empty() || steps_.front().first != id) {
      // A window may still be on its way down; give it a moment before calling it unexpected.
      if (waited_.elapsed() > 2000) Fail(modal, "unexpected window " + std::to_string(id));
      return;
    }
    Action action = std::move(steps_.front().second);
    steps_.pop_front();
    handled_ = modal;
    if (levels_.emplace(modal, QThread::currentThread()->loopLevel()).second) {
      QObject::connect(modal, &QObject::destroyed, &timer_,
                       [this, modal] { levels_.erase(modal); });
    }
    waited_.restart();
    action(modal);
  }

  void Fail(QWidget* modal, const std::string& why) {
    ADD_FAILURE() << why;
    steps_.clear();
    timer_.stop();
    if (modal != nullptr) QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
    // Whatever else opens now is closed too.
    QTimer::singleShot(50, [] {
      while (QWidget* w = QApplication::activeModalWidget()) {
        w->close();
        QApplication::processEvents();
      }
    });
  }

  QTimer timer_;
  QElapsedTimer waited_;
  std::deque<std::pair<uint32_t, Action>> steps_;
  QPointer<QWidget> handled_;
  std::map<const QObject*, int> levels_;
};

}  // namespace qm::test
