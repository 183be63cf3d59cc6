/*
 * Drives the printer setup dialog with clicks, keystrokes and pastes, and checks both what it
 * shows and which bytes OK stores. The first fixture starts from a header with two codes and two
 * delays; its tests edit them, switch between the layouts for codes and files, and expect the
 * header to stay as it was until an OK is accepted. The second fixture adds files on a temporary
 * drive for the Find buttons. Wherever a click opens a modal window, the answer is queued before
 * the click, because the click does not return until that window closes.
 */
#include "tools/netadmin/printers/printer_setup.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <set>

#include "platform/pm/alarm.h"
#include "platform/pm/controls.h"
#include "tests/tools/netadmin/printers/dialog_fixture.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/printers/printer_dialogs.h"

namespace qm::netadmin::testing {
namespace {

// These three choose the layout. A click on one shows and enables its controls, and those of the
// others are hidden and disabled.
constexpr uint32_t kNone = 2411;
constexpr uint32_t kStrings = 2412;
constexpr uint32_t kFiles = 2413;
constexpr uint32_t kList = 2421;
constexpr uint32_t kValue = 2423;
// The mode decides which characters the value field takes and how Add reads them; choosing a mode
// empties the field.
constexpr uint32_t kDecimal = 2424;
constexpr uint32_t kHex = 2425;
constexpr uint32_t kCharacter = 2426;
constexpr uint32_t kAdd = 2427;
constexpr uint32_t kDelete = 2428;
constexpr uint32_t kReset = 2429;
constexpr uint32_t kSetupFile = 2431;
constexpr uint32_t kCleanupFile = 2434;

// The bytes that the setup dialog owns: kind, the 64-byte area and the two delays.
bool IsSetupByte(size_t offset) {
  // Bytes 154 and 155, between the area and the delays, are not the dialog's, so a change there
  // fails the tests.
  return (offset >= 88 && offset <= 153) || (offset >= 156 && offset <= 159);
}

class PrinterSetupDialog : public PrinterDialogTest {
 protected:
  void SetUp() override {
    // This must come first: it replaces the item, and with it any setup written earlier.
    PrinterDialogTest::SetUp();
    WritePrinterSetup({SetupKind::kCodes, {27, 64}, {}, {}}, item_.header.path);
    // The two delays differ, so a dialog that swapped them would be noticed.
    item_.header.path.setup_delay = uint16_t{5};
    item_.header.path.cleanup_delay = uint16_t{7};
  }

