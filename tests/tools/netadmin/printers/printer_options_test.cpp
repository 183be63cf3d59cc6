/*
 * Runs the printer options dialog on a header with known values and compares the record's bytes
 * before and after, so that both the stored fields and the untouched bytes are checked. Some tests
 * build the dialog directly and press its buttons. The cancel test goes through
 * `EditPrinterOptions`, which does not return until its modal window closes, so the presses have
 * to be queued beforehand.
 */
#include "tools/netadmin/printers/printer_options.h"

#include <QCheckBox>
#include <QLineEdit>
#include <set>

#include "platform/pm/alarm.h"
#include "platform/pm/controls.h"
#include "tests/tools/netadmin/printers/dialog_fixture.h"
#include "tools/netadmin/printers/printer_dialogs.h"
#include "tools/netadmin/store/printer_settings.h"

namespace qm::netadmin::testing {
namespace {

class PrinterOptions : public PrinterDialogTest {
 protected:
  void SetUp() override {
    // The base class replaces the whole item, so it must run before the fields are set.
    PrinterDialogTest::SetUp();
    ResourcePathArea& path = item_.header.path;
    path.printer_flags = kPrintImmediately | kBannerPage | 0x01;  // and a bit of another's
    path.notification = 0;
    path.notification_timeout = uint16_t{90};  // 5 seconds
    path.print_timeout = uint16_t{30};
    path.tab_width = 8;
    path.paper_width = 80;
    path.lines_per_page = 66;
    path.chars_per_second = uint16_t{120};
  }

