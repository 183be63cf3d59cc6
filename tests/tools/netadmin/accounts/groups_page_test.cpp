// The ACL groups page and its dialogs, driven as the user drives them.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>

#include "tests/tools/netadmin/accounts/window_rig.h"
#include "tools/netadmin/accounts/groups_page.h"
#include "tools/netadmin/store/group_names.h"

namespace qm::netadmin::testing {
namespace {

// The ids by which ModalScript matches an open window to its step. The group dialog has one id for
// adding, modifying and pasting, so tests that care which one opened check its title.
constexpr uint32_t kGroupDialog = 302, kMembersDialog = 303, kDetailsDialog = 304;
constexpr uint32_t kName = 322, kDescription = 324;

// The page and the test share admin_, so selecting another control directory there also decides
// what the page shows after its next Reload.
class GroupsPageTest : public PageTest {
 protected:
  std::unique_ptr<dpGroups> OpenPage() {
    auto page = std::make_unique<dpGroups>(admin_, 300, nullptr);
    page->resize(500, 400);
    page->show();
    return page;
  }
  // Makes the group the current item, which the page's commands then act on. The match must be
  // unique before found[0] is used. A failed ASSERT leaves only this helper, and the test itself
  // goes on.
  static void Pick(dpGroups& page, const QString& name) {
    const QList<QListWidgetItem*> found = page.container()->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    page.container()->setCurrentItem(found[0]);
  }
  // Reads the table from the control directory anew at each call, so a test sees what was stored
  // and not what the page shows. Free entries are skipped, and the result is a copy that outlives
  // the local table.
  std::optional<AclGroupRecord> Group(std::string_view name, std::string_view dir = kCtrl) {
    AclGroupTable table;
    EXPECT_EQ(LoadAclGroups(dir, table), NO_ERROR);
    for (const AclGroupRecord& group : table) {
      if (!group.IsFree() && group.name.view() == name) return group;
    }
    return std::nullopt;
  }
  void AddThroughDialog(dpGroups& page, const QString& name, const QString& description) {
    // The script has to exist before the command runs: its timer answers the dialog while
    // AddCommand is still inside it. The captured references stay valid because the step runs
    // before the command returns.
    ModalScript script({{kGroupDialog, [&](QWidget* dialog) {
                           EXPECT_EQ(dialog->windowTitle(), "Add ACL Group");
                           Type(dialog, kName, name);
                           Type(dialog, kDescription, description);
                           Press(dialog, "ok");
                         }}});
    page.AddCommand();
    // The script's destructor reports only windows that nobody expected. A dialog that never
    // opened shows up only here.
    EXPECT_TRUE(script.done());
  }
};

// Moves the named entries of list `from` to the other list of a two-list dialog.
void MoveNames(QWidget* dialog, uint32_t from, uint32_t button, const QStringList& names) {
  auto* list = pm::Item<QListWidget>(dialog, from);
  ASSERT_NE(list, nullptr);
  // The button moves whatever is selected, so a selection left from before would travel along with
  // the named entries.
  list->clearSelection();
  for (const QString& name : names) {
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    found[0]->setSelected(true);
  }
  PressId(dialog, button);
}

TEST_F(GroupsPageTest, AGroupWithMembersFromAddToDelete) {
  Store("TELLER", {"NIGHT"});
  Store("CLERK");
  Store("DEPT*");
  auto page = OpenPage();
  // A name met only in the group lists is listed too.
  EXPECT_EQ(page->container()->count(), 1);

  // Typed in lower case on purpose: Group compares exactly, so finding STAFF below shows that the
  // name was stored in capitals.
  AddThroughDialog(*page, "staff", "Everybody at the desk");
  std::optional<AclGroupRecord> staff = Group("STAFF");
  ASSERT_TRUE(staff);
  EXPECT_EQ(staff->description.view(), "Everybody at the desk");
  ASSERT_NE(page->container()->currentItem(), nullptr);
  EXPECT_EQ(page->container()->currentItem()->text(), "STAFF");

  // In add mode a name in use is refused.
  {
    // After the message the group dialog is up again, so a third step has to cancel it.
    ModalScript script({
        {kGroupDialog, [](QWidget* dialog) { Type(dialog, kName, "STAFF"), Press(dialog, "ok"); }},
        Answer(10042, "ok"),
        Answer(kGroupDialog, "cancel"),
    });
    page->AddCommand();
    EXPECT_TRUE(script.done());
  }

  Pick(*page, "STAFF");
  {
    ModalScript script({
        {kMembersDialog,
         [](QWidget* dialog) {
           // None of the three accounts is in the new group yet, so all of them are on the
           // non-member side. List 1922 with button 1920 adds members, and list 1923 with button
           // 1921 takes them out.
           EXPECT_EQ(pm::Item<QListWidget>(dialog, 1922)->count(), 3);
           MoveNames(dialog, 1922, 1920, {"TELLER", "CLERK", "DEPT*"});
           // CLERK goes in and out again before OK, so it must end without the group, and the
           // details dialog below counts 2 members, not 3.
           MoveNames(dialog, 1923, 1921, {"CLERK"});
           Press(dialog, "ok");
         }},
    });
    page->MembersCommand();
    EXPECT_TRUE(script.done());
  }
  EXPECT_TRUE(HasGroupName(Named("TELLER")->alias, "STAFF"));
  // Joining STAFF must add to the account's list and not replace what was there.
  EXPECT_TRUE(HasGroupName(Named("TELLER")->alias, "NIGHT"));
  EXPECT_TRUE(HasGroupName(Named("DEPT*")->alias, "STAFF"));
  EXPECT_FALSE(HasGroupName(Named("CLERK")->alias, "STAFF"));

  Pick(*page, "STAFF");
  {
    ModalScript script({{kDetailsDialog, [](QWidget* dialog) {
                           EXPECT_EQ(pm::Item<QLabel>(dialog, 1925)->text(), "STAFF");
                           EXPECT_EQ(pm::Item<QLabel>(dialog, 1927)->text(), "2");
                           Press(dialog, "ok");
                         }}});
    page->DetailsCommand();
    EXPECT_TRUE(script.done());
  }

  // Modify changes only the description.
  Pick(*page, "STAFF");
  {
    ModalScript script({{kGroupDialog, [](QWidget* dialog) {
                           EXPECT_EQ(dialog->windowTitle(), "Modify ACL Group");
                           EXPECT_FALSE(pm::Item<QLineEdit>(dialog, kName)->isEnabled());
                           Type(dialog, kDescription, "Day shift");
                           Press(dialog, "ok");
                         }}});
    page->ModifyCommand();
    EXPECT_TRUE(script.done());
  }
  EXPECT_EQ(Group("STAFF")->description.view(), "Day shift");

  // Deleting the group takes it out of every member's list; DEPT* was in no other group.
  Pick(*page, "STAFF");
  {
    ModalScript script({Answer(10045, "yes")});
    page->DeleteCommand();
    EXPECT_TRUE(script.done());
  }
  EXPECT_FALSE(Group("STAFF"));
  // Comparing the whole list with that of an empty record also catches a leftover in another slot,
  // which a search for STAFF alone would miss. TELLER is compared below in the same way with a
  // list holding just NIGHT.
  EXPECT_EQ(Named("DEPT*")->alias.names, AliasRecord{}.names);
  AliasRecord night;
  ASSERT_EQ(night.Add("NIGHT"), NO_ERROR);
  EXPECT_EQ(Named("TELLER")->alias.names, night.names);
}

TEST_F(GroupsPageTest, TheSixtyFifthGroupIsRefused) {
  AclGroupTable table{};
  // Names every entry, G0 to G63, so the table has no free slot left for the new group.
  for (size_t i = 0; i < table.size(); ++i) table[i].name.Assign("G" + std::to_string(i));
  ASSERT_EQ(WriteAclGroups(kCtrl, 0, table), NO_ERROR);
  auto page = OpenPage();
  EXPECT_EQ(page->container()->count(), 64);
  // There is no third step here: unlike after the refusal of a name in use, the group dialog must
  // not come back after message 10043, or the script would record it as unexpected.
  ModalScript script({
      {kGroupDialog, [](QWidget* dialog) { Type(dialog, kName, "MORE"), Press(dialog, "ok"); }},
      Answer(10043, "ok"),
  });
  page->AddCommand();
  EXPECT_TRUE(script.done());
  EXPECT_FALSE(Group("MORE"));
}

TEST_F(GroupsPageTest, AGroupTravelsWithItsMembersToAnotherControlDirectory) {
  StoreGroups({"STAFF"});
  Store("TELLER", {"STAFF"});
  Store("DEPT*", {"STAFF"});
  Store("CLERK");
  auto page = OpenPage();
  Pick(*page, "STAFF");
  page->Copy();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data->hasFormat("QADM:Group"));
  // Two members, TELLER and DEPT*, make 132 + 516 = 648 bytes. CLERK is not in the group and adds
  // nothing.
  EXPECT_EQ(data->data("QADM:Group").size(), 132 + 2 * 258);
  EXPECT_TRUE(data->text().contains("Number of Accounts:\t2"));