  // The texts of all the lines, with the closing "<End of String>" line included, so a string of n
  // codes gives n + 1 lines.
  static QStringList Lines(QWidget* dialog) {
    auto* list = ItemOf<QListWidget>(dialog, kList);
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
  }
  static QLineEdit* Field(QWidget* dialog, uint32_t id) { return ItemOf<QLineEdit>(dialog, id); }
  // Sends one key event for each character, so the field can refuse one and take the next. Text
  // already in the field is not cleared.
  static void Type(QWidget* dialog, uint32_t id, const QString& text) {
    QTest::keyClicks(Field(dialog, id), text);
  }
  // Adds a code typed in the mode.
  static void AddCode(QWidget* dialog, uint32_t mode, const QString& text) {
    // The mode comes before the text, because choosing it empties the field.
    Click(dialog, mode);
    Type(dialog, kValue, text);
    Click(dialog, kAdd);
  }
};

TEST_F(PrinterSetupDialog, ShowsTheCodesOfTheHeader) {
  dpModSetDlgProc dialog(nullptr, item_, false, EditMode::kDosServer);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Printer Setup (@LASER)");
  EXPECT_TRUE(ItemOf<QAbstractButton>(&dialog, kStrings)->isChecked());
  EXPECT_EQ(Lines(&dialog), (QStringList{" 27  1B  ", " 64  40  '@'", "<End of String>"}));
  EXPECT_EQ(ItemOf<QListWidget>(&dialog, kList)->currentRow(), 0);
  EXPECT_TRUE(ItemOf<QAbstractButton>(&dialog, kDecimal)->isChecked());
  EXPECT_TRUE(ItemOf(&dialog, kList)->isVisible());
  EXPECT_FALSE(ItemOf(&dialog, kSetupFile)->isVisible());
  // Hiding the field is not enough: it must be disabled as well.
  EXPECT_FALSE(ItemOf(&dialog, kSetupFile)->isEnabled());
  EXPECT_EQ(ItemOf<pm::SpinButton>(&dialog, 2415)->value(), 5);
  EXPECT_EQ(ItemOf<pm::SpinButton>(&dialog, 2418)->value(), 7);
}

TEST_F(PrinterSetupDialog, AddsCodesBeforeTheSelectedLine) {
  const ResourceRecord before = item_.header;
  dpModSetDlgProc dialog(nullptr, item_, false, EditMode::kDosServer);
  dialog.show();
  AddCode(&dialog, kDecimal, "300");  // modulo 256
  EXPECT_EQ(Lines(&dialog).at(0), " 44  2C  ','");
  EXPECT_EQ(ItemOf<QListWidget>(&dialog, kList)->currentRow(), 0);
  // The list now holds 44, 27, 64 and the closing line, which is therefore row 3. There is no code
  // on that line to delete, but a code can still be added before it.
  ItemOf<QListWidget>(&dialog, kList)->setCurrentRow(3);  // the closing line
  EXPECT_FALSE(ItemOf(&dialog, kDelete)->isEnabled());
  EXPECT_FALSE(ItemOf(&dialog, kReset)->isEnabled());
  AddCode(&dialog, kHex, "1b");
  EXPECT_EQ(Lines(&dialog).at(3), " 27  1B  ");
  // The 27 just added is now the selected line, so the "A" lands before it and not after. That is
  // why the stored order below ends in 65, 27.
  AddCode(&dialog, kCharacter, "A");
  EXPECT_EQ(Lines(&dialog).at(3), " 65  41  'A'");
  EXPECT_EQ(Lines(&dialog).at(4), " 27  1B  ");
  EXPECT_TRUE(ItemOf(&dialog, kDelete)->isEnabled());

  // An empty value adds nothing.
  const uint64_t alarms = pm::AlarmCount(pm::Alarm::kError);
  Click(&dialog, kDecimal);
  Click(&dialog, kAdd);
  EXPECT_GT(pm::AlarmCount(pm::Alarm::kError), alarms);
  // Five codes and the closing line.
  EXPECT_EQ(Lines(&dialog).size(), 6);

  Press(&dialog, "ok");
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(ReadPrinterSetup(item_.header.path).codes, (std::vector<uint8_t>{44, 27, 64, 65, 27}));
  for (const size_t offset : Changed(before, item_.header))
    EXPECT_TRUE(IsSetupByte(offset)) << offset;
}

TEST_F(PrinterSetupDialog, ValueModesTakeOnlyTheirCharacters) {
  dpModSetDlgProc dialog(nullptr, item_, false, EditMode::kDosServer);
  dialog.show();
  struct Case {
    uint32_t mode;
    QString typed;
    QString kept;
  };
  const Case cases[] = {
      {kDecimal, "1a23", "123"},
      {kDecimal, "9999", "999"},
      {kHex, "zfe", "FE"},
      {kCharacter, "ab", "a"},
  };
  for (const Case& c : cases) {
    // Puts something into the field, so that the check after the click can tell that the mode
    // emptied it.
    Type(&dialog, kValue, "7");
    Click(&dialog, c.mode);
    EXPECT_TRUE(Field(&dialog, kValue)->text().isEmpty()) << "choosing a mode empties the field";
    const uint64_t alarms = pm::AlarmCount(pm::Alarm::kWarning);
    Type(&dialog, kValue, c.typed);
    EXPECT_EQ(Field(&dialog, kValue)->text(), c.kept) << c.typed.toStdString();
    // A warning is demanded only where a character does not belong to the mode, as the "a" in
    // "1a23". In "9999" and in character mode the surplus is a matter of length, so no alarm is
    // required there.
    if (c.typed.size() > c.kept.size() && c.mode != kCharacter && c.typed != "9999") {
      EXPECT_GT(pm::AlarmCount(pm::Alarm::kWarning), alarms) << c.typed.toStdString();
    }
  }

  // Pasted text is filtered as typed text is.
  Click(&dialog, kHex);
  QApplication::clipboard()->setText("g7;");
  Field(&dialog, kValue)->paste();
  EXPECT_EQ(Field(&dialog, kValue)->text(), "7");
}

TEST_F(PrinterSetupDialog, SixtyFourCodesAreTheMost) {
  // One code short of the limit, so the first Add must succeed and the second must be refused. 64
  // codes and the closing line make 65 lines.
  std::vector<uint8_t> codes(63, 32);
  WritePrinterSetup({SetupKind::kCodes, codes, {}, {}}, item_.header.path);
  dpModSetDlgProc dialog(nullptr, item_, false, EditMode::kDosServer);
  dialog.show();
  AddCode(&dialog, kDecimal, "13");
  EXPECT_EQ(Lines(&dialog).size(), 65);

  std::string seen;
  // Queued before the click on Add, which opens the message box and waits for it; `seen` is
  // complete when the click returns.
  OnNextModal([](QWidget* box) { Press(box, "ok"); }, &seen);
  Click(&dialog, kAdd);
  EXPECT_NE(seen.find("Setup string can't be longer than 64 characters."), std::string::npos)
      << seen;
  EXPECT_EQ(Lines(&dialog).size(), 65);
  Press(&dialog, "ok");
  EXPECT_EQ(item_.header.path.setup_kind, 64);
  // Row 0 was selected when 13 was added, so it went before the 63 spaces.
  EXPECT_EQ(item_.header.path.setup[0], 13);
}

TEST_F(PrinterSetupDialog, AStringWithoutCodesIsStoredAsNone) {
  dpModSetDlgProc dialog(nullptr, item_, false, EditMode::kDosServer);
  dialog.show();
  // Removes the 27 in row 0. The selection stays on row 0, which now holds the 64, and Reset then
  // removes what is left in one step.
  Click(&dialog, kDelete);
  EXPECT_EQ(Lines(&dialog), (QStringList{" 64  40  '@'", "<End of String>"}));
  EXPECT_EQ(ItemOf<QListWidget>(&dialog, kList)->currentRow(), 0);
  Click(&dialog, kReset);
  EXPECT_EQ(Lines(&dialog), (QStringList{"<End of String>"}));
  EXPECT_FALSE(ItemOf(&dialog, kReset)->isEnabled());
  // The strings layout is still chosen here. It is the empty list, not a click on the first
  // choice, that makes the stored kind 0.
  Press(&dialog, "ok");
  EXPECT_EQ(item_.header.path.setup_kind, 0);
  for (const uint8_t byte : item_.header.path.setup) EXPECT_EQ(byte, 0);
}

TEST_F(PrinterSetupDialog, FilesAreStoredInTheirHalvesAndLayoutsKeepTheirData) {
  const ResourceRecord before = item_.header;
  dpModSetDlgProc dialog(nullptr, item_, false, EditMode::kDosServer);
  dialog.show();
  // Kept to show that the dialog shrinks when the taller layout of the codes gives way to the file
  // names.
  const int codes_height = dialog.height();
  Click(&dialog, kFiles);
  EXPECT_TRUE(ItemOf(&dialog, kSetupFile)->isVisible());
  EXPECT_FALSE(ItemOf(&dialog, kList)->isVisible());
  EXPECT_FALSE(ItemOf(&dialog, kList)->isEnabled());
  EXPECT_LT(dialog.height(), codes_height);
  const QString setup = "C:\\PRINTERS\\SETUPS\\LANDSCAP.SET";
  const QString cleanup = "d:\\printers\\setups\\portrait.set";
  // The field stops at 31 characters because the half of 32 bytes also needs its closing zero.
  Type(&dialog, kSetupFile, setup + "X");  // the 32nd character is not taken
  Type(&dialog, kCleanupFile, cleanup);

  Click(&dialog, kStrings);  // the codes are still there
  EXPECT_EQ(Lines(&dialog).size(), 3);
  Click(&dialog, kNone);
  Click(&dialog, kFiles);  // and so are the names
  EXPECT_EQ(Field(&dialog, kSetupFile)->text(), setup);
  EXPECT_EQ(Field(&dialog, kCleanupFile)->text(), cleanup.toUpper());
  Press(&dialog, "ok");

  const uint8_t* bytes = BytesOf(item_.header);
  EXPECT_EQ(item_.header.path.setup_kind, 0x8000);
  // The temporary string lives until the end of the whole expression, so `memcmp` may read its
  // data here.
  EXPECT_EQ(std::memcmp(bytes + 90, setup.toStdString().data(), 31), 0);
  EXPECT_EQ(bytes[121], 0);
  EXPECT_EQ(std::memcmp(bytes + 122, cleanup.toUpper().toStdString().data(), 31), 0);
  EXPECT_EQ(bytes[153], 0);
  for (const size_t offset : Changed(before, item_.header))
    EXPECT_TRUE(IsSetupByte(offset)) << offset;
}

TEST_F(PrinterSetupDialog, FileNamesRefuseTheirCharactersTypedOrPasted) {
  dpModSetDlgProc dialog(nullptr, item_, false, EditMode::kDosServer);
  dialog.show();
  Click(&dialog, kFiles);
  const uint64_t alarms = pm::AlarmCount(pm::Alarm::kWarning);
  Type(&dialog, kSetupFile, "c:\\a b+c.set");
  EXPECT_EQ(Field(&dialog, kSetupFile)->text(), "C:\\ABC.SET");
  // One warning each for the space and the plus; the small letters are turned into capitals.
  EXPECT_GE(pm::AlarmCount(pm::Alarm::kWarning), alarms + 2);

  QApplication::clipboard()->setText("x:/lp t1;*.set");
  Field(&dialog, kCleanupFile)->paste();
  EXPECT_EQ(Field(&dialog, kCleanupFile)->text(), "X:LPT1.SET");

  // Set texts pass the filter too; and a name that got past it anyway is refused at OK.
  Field(&dialog, kCleanupFile)->setText("A B");
  EXPECT_EQ(Field(&dialog, kCleanupFile)->text(), "AB");
  // Without its validator the field accepts the space, so the next OK has to find the bad name by
  // its own check.
  Field(&dialog, kCleanupFile)->setValidator(nullptr);
  Field(&dialog, kCleanupFile)->setText("A B");
  const uint64_t errors = pm::AlarmCount(pm::Alarm::kError);
  Press(&dialog, "ok");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_GT(pm::AlarmCount(pm::Alarm::kError), errors);
  // Still the count of the two codes from `SetUp`: a refused OK must not store a part of the
  // settings.
  EXPECT_EQ(item_.header.path.setup_kind, 2);
  Field(&dialog, kCleanupFile)->setText("AB");
  Press(&dialog, "ok");
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(ReadPrinterSetup(item_.header.path).cleanup_file, "AB");
}

TEST_F(PrinterSetupDialog, DelaysOfALocalPrinterAreLockedOnAnOs2Server) {
  struct Case {
    bool remote;
    EditMode mode;
    bool enabled;
  };
  // The delays are locked only when both conditions hold, a local printer and an OS/2 server;
  // changing either one frees them.
  const Case cases[] = {
      {false, EditMode::kOs2Server, false},
      {true, EditMode::kOs2Server, true},
      {false, EditMode::kDosServer, true},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case. On a shared item the 3600 stored by one case would spoil the 7
    // expected by the next.
    ResourceItem item = item_;
    dpModSetDlgProc dialog(nullptr, item, c.remote, c.mode);
    dialog.show();
    for (const uint32_t id : {2414, 2415, 2416, 2417, 2418, 2419}) {
      EXPECT_EQ(ItemOf(&dialog, id)->isEnabled(), c.enabled) << id;
    }
    // A change of layout enables and disables controls, and it must not unlock the delays on the
    // way.
    Click(&dialog, kFiles);
    EXPECT_EQ(ItemOf(&dialog, 2415)->isEnabled(), c.enabled);
    if (c.enabled) ItemOf<pm::SpinButton>(&dialog, 2418)->setValue(3600);
    Press(&dialog, "ok");
    EXPECT_EQ(item.header.path.setup_delay, 5);
    // A locked delay is kept as it was, not stored as 0.
    EXPECT_EQ(item.header.path.cleanup_delay, c.enabled ? 3600 : 7);
  }
}

TEST_F(PrinterSetupDialog, ARejectedDelayKeepsTheDialogOpenAndCancelChangesNothing) {
  const ResourceRecord before = item_.header;
  dpModSetDlgProc dialog(nullptr, item_, false, EditMode::kDosServer);
  dialog.show();
  // One more than the 3600 that the test above stores, put into the inner line edit so that OK has
  // to refuse it.
  ItemOf<pm::SpinButton>(&dialog, 2415)->findChild<QLineEdit*>()->setText("3601");
  Press(&dialog, "ok");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(Changed(before, item_.header).empty());

  OnNextModal([](QWidget* modal) {
    Click(modal, kFiles);
    QTest::keyClicks(pm::Item<QLineEdit>(modal, kSetupFile), "C:\\A.SET");
    Press(modal, "cancel");
  });
  // The queued steps choose files and type a name before they cancel, so there is an edit that
  // could have leaked into the header.
  EXPECT_FALSE(EditPrinterSetup(nullptr, item_, false));
  EXPECT_TRUE(Changed(before, item_.header).empty());
}

// Find picks a file of the machine's drives; the name must fit the field whole.
class SetupFileFind : public TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    // This fixture does not derive from `PrinterDialogTest`, so it has to prepare the application
    // and the item itself.
    qm::test::EnsurePmApplication();
    WriteHost("SETUPS/LAND.SET", Filled(4, 27));
    WriteHost("PRINTER.SETUPS/A-LONGER-NAME.SET", Filled(4, 27));
    item_ = PrinterItem();
  }

