// The accounts page and its dialogs, driven as the user drives them.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QMimeData>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "tests/tools/netadmin/accounts/window_rig.h"
#include "tools/netadmin/accounts/account_dialogs.h"
#include "tools/netadmin/accounts/accounts_page.h"
#include "tools/netadmin/accounts/login_hours.h"
#include "tools/netadmin/store/group_names.h"
#include "tools/netadmin/store/journals.h"

namespace qm::netadmin::testing {
namespace {

constexpr uint32_t kAccountDialog = 102, kPasswordDialog = 104, kGroupDialog = 107;
constexpr uint32_t kPasteDialog = 109;
constexpr uint32_t kName = 135, kDescription = 136, kEnabled = 137, kLogins = 138;
constexpr uint32_t kExpires = 139, kExpiry = 140, kPasswordButton = 131;
constexpr uint32_t kKeep = 170, kNone = 171, kSet = 172, kPassword = 173;
constexpr uint32_t kPwExpires = 174, kPwExpiry = 175;

class AccountsPageTest : public PageTest {
 protected:
  std::unique_ptr<dpAccounts> OpenPage() {
    auto page = std::make_unique<dpAccounts>(admin_, 100, nullptr);
    page->resize(500, 400);
    page->show();
    return page;
  }
  // Makes the item current: an account by name, or a folder (0 individual, 1 wildcard).
  static void Pick(dpAccounts& page, std::string_view name) {
    QTreeWidgetItem* item = page.ItemOf(name);
    ASSERT_NE(item, nullptr) << name;
    page.container()->setCurrentItem(item);
  }
  static void PickFolder(dpAccounts& page, int folder) {
    page.container()->setCurrentItem(page.container()->topLevelItem(folder));
  }
};

template <typename T>
T* Item(QWidget* window, uint32_t id) {
  T* item = pm::Item<T>(window, id);
  EXPECT_NE(item, nullptr) << id;
  return item;
}

TEST_F(AccountsPageTest, AddModifyAndDeleteAnAccountAndJournalEachChange) {
  // One journal, so that every change is also recorded for the synchronisation.
  std::string targets(128, '\0');
  targets.replace(0, 14, "C:\\SYNC\\J1.DAT");
  WriteHost("QMCTL/SYSTEM.NET/ACCTSYNC", ByteVector(targets.begin(), targets.end()));
  std::filesystem::create_directories(Host("SYNC"));

  auto page = OpenPage();
  PickFolder(*page, 0);
  {
    ModalScript script({
        {kAccountDialog,
         [](QWidget* dialog) {
           EXPECT_EQ(dialog->windowTitle(), "Add Individual Account");
           // Typed names stop at 15 characters, in upper case.
           Type(dialog, kName, "abcdefghijklmnopq");
           EXPECT_EQ(Text(dialog, kName), "ABCDEFGHIJKLMNO");
           Type(dialog, kName, "teller");
           Type(dialog, kDescription, "Front desk");
           Press(dialog, "ok");
         }},
    });
    page->AddCommand();
    EXPECT_TRUE(script.done());
  }
  std::optional<AccountNode> teller = Named("TELLER");
  ASSERT_TRUE(teller);
  EXPECT_EQ(teller->account.UA_description.view(), "Front desk");
  EXPECT_EQ(teller->account.UA_concurrent, 1);
  EXPECT_TRUE(HasNoPassword(teller->account));
  EXPECT_EQ(teller->account.UA_xprivilege & 0x01, 0);
  ASSERT_NE(page->container()->currentItem(), nullptr);
  EXPECT_EQ(page->container()->currentItem()->text(0), "TELLER");

  // The same name again is refused, and the dialog stays for another one.
  {
    PickFolder(*page, 0);
    ModalScript script({
        {kAccountDialog,
         [](QWidget* dialog) { Type(dialog, kName, "TELLER"), Press(dialog, "ok"); }},
        Answer(10033, "ok"),
        Answer(kAccountDialog, "cancel"),
    });
    page->AddCommand();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(CountNamed("TELLER"), 1u);
  }

  // Clearing Enabled disables the account; opened again, the box is clear and the spin off.
  Pick(*page, "TELLER");
  {
    ModalScript script({
        {kAccountDialog,
         [](QWidget* dialog) {
           EXPECT_EQ(dialog->windowTitle(), "Modify Individual Account");
           Type(dialog, kDescription, "Back office, exactly 32 chars!!!");
           Item<QCheckBox>(dialog, kEnabled)->setChecked(false);
           Press(dialog, "ok");
         }},
        {kAccountDialog,
         [](QWidget* dialog) {
           EXPECT_FALSE(Item<QCheckBox>(dialog, kEnabled)->isChecked());
           EXPECT_FALSE(Item<QSpinBox>(dialog, kLogins)->isEnabled());
           Press(dialog, "cancel");
         }},
    });
    page->ModifyCommand();
    Pick(*page, "TELLER");
    page->ModifyCommand();
    EXPECT_TRUE(script.done());
  }
  teller = Named("TELLER");
  ASSERT_TRUE(teller);
  EXPECT_EQ(teller->account.UA_concurrent, 0);
  // All 32 characters, without a NUL.
  EXPECT_EQ(std::string(teller->account.UA_description.chars.data(), 32),
            "Back office, exactly 32 chars!!!");

  Pick(*page, "TELLER");
  {
    ModalScript script({Answer(10027, "yes")});
    page->DeleteCommand();
    EXPECT_TRUE(script.done());
  }
  EXPECT_FALSE(Named("TELLER"));
  USER_ACCOUNT freed;
  ASSERT_EQ(ReadAccount(kCtrl, teller->index, freed), NO_ERROR);
  EXPECT_TRUE(freed.IsFree());
  EXPECT_EQ(freed.UA_undelete_char, 'T');
  EXPECT_EQ(page->ItemOf("TELLER"), nullptr);

  // Added, changed, deleted: one journal record each, in order.
  const ByteVector journal = HostBytes("SYNC/J1.DAT");
  ASSERT_EQ(journal.size(), 4u * kSyncRecordSize);
  for (size_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(journal[i * kSyncRecordSize], i == 1 ? 1 : i == 2 ? 3 : 2) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&journal[i * kSyncRecordSize + 16]), 6),
              "TELLER");
  }
}