  ASSERT_EQ(CreateControlDirectory("C:\\OTHER"), NO_ERROR);
  admin_.SelectControlDirectory("C:\\OTHER");
  page->Reload();
  EXPECT_TRUE(page->EditMenuState().paste);
  // No script is waiting here, so this paste must end without opening a modal window. The other
  // directory has no STAFF yet, so there is no name to settle.
  page->Paste();
  ASSERT_TRUE(Group("STAFF", "C:\\OTHER"));
  for (const char* name : {"TELLER", "DEPT*"}) {
    const std::optional<AccountNode> member = Named(name, "C:\\OTHER");
    ASSERT_TRUE(member) << name;
    // Named without a directory reads the source directory, so this compares the pasted account
    // with the one it was copied from.
    EXPECT_EQ(member->account.UA_internal, Named(name)->account.UA_internal);
    EXPECT_TRUE(HasGroupName(member->alias, "STAFF"));
  }
  EXPECT_FALSE(Named("CLERK", "C:\\OTHER"));

  // Again, under a new name: the members are the same accounts, so they only gain the name.
  Pick(*page, "STAFF");
  {
    ModalScript script({{kGroupDialog, [](QWidget* dialog) {
                           EXPECT_EQ(dialog->windowTitle(), "Paste ACL Group");
                           EXPECT_FALSE(pm::Item<QLineEdit>(dialog, kDescription)->isEnabled());
                           // The keys are added to the name already in the field, STAFF, and give
                           // STAFF2. Type would have replaced it.
                           QTest::keyClicks(pm::Item<QLineEdit>(dialog, kName), "2");
                           Press(dialog, "ok");
                         }}});
    page->Paste();
    EXPECT_TRUE(script.done());
  }
  ASSERT_TRUE(Group("STAFF2", "C:\\OTHER"));
  const std::optional<AccountNode> teller = Named("TELLER", "C:\\OTHER");
  ASSERT_TRUE(teller);
  EXPECT_TRUE(HasGroupName(teller->alias, "STAFF"));
  EXPECT_TRUE(HasGroupName(teller->alias, "STAFF2"));
  size_t accounts = 0;
  // Free records are in the list too and must not count. The total stays 2 because the second
  // paste found TELLER and DEPT* already present.
  for (const AccountNode& node : Accounts("C:\\OTHER")) accounts += !node.account.IsFree();
  EXPECT_EQ(accounts, 2u);