  // Presses the Find button `find` and picks `name` in the file dialog.
  static void Pick(QWidget* dialog, uint32_t find, const QString& name, std::string* title) {
    // Must come before the click on Find, which waits for the file dialog. `name` is copied into
    // the closure, while `title` points to the caller's string, which outlives the click and is
    // filled when `Pick` returns.
    OnNextModal([name, title](QWidget* files) {
      *title = files->windowTitle().toStdString();
      pm::Item<QLineEdit>(files, 258)->setText(name);
      Press(files, "ok");
    });
    Click(dialog, find);
  }

  ResourceItem item_;
};

TEST_F(SetupFileFind, PutsThePickedNameIntoTheField) {
  dpModSetDlgProc dialog(nullptr, item_, false, EditMode::kDosServer);
  dialog.show();
  Click(&dialog, kFiles);
  std::string title;
  Pick(&dialog, 2432, "C:\\SETUPS\\LAND.SET", &title);
  EXPECT_EQ(title, "Printer Setup File (@LASER)");
  EXPECT_EQ(ItemOf<QLineEdit>(&dialog, kSetupFile)->text(), "C:\\SETUPS\\LAND.SET");

  // C:\PRINTER.SETUPS\A-LONGER-NAME.SET has 35 characters: the server would read another name.
  ItemOf<QLineEdit>(&dialog, kCleanupFile)->setText("C:\\OLD.SET");
  const uint64_t errors = pm::AlarmCount(pm::Alarm::kError);
  Pick(&dialog, 2435, "C:\\PRINTER.SETUPS\\A-LONGER-NAME.SET", &title);
  EXPECT_EQ(title, "Printer Cleanup File (@LASER)");
  EXPECT_GT(pm::AlarmCount(pm::Alarm::kError), errors);
  EXPECT_EQ(ItemOf<QLineEdit>(&dialog, kCleanupFile)->text(), "C:\\OLD.SET");

  // A refused pick does not block OK: the name that stayed in the field is stored with the
  // accepted one.
  Press(&dialog, "ok");
  const PrinterSetup setup = ReadPrinterSetup(item_.header.path);
  EXPECT_EQ(setup.setup_file, "C:\\SETUPS\\LAND.SET");
  EXPECT_EQ(setup.cleanup_file, "C:\\OLD.SET");
}

}  // namespace
}  // namespace qm::netadmin::testing