TEST_F(AccountsPageTest, AFolderIsDeletedWholeWithoutJournalAndAFailedJournalIsSaid) {
  // ACCTSYNC names a file that is no journal: each change says so and goes on.
  std::string targets(128, '\0');
  targets.replace(0, 13, "C:\\NOTAJOURN");
  WriteHost("QMCTL/SYSTEM.NET/ACCTSYNC", ByteVector(targets.begin(), targets.end()));
  WriteHost("NOTAJOURN", Filled(10, 'x'));
  Store("TELLER");
  Store("CLERK");
  Store("DEPT*");
  auto page = OpenPage();
  PickFolder(*page, 0);
  {
    ModalScript script({
        {kAccountDialog, [](QWidget* dialog) { Type(dialog, kName, "NEW"), Press(dialog, "ok"); }},
        Answer(10095, "ok"),
    });
    page->AddCommand();
    EXPECT_TRUE(script.done());
  }
  EXPECT_TRUE(Named("NEW"));
  EXPECT_EQ(HostBytes("NOTAJOURN"), Filled(10, 'x'));

  // The folder's accounts go at once, and none is journalled (no 10095 either).
  PickFolder(*page, 0);
  {
    ModalScript script({Answer(10026, "yes")});
    page->DeleteCommand();
    EXPECT_TRUE(script.done());
  }
  for (const char* name : {"TELLER", "CLERK", "NEW"}) EXPECT_FALSE(Named(name)) << name;
  EXPECT_TRUE(Named("DEPT*"));
  EXPECT_EQ(page->container()->topLevelItem(0)->childCount(), 0);
  EXPECT_EQ(page->container()->topLevelItem(1)->childCount(), 1);
}

