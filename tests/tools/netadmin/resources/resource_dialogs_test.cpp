// The modify dialogs of each kind of resource and the access-control editor, opened from the
// page on resources that the store made.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QRadioButton>
#include <filesystem>

#include "tests/tools/netadmin/resources/page_fixture.h"
#include "tools/netadmin/store/resource_type.h"

namespace qm::netadmin::testing {
namespace {

using S = ModalScript;

// Turns text into the byte vector that WriteHost takes.
ByteVector AsVector(const std::string& text) { return ByteVector(text.begin(), text.end()); }

class DialogsTest : public ResourcesPageTest {
 protected:
  void SetUp() override {
    ResourcesPageTest::SetUp();
    // One directory and one parallel printer, the two resources that most tests open; a test that
    // needs another shares it and reloads the page itself.
    Share("DATA", Header("D:\\DATA", 0, 0xFFA0));
    Share("@LASER", Header(" LPT1", kDeviceLpt1, 0xE800));
    page_->Reload();
  }
  // Opens the modify dialog of the resource with the script.
  void Modify(std::string_view name, ModalScript& script) {
    // The page's buttons act on the selected row, so the selection comes first.
    Select(name);
    Press(script, 204);
  }
  void Access(std::string_view name, ModalScript& script) {
    Select(name);
    Press(script, 206);
  }
  // Picks a listed line by its row and types anything else into the edit field, which is how a
  // queue of another computer is entered. A listed text is never typed, so the window sees a real
  // selection.
  static void SelectPrinter(QWidget* w, const QString& text) {
    auto* list = pm::Item<QComboBox>(w, 2220);
    ASSERT_NE(list, nullptr);
    const int row = list->findText(text);
    if (row >= 0) {
      list->setCurrentIndex(row);
    } else {
      list->setEditText(text);
    }
  }
};

TEST_F(DialogsTest, APrinterPicksItsPortOrQueue) {
  admin_->set_edit_mode(EditMode::kDosServer);
  ModalScript port;
  port.On(2200, [](QWidget* w) {
    S::Shot(w, "dialog-2200-printer");
    SelectPrinter(w, "COM2");
    // The button for the serial settings follows the selection at once: on for a COM port, off for
    // an LPT port.
    EXPECT_TRUE(pm::Item<QWidget>(w, 2221)->isEnabled());
    SelectPrinter(w, "LPT1");
    EXPECT_FALSE(pm::Item<QWidget>(w, 2221)->isEnabled());
    SelectPrinter(w, "COM2");
    S::Press(w, "ok");
  });
  Modify("@LASER", port);
  ResourceRecord laser = Stored("@LASER");
  EXPECT_EQ(laser.path_text(), " COM2");
  EXPECT_EQ(laser.path.device_code, kDeviceCom2);
  EXPECT_EQ(ItemNamed("@LASER").resource_class, kClassSerialPrinter);

  ModalScript unknown;
  // The script lists the windows in the order they must appear. A refused name shows its message
  // and then the same dialog again, so dialog 2200 is answered twice around message 10059.
  unknown
      .On(2200,
          [](QWidget* w) {
            SelectPrinter(w, "PRINTQ1");
            S::Press(w, "ok");
          })
      .On(10059, S::Ok())
      .On(2200, S::Answer("cancel"));
  Modify("@LASER", unknown);

  // On an OS/2 server a name that is not listed is a queue of another computer.
  admin_->set_edit_mode(EditMode::kOs2Server);
  ModalScript queue;
  // The first name is refused with message 10133 and the dialog stays; the second one is accepted
  // and stored as a queue rather than a port.
  queue
      .On(2200,
          [](QWidget* w) {
            SelectPrinter(w, "LASERQUEUE1");
            S::Press(w, "ok");
          })
      .On(10133, S::Ok())
      .On(2200, [](QWidget* w) {
        SelectPrinter(w, "PRINTQ1");
        S::Press(w, "ok");
      });
  Modify("@LASER", queue);
  laser = Stored("@LASER");
  EXPECT_EQ(laser.path_text(), " PRINTQ1");
  EXPECT_EQ(laser.path.device_code, kDeviceQueue);
  EXPECT_EQ(ItemNamed("@LASER").resource_class, kClassQueue);

  // Its line is the other-queue line now, named after it; the queue dialog can rename it.
  ModalScript other;
  // Pressing ok on the other-queue line does not end the edit: window 900 follows and asks for the
  // queue's name, so the stored path can change while the line stays selected.
  other
      .On(2200,
          [](QWidget* w) {
            auto* list = pm::Item<QComboBox>(w, 2220);
            EXPECT_EQ(list->currentText(), "PRINTQ1 - Other OS/2 Print Queue");
            S::Press(w, "ok");
          })
      .On(900, [](QWidget* w) {
        S::Shot(w, "dialog-900-queue");
        S::Type(w, 910, "PRINTQ2");
        S::Press(w, "ok");
      });
  Modify("@LASER", other);
  EXPECT_EQ(Stored("@LASER").path_text(), " PRINTQ2");
}

TEST_F(DialogsTest, AnOs2ServerListsThisComputersPrintQueues) {
  // The PRINTER line gives this computer a printer on LPT2 that prints to a file in the test's
  // directory. Its queue, LPT2Q, is what the dialog should list first.
  WriteHost("CONFIG.SYS", AsVector("PRINTER=LPT2 file:" + Host("lpt2.out") + "\n"));
  std::filesystem::create_directories(Host("spool"));
  ModalScript pick;
  pick.On(2200, [](QWidget* w) {
    auto* list = pm::Item<QComboBox>(w, 2220);
    // One queue, the other-queue line and the seven ports LPT1 to LPT3 and COM1 to COM4 make nine.
    // ASSERT stops here if the list is shorter, before rows are read from it.
    ASSERT_GE(list->count(), 9);
    EXPECT_TRUE(list->itemText(0).startsWith("LPT2Q - file:")) << list->itemText(0).toStdString();
    EXPECT_EQ(list->itemText(1), "Other OS/2 Print Queue");
    EXPECT_EQ(list->itemText(2), "LPT1");
    EXPECT_EQ(list->currentText(), "LPT1");  // the stored port
    EXPECT_FALSE(pm::Item<QWidget>(w, 2221)->isEnabled());
    list->setCurrentIndex(0);
    S::Press(w, "ok");
  });
  Modify("@LASER", pick);
  const ResourceRecord laser = Stored("@LASER");
  // Just the queue's name is stored, without the " - file:" part that the line shows.
  EXPECT_EQ(laser.path_text(), " LPT2Q");
  EXPECT_EQ(laser.path.device_code, kDeviceQueue);

  ModalScript again;
  again.On(2200, [](QWidget* w) {
    // The stored name has to lead back to the queue's own line; otherwise it would appear as a
    // queue of another computer.
    EXPECT_EQ(pm::Item<QComboBox>(w, 2220)->currentIndex(), 0);
    S::Press(w, "cancel");
  });
  Modify("@LASER", again);
}

TEST_F(DialogsTest, ANewPrinterHasSerialDefaultsAndItsOwnDialogs) {
  admin_->set_edit_mode(EditMode::kDosServer);
  ModalScript add;
  add.On(2000,
         [](QWidget* w) {
           // Choosing a device as the kind makes the name field put the @ in front and turn the
           // letters into capitals: "ink" becomes "@INK".
           pm::Item<QRadioButton>(w, 2013)->click();
           QTest::keyClicks(pm::Item<QLineEdit>(w, 2010), "ink");
           EXPECT_EQ(pm::Item<QLineEdit>(w, 2010)->text(), "@INK");
           S::Click(w, 2025);
         })
      .On(2200,
          [](QWidget* w) {
            SelectPrinter(w, "COM1");
            // Each of the three buttons opens a window of its own, 2221 the 2300, 2222 the 2100
            // and 2223 the 2400. Cancelling one leads back to dialog 2200, so that id returns
            // after every step.
            S::Click(w, 2221);
          })
      .On(2300, S::Answer("cancel"))
      .On(2200, [](QWidget* w) { S::Click(w, 2222); })
      .On(2100, S::Answer("cancel"))
      .On(2200, [](QWidget* w) { S::Click(w, 2223); })
      .On(2400, S::Answer("cancel"))
      .On(2200, S::Ok());
  Press(add, 202);
  const ResourceRecord ink = Stored("@INK");
  EXPECT_EQ(ink.path_text(), " COM1");
  EXPECT_EQ(ink.path.device_code, kDeviceCom1);
  // The serial window was cancelled, so a word length other than 0 can come only from the defaults
  // given to the new printer.
  EXPECT_NE(ink.path.word_length, 0);  // the serial defaults of a new printer
  // No named entries, and the default rights of a device for everybody.
  EXPECT_EQ(Entries(ink.acl), (AclEntries{{}, 0xE800}));
  EXPECT_EQ(ItemNamed("@INK").resource_class, kClassSerialPrinter);
}

TEST_F(DialogsTest, APrinterBecomesAnotherComputersOnlyAfterTheQuestion) {
  ModalScript global;
  global
      .On(2200,
          [](QWidget* w) {
            pm::Item<QRadioButton>(w, 2214)->click();
            // A device of another computer needs a name with @, so the field starts with it.
            EXPECT_EQ(pm::Item<QLineEdit>(w, 2219)->text(), "@");
            S::Type(w, 2217, "SERVER2");
            S::Type(w, 2219, "@PRINT");
            S::Press(w, "ok");
          })
      .On(10058, S::Answer("no"))
      .On(2200, S::Ok())
      .On(10058, S::Answer("yes"));
  Modify("@LASER", global);
  const ResourceRecord laser = Stored("@LASER");
  EXPECT_EQ(laser.path_text(), "\\\\SERVER2\\@PRINT");
  // The reference is taken after Modify, because the edit may rebuild the page's items.
  const ResourceItem& item = ItemNamed("@LASER");
  EXPECT_EQ(item.global, 1);
  EXPECT_EQ(item.resource_class, kClassUnclassified);  // as read back: a global device

  // From now on its dialog is the one of another computer's device.
  ModalScript device;
  device
      .On(2800,
          [](QWidget* w) {
            S::Shot(w, "dialog-2800-global");
            EXPECT_EQ(pm::Item<QLineEdit>(w, 2817)->text(), "SERVER2");
            EXPECT_EQ(pm::Item<QLineEdit>(w, 2819)->text(), "@PRINT");
            // Without the @ the name is no device; message 10048 refuses it and the dialog stays
            // open until it is cancelled.
            S::Type(w, 2819, "PRINT");
            S::Press(w, "ok");
          })
      .On(10048, S::Ok())
      .On(2800, S::Answer("cancel"));
  Modify("@LASER", device);
}

TEST_F(DialogsTest, TheMailQueueGoesBackToThisComputerWithoutItsNetworkPath) {
  // The local mail queue has an empty path, which is the state the second half of the test has to
  // restore.
  ResourceRecord mail = Header("", 0, 0xE800);
  Share("@MAIL", mail);
  page_->Reload();
  ModalScript away;
  away.On(2500, [](QWidget* w) {
    S::Shot(w, "dialog-2500-mail");
    pm::Item<QRadioButton>(w, 2214)->click();
    // The remote name is filled in already, so the computer's name is the one thing to type.
    EXPECT_EQ(pm::Item<QLineEdit>(w, 2219)->text(), "@MAIL");
    S::Type(w, 2217, "HUB");
    S::Press(w, "ok");
  });
  Modify("@MAIL", away);
  EXPECT_EQ(Stored("@MAIL").path_text(), "\\\\HUB\\@MAIL");
  EXPECT_EQ(ItemNamed("@MAIL").global, 1);

  ModalScript back;
  back.On(2500, [](QWidget* w) {
    EXPECT_EQ(pm::Item<QLineEdit>(w, 2217)->text(), "HUB");
    pm::Item<QRadioButton>(w, 2213)->click();
    S::Press(w, "ok");
  });
  Modify("@MAIL", back);
  // If the network path stayed in the record, the queue would still count as global after the next
  // read.
  EXPECT_EQ(Stored("@MAIL").path_text(), "");
  EXPECT_EQ(ItemNamed("@MAIL").global, 0);
}

TEST_F(DialogsTest, TheScreenKeepsItsClassAndTheIconItsTag) {
  Share("@SCREEN", Header(" SCREEN", kDeviceScreen, 0x8800));
  page_->Reload();
  ModalScript screen;
  screen
      .On(2600,
          [](QWidget* w) {
            S::Shot(w, "dialog-2600-screen");
            pm::Item<QRadioButton>(w, 2612)->click();
            S::Click(w, 2615);
          })
      .On(3200, [](QWidget* w) { S::Press(w, "ok"); })  // a group of one: the first icon
      .On(2600, S::Ok());
  Modify("@SCREEN", screen);
  // Reads the resources from disk again, so the class checked below comes from the stored record
  // and not from what the dialog left in memory.
  page_->Reload();
  Select("@SCREEN");
  EXPECT_EQ(Stored("@SCREEN").path.mode, 1);
  for (const ResourceItem& item : page_->items()) {
    if (item.name == "@SCREEN") {
      EXPECT_EQ(item.resource_class, kClassScreen);
    }
  }

  // A folder picked in the chooser survives in the description; Cancel of the dialog drops it.
  ModalScript icon;
  icon.On(2900, [](QWidget* w) { S::Click(w, 2924); })
      .On(3200,
          [](QWidget* w) {
            S::Shot(w, "dialog-3200-icon");
            auto* list = w->findChild<QListWidget*>("id3510");
            ASSERT_NE(list, nullptr);
            // The chooser offers the 13 icons of the directory group, from 44 to 56. Row 4 is
            // therefore icon 48 with the tag E.
            EXPECT_EQ(list->count(), 13);
            list->setCurrentRow(4);
            S::Press(w, "ok");
          })
      .On(2900, S::Answer("cancel"));
  Modify("DATA", icon);
  EXPECT_EQ(Stored("DATA").description.view(), "Shared <A>");

  ModalScript kept;
  kept.On(2900, [](QWidget* w) { S::Click(w, 2924); })
      .On(3200,
          [](QWidget* w) {
            w->findChild<QListWidget*>("id3510")->setCurrentRow(4);
            S::Press(w, "ok");
          })
      .On(2900, S::Ok());
  Modify("DATA", kept);
  EXPECT_EQ(Stored("DATA").description.view(), "Shared <E>");
  EXPECT_EQ(ItemNamed("DATA").icon_id, 48);
}

TEST_F(DialogsTest, TheAccessEditorRefusesDuplicatesAndTheEverybodyName) {
  // One long visit to the editor, cancelled at the end. After a duplicate or an everybody name the
  // script expects the editor again, but after a bad path the path window itself, so that the text
  // can be corrected.
  ModalScript access;
  access.On(3000, [](QWidget* w) { S::Click(w, 3011); })
      .On(3900,
          [](QWidget* w) {
            auto* field = pm::Item<QLineEdit>(w, 3910);
            // Keys are typed one by one here so that the field's filter sees them: the colon is
            // dropped and letters become capitals.
            QTest::keyClicks(field, "\\data\\*.doc:");  // the colon is refused
            EXPECT_EQ(field->text(), "\\DATA\\*.DOC");
            S::Press(w, "ok");
          })
      .On(3000, [](QWidget* w) { S::Click(w, 3011); })
      .On(3900,
          [](QWidget* w) {
            S::Type(w, 3910, "\\DATA\\*.DOC");
            S::Press(w, "ok");
          })
      .On(10146, S::Ok())
      .On(3000, [](QWidget* w) { S::Click(w, 3011); })
      .On(3900,
          [](QWidget* w) {
            // A template path has to start with a backslash, as the accepted one does; message
            // 10069 refuses this one.
            S::Type(w, 3910, "DATA");
            S::Press(w, "ok");
          })
      .On(10069, S::Ok())
      .On(3900, S::Answer("cancel"))
      .On(3000,
          [](QWidget* w) {
            // The new template stands at row 0 and the base behind it. The base cannot be deleted,
            // so button 3012 goes off.
            pm::Item<QComboBox>(w, 3010)->setCurrentIndex(1);  // the base
            EXPECT_FALSE(pm::Item<QWidget>(w, 3012)->isEnabled());
            S::Click(w, 3015);
          })
      .On(4000,
          [](QWidget* w) {
            // "*" stands for everybody, whose entry is always there; a second one is refused.
            S::Type(w, 4010, "*");
            S::Press(w, "ok");
          })
      .On(10147, S::Ok())
      .On(3000, [](QWidget* w) { S::Click(w, 3015); })
      .On(4000,
          [](QWidget* w) {
            auto* field = pm::Item<QLineEdit>(w, 4010);
            // The blank is dropped while typing, so a name never contains one.
            QTest::keyClicks(field, "sa les");
            EXPECT_EQ(field->text(), "SALES");
            S::Press(w, "ok");
          })
      .On(3000, [](QWidget* w) { S::Click(w, 3017); })
      .On(4000,
          [](QWidget* w) {
            // Renaming starts from the entry just added, which is still selected, and goes through
            // the same check as adding.
            EXPECT_EQ(pm::Item<QLineEdit>(w, 4010)->text(), "SALES");
            S::Type(w, 4010, "*");  // would make a second everybody entry
            S::Press(w, "ok");
          })
      .On(10147, S::Ok())
      .On(3000, [](QWidget* w) {
        // The refused names left no trace: one named entry, then everybody at the end.
        EXPECT_EQ(Lines(w, 3014), (QStringList{"SALES", "*"}));
        S::Press(w, "cancel");
      });
  // The raw file is compared, so a rewrite that changes any byte would show even if the entries
  // read the same.
  const ByteVector before = HostBytes("CTRL/DATA/LINKACL");
  Access("DATA", access);
  EXPECT_EQ(HostBytes("CTRL/DATA/LINKACL"), before);  // Cancel kept nothing
}

TEST_F(DialogsTest, SetAllGrantsWhatTheResourceAndServerAllow) {
  // The rights granted depend on both the resource and the server: a directory on an OS/2 server
  // and a printer on a DOS server both lack the bit 0x0040 that a directory on a DOS server has.
  const struct {
    const char* name;
    EditMode mode;
    uint32_t dialog;
    uint16_t granted;
  } cases[] = {
      {"DATA", EditMode::kDosServer, 3000, 0xFFF0},
      {"DATA", EditMode::kOs2Server, 3000, 0xFFB0},
      {"@LASER", EditMode::kDosServer, 3100, 0xFFB0},
  };
  for (const auto& c : cases) {
    admin_->set_edit_mode(c.mode);
    uint16_t shown = 0;
    ModalScript access;
    access.On(c.dialog, [&](QWidget* w) {
      if (c.dialog == 3100) S::Shot(w, "dialog-3100-access");
      // Templates belong to directories, so the device's window has no template list.
      EXPECT_EQ(pm::Item<QWidget>(w, 3010) != nullptr, c.dialog == 3000);
      S::Click(w, 3021);
      // Each step runs in a later pass of the event loop, after the click before it has been
      // handled. Passing w as the context drops the step if the window is gone. The captured
      // references stay valid because Access does not return while the window is open.
      QTimer::singleShot(0, w, [&, w] {
        S::Click(w, 3020);
        QTimer::singleShot(0, w, [&, w] {
          // The twelve boxes stand for the bits 0x8000 down to 0x0010 in order of their ids. For
          // 0xFFB0 the one left clear is 0x0040, nine places down, which is box 3031.
          uint16_t bit = 0x8000;
          for (uint32_t id = 3022; id <= 3033; ++id, bit >>= 1) {
            if (Checked(w, id)) shown |= bit;
          }
          S::Press(w, "ok");
        });
      });
    });
    Access(c.name, access);
    EXPECT_EQ(shown, c.granted) << c.name;
    // Compares the stored record as well, since the boxes could be right and the saved rights
    // wrong.
    EXPECT_EQ(Entries(Stored(c.name).acl).everybody, c.granted) << c.name;
  }
}

TEST_F(DialogsTest, AFullListTakesANameAgainOnceOneIsDeleted) {
  // 26 names of 16 characters take 494 of the 509 free bytes: a 27th does not fit.
  ResourceRecord header = Stored("DATA");
  for (int i = 0; i < 26; ++i) {
    // Starting at 10 keeps the number at two digits, so the names stay at 16 characters: 4 + 10 +
    // 2. An entry takes 19 bytes, 26 of them 494, and the 15 left are too few for one more.
    std::string name = "USER" + std::string(10, 'X') + std::to_string(10 + i);
    ASSERT_TRUE(AclInsertEntry(header.acl, {name, 0x8000}, 0));
  }
  ASSERT_EQ(WriteResourceHeader(BuildResourceRecordPath(kCtrl, "DATA"), header), NO_ERROR);
  // The header was written behind the page's back; without a reload the editor would open on the
  // old, short list.
  page_->Reload();
  const auto add = [](QWidget* w) { S::Click(w, 3015); };
  const auto name = [](QWidget* w) {
    S::Type(w, 4010, "NEWCOMERNEWCOMER");
    S::Press(w, "ok");
  };
  ModalScript access;
  // The same name is entered twice: first it meets a full list and message 10068, then, after one
  // entry is deleted and its 19 bytes are free, it fits.
  access.On(3000, add)
      .On(4000, name)
      .On(10068, S::Ok())
      .On(3000, [](QWidget* w) { S::Click(w, 3016); })
      .On(10067, S::Answer("yes"))
      .On(3000, add)
      .On(4000, name)
      .On(3000, [](QWidget* w) {
        EXPECT_EQ(Lines(w, 3014).front(), "NEWCOMERNEWCOMER");
        S::Press(w, "ok");
      });
  Access("DATA", access);
  const AclEntries entries = Entries(Stored("DATA").acl);
  // One of the 26 was deleted and one added, and the new name stands first.
  ASSERT_EQ(entries.named.size(), 26U);
  EXPECT_EQ(entries.named.front().name, "NEWCOMERNEWCOMER");
}

TEST_F(DialogsTest, DeletingTheOnlyTemplateShowsTheBaseAgain) {
  ModalScript access;
  access.On(3000, [](QWidget* w) { S::Click(w, 3011); })
      .On(3900,
          [](QWidget* w) {
            S::Type(w, 3910, "\\*.TMP");
            S::Press(w, "ok");
          })
      .On(3000,
          [](QWidget* w) {
            // The new template is selected right after it is added, so the delete button is on.
            EXPECT_TRUE(pm::Item<QWidget>(w, 3012)->isEnabled());
            S::Click(w, 3012);
          })
      .On(10071, S::Answer("yes"))
      .On(3000, [](QWidget* w) {
        // With the template gone the base is the one line left. It has to become the selection, or
        // the boxes would go on editing rights that no longer exist.
        EXPECT_EQ(Lines(w, 3010), QStringList{"*"});
        EXPECT_EQ(pm::Item<QComboBox>(w, 3010)->currentIndex(), 0);
        EXPECT_FALSE(pm::Item<QWidget>(w, 3012)->isEnabled());
        S::Press(w, "ok");
      });
  Access("DATA", access);
  EXPECT_EQ(Stored("DATA").template_count, 0);
}

}  // namespace
}  // namespace qm::netadmin::testing