  static int Spin(QWidget* dialog, uint32_t id) {
    return ItemOf<pm::SpinButton>(dialog, id)->value();
  }
  static void SetSpin(QWidget* dialog, uint32_t id, int value) {
    ItemOf<pm::SpinButton>(dialog, id)->setValue(value);
  }
};

TEST_F(PrinterOptions, ShowsTheHeaderAndLocksTheTimeoutsOfClearedBoxes) {
  dpModPrtOptDlgProc dialog(nullptr, item_);
  EXPECT_EQ(dialog.windowTitle(), "Printer Options (@LASER)");
  EXPECT_EQ(Spin(&dialog, 2118), 5);
  EXPECT_EQ(Spin(&dialog, 2121), 30);
  EXPECT_EQ(Spin(&dialog, 2123), 8);
  EXPECT_EQ(Spin(&dialog, 2124), 80);
  EXPECT_EQ(Spin(&dialog, 2125), 66);
  EXPECT_EQ(Spin(&dialog, 2126), 120);
  EXPECT_FALSE(ItemOf<QCheckBox>(&dialog, 2111)->isChecked());
  EXPECT_TRUE(ItemOf<QCheckBox>(&dialog, 2112)->isChecked());
  EXPECT_TRUE(ItemOf<QCheckBox>(&dialog, 2113)->isChecked());
  EXPECT_FALSE(ItemOf<QCheckBox>(&dialog, 2114)->isChecked());

  // Box 2111 governs 2117 to 2119 and box 2112 governs 2120 to 2122. The header starts with the
  // first clear and the second checked, so one click on each must swap the two groups.
  for (const uint32_t id : {2117, 2118, 2119}) EXPECT_FALSE(ItemOf(&dialog, id)->isEnabled()) << id;
  for (const uint32_t id : {2120, 2121, 2122}) EXPECT_TRUE(ItemOf(&dialog, id)->isEnabled()) << id;
  Click(&dialog, 2111);
  Click(&dialog, 2112);
  for (const uint32_t id : {2117, 2118, 2119}) EXPECT_TRUE(ItemOf(&dialog, id)->isEnabled()) << id;
  for (const uint32_t id : {2120, 2121, 2122}) EXPECT_FALSE(ItemOf(&dialog, id)->isEnabled()) << id;
}

TEST_F(PrinterOptions, OkStoresItsFieldsAndKeepsEveryOtherByte) {
  const ResourceRecord before = item_.header;
  dpModPrtOptDlgProc dialog(nullptr, item_);
  dialog.show();
  Click(&dialog, 2111);  // notification on
  SetSpin(&dialog, 2118, 10);
  Click(&dialog, 2113);  // no banner page; immediate printing stays
  Click(&dialog, 2114);  // form feed
  SetSpin(&dialog, 2121, 3600);
  SetSpin(&dialog, 2123, 4);
  SetSpin(&dialog, 2124, 255);
  SetSpin(&dialog, 2125, 0);
  SetSpin(&dialog, 2126, 1000);
  Press(&dialog, "ok");
  EXPECT_EQ(dialog.result(), 1);

  const ResourcePathArea& path = item_.header.path;
  EXPECT_EQ(path.notification, 1);
  // The header counts 18 to the second: 10 seconds are stored as 180, just as the 90 of `SetUp` is
  // shown as 5.
  EXPECT_EQ(path.notification_timeout, 180);
  // The banner bit is gone and the form feed bit is new. Bit 0x01 belongs to no box here and must
  // survive, so OK may change only its own bits and not rebuild the byte.
  EXPECT_EQ(path.printer_flags, kPrintImmediately | kFormFeedAfterJob | 0x01);
  EXPECT_EQ(path.print_timeout, 3600);
  EXPECT_EQ(path.tab_width, 4);
  EXPECT_EQ(path.paper_width, 255);
  EXPECT_EQ(path.lines_per_page, 0);
  EXPECT_EQ(path.chars_per_second, 1000);
  // No control in this test sets byte 87; the dialog writes the 6 by itself.
  EXPECT_EQ(BytesOf(item_.header)[87], 6);
  // The offsets that may change. A listed byte need not differ, but a difference anywhere else
  // fails.
  const std::set<size_t> options = {82, 83, 84, 85, 86, 87, 169, 170, 171, 174, 175, 176};
  for (const size_t offset : Changed(before, item_.header)) {
    EXPECT_TRUE(options.contains(offset)) << offset;
  }
}

TEST_F(PrinterOptions, CancelChangesNothing) {
  const ResourceRecord before = item_.header;
  // Queued first, because the call below blocks; the zero timer then fires inside the modal
  // window's own event loop.
  OnNextModal([](QWidget* dialog) {
    Click(dialog, 2111);
    Click(dialog, 2112);
    ItemOf<pm::SpinButton>(dialog, 2126)->setValue(9999);
    Press(dialog, "cancel");
  });
  EXPECT_FALSE(EditPrinterOptions(nullptr, item_));
  EXPECT_TRUE(Changed(before, item_.header).empty());

  // Nothing is edited this time: the result tells that OK was pressed, not that a value changed.
  OnNextModal([](QWidget* dialog) { Press(dialog, "ok"); });
  EXPECT_TRUE(EditPrinterOptions(nullptr, item_));
}

TEST_F(PrinterOptions, ARejectedSpinValueKeepsTheDialogOpen) {
  const ResourceRecord before = item_.header;
  dpModPrtOptDlgProc dialog(nullptr, item_);
  dialog.show();
  auto* spin = ItemOf<pm::SpinButton>(&dialog, 2121);
  // The text goes into the inner line edit, past `setValue`, so it is OK that meets the value out
  // of range.
  spin->findChild<QLineEdit*>()->setText("5000");
  const uint64_t alarms = pm::AlarmCount(pm::Alarm::kError);
  Press(&dialog, "ok");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_GT(pm::AlarmCount(pm::Alarm::kError), alarms);
  EXPECT_TRUE(Changed(before, item_.header).empty());

  // The refusal must leave the dialog usable: a corrected value is stored by the next OK.
  spin->findChild<QLineEdit*>()->setText("600");
  Press(&dialog, "ok");
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(item_.header.path.print_timeout, 600);
}

}  // namespace
}  // namespace qm::netadmin::testing