TEST_F(AccountsPageTest, TheContainerKeys) {
  Store("TELLER");
  auto page = OpenPage();
  QTreeWidget* tree = page->container();
  PickFolder(*page, 0);
  tree->setFocus();
  const bool open = tree->topLevelItem(0)->isExpanded();
  QTest::keyClick(tree, Qt::Key_Return);
  EXPECT_NE(tree->topLevelItem(0)->isExpanded(), open);
  {
    // Insert is Add, Delete is Delete; with Shift neither.
    ModalScript script({Answer(kAccountDialog, "cancel"), Answer(10027, "no")});
    QTest::keyClick(tree, Qt::Key_Insert);
    Pick(*page, "TELLER");
    QTest::keyClick(tree, Qt::Key_Delete, Qt::ShiftModifier);
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_TRUE(script.done());
  }
  // Enter on an account is Modify; a folder has no Modify, Details or Groups.
  {
    ModalScript script({Answer(kAccountDialog, "cancel")});
    QTest::keyClick(tree, Qt::Key_Enter);
    EXPECT_TRUE(script.done());
  }
  EXPECT_TRUE(page->EditMenuState().copy);
  PickFolder(*page, 1);
  EXPECT_FALSE(pm::Item<QWidget>(page.get(), 125)->isEnabled());
  EXPECT_FALSE(page->EditMenuState().cut);
  EXPECT_TRUE(Named("TELLER"));
}

TEST_F(AccountsPageTest, WildcardAccountsStartWithTheStarAndStopAtTwenty) {
  auto page = OpenPage();
  PickFolder(*page, 1);
  {
    ModalScript script({
        {kAccountDialog,
         [](QWidget* dialog) {
           EXPECT_EQ(dialog->windowTitle(), "Add Wildcard Account");
           EXPECT_EQ(Text(dialog, kName), "*");
           // The caret stands before the star.
           QTest::keyClicks(pm::Item<QLineEdit>(dialog, kName), "dept");
           EXPECT_EQ(Text(dialog, kName), "DEPT*");
           Press(dialog, "ok");
         }},
    });
    page->AddCommand();
    EXPECT_TRUE(script.done());
  }
  std::optional<AccountNode> dept = Named("DEPT*");
  ASSERT_TRUE(dept);
  EXPECT_EQ(dept->account.UA_concurrent, 255);
  EXPECT_EQ(dept->account.UA_xprivilege & 0x01, 0x01);

  // A star inside the name, or none, is no wildcard name.
  PickFolder(*page, 1);
  {
    ModalScript script({
        {kAccountDialog, [](QWidget* dialog) { Type(dialog, kName, "A*B"), Press(dialog, "ok"); }},
        Answer(10023, "ok"),
        {kAccountDialog, [](QWidget* dialog) { Type(dialog, kName, "AB"), Press(dialog, "ok"); }},
        Answer(10023, "ok"),
        Answer(kAccountDialog, "cancel"),
    });
    page->AddCommand();
    EXPECT_TRUE(script.done());
  }

  for (int i = 1; i < 20; ++i) Store("W" + std::to_string(i) + "*");
  page->Reload();
  PickFolder(*page, 1);
  {
    ModalScript script({
        {kAccountDialog,
         [](QWidget* dialog) { Type(dialog, kName, "LAST*"), Press(dialog, "ok"); }},
        Answer(10029, "ok"),
    });
    page->AddCommand();
    EXPECT_TRUE(script.done());
  }
  EXPECT_FALSE(Named("LAST*"));
  size_t wildcards = 0;
  for (const AccountNode& node : Accounts()) wildcards += IsWildcardAccount(node.account);
  EXPECT_EQ(wildcards, 20u);
}

TEST_F(AccountsPageTest, AnAccountChangedByAnotherAdministratorIsNotWrittenOver) {
  const uint32_t index = Store("TELLER");
  Store("CLERK");
  auto page = OpenPage();

  // Deleted before Modify: the page says so and shows the files as they are.
  ASSERT_EQ(DeleteAccount(kCtrl, index), NO_ERROR);
  Pick(*page, "TELLER");
  {
    ModalScript script({Answer(10020, "ok")});
    page->ModifyCommand();
    EXPECT_TRUE(script.done());
  }
  EXPECT_EQ(page->ItemOf("TELLER"), nullptr);

  // Replaced while the dialog is open: OK writes nothing and reloads.
  Pick(*page, "CLERK");
  {
    ModalScript script({
        {kAccountDialog,
         [this](QWidget* dialog) {
           const std::optional<AccountNode> clerk = Named("CLERK");
           ASSERT_TRUE(clerk);
           USER_ACCOUNT other = clerk->account;
           other.UA_name.Assign("OTHER");
           ASSERT_EQ(UpdateAccount(kCtrl, clerk->index, other), NO_ERROR);
           Type(dialog, kDescription, "mine");
           Press(dialog, "ok");
         }},
        Answer(10020, "ok"),
    });
    page->ModifyCommand();
    EXPECT_TRUE(script.done());
  }
  std::optional<AccountNode> other = Named("OTHER");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->account.UA_description.view(), "");
  EXPECT_NE(page->ItemOf("OTHER"), nullptr);
  EXPECT_EQ(page->ItemOf("CLERK"), nullptr);
}

