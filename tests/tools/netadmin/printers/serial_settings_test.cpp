/*
 * Drives the serial settings window of a printer through its controls and checks the path area it
 * leaves in the item's header. Each test sets the word length to 0 so that the window opens on the
 * defaults, then picks buttons and list entries by id and closes it with ok or cancel. The window
 * works on item_ itself, so a second window opened on the same item shows what the first one
 * stored. Selections are checked as texts, the stored results as indexes, divisors and packed
 * bits.
 */
#include "tools/netadmin/printers/serial_settings.h"

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>

#include "tests/tools/netadmin/printers/dialog_fixture.h"
#include "tools/netadmin/printers/printer_dialogs.h"

namespace qm::netadmin::testing {
namespace {

class SerialSettings : public PrinterDialogTest {
 protected:
  static bool Checked(QWidget* dialog, uint32_t id) {
    return ItemOf<QRadioButton>(dialog, id)->isChecked();
  }
  static QString Selected(QWidget* dialog, uint32_t id) {
    return ItemOf<QComboBox>(dialog, id)->currentText();
  }
  // Finds the entry by its text, because the row of a rate differs between the hardware list and
  // the shorter BIOS list. ASSERT_GE leaves just this helper: after a failure the test goes on
  // with the old selection.
  static void Choose(QWidget* dialog, uint32_t id, const QString& text) {
    auto* list = ItemOf<QComboBox>(dialog, id);
    const int index = list->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    list->setCurrentIndex(index);
  }
  static QStringList Entries(QWidget* dialog, uint32_t id) {
    auto* list = ItemOf<QComboBox>(dialog, id);
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
    return entries;
  }
};

TEST_F(SerialSettings, ANewPrinterOpensOnTheDefaults) {
  item_.header.path.word_length = 0;
  const ResourceRecord before = item_.header;
  dpModSerialDlgProc dialog(nullptr, item_);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Serial Settings (@LASER)");
  EXPECT_TRUE(Checked(&dialog, 2310));
  EXPECT_TRUE(Checked(&dialog, 2314));
  EXPECT_TRUE(Checked(&dialog, 2319));
  EXPECT_TRUE(Checked(&dialog, 2320));
  EXPECT_EQ(Selected(&dialog, 2316), "9600");
  EXPECT_EQ(Selected(&dialog, 2317), "None");
  EXPECT_EQ(Entries(&dialog, 2316).size(), 16);
  EXPECT_EQ(Entries(&dialog, 2317), (QStringList{"None", "Odd", "Even", "Mark"}));
  EXPECT_TRUE(ItemOf(&dialog, 2312)->isEnabled());
  EXPECT_EQ(dialog.focusWidget(), ItemOf(&dialog, 2310));

  Press(&dialog, "ok");
  EXPECT_EQ(dialog.result(), 1);
  const ResourcePathArea& path = item_.header.path;
  EXPECT_EQ(path.rate_index, 11);
  // The divisor is taken from 115200: 115200 / 9600 = 12.
  EXPECT_EQ(path.rate_divisor, 12);
  EXPECT_EQ(path.word_length, 3);
  EXPECT_EQ(path.serial_reserved, 3);
  EXPECT_EQ(path.flow_control, 1);
  // The low byte is laid out like the parameter byte of INT 14h: 0xE3 is 111 for 9600, 00 for no
  // parity, 0 for one stop bit and 11 for 8 data bits. The high byte is 0 for access to the
  // hardware and 0xFF for the BIOS.
  EXPECT_EQ(path.bios_serial, 0x00E3);
  // Bytes outside the serial fields have to stay as they were; the offset of a stray one is
  // printed.
  for (const size_t offset : Changed(before, item_.header)) {
    EXPECT_TRUE((offset >= 160 && offset <= 168) || offset == 177 || offset == 178) << offset;
  }
}

TEST_F(SerialSettings, SwitchingToInt14KeepsWhatTheBiosOffers) {
  item_.header.path.word_length = 0;
  dpModSerialDlgProc dialog(nullptr, item_);
  dialog.show();
  Choose(&dialog, 2316, "19200");
  Click(&dialog, 2321);  // 2 stop bits
  Click(&dialog, 2311);
  EXPECT_EQ(Entries(&dialog, 2316),
            (QStringList{"110", "150", "300", "600", "1200", "2400", "4800", "9600"}));
  EXPECT_EQ(Entries(&dialog, 2317), (QStringList{"None", "Odd", "Even"}));
  // 19200 is missing from the BIOS list, so the rate falls back to 9600, while the 2 stop bits
  // survive the switch.
  EXPECT_EQ(Selected(&dialog, 2316), "9600");
  EXPECT_EQ(Selected(&dialog, 2317), "None");
  EXPECT_TRUE(Checked(&dialog, 2319));
  EXPECT_TRUE(Checked(&dialog, 2321));
  EXPECT_FALSE(ItemOf(&dialog, 2312)->isEnabled());
  Click(&dialog, 2320);
  Press(&dialog, "ok");
  EXPECT_EQ(item_.header.path.bios_serial, 0xFFE3);
  EXPECT_EQ(item_.header.path.rate_index, 11);

  // Back on the hardware, the full list again, and the flow control.
  dpModSerialDlgProc again(nullptr, item_);
  again.show();
  EXPECT_TRUE(Checked(&again, 2311));
  EXPECT_EQ(again.focusWidget(), ItemOf(&again, 2311));
  Choose(&again, 2316, "300");
  Choose(&again, 2317, "Even");
  Click(&again, 2318);
  Click(&again, 2310);
  EXPECT_EQ(Entries(&again, 2316).size(), 16);
  EXPECT_EQ(Selected(&again, 2316), "300");
  EXPECT_EQ(Selected(&again, 2317), "Even");
  EXPECT_TRUE(Checked(&again, 2318));
  EXPECT_TRUE(ItemOf(&again, 2312)->isEnabled());
  Press(&again, "ok");
  // 0x5A is 010 for 300, 11 for even, 0 for one stop bit and 10 for 7 data bits, with the high
  // byte back at 0.
  EXPECT_EQ(item_.header.path.bios_serial, 0x005A);
  EXPECT_EQ(item_.header.path.parity, 3);
  EXPECT_EQ(item_.header.path.word_length, 2);
}

TEST_F(SerialSettings, RatesAndParitiesThatTheBiosLacksStayOnTheHardware) {
  item_.header.path.word_length = 0;
  dpModSerialDlgProc dialog(nullptr, item_);
  dialog.show();
  Choose(&dialog, 2316, "1800");
  Choose(&dialog, 2317, "Mark");
  Click(&dialog, 2315);
  Press(&dialog, "ok");
  const ResourcePathArea& path = item_.header.path;
  EXPECT_EQ(path.parity, 5);
  EXPECT_EQ(path.rate_index, 6);
  EXPECT_EQ(path.rate_divisor, 64);
  EXPECT_EQ(path.flow_control, 2);
  EXPECT_EQ(path.bios_serial, 0x0083);  // rate bits of 1200, no parity bits, hardware access
}

TEST_F(SerialSettings, CancelChangesNothing) {
  item_.header.path.word_length = 0;
  const ResourceRecord before = item_.header;
  // EditPrinterSerial blocks until its window closes, so the answer has to be set up before the
  // call.
  OnNextModal([](QWidget* dialog) {
    Click(dialog, 2311);
    Press(dialog, "cancel");
  });
  EXPECT_FALSE(EditPrinterSerial(nullptr, item_));
  EXPECT_TRUE(Changed(before, item_.header).empty());

  // A new printer of the Add dialog has the defaults already.
  SetPrinterSerialDefaults(item_);
  EXPECT_EQ(item_.header.path.bios_serial, 0x00E3);
  OnNextModal([](QWidget* dialog) { Press(dialog, "ok"); });
  EXPECT_TRUE(EditPrinterSerial(nullptr, item_));
}

}  // namespace
}  // namespace qm::netadmin::testing