  // Onto the name in use: the dialog does not refuse it; the page asks, and No asks again.
  {
    ModalScript script({
        Answer(kGroupDialog, "ok"),
        Answer(10093, "no"),
        Answer(kGroupDialog, "ok"),
        Answer(10093, "yes"),
    });
    page->Paste();
    EXPECT_TRUE(script.done());
  }
  AclGroupTable table;
  ASSERT_EQ(LoadAclGroups("C:\\OTHER", table), NO_ERROR);
  // Answering yes must reuse the existing entry: a second one named STAFF would make this count 2.
  EXPECT_EQ(std::count_if(table.begin(), table.end(),
                          [](const AclGroupRecord& group) { return group.name.view() == "STAFF"; }),
            1);
  EXPECT_TRUE(HasGroupName(Named("TELLER", "C:\\OTHER")->alias, "STAFF"));

  // A block whose size does not match its count changes nothing.
  auto* bad = new QMimeData;
  // Taken as a copy while the clipboard still holds the group, because setMimeData below replaces
  // the object that data points to. Without its last byte the block has 647 bytes but still claims
  // two members.
  QByteArray block = data->data("QADM:Group");
  block.chop(1);
  bad->setData("QADM:Group", block);
  // The clipboard takes ownership of bad, so the test doesn't delete it. From here on data must
  // not be used.
  QGuiApplication::clipboard()->setMimeData(bad);
  ModalScript script({Answer(10092, "ok")});
  page->Paste();
  EXPECT_TRUE(script.done());
}

TEST_F(GroupsPageTest, CutDeletesTheGroupOnlyOnceItIsOnTheClipboard) {
  StoreGroups({"STAFF"});
  Store("TELLER", {"STAFF"});
  auto page = OpenPage();
  Pick(*page, "STAFF");
  EXPECT_TRUE(page->EditMenuState().cut);
  // Cut runs without a script, so unlike DeleteCommand it must not ask first.
  page->Cut();
  EXPECT_FALSE(Group("STAFF"));
  // The account itself must survive the cut and lose only the group name; Named would find nothing
  // if it were gone.
  EXPECT_FALSE(HasGroupName(Named("TELLER")->alias, "STAFF"));
  ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("QADM:Group"));
  // Pasting it back restores the group and its member's list.
  page->Paste();
  EXPECT_TRUE(Group("STAFF"));
  EXPECT_TRUE(HasGroupName(Named("TELLER")->alias, "STAFF"));
}

}  // namespace
}  // namespace qm::netadmin::testing
