// Every page and dialog of the accounts and groups pages rendered at its normal and its
// smallest size: each must draw something (no blank window). The images are written to the
// directory that QM_SCREENSHOTS names, for a person to look at.
#include <QImage>
#include <QPixmap>
#include <cstdlib>

#include "tests/tools/netadmin/accounts/window_rig.h"
#include "tools/netadmin/accounts/account_dialogs.h"
#include "tools/netadmin/accounts/accounts_page.h"
#include "tools/netadmin/accounts/group_dialogs.h"
#include "tools/netadmin/accounts/groups_page.h"
#include "tools/netadmin/accounts/login_hours.h"
#include "tools/netadmin/app/options_dialogs.h"

namespace qm::netadmin::testing {
namespace {

// How many colours the image holds, up to `enough`.
int Colours(const QImage& image, int enough) {
  // A plain list searched from the start is enough, since the search stops at the few colours
  // asked for. Every second pixel of every second row is looked at, so a detail one pixel wide can
  // be missed.
  std::vector<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      const QRgb pixel = image.pixel(x, y);
      if (std::find(seen.begin(), seen.end(), pixel) == seen.end()) seen.push_back(pixel);
      if (static_cast<int>(seen.size()) >= enough) return enough;
    }
  }
  return static_cast<int>(seen.size());
}

// The test changes the stored icon sizes, which belong to the profile and not to the temporary
// drive, so they are read before it and put back after it.
class ScreenshotTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Read only after the base set-up, which sets the tool identity; TearDown restores in the
    // reverse order.
    saved_ = tools::QueryIconSizes(app::kDefaultIconSizes);
  }
  void TearDown() override {
    tools::StoreIconSizes(saved_);
    PageTest::TearDown();
  }
  // Renders the window at its normal size and at its smallest.
  void Shoot(QWidget* window, const std::string& name) {
    // Shown with show() and not run as a modal dialog, so the call returns at once and no
    // ModalScript is needed.
    window->show();
    window->adjustSize();
    for (const bool small : {false, true}) {
      // The normal size is the size hint, widened to at least 360 while the height stays: a hint
      // of 200 by 150 becomes 360 by 150.
      window->resize(small ? window->minimumSizeHint() : window->sizeHint().expandedTo({360, 0}));
      // Lets the pending layout and paint events of the resize run before the picture is taken.
      QApplication::processEvents();
      const QImage image = window->grab().toImage();
      const std::string file = name + (small ? "-small" : "") + ".png";
      EXPECT_FALSE(image.isNull()) << file;
      // Colours stops counting at 4, so this passes exactly when four different colours were
      // found.
      EXPECT_GE(Colours(image, 4), 4) << file << " looks blank";
      // Without the variable the images are still checked, just not saved. Names must differ
      // between calls, or a later image overwrites an earlier one.
      if (const char* dir = std::getenv("QM_SCREENSHOTS")) {
        EXPECT_TRUE(image.save(QString::fromStdString(std::string(dir) + "/" + file))) << file;
      }
    }
    window->hide();
  }

  tools::IconSizes saved_;
};

TEST_F(ScreenshotTest, EveryPageAndDialog) {
  StoreGroups({"STAFF", "NIGHT", "AUDITORS"});
  Store("TELLER", {"STAFF"});
  Store("CLERK", {"STAFF", "NIGHT"});
  Store("ABCDEFGHIJKLMNOP");
  Store("DEPT*");
  Store("GUEST*");

  for (int16_t size : {0, 1, 2}) {
    // Stored before the pages of this round are made, so that each is built under the new sizes.
    ASSERT_TRUE(tools::StoreIconSizes({size, size, 2}));
    for (uint32_t id : {100u, 101u}) {
      dpAccounts accounts(admin_, id, nullptr);
      // Without this the accounts below the top-level items would stay hidden.
      accounts.container()->expandAll();
      Shoot(&accounts, "accounts-" + std::to_string(id) + "-icons" + std::to_string(size));
      dpGroups groups(admin_, id + 200, nullptr);
      Shoot(&groups, "groups-" + std::to_string(id + 200) + "-icons" + std::to_string(size));
    }
  }

  const std::vector<AccountNode> nodes = Accounts();
  const AccountNode clerk = *Named("CLERK");
  // A copy in memory, filled in so that the dialogs have something to show; the stored CLERK stays
  // as it is.
  USER_ACCOUNT account = clerk.account;
  account.UA_description.Assign("Counter, morning shift");
  account.UA_account_expiration.year = 2070;
  account.UA_account_expiration.month = 3;
  account.UA_account_expiration.day = 7;
  account.UA_privilege = kPrivilegeA | kPrivilegeU;
  account.UA_allowed_times[6 + 2] = 0xF0;
  AclGroupTable table;
  ASSERT_EQ(LoadAclGroups(kCtrl, table), NO_ERROR);
  {
    dpAcctMaint dialog(nullptr, true, false, account, nodes, clerk.index);
    Shoot(&dialog, "account-modify");
  }
  {
    // The add case starts from a new record and has no index, as the account is not in the list
    // yet.
    dpAcctMaint dialog(nullptr, false, true, NewAccountRecord(), nodes, std::nullopt);
    Shoot(&dialog, "account-add-wildcard");
  }
  {
    dpAcctPriv dialog(nullptr, account);
    Shoot(&dialog, "privileges");
  }
  {
    dpAcctPwd dialog(nullptr, account);
    Shoot(&dialog, "password");
  }
  {
    dpAcctHours dialog(nullptr, account);
    Shoot(&dialog, "login-hours");
  }
  {
    dpAcctGrp dialog(nullptr, clerk.alias, table);
    Shoot(&dialog, "account-groups");
  }
  {
    dpAcctStat dialog(nullptr, account, clerk.alias);
    Shoot(&dialog, "account-details");
  }
  {
    dpAcctPaste dialog(nullptr, "TELLER*");
    Shoot(&dialog, "paste-account");
  }
  for (auto [mode, name] : {std::pair{dpGrpMaint::Mode::kAdd, "group-add"},
                            std::pair{dpGrpMaint::Mode::kModify, "group-modify"},
                            std::pair{dpGrpMaint::Mode::kPaste, "group-paste"}}) {
    // StoreGroups fills the table from its first entry, so table[0] is STAFF in all three modes.
    dpGrpMaint dialog(nullptr, mode, table[0], table);
    Shoot(&dialog, name);
  }
  {
    // The dialog is handed the member count: 2, for TELLER and CLERK.
    dpGrpStat dialog(nullptr, table[0], 2);
    Shoot(&dialog, "group-details");
  }
  {
    dpGrpMembers dialog(nullptr, kCtrl, "STAFF", nodes);
    Shoot(&dialog, "group-members");
  }
}

}  // namespace
}  // namespace qm::netadmin::testing
