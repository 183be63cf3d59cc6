#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>

#include "platform/pm/ids.h"

// Answers the modal dialogs and message boxes that a command opens, in order: each step waits
// for a modal window with its id and acts on it. A window that no step expects, or a step whose
// window never comes, fails the test and is closed, so that no test hangs in a modal loop.
namespace qm::netadmin::testing {

class ModalScript {
 public:
  using Action = std::function<void(QWidget*)>;

  ModalScript& Then(uint32_t id, Action action) {
    steps_.push_back({id, std::move(action)});
    return *this;
  }
  // Presses the button of that object name ("ok", "yes", "no", "cancel", or a dialog's own).
  ModalScript& Press(uint32_t id, const char* button) {
    return Then(id, [button](QWidget* window) { Click(window, button); });
  }
  // Types into the field of `field_id` (replacing its text), then presses the button.
  ModalScript& Type(uint32_t id, uint32_t field_id, const QString& text, const char* button) {
    return Then(id, [=](QWidget* window) {
      auto* field = pm::Item<QLineEdit>(window, field_id);
      ASSERT_NE(field, nullptr) << "no field " << field_id << " in " << id;
      field->clear();
      QTest::keyClicks(field, text);
      Click(window, button);
    });
  }

  // Runs `command` (which opens the first window) with the script answering.
  void Run(const std::function<void()>& command) {
    QTimer timer;
    QElapsedTimer waited;
    waited.start();
    QPointer<QWidget> last;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      QWidget* window = QApplication::activeModalWidget();
      if (window == nullptr || window == last) {
        if (waited.elapsed() > kPatienceMs) Abandon(window, "nothing to answer");
        return;
      }
      if (steps_.empty()) {
        Abandon(window, "an unexpected window");
        return;
      }
      if (pm::IdOf(window) != steps_.front().id) {
        if (waited.elapsed() > kPatienceMs) Abandon(window, "another window");
        return;
      }
      Action action = std::move(steps_.front().action);
      steps_.pop_front();
      last = window;
      waited.restart();
      // Acted on from a timer of its own: a window that the action opens runs a modal loop, in
      // which this timer must go on answering.
      QTimer::singleShot(0, window, [action = std::move(action), window] { action(window); });
    });
    timer.start(20);
    command();
    timer.stop();
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " windows never came, first "
                                << (steps_.empty() ? 0 : steps_.front().id);
  }

  static void Click(QWidget* window, const char* name) {
    auto* button = window->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << "no button " << name << " in " << pm::IdOf(window);
    button->click();
  }

 private:
  static constexpr qint64 kPatienceMs = 10000;
  struct Step {
    uint32_t id;
    Action action;
  };

  void Abandon(QWidget* window, const char* why) {
    ADD_FAILURE() << why << ": window " << (window ? pm::IdOf(window) : 0) << ", waiting for "
                  << (steps_.empty() ? 0 : steps_.front().id);
    steps_.clear();
    if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
  }

  std::deque<Step> steps_;
};

}  // namespace qm::netadmin::testing
