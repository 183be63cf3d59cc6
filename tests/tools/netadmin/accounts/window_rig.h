#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pm/ids.h"
#include "tests/support/pm_app.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/common/tool.h"
#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/control_dir.h"

// What the window tests of the accounts and groups pages share: a control directory on a
// temporary drive, the program state selecting it, and a script that answers the modal dialogs
// and message boxes as they show.
namespace qm::netadmin::testing {

// The window tests keep their profile (icon sizes, positions) on a machine of their own, made
// before anything reads which machine this process belongs to.
inline const std::string kTestMachine = [] {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "netadmin-machine-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  setenv("QMESH_MACHINE", pattern.c_str(), /*overwrite=*/1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(std::getenv("QMESH_MACHINE"), ignored);
  });
  return pattern;
}();

inline const tools::ToolIdentity kTestTool{"Quillmesh Network Manager",
                                           "pmadmin-test.log",
                                           "pmadmin-test.bak",
                                           "ERRORLOG.C file open failure.\r\n",
                                           "PMADMIN",
                                           "PMADMIN.C",
                                           7009,
                                           1,
                                           2};

// Presses the button of the object name ("ok", "cancel", "yes", "no") in the window.
inline void Press(QWidget* window, const char* name) {
  auto* button = window->findChild<QAbstractButton*>(name);
  ASSERT_NE(button, nullptr) << "no button " << name;
  button->click();
}
inline void PressId(QWidget* window, uint32_t id) {
  auto* button = pm::Item<QAbstractButton>(window, id);
  ASSERT_NE(button, nullptr) << "no button " << id;
  button->click();
}
// Replaces the text of the entry field as the user would type it.
inline void Type(QWidget* window, uint32_t id, const QString& text) {
  auto* field = pm::Item<QLineEdit>(window, id);
  ASSERT_NE(field, nullptr) << "no field " << id;
  field->setFocus();
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClicks(field, text);
}
inline QString Text(QWidget* window, uint32_t id) {
  auto* field = pm::Item<QLineEdit>(window, id);
  return field == nullptr ? QString() : field->text();
}

// One modal window expected: its id (a dialog's, or a message box's text id) and what to do
// with it, ending with the press of a button.
struct Step {
  uint32_t id;
  std::function<void(QWidget*)> act;
};
inline Step Answer(uint32_t id, const char* button) {
  return {id, [button](QWidget* window) { Press(window, button); }};
}

// Answers the modal windows that show next, one step each, in order. A window that no step
// expects is recorded and closed, so that a fault ends the test instead of hanging it.
class ModalScript {
 public:
  explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(5);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { Poll(); });
    timer_->start();
  }
  ~ModalScript() { EXPECT_TRUE(unexpected_.empty()) << Unexpected(); }

  // Every step ran.
  bool done() const { return next_ == steps_.size(); }
  std::string Unexpected() const {
    std::string text = "unexpected windows:";
    for (uint32_t id : unexpected_) text += " " + std::to_string(id);
    return text;
  }

 private:
  void Poll() {
    QWidget* active = QApplication::activeModalWidget();
    if (active == nullptr) {
      last_ = nullptr;
      return;
    }
    if (active == last_ || !active->isVisible()) return;
    // A window whose step opened another is modal again, for a moment, while that window's event
    // loop ends: it is answered only back at its own loop level, once its step has gone on.
    const int level = QThread::currentThread()->loopLevel();
    const auto known = levels_.find(active);
    if (known != levels_.end() && known->second != level) return;
    last_ = active;
    const uint32_t id = pm::IdOf(active);
    if (next_ < steps_.size() && steps_[next_].id == id) {
      if (levels_.emplace(active, level).second) {
        QObject::connect(active, &QObject::destroyed, timer_.get(),
                         [this, active] { levels_.erase(active); });
      }
      // The step runs from a timer of its own: a step may open another modal window, and Qt
      // does not run this timer again until its handler has returned.
      QTimer::singleShot(0, active, [act = steps_[next_].act, window = QPointer(active)] {
        if (window) act(window);
      });
      ++next_;
    } else {
      unexpected_.push_back(id);
      for (const char* name : {"cancel", "no", "ok"}) {
        if (auto* button = active->findChild<QAbstractButton*>(name)) {
          button->click();
          break;
        }
      }
    }
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  QPointer<QWidget> last_;  // cleared when it is destroyed: the next dialog may reuse its address
  std::vector<uint32_t> unexpected_;
  std::map<const QObject*, int> levels_;
  std::unique_ptr<QTimer> timer_;
};

// A control directory C:\QMCTL on a temporary drive, selected.
class PageTest : public TempDrive {
 protected:
  static constexpr const char* kCtrl = "C:\\QMCTL";

  void SetUp() override {
    TempDrive::SetUp();
    // The tool's error log goes to the current directory.
    old_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(host_);
    test::EnsurePmApplication();
    tools::SetTool(kTestTool);
    ASSERT_EQ(CreateControlDirectory(kCtrl), NO_ERROR);
    const OpenStatus status = admin_.SelectControlDirectory(kCtrl);
    ASSERT_TRUE(status == OpenStatus::kOpened || status == OpenStatus::kOlderVersion);
  }
  void TearDown() override {
    admin_.ClearSelection();
    std::filesystem::current_path(old_directory_);
    TempDrive::TearDown();
  }

  std::vector<AccountNode> Accounts(std::string_view dir = kCtrl) const {
    Result<std::vector<AccountNode>> list = LoadAccountList(dir);
    EXPECT_TRUE(list.ok());
    return list.ok() ? *list : std::vector<AccountNode>{};
  }
  // The account of that name; fails the test when there is none.
  std::optional<AccountNode> Named(std::string_view name, std::string_view dir = kCtrl) const {
    for (const AccountNode& node : Accounts(dir)) {
      if (!node.account.IsFree() && node.account.UA_name.view() == name) return node;
    }
    return std::nullopt;
  }
  size_t CountNamed(std::string_view name) const {
    size_t count = 0;
    for (const AccountNode& node : Accounts()) {
      count += !node.account.IsFree() && node.account.UA_name.view() == name;
    }
    return count;
  }
  uint32_t Store(std::string_view name, std::initializer_list<std::string_view> groups = {},
                 std::string_view dir = kCtrl) {
    USER_ACCOUNT account;
    account.UA_name.Assign(name);
    account.UA_concurrent = 2;
    account.UA_internal.fill(0x5A);
    AliasRecord alias;
    for (std::string_view group : groups) EXPECT_EQ(alias.Add(group), NO_ERROR);
    Result<uint32_t> index = AddAccount(dir, account, alias);
    EXPECT_TRUE(index.ok());
    return index.ok() ? *index : 0;
  }
  void StoreGroups(std::initializer_list<std::string_view> names, std::string_view dir = kCtrl) {
    AclGroupTable table{};
    size_t i = 0;
    for (std::string_view name : names) table[i++].name.Assign(name);
    ASSERT_EQ(WriteAclGroups(dir, 0, table), NO_ERROR);
  }

  Admin admin_;
  std::filesystem::path old_directory_;
};

}  // namespace qm::netadmin::testing