TEST_F(AccountsPageTest, DatesPastTwoThousandSixtyNineSurviveAnUnchangedOk) {
  USER_ACCOUNT account;
  account.UA_name.Assign("TELLER");
  account.UA_concurrent = 1;
  account.UA_internal = EncodeAccountPassword("PW").bytes;
  account.UA_account_expiration.year = 2070;
  account.UA_account_expiration.month = 3;
  account.UA_account_expiration.day = 7;
  account.UA_password_expiration.year = 2085;
  account.UA_password_expiration.month = 1;
  account.UA_password_expiration.day = 2;
  account.UA_password_extension = 30;
  ASSERT_TRUE(AddAccount(kCtrl, account).ok());
  auto page = OpenPage();

  Pick(*page, "TELLER");
  {
    ModalScript script({
        {kAccountDialog,
         [](QWidget* dialog) {
           EXPECT_EQ(Text(dialog, kExpiry), "03/07/70");
           PressId(dialog, kPasswordButton);
           Press(dialog, "ok");
         }},
        {kPasswordDialog,
         [](QWidget* dialog) {
           EXPECT_TRUE(Item<QRadioButton>(dialog, kKeep)->isChecked());
           EXPECT_EQ(Text(dialog, kPwExpiry), "01/02/85");
           Press(dialog, "ok");
         }},
    });
    page->ModifyCommand();
    EXPECT_TRUE(script.done());
  }
  std::optional<AccountNode> stored = Named("TELLER");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->account.UA_account_expiration.year, 2070);
  EXPECT_EQ(stored->account.UA_password_expiration.year, 2085);
  EXPECT_EQ(stored->account.UA_password_extension, 30);
  EXPECT_EQ(stored->account.UA_internal, account.UA_internal);

  // A four-digit year is refused; a typed two-digit one is read as the rules say.
  Pick(*page, "TELLER");
  {
    ModalScript script({
        {kAccountDialog,
         [](QWidget* dialog) { Type(dialog, kExpiry, "12/31/1999"), Press(dialog, "ok"); }},
        Answer(10028, "ok"),
        {kAccountDialog,
         [](QWidget* dialog) { Type(dialog, kExpiry, "12/31/99"), Press(dialog, "ok"); }},
    });
    page->ModifyCommand();
    EXPECT_TRUE(script.done());
  }
  stored = Named("TELLER");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->account.UA_account_expiration.year, 1999);
  EXPECT_EQ(stored->account.UA_account_expiration.month, 12);
  EXPECT_EQ(stored->account.UA_account_expiration.day, 31);

  // Clearing the box is "never".
  Pick(*page, "TELLER");
  {
    ModalScript script({{kAccountDialog, [](QWidget* dialog) {
                           Item<QCheckBox>(dialog, kExpires)->setChecked(false);
                           Press(dialog, "ok");
                         }}});
    page->ModifyCommand();
  }
  stored = Named("TELLER");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->account.UA_account_expiration.never());
}

