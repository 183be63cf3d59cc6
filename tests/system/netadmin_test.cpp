// The network manager driven through its windows against a running server: the account, group
// and shared directory with its access list that the windows make are what the server then
// enforces for that user.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/os2/machine.h"
#include "platform/pm/ids.h"
#include "tests/support/modal_script.h"
#include "tests/support/pm_app.h"
#include "tests/system/network_rig.h"
#include "tools/netadmin/accounts/accounts_page.h"
#include "tools/netadmin/accounts/groups_page.h"
#include "tools/netadmin/app/identity.h"
#include "tools/netadmin/app/main_window.h"
#include "tools/netadmin/resources/resources_page.h"

namespace qm::test {
namespace {

using S = ModalScript;

constexpr char kControlDir[] = "C:\\QUILLMES.NET";

// Selects the line of a list or tree by its text.
void Choose(QWidget* window, uint32_t id, const QString& text) {
  if (auto* list = pm::Item<QListWidget>(window, id)) {
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << "no line " << text.toStdString() << " in " << id;
    list->clearSelection();
    list->setCurrentItem(found.front());
    found.front()->setSelected(true);
    return;
  }
  if (auto* box = pm::Item<QComboBox>(window, id)) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << "no line " << text.toStdString() << " in " << id;
    box->setCurrentIndex(index);
    return;
  }
  ADD_FAILURE() << "no list " << id;
}

bool Writes(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "changed\n";
  out.close();
  return out.good();
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(NetworkManagerWindows, ShareADirectoryWhoseAccessListTheServerEnforces) {
  ASSERT_EQ(FuseUnavailable(), "");
  Network network({.workstations = 2});
  ASSERT_EQ(network.failure(), "");
  std::filesystem::create_directories(network.data() + "/PROJ");
  std::ofstream(network.data() + "/PROJ/PLAN.TXT") << "the plan\n";

  // This process is the network manager of the server's machine.
  os2::SetMachineDirectory(network.server().directory());
  tools::SetTool(netadmin::NetworkManagerIdentity());
  EnsurePmApplication();
  netadmin::Admin admin;
  auto window = std::make_unique<netadmin::MainWindow>(admin, "");
  window->show();
  QApplication::processEvents();
  ASSERT_FALSE(admin.has_control_dir());

  // File, New, over the control directory that the server uses: its accounts stay.
  ModalScript create;
  create
      .On(1703,
          [](QWidget* w) {
            S::Type(w, 1712, kControlDir);
            S::Click(w, 1716);
          })
      .On(10075, S::Answer("yes"));
  create.Run([&] { window->action('E')->trigger(); });
  ASSERT_EQ(admin.control_dir(), kControlDir);

  // Accounts: ALICE, with the network's password.
  window->notebook()->TurnToPage(0);
  auto* accounts = qobject_cast<netadmin::dpAccounts*>(window->current_page());
  ASSERT_NE(accounts, nullptr);
  accounts->container()->setCurrentItem(accounts->container()->topLevelItem(0));
  const QString password = QString::fromStdString(network.password());
  ModalScript account;
  account
      .On(102,
          [](QWidget* w) {
            S::Type(w, 135, "alice");
            S::Type(w, 136, "Works on the project");
            S::Click(w, 131);
          })
      .On(104,
          [password](QWidget* w) {
            S::Click(w, 172);
            S::Type(w, 173, password);
            S::Press(w, "ok");
          })
      .On(102, S::Ok());
  account.Run([&] { pm::Item<QAbstractButton>(accounts, 122)->click(); });
  ASSERT_NE(accounts->ItemOf("ALICE"), nullptr);

  // Groups: STAFF, with ALICE as its member.
  window->notebook()->TurnToPage(1);
  auto* groups = qobject_cast<netadmin::dpGroups*>(window->current_page());
  ASSERT_NE(groups, nullptr);
  ModalScript group;
  group.On(302, [](QWidget* w) {
    S::Type(w, 322, "staff");
    S::Press(w, "ok");
  });
  group.Run([&] { pm::Item<QAbstractButton>(groups, 312)->click(); });
  const QList<QListWidgetItem*> staff = groups->container()->findItems("STAFF", Qt::MatchExactly);
  ASSERT_EQ(staff.size(), 1);
  groups->container()->setCurrentItem(staff.front());
  ModalScript members;
  members.On(303, [](QWidget* w) {
    Choose(w, 1922, "ALICE");
    S::Click(w, 1920);
    S::Press(w, "ok");
  });
  members.Run([&] { pm::Item<QAbstractButton>(groups, 320)->click(); });

  // Resources: PROJ, the directory D:\PROJ, which ALICE may read and list, and nobody else may
  // use at all.
  window->notebook()->TurnToPage(2);
  auto* resources = qobject_cast<netadmin::dpResources*>(window->current_page());
  ASSERT_NE(resources, nullptr);
  ModalScript share;
  share
      .On(2000,
          [](QWidget* w) {
            S::Type(w, 2010, "proj");
            S::Click(w, 2025);
          })
      .On(2900, [](QWidget* w) {
        S::Type(w, 2912, "D:\\PROJ");
        S::Type(w, 2910, "The project");
        S::Press(w, "ok");
      });
  share.Run([&] { pm::Item<QAbstractButton>(resources, 202)->click(); });
  ModalScript access;
  access
      .On(3000,
          [](QWidget* w) {
            // Everybody loses every right, then ALICE is added.
            Choose(w, 3014, "*");
            S::Click(w, 3021);
            S::Click(w, 3015);
          })
      .On(4000,
          [](QWidget* w) {
            S::Type(w, 4010, "alice");
            S::Press(w, "ok");
          })
      .On(3000, [](QWidget* w) {
        Choose(w, 3014, "ALICE");
        S::Click(w, 3021);
        S::Click(w, 3022);
        S::Click(w, 3026);
        S::Press(w, "ok");
      });
  access.Run([&] {
    const auto& items = resources->items();
    const auto proj =
        std::find_if(items.begin(), items.end(),
                     [](const netadmin::ResourceItem& item) { return item.name == "PROJ"; });
    ASSERT_NE(proj, items.end());
    pm::Item<QListWidget>(resources, 201)->setCurrentRow(static_cast<int>(proj - items.begin()));
    pm::Item<QAbstractButton>(resources, 206)->click();
  });

  // Ending the program tells the server at once, as the pending notification would have.
  EXPECT_TRUE(admin.notify_pending());
  window->close();
  window.reset();
  EXPECT_FALSE(admin.notify_pending());

  // ALICE reads and lists, and may not write, create or delete.
  const std::string alice = network.Mount(network.workstation(0), 'X', "PROJ", "ALICE");
  ASSERT_FALSE(alice.empty());
  EXPECT_EQ(Read(alice + "/PLAN.TXT"), "the plan\n");
  EXPECT_TRUE(std::filesystem::exists(alice + "/PLAN.TXT"));
  EXPECT_FALSE(Writes(alice + "/PLAN.TXT"));
  EXPECT_FALSE(Writes(alice + "/NEW.TXT"));
  std::error_code error;
  EXPECT_FALSE(std::filesystem::remove(alice + "/PLAN.TXT", error));
  EXPECT_EQ(Read(network.data() + "/PROJ/PLAN.TXT"), "the plan\n");
  EXPECT_FALSE(std::filesystem::exists(network.data() + "/PROJ/NEW.TXT"));

  // The control: the administrator, who holds every right, writes there from another
  // workstation.
  const std::string admin_view = network.Mount(network.workstation(1), 'Y', "PROJ", "ADMIN");
  ASSERT_FALSE(admin_view.empty());
  EXPECT_TRUE(Writes(admin_view + "/NEW.TXT"));
  EXPECT_EQ(Read(network.data() + "/PROJ/NEW.TXT"), "changed\n");
}

}  // namespace
}  // namespace qm::test
