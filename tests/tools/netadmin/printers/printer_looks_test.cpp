// Every printer dialog, in each of its forms, at its normal, its smallest and a larger size: no
// control is cut or covers another, every control has its hint and every dialog its help panel.
// With QM_SCREENSHOTS naming a directory, each form is also saved there as a PNG.
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/pm/help.h"
#include "platform/pm/strings.h"
#include "tests/tools/netadmin/printers/dialog_fixture.h"
#include "tools/netadmin/printers/printer_options.h"
#include "tools/netadmin/printers/printer_setup.h"
#include "tools/netadmin/printers/serial_settings.h"
#include "tools/netadmin/store/printer_settings.h"

namespace qm::netadmin::testing {
namespace {

// One dialog to lay out. The name goes into failure messages and file names. `open` gets the item
// by reference because it may write the header first, and that must happen before the dialog is
// constructed on it.
struct Form {
  const char* name;
  std::function<std::unique_ptr<QDialog>(ResourceItem&)> open;
};

// Collects the dialog's controls at every depth. Children with id 0 are left out, since only
// numbered items are compared. `isVisibleTo` leaves out controls that the current form hides.
std::vector<QWidget*> ShownItems(QWidget* dialog) {
  std::vector<QWidget*> shown;
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    if (pm::IdOf(child) != 0 && child->isVisibleTo(dialog)) shown.push_back(child);
  }
  return shown;
}

// A widget's own position is relative to its parent, so items in different group boxes could not
// be compared. Mapping to the dialog gives them all one origin.
QRect InDialog(QWidget* dialog, QWidget* child) {
  return QRect(child->mapTo(dialog, QPoint(0, 0)), child->size());
}

// Checks one size of one form. The rectangles are read from the live widgets, so the dialog must
// already be shown and resized.
void CheckFits(QDialog* dialog, const std::string& what) {
  const std::vector<QWidget*> shown = ShownItems(dialog);
  // With no items the loops below would pass without having checked anything.
  ASSERT_FALSE(shown.empty()) << what;
  for (QWidget* a : shown) {
    const QRect rect = InDialog(dialog, a);
    EXPECT_TRUE(dialog->rect().contains(rect))
        << what << ": item " << pm::IdOf(a) << " leaves the dialog";
    // A widget that has no hint reports an invalid size of -1 by -1, which any real size
    // satisfies.
    const QSize needed = a->minimumSizeHint();
    EXPECT_GE(a->width(), needed.width()) << what << ": item " << pm::IdOf(a) << " is cut";
    EXPECT_GE(a->height(), needed.height()) << what << ": item " << pm::IdOf(a) << " is cut";
    for (QWidget* b : shown) {
      // Comparing the pointers takes each pair once and never an item with itself. A container
      // rightly covers its own children, so ancestors are skipped too.
      if (a >= b || a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      EXPECT_FALSE(rect.intersects(InDialog(dialog, b)))
          << what << ": items " << pm::IdOf(a) << " and " << pm::IdOf(b) << " overlap";
    }
  }
}

TEST(PrinterDialogLooks, EveryFormFitsAtItsNormalAndSmallestSize) {
  qm::test::EnsurePmApplication();
  const Form forms[] = {
      {"options",
       [](ResourceItem& item) { return std::make_unique<dpModPrtOptDlgProc>(nullptr, item); }},
      {"serial-hardware",
       [](ResourceItem& item) {
         SetPrinterSerialDefaults(item.header.path);
         return std::make_unique<dpModSerialDlgProc>(nullptr, item);
       }},
      {"serial-int14",
       [](ResourceItem& item) {
         // The defaults store 0x00E3 in `bios_serial`, so they must come before the line that
         // replaces it with 0xFFE3, the INT 14 form of the same settings.
         SetPrinterSerialDefaults(item.header.path);
         item.header.path.bios_serial = uint16_t{0xFFE3};
         return std::make_unique<dpModSerialDlgProc>(nullptr, item);
       }},
      {"setup-none",
       [](ResourceItem& item) {
         // Without this write the pattern of `PrinterItem` would remain: bytes 88 and 89 are 107
         // and 114, the word 0x726B, which reads as a full area of 64 codes.
         WritePrinterSetup({}, item.header.path);
         return std::make_unique<dpModSetDlgProc>(nullptr, item, false, EditMode::kOs2Server);
       }},
      {"setup-strings",
       [](ResourceItem& item) {
         WritePrinterSetup({SetupKind::kCodes, {27, 69, 27, 38, 108, 49, 79}, {}, {}},
                           item.header.path);
         return std::make_unique<dpModSetDlgProc>(nullptr, item, false, EditMode::kDosServer);
       }},
      {"setup-files",
       [](ResourceItem& item) {
         WritePrinterSetup(
             {SetupKind::kFiles, {}, "C:\\PRINT\\LANDSCAP.SET", "C:\\PRINT\\RESET.SET"},
             item.header.path);
         return std::make_unique<dpModSetDlgProc>(nullptr, item, true, EditMode::kOs2Server);
       }},
  };
  const char* screenshots = std::getenv("QM_SCREENSHOTS");
  for (const Form& form : forms) {
    ResourceItem item = PrinterItem();
    std::unique_ptr<QDialog> dialog = form.open(item);
    // A visible widget gets its resize event at once, so after each `resize` below the layout has
    // placed the controls before they are measured.
    dialog->show();
    // Taken before the loop, because the loop changes the size. At 400 by 300, for example, the
    // large size would be 600 by 450.
    const QSize normal = dialog->size();
    const struct {
      const char* name;
      QSize size;
    } sizes[] = {{"normal", normal}, {"small", dialog->minimumSize()}, {"large", normal * 1.5}};
    for (const auto& size : sizes) {
      dialog->resize(size.size);
      const std::string what = std::string(form.name) + " " + size.name;
      CheckFits(dialog.get(), what);
      if (screenshots != nullptr) {
        const QString file =
            QDir(screenshots).filePath(QString("printer-%1-%2.png").arg(form.name, size.name));
        EXPECT_TRUE(dialog->grab().save(file)) << file.toStdString();
      }
    }
    const uint32_t dialog_id = pm::IdOf(dialog.get());
    // Unlike `ShownItems`, this walks hidden controls too, so a hint is required even for the
    // layouts that this form does not show.
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
      const uint32_t id = pm::IdOf(child);
      if (id == 0 || id == dialog_id) continue;
      EXPECT_TRUE(pm::LoadString(static_cast<uint16_t>(id))) << "no hint for " << id;
    }
    // Clearing the lowest bit lets an odd id use the panel of the even id below it: 2401 would be
    // looked up as 2400.
    EXPECT_NE(pm::FindHelpPanel(dialog_id & ~1U), nullptr) << dialog_id;
  }
  EXPECT_NE(pm::FindHelpPanel(kSetupFileHelp), nullptr);
  EXPECT_TRUE(pm::DuplicateStringIds().empty());
  EXPECT_TRUE(pm::DuplicateHelpPanelIds().empty());
}

TEST(PrinterDialogLooks, HelpAndF1ShowTheDialogsPanel) {
  qm::test::EnsurePmApplication();
  // The frame is declared before the dialogs, so they are destroyed first. Otherwise the frame
  // would try to delete children that live on the stack.
  QWidget frame;
  pm::HelpInstance help("Help", 0, 0);
  help.Associate(&frame);
  ResourceItem item = PrinterItem();
  dpModPrtOptDlgProc options(&frame, item);
  dpModSerialDlgProc serial(&frame, item);
  dpModSetDlgProc setup(&frame, item, false, EditMode::kDosServer);
  for (QDialog* dialog : std::initializer_list<QDialog*>{&options, &serial, &setup}) {
    dialog->show();
    Press(dialog, "help");
    EXPECT_EQ(help.shown_panel(), pm::IdOf(dialog));
    EXPECT_TRUE(dialog->isVisible());
    // Replaces the panel that the button brought up. Without this the F1 check would pass even if
    // the key did nothing.
    help.DisplayPanel(1);
    QTest::keyClick(dialog, Qt::Key_F1);
    EXPECT_EQ(help.shown_panel(), pm::IdOf(dialog));
  }
  // The file dialog is a child of the setup dialog, not of the frame itself, and its help is a
  // panel constant of its own.
  dpFindPrSetup files(&setup, "Printer Setup File (@LASER)");
  files.show();
  if (const char* screenshots = std::getenv("QM_SCREENSHOTS")) {
    EXPECT_TRUE(files.grab().save(QDir(screenshots).filePath("printer-setup-find.png")));
  }
  Press(&files, "help");
  EXPECT_EQ(help.shown_panel(), kSetupFileHelp);
  help.Dissociate();
}

}  // namespace
}  // namespace qm::netadmin::testing