TEST_F(AccountsPageTest, ThePasswordDialogKeepsRemovesOrSetsThePassword) {
  test::EnsurePmApplication();
  {
    dpAcctPwd dialog(nullptr, NewAccountRecord());
    dialog.show();
    // A new account has no password to keep.
    EXPECT_FALSE(Item<QRadioButton>(&dialog, kKeep)->isEnabled());
    EXPECT_TRUE(Item<QRadioButton>(&dialog, kNone)->isChecked());
    EXPECT_FALSE(Item<QLineEdit>(&dialog, kPassword)->isEnabled());
    EXPECT_FALSE(Item<QCheckBox>(&dialog, kPwExpires)->isEnabled());
    Item<QRadioButton>(&dialog, kSet)->setChecked(true);
    EXPECT_TRUE(Item<QLineEdit>(&dialog, kPassword)->isEnabled());
    EXPECT_EQ(Item<QLineEdit>(&dialog, kPassword)->echoMode(), QLineEdit::Password);
    {
      // An empty password is refused.
      ModalScript script({Answer(10032, "ok")});
      dialog.accept();
      EXPECT_TRUE(script.done());
      EXPECT_TRUE(dialog.isVisible());
    }
    Type(&dialog, kPassword, "secret word");  // the blank is refused
    EXPECT_EQ(Text(&dialog, kPassword), "secretword");
    Item<QCheckBox>(&dialog, kPwExpires)->setChecked(true);
    Type(&dialog, kPwExpiry, "06/30/05");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Passwords are kept upper-cased, as the server compares them.
    EXPECT_EQ(dialog.account().UA_internal, EncodeAccountPassword("SECRETWORD").bytes);
    EXPECT_EQ(dialog.account().UA_password_expiration.year, 2005);
  }
  USER_ACCOUNT with_password = NewAccountRecord();
  with_password.UA_internal = EncodeAccountPassword("OLD").bytes;
  with_password.UA_password_expiration.year = 2030;
  with_password.UA_password_expiration.month = 1;
  with_password.UA_password_expiration.day = 1;
  with_password.UA_password_extension = 9;
  dpAcctPwd dialog(nullptr, with_password);
  EXPECT_TRUE(Item<QRadioButton>(&dialog, kKeep)->isChecked());
  Item<QRadioButton>(&dialog, kNone)->setChecked(true);
  dialog.accept();
  EXPECT_TRUE(HasNoPassword(dialog.account()));
  // Without a password there is nothing to expire.
  EXPECT_TRUE(dialog.account().UA_password_expiration.never());
  EXPECT_EQ(dialog.account().UA_password_extension, 0);
}

