// A running chat window that a test drives in lines, as its user would, on the machine of
// QMESH_MACHINE. It prints "ready" once the window runs, then answers each line with "ok":
//
//   type TEXT | key home|backspace|enter|delete|paste | call NAME | hangup | link | linkall
//   | clip TEXT | show                  show prints "local TEXT", "remote TEXT" (new lines as |)
//                                       and "state N"
//   | menus                             prints "menus" and the ids of the enabled items, with a
//                                       "+" behind those that are checked

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <string>

#include "platform/pm/application.h"
#include "platform/pm/ids.h"
#include "tools/common/tool.h"
#include "tools/utilities/chat/window/chat_window.h"
#include "tools/utilities/chat/window/identity.h"
#include "tools/utilities/chat/window/ids.h"

namespace qm::chat {
namespace {

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string Flat(const QString& text) {
  QString flat = text;
  flat.replace('\n', '|');
  return flat.toStdString();
}

void Trigger(ChatMainWindow& window, uint32_t id) {
  auto* item = pm::Item<QAction>(&window, id);
  if (item != nullptr) item->trigger();
}

void Command(ChatMainWindow& window, const std::string& line) {
  const size_t blank = line.find(' ');
  const std::string word = line.substr(0, blank);
  const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
  ChatPane* local = window.local_pane();
  if (word == "type") {
    QTest::keyClicks(local, QString::fromStdString(rest));
  } else if (word == "key") {
    if (rest == "home") QTest::keyClick(local, Qt::Key_Home);
    if (rest == "backspace") QTest::keyClick(local, Qt::Key_Backspace);
    if (rest == "enter") QTest::keyClick(local, Qt::Key_Return);
    if (rest == "delete") QTest::keyClick(local, Qt::Key_Delete);
    if (rest == "paste") QTest::keyClick(local, Qt::Key_Insert, Qt::ShiftModifier);
  } else if (word == "call") {
    // The call dialog, answered as its user would.
    QTimer::singleShot(100, [rest] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr) return;
      pm::Item<QLineEdit>(dialog, ids::kRemoteName)->setText(QString::fromStdString(rest));
      dialog->findChild<QPushButton*>("ok")->click();
    });
    Trigger(window, ids::kCall);
  } else if (word == "hangup") {
    Trigger(window, ids::kHangUp);
  } else if (word == "link") {
    Trigger(window, ids::kLink);
  } else if (word == "linkall") {
    Trigger(window, ids::kLinkAll);
  } else if (word == "clip") {
    QGuiApplication::clipboard()->setText(QString::fromStdString(rest));
  } else if (word == "show") {
    Say("local " + Flat(local->toPlainText()));
    Say("remote " + Flat(window.remote_pane()->toPlainText()));
    Say("state " + std::to_string(static_cast<int>(window.engine().state())));
  } else if (word == "menus") {
    window.UpdateMenus();
    std::string menus = "menus";
    for (uint32_t id : {ids::kCall, ids::kHangUp, ids::kLink, ids::kLinkAll}) {
      const QAction* item = pm::Item<QAction>(&window, id);
      if (item == nullptr || !item->isEnabled()) continue;
      menus += " " + std::to_string(id) + (item->isChecked() ? "+" : "");
    }
    Say(menus);
  }
  Say("ok");
}

}  // namespace
}  // namespace qm::chat

int main(int argc, char** argv) {
  qm::tools::SetTool(qm::chat::ChatIdentity());
  qm::pm::PmApplication application(argc, argv);
  const std::unique_ptr<qm::chat::ChatMainWindow> window = qm::chat::ChatMainWindow::Create(false);
  if (!window) return 1;
  qm::chat::Say("ready");
  std::string pending;
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char chunk[4096];
    const ssize_t got = read(0, chunk, sizeof chunk);
    if (got <= 0) {
      QApplication::quit();
      return;
    }
    pending.append(chunk, static_cast<size_t>(got));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      qm::chat::Command(*window, line);
    }
  });
  return application.exec();
}