TEST_F(AccountsPageTest, TheLoginHoursGridByMouseAndKeys) {
  USER_ACCOUNT account = NewAccountRecord();
  dpAcctHours dialog(nullptr, account);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  LoginHoursGrid* grid = dialog.grid();

  // Monday 08:00 to 09:59 by dragging, then Disallow: half hours 16 to 19 of day 1.
  QTest::mousePress(grid, Qt::LeftButton, {}, grid->CellRect(1, 16).center());
  QMouseEvent move(QEvent::MouseMove, grid->CellRect(1, 19).center(),
                   grid->mapToGlobal(grid->CellRect(1, 19).center()), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(grid, &move);
  QTest::mouseRelease(grid, Qt::LeftButton, {}, grid->CellRect(1, 19).center());
  EXPECT_EQ(Text(&dialog, 510), "Monday,  9:30AM");
  PressId(&dialog, 520);
  LoginHours expected{};
  expected[6 + 2] = 0xF0;
  EXPECT_EQ(grid->hours(), expected);

  // Keys: Ctrl+Home to Sunday midnight, Shift extends over three more half hours and a day.
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(grid->current(), QPoint(0, 0));
  for (int i = 0; i < 3; ++i) QTest::keyClick(grid, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(grid->anchor(), QPoint(0, 0));
  EXPECT_EQ(Text(&dialog, 510), "Monday,  1:30AM");
  PressId(&dialog, 522);
  expected[0] = 0xF0;
  expected[6] = 0xF0;
  EXPECT_EQ(grid->hours(), expected);

  // The keys work while the OK button has the focus, too; a move without Shift takes the anchor.
  auto* ok = dialog.findChild<QWidget*>("ok");
  ok->setFocus();
  QTest::keyClick(ok, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(grid->current(), QPoint(47, 6));
  EXPECT_EQ(grid->anchor(), QPoint(47, 6));
  EXPECT_EQ(Text(&dialog, 510), "Saturday, 11:30PM");
  QTest::keyClick(ok, Qt::Key_Left);
  EXPECT_EQ(grid->current(), QPoint(46, 6));
  EXPECT_EQ(grid->anchor(), QPoint(46, 6));
  QTest::keyClick(ok, Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(grid->current(), QPoint(46, 5));
  EXPECT_EQ(grid->anchor(), QPoint(46, 6));
  PressId(&dialog, 520);
  expected[5 * 6 + 5] |= 0x02;  // Friday and Saturday, 11:00 PM
  expected[6 * 6 + 5] |= 0x02;
  EXPECT_EQ(grid->hours(), expected);
  // Allow clears the rectangle again, and a double click toggles one cell.
  PressId(&dialog, 518);
  expected[5 * 6 + 5] = 0;
  expected[6 * 6 + 5] = 0;
  QTest::mouseDClick(grid, Qt::LeftButton, {}, grid->CellRect(3, 0).center());
  expected[3 * 6] = 0x80;
  EXPECT_EQ(grid->hours(), expected);

  dialog.accept();
  EXPECT_EQ(dialog.account().UA_allowed_times, expected);
}

TEST_F(AccountsPageTest, GroupsReadsTheAccountAgainAndKeepsTheGroupListWithinItsRoom) {
  StoreGroups({"STAFF", "NIGHT", "GROUP_NAME_0001A", "GROUP_NAME_0002B", "GROUP_NAME_0003C",
               "GROUP_NAME_0004D", "GROUP_NAME_0005E", "GROUP_NAME_0006F", "GROUP_NAME_0007G",
               "GROUP_NAME_0008H"});
  const uint32_t index = Store("TELLER");
  auto page = OpenPage();

  // The server stores a new password after the page was filled.
  USER_ACCOUNT changed;
  ASSERT_EQ(ReadAccount(kCtrl, index, changed), NO_ERROR);
  changed.UA_internal = EncodeAccountPassword("NEWER").bytes;
  ASSERT_EQ(UpdateAccount(kCtrl, index, changed), NO_ERROR);

  Pick(*page, "TELLER");
  {
    ModalScript script({{kGroupDialog, [](QWidget* dialog) {
                           auto* available = Item<QListWidget>(dialog, 1922);
                           ASSERT_EQ(available->count(), 10);
                           available->findItems("STAFF", Qt::MatchExactly)[0]->setSelected(true);
                           PressId(dialog, 1920);
                           EXPECT_EQ(Item<QListWidget>(dialog, 1923)->count(), 1);
                           Press(dialog, "ok");
                         }}});
    page->GroupsCommand();
    EXPECT_TRUE(script.done());
  }
  std::optional<AccountNode> teller = Named("TELLER");
  ASSERT_TRUE(teller);
  EXPECT_EQ(teller->account.UA_internal, EncodeAccountPassword("NEWER").bytes);
  EXPECT_TRUE(HasGroupName(teller->alias, "STAFF"));

  // Seven of the long names fit beside STAFF (6 + 7 * 17 = 125 of 127 bytes); the eighth does
  // not, and it stays where it was.
  Pick(*page, "TELLER");
  {
    ModalScript script({
        {kGroupDialog,
         [](QWidget* dialog) {
           auto* available = Item<QListWidget>(dialog, 1922);
           for (int i = 0; i < available->count(); ++i) {
             available->item(i)->setSelected(available->item(i)->text().startsWith("GROUP"));
           }
           PressId(dialog, 1920);
         }},
        Answer(10040, "ok"),
        {kGroupDialog,
         [](QWidget* dialog) {
           EXPECT_EQ(Item<QListWidget>(dialog, 1923)->count(), 8);
           EXPECT_EQ(Item<QListWidget>(dialog, 1922)->count(), 2);
           Press(dialog, "ok");
         }},
    });
    page->GroupsCommand();
    EXPECT_TRUE(script.done());
  }
  teller = Named("TELLER");
  ASSERT_TRUE(teller);
  EXPECT_EQ(GroupNameCount(teller->alias), 8u);
  EXPECT_FALSE(HasGroupName(teller->alias, "GROUP_NAME_0008H"));
}

TEST_F(AccountsPageTest, ModifyKeepsAStoredSixteenCharacterName) {
  Store("ABCDEFGHIJKLMNOP");
  auto page = OpenPage();
  Pick(*page, "ABCDEFGHIJKLMNOP");
  {
    ModalScript script({
        {kAccountDialog,
         [](QWidget* dialog) {
           EXPECT_EQ(Text(dialog, kName), "ABCDEFGHIJKLMNOP");
           Type(dialog, kDescription, "kept");
           Press(dialog, "ok");
         }},
        // Another name of 16 characters is a typed one, and typed names have 15.
        {kAccountDialog,
         [](QWidget* dialog) { Type(dialog, kName, "ABCDEFGHIJKLMNOQ"), Press(dialog, "ok"); }},
        Answer(10024, "ok"),
        Answer(kAccountDialog, "cancel"),
    });
    page->ModifyCommand();
    Pick(*page, "ABCDEFGHIJKLMNOP");
    page->ModifyCommand();
    EXPECT_TRUE(script.done());
  }
  std::optional<AccountNode> stored = Named("ABCDEFGHIJKLMNOP");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->account.UA_description.view(), "kept");
}

TEST_F(AccountsPageTest, CutCopyAndPasteAnAccountWithItsGroups) {
  Store("TELLER", {"STAFF"});
  auto page = OpenPage();
  Pick(*page, "TELLER");
  EXPECT_TRUE(page->EditMenuState().copy);
  page->Copy();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->hasFormat("QADM:Account"));
  EXPECT_EQ(data->data("QADM:Account").size(), 390);
  EXPECT_TRUE(data->text().contains("Account:\t\tTELLER"));
  // The stored password (0x5A bytes, "Z") goes only into the private block.
  EXPECT_FALSE(data->text().contains("ZZZZ"));
  EXPECT_TRUE(page->EditMenuState().paste);

  // Into the wildcard folder: the name gets its star.
  PickFolder(*page, 1);
  {
    ModalScript script({{kPasteDialog, [](QWidget* dialog) {
                           EXPECT_EQ(Text(dialog, kName), "TELLER*");
                           Press(dialog, "ok");
                         }}});
    page->Paste();
    EXPECT_TRUE(script.done());
  }
  const std::optional<AccountNode> copied = Named("TELLER*");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->account.UA_internal, Named("TELLER")->account.UA_internal);
  EXPECT_TRUE(HasGroupName(copied->alias, "STAFF"));

  // Onto the existing name: No asks again, Cancel leaves everything.
  const uint32_t index = Named("TELLER")->index;
  USER_ACCOUNT changed = Named("TELLER")->account;
  changed.UA_description.Assign("changed since");
  ASSERT_EQ(UpdateAccount(kCtrl, index, changed), NO_ERROR);
  page->Reload();
  PickFolder(*page, 0);
  {
    ModalScript script({
        Answer(kPasteDialog, "ok"),
        Answer(10090, "no"),
        {kPasteDialog,
         [](QWidget* dialog) {
           EXPECT_EQ(Text(dialog, kName), "TELLER");
           Press(dialog, "cancel");
         }},
    });
    page->Paste();
    EXPECT_TRUE(script.done());
  }
  EXPECT_EQ(Named("TELLER")->account.UA_description.view(), "changed since");
  // Yes replaces it with the copy.
  PickFolder(*page, 0);
  {
    ModalScript script({Answer(kPasteDialog, "ok"), Answer(10090, "yes")});
    page->Paste();
    EXPECT_TRUE(script.done());
  }
  EXPECT_EQ(CountNamed("TELLER"), 1u);
  EXPECT_EQ(Named("TELLER")->account.UA_description.view(), "");
  EXPECT_TRUE(HasGroupName(Named("TELLER")->alias, "STAFF"));

  // Into another control directory: the name is free, so no question; the group is made there.
  ASSERT_EQ(CreateControlDirectory("C:\\OTHER"), NO_ERROR);
  admin_.SelectControlDirectory("C:\\OTHER");
  page->Reload();
  page->Paste();
  const std::optional<AccountNode> pasted = Named("TELLER", "C:\\OTHER");
  ASSERT_TRUE(pasted);
  EXPECT_TRUE(HasGroupName(pasted->alias, "STAFF"));
  AclGroupTable groups;
  ASSERT_EQ(LoadAclGroups("C:\\OTHER", groups), NO_ERROR);
  EXPECT_EQ(groups[0].name.view(), "STAFF");
  EXPECT_TRUE(HostExists("OTHER/SYSTEM.NET/ACLGROUP"));

  // Cut puts it on the clipboard and deletes it.
  Pick(*page, "TELLER");
  page->Cut();
  EXPECT_FALSE(Named("TELLER", "C:\\OTHER"));
  page->Paste();
  EXPECT_TRUE(Named("TELLER", "C:\\OTHER"));

  // A block of another size than its counts say is refused and changes nothing.
  auto* bad = new QMimeData;
  bad->setData("QADM:Account", QByteArray(389, '\1'));
  QGuiApplication::clipboard()->setMimeData(bad);
  const size_t before = Accounts("C:\\OTHER").size();
  {
    ModalScript script({Answer(10092, "ok")});
    page->Paste();
    EXPECT_TRUE(script.done());
  }
  EXPECT_EQ(Accounts("C:\\OTHER").size(), before);
}

}  // namespace
}  // namespace qm::netadmin::testing
