// The resources page driven as a user drives it: its buttons, the dialogs they open and the
// files of the control directory afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "platform/os2/faults.h"
#include "tests/tools/netadmin/resources/page_fixture.h"
#include "tools/netadmin/app/main_window.h"
#include "tools/netadmin/app/options_dialogs.h"
#include "tools/netadmin/store/resource_clip.h"

namespace qm::netadmin::testing {
namespace {

using S = ModalScript;

TEST_F(ResourcesPageTest, SharesADirectoryWithUsersGroupsAndATemplate) {
  // The script lists the dialogs in the order they are to open, each with the action that answers
  // it. The add starts at 2000 for the name and goes on to 2900 for the path.
  ModalScript add;
  add.On(2000,
         [](QWidget* w) {
           S::Shot(w, "dialog-2000-add");
           S::Type(w, 2010, "data");
           S::Click(w, 2025);
         })
      .On(2900, [](QWidget* w) {
        S::Shot(w, "dialog-2900-drive");
        S::Type(w, 2912, "c:\\data\\");
        S::Type(w, 2910, "Project files");
        S::Press(w, "ok");
      });
  Press(add, 202);
  ASSERT_TRUE(Listed("DATA"));
  EXPECT_TRUE(admin_->notify_pending());
  ResourceRecord header = Stored("DATA");
  EXPECT_EQ(header.path_text(), "C:\\DATA");
  // The tag <A> was not typed: it is added to the description on storing and names the icon. The
  // name and path are stored in capitals, and the path without its last backslash.
  EXPECT_EQ(header.description.view(), "Project files<A>");
  EXPECT_EQ(header.path.drive_type, kDriveOs2);
  EXPECT_EQ(Entries(header.acl), (AclEntries{{}, 0xFFA0}));

  Select("DATA");
  ModalScript access;
  access
      .On(3000,
          [](QWidget* w) {
            // A new directory: the base alone, everybody with R W C M L D K N E A.
            EXPECT_EQ(Lines(w, 3010), QStringList{"*"});
            EXPECT_EQ(Lines(w, 3014), QStringList{"*"});
            // The boxes stand for the rights bits from the top down: 3022 is 0x8000, 3023 is
            // 0x4000 and so on to 3033, which is 0x0010. In 0xFFA0 the bits 0x0040 and 0x0010 are
            // clear, which are boxes 3031 and 3033.
            for (uint32_t id = 3022; id <= 3033; ++id) {
              EXPECT_EQ(Checked(w, id), id != 3031 && id != 3033) << id;
            }
            EXPECT_FALSE(pm::Item<QWidget>(w, 3031)->isEnabled());  // OS/2 server mode
            S::Shot(w, "dialog-3000-access");
            S::Click(w, 3015);
          })
      .On(4000,
          [](QWidget* w) {
            S::Shot(w, "dialog-4000-user");
            S::Type(w, 4010, "DESK");
            S::Press(w, "ok");
          })
      .On(3000, [](QWidget* w) { S::Click(w, 3015); })
      .On(4000,
          [](QWidget* w) {
            S::Type(w, 4010, "SALES*");
            S::Press(w, "ok");
          })
      .On(3000,
          [](QWidget* w) {
            // SALES* was added after DESK yet stands before it, while everybody's \"*\" stays
            // last. The star marks a group on screen only; the stored entry below is SALES with
            // its flag false.
            EXPECT_EQ(Lines(w, 3014), (QStringList{"SALES*", "DESK", "*"}));
            S::Click(w, 3011);
          })
      .On(3900,
          [](QWidget* w) {
            S::Shot(w, "dialog-3900-template");
            S::Type(w, 3910, "\\DATA\\*.DOC");
            S::Press(w, "ok");
          })
      .On(3000,
          [](QWidget* w) {
            EXPECT_EQ(Lines(w, 3010), (QStringList{"\\DATA\\*.DOC", "*"}));
            // The new template is now selected and has a list of its own, which starts with
            // everybody alone. DESK therefore has to be added again, and the change that follows
            // leaves the resource's own entry for DESK as it was.
            EXPECT_EQ(Lines(w, 3014), QStringList{"*"});
            S::Click(w, 3015);
          })
      .On(4000,
          [](QWidget* w) {
            S::Type(w, 4010, "DESK");
            S::Press(w, "ok");
          })
      .On(3000, [](QWidget* w) {
        // DESK may read those files but not write them.
        pm::Item<QCheckBox>(w, 3023)->click();
        EXPECT_FALSE(Checked(w, 3023));
        S::Press(w, "ok");
      });
  Press(access, 206);

  header = Stored("DATA");
  EXPECT_EQ(Entries(header.acl),
            (AclEntries{{{"SALES", false, 0xFFA0}, {"DESK", true, 0xFFA0}}, 0xFFA0}));
  ResourceTemplates templates;
  ASSERT_EQ(ReadResourceTemplates(kCtrl, "DATA", templates), NO_ERROR);
  ASSERT_EQ(templates.size(), 1U);
  EXPECT_EQ(templates[0].path_text(), "\\DATA\\*.DOC");
  EXPECT_EQ(Entries(templates[0].acl), (AclEntries{{{"DESK", true, 0xBFA0}}, 0xFFA0}));
  // DATA sorts last, so back() is its item. The page's copy in memory has to follow the file, or
  // the list would go on showing a resource without templates.
  EXPECT_EQ(page_->items().back().header.template_count, 1);
}

TEST_F(ResourcesPageTest, ShowsEveryResourceAtEachIconSize) {
  Share("DATA", Header("D:\\PROJECTS\\DATA", 0, 0xFFA0));
  Share("REMOTE", Header("\\\\HUB\\FILES", 0, 0xFFA0));
  Share("@LASER", Header(" LPT1", kDeviceLpt1, 0xE800));
  Share("@MAIL", Header("", 0, 0xE800));
  Share("@SCREEN", Header(" SCREEN", kDeviceScreen, 0x8800));
  Share("@KEYS", Header(" DIR-KEYBD", kDeviceDirectKeyboard, 0xE800));
  for (const int16_t size : {0, 1, 2}) {
    ASSERT_TRUE(tools::StoreIconSizes({1, 1, size}));
    page_->Reload();
    // Six shares and the root make seven rows. @MAIL is row 0, the three other devices fill 1 to
    // 3, the root is 4 and DATA is 5. Size 0 shows text without an icon, 1 adds the icon and 2
    // adds the path as well.
    ASSERT_EQ(Container()->count(), 7);
    EXPECT_EQ(Container()->item(0)->text().startsWith("@MAIL  -  Shared "), true);
    EXPECT_EQ(Container()->item(5)->text().contains("\nD:\\PROJECTS\\DATA"), size == 2);
    EXPECT_EQ(Container()->item(5)->icon().isNull(), size == 0);
    S::Shot(page_.get(), "page-icons-" + std::to_string(size));
  }
}

TEST_F(ResourcesPageTest, InsertAndDeleteKeysAddAndDelete) {
  Share("DATA", Header("D:\\DATA", 0, 0xFFA0));
  page_->Reload();
  Select("DATA");
  ModalScript keys;
  // Both dialogs are turned down, so the test shows which key opens which dialog and leaves DATA
  // in place for the check at the end.
  keys.On(2000, S::Answer("cancel")).On(10057, S::Answer("no"));
  keys.Run([&] {
    QTest::keyClick(Container(), Qt::Key_Insert);
    QTest::keyClick(Container(), Qt::Key_Delete);
  });
  // With Shift the keys are the clipboard's: nothing opens.
  QTest::keyClick(Container(), Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_TRUE(Listed("DATA"));
}

TEST_F(ResourcesPageTest, IsTheNotebooksThirdPageWithTheEditMenu) {
  Share("DATA", Header("D:\\DATA", 0, 0xFFA0));
  // The fixture's own page goes first, so that the window's page is the only one working on
  // admin_.
  page_.reset();
  admin_->ClearSelection();  // the window opens it itself
  MainWindow window(*admin_, kCtrl);
  window.resize(760, 560);
  window.show();
  window.notebook()->TurnToPage(2);
  auto* page = dynamic_cast<dpResources*>(window.current_page());
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->items().size(), 2U);
  S::Shot(&window, "main-window-resources");
  // Edit, Copy then Paste of the selected DATA asks for another name.
  page->findChild<QListWidget*>("id201")->setCurrentRow(1);
  // The menu actions get their enabled state when the menu is about to show. Emitting the signal
  // does this without opening a menu, which would wait for input. It is needed again after Copy,
  // since Paste becomes enabled only once the clipboard holds a resource.
  const auto open_edit_menu = [&] {
    for (QObject* menu : window.action('K')->associatedObjects()) {
      if (qobject_cast<QMenu*>(menu) != nullptr) emit static_cast<QMenu*>(menu)->aboutToShow();
    }
  };
  open_edit_menu();
  ASSERT_TRUE(window.action('K')->isEnabled());
  window.action('K')->trigger();
  open_edit_menu();
  ASSERT_TRUE(window.action('L')->isEnabled());
  ModalScript paste;
  paste.On(2000, S::Answer("cancel"));
  paste.Run([&] { window.action('L')->trigger(); });
}

TEST_F(ResourcesPageTest, TheRootCanOnlyHaveItsAccessEdited) {
  Share("DATA", Header("D:\\DATA", 0, 0xFFA0));
  page_->Reload();
  Select(".");
  // 203 deletes, 204 modifies and 206 edits the access. The root is the control directory's own
  // record, so cut and copy are off as well; selecting DATA turns them on again.
  EXPECT_FALSE(Button(203)->isEnabled());
  EXPECT_FALSE(Button(204)->isEnabled());
  EXPECT_TRUE(Button(206)->isEnabled());
  EXPECT_FALSE(page_->EditMenuState().cut);
  EXPECT_FALSE(page_->EditMenuState().copy);
  Select("DATA");
  EXPECT_TRUE(Button(203)->isEnabled());
  EXPECT_TRUE(page_->EditMenuState().copy);
}

TEST_F(ResourcesPageTest, TheAddDialogShapesAndChecksTheName) {
  Share("DATA", Header("D:\\DATA", 0, 0xFFA0));
  page_->Reload();
  // The edit mode decides the drive type of what is added: the keyboard made at the end is stored
  // with kDriveDos, where the first test of this page got kDriveOs2.
  admin_->set_edit_mode(EditMode::kDosServer);
  ModalScript add;
  add.On(2000,
         [](QWidget* w) {
           auto* name = pm::Item<QLineEdit>(w, 2010);
           // Real key events are needed here, because the field filters and capitalises as keys
           // arrive. S::Type sets the text in one go and passes by that filter.
           QTest::keyClicks(name, "abc def/gh");  // the blank and the slash are refused
           EXPECT_EQ(name->text(), "ABCDEFGH");
           pm::Item<QRadioButton>(w, 2013)->click();  // a printer's name begins with @
           EXPECT_EQ(name->text(), "@ABCDEFGH");
           pm::Item<QRadioButton>(w, 2012)->click();
           EXPECT_EQ(name->text(), "ABCDEFGH");
           pm::Item<QRadioButton>(w, 2016)->click();
           EXPECT_EQ(name->text(), "@MAIL");
           EXPECT_FALSE(name->isEnabled());
           // Mail has one fixed name, so the field was locked. Going back to a directory empties
           // it instead of leaving @MAIL as a directory's name.
           pm::Item<QRadioButton>(w, 2012)->click();
           EXPECT_EQ(name->text(), "");
           S::Type(w, 2010, "DATA");
           S::Click(w, 2025);
         })
      .On(10050, S::Ok())  // DATA exists: the dialog stays
      .On(2000,
          [](QWidget* w) {
            // Eleven characters are accepted, as the path dialog opening next shows. They would
            // become ABCDEFGH.IJK, so the checks after the cancel look for that form.
            S::Type(w, 2010, "ABCDEFGHIJK");
            S::Click(w, 2025);
          })
      .On(2900, S::Answer("cancel"));  // nothing is made
  Press(add, 202);
  EXPECT_FALSE(Listed("ABCDEFGH.IJK"));
  EXPECT_FALSE(HostExists("CTRL/ABCDEFGH.IJK"));

  ModalScript refused;
  // One run of the add dialog meets both refusals: 10049 for the reserved name and 10048 for a
  // device name without its @. After each message dialog 2000 comes back, so the user can correct
  // the name.
  refused
      .On(2000,
          [](QWidget* w) {
            S::Type(w, 2010, "SYSTEM.NET");
            S::Click(w, 2025);
          })
      .On(10049, S::Ok())
      .On(2000,
          [](QWidget* w) {
            pm::Item<QRadioButton>(w, 2014)->click();
            S::Type(w, 2010, "KEYS");  // set, not typed: the check at OK still applies
            S::Click(w, 2025);
          })
      .On(10048, S::Ok())
      .On(2000,
          [](QWidget* w) {
            S::Type(w, 2010, "@KEYS");
            S::Click(w, 2025);
          })
      .On(2700, [](QWidget* w) {
        S::Shot(w, "dialog-2700-keyboard");
        pm::Item<QRadioButton>(w, 2715)->click();
        pm::Item<QRadioButton>(w, 2712)->click();
        S::Press(w, "ok");
      });
  Press(refused, 202);
  const ResourceRecord keys = Stored("@KEYS");
  // The two choices in dialog 2700 end up as a device path, whose text begins with a blank,
  // together with the device code and mode 1. A new device gives everybody 0xE800, not the 0xFFA0
  // of a new directory.
  EXPECT_EQ(keys.path_text(), " SPL-KEYBD");
  EXPECT_EQ(keys.path.device_code, kDeviceBatchKeyboard);
  EXPECT_EQ(keys.path.mode, 1);
  EXPECT_EQ(keys.path.drive_type, kDriveDos);
  EXPECT_EQ(Entries(keys.acl), (AclEntries{{}, 0xE800}));
}

TEST_F(ResourcesPageTest, ModifyTakesOnlyAPathTheServerCanShare) {
  Share("DATA", Header("D:\\DATA", 0, 0xFFA0));
  page_->Reload();
  // \"D:\\\" is 3 characters, and 61 more make 64, the longest path taken. One more character
  // gives refusal 10160, which is a different message from 10060 for a path of the wrong form.
  const std::string fits = "D:\\" + std::string(61, 'P');  // 64 characters
  const struct {
    std::string typed;
    uint16_t refusal;  // 0: taken
    std::string stored;
  } cases[] = {
      {"c:\\data\\", 0, "C:\\DATA"}, {"C:\\", 0, "C:"}, {"\\\\DATA", 10060, ""},
      {"DATA", 10060, ""},           {fits, 0, fits},   {fits + "Q", 10160, ""},
  };
  for (const auto& c : cases) {
    Select("DATA");
    // Read afresh in each round, since the accepted paths of earlier rounds have already changed
    // DATA.
    const ResourceRecord before = Stored("DATA");
    ModalScript modify;
    modify.On(2900, [&](QWidget* w) {
      S::Type(w, 2912, QString::fromStdString(c.typed));
      S::Press(w, "ok");
    });
    // After a refusal the path dialog opens again, so the script has to cancel it. The whole
    // record is then compared, to show that not even a part of the refused entry was stored.
    if (c.refusal != 0) modify.On(c.refusal, S::Ok()).On(2900, S::Answer("cancel"));
    Press(modify, 204);
    const ResourceRecord after = Stored("DATA");
    if (c.refusal == 0) {
      EXPECT_EQ(after.path_text(), c.stored) << c.typed;
    } else {
      EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << c.typed;
    }
  }
}

TEST_F(ResourcesPageTest, DeleteAsksAndKeepsWhatCouldNotBeDeleted) {
  Share("DATA", Header("D:\\DATA", 0, 0xFFA0));
  Share("@LASER", Header(" LPT1", kDeviceLpt1, 0xE800));
  page_->Reload();
  Select("DATA");
  ModalScript no;
  no.On(10057, S::Answer("no"));
  Press(no, 203);
  EXPECT_TRUE(HostExists("CTRL/DATA/LINKACL"));

  ModalScript yes;
  yes.On(10057, S::Answer("yes"));
  Press(yes, 203);
  EXPECT_FALSE(Listed("DATA"));
  // The resource's directory has to go along with the record file inside it.
  EXPECT_FALSE(HostExists("CTRL/DATA"));
  EXPECT_TRUE(admin_->notify_pending());

  // A record file that cannot be deleted stays shared, so it stays in the list.
  const std::string laser = Host("CTRL/@LASER");
  ASSERT_EQ(std::system(("chattr +i '" + laser + "' 2>/dev/null").c_str()), 0)
      << "the test needs a file system that keeps the immutable attribute (ext4), and root";
  Select("@LASER");
  ModalScript refused;
  refused.On(10057, S::Answer("yes")).On(10051, S::Ok());
  Press(refused, 203);
  (void)std::system(("chattr -i '" + laser + "'").c_str());
  EXPECT_TRUE(Listed("@LASER"));
  EXPECT_TRUE(HostExists("CTRL/@LASER"));
}

// Adds a second control directory, so a resource can be pasted where its name is still free, and
// gives DATA two templates, so a copy that carried only the header would be noticed.
class ClipboardTest : public ResourcesPageTest {
 protected:
  static constexpr char kOther[] = "C:\\OTHER";

  void SetUp() override {
    ResourcesPageTest::SetUp();
    ASSERT_EQ(CreateControlDirectory(kOther), NO_ERROR);
    ResourceRecord data = Header("D:\\DATA", 0, 0xFFA0);
    Share("DATA", data);
    ResourceRecord doc{};
    SetResourcePath(doc, "\\*.DOC");
    doc.acl = AclEntryList::Everybody(0x8000);
    doc.template_count = kTemplateMark;
    ASSERT_EQ(WriteResourceTemplates(kCtrl, "DATA", {doc, doc}), NO_ERROR);
    page_->Reload();
  }
  void SwitchTo(const char* control_dir) {
    // The directory is switched on admin_, behind the page's back, so the page has to be reloaded
    // before it shows the new one.
    ASSERT_EQ(admin_->SelectControlDirectory(control_dir), OpenStatus::kOpened);
    page_->Reload();
  }
  // Puts raw bytes on the clipboard under the page's own format, which lets a test paste objects
  // that Copy would not produce. The clipboard takes ownership of the QMimeData, so it is not
  // deleted here, and QByteArray makes its own copy of the bytes.
  static void SetClipboard(const ByteVector& bytes) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kResourceClipFormat),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size())));
    QApplication::clipboard()->setMimeData(data);
  }
};

TEST_F(ClipboardTest, CopyAndPasteCarryTheWholeResource) {
  Select("DATA");
  page_->Copy();
  EXPECT_TRUE(page_->EditMenuState().paste);
  EXPECT_TRUE(QApplication::clipboard()->text().contains("Resource:\tDATA"));
  SwitchTo(kOther);
  // The name is free in kOther, so this paste opens no dialog and needs no script. Comparing the
  // two files covers the header and both templates at once.
  page_->Paste();
  EXPECT_TRUE(Listed("DATA"));
  EXPECT_EQ(HostBytes("OTHER/DATA/LINKACL"), HostBytes("CTRL/DATA/LINKACL"));

  // Pasted again: first another name is refused, then one is given.
  ModalScript again;
  again
      .On(2000,
          [](QWidget* w) {
            EXPECT_EQ(pm::Item<QLineEdit>(w, 2010)->text(), "DATA");
            // The kind of a pasted resource is fixed by its record, so only the name can be
            // changed. Answering no to the question about replacing, 10094, leads back to this
            // dialog.
            EXPECT_FALSE(pm::Item<QWidget>(w, 2012)->isEnabled());
            S::Shot(w, "dialog-2000-paste");
            S::Click(w, 2025);
          })
      .On(10094, S::Answer("no"))
      .On(2000, [](QWidget* w) {
        S::Type(w, 2010, "DATA2");
        S::Click(w, 2025);
      });
  again.Run([&] { page_->Paste(); });
  EXPECT_TRUE(Listed("DATA2"));
  ResourceTemplates templates;
  ASSERT_EQ(ReadResourceTemplates(kOther, "DATA2", templates), NO_ERROR);
  EXPECT_EQ(templates.size(), 2U);
}

TEST_F(ClipboardTest, ReplaceTakesTheResourceOfTheWholeName) {
  ResourceRecord mail = Header("", 0, 0xE800);
  Share("@MAIL", mail);
  // @M is the beginning of @MAIL, which stands first in the list. A search by prefix would find
  // @MAIL and replace the wrong resource.
  Share("@M", Header(" LPT1", kDeviceLpt1, 0xE800));
  ResourceRecord pasted = Header(" LPT2", kDeviceLpt2, 0x8800);
  ResourceClip clip;
  clip.name = "@M";
  clip.header = pasted;
  SetClipboard(EncodeResourceClip(clip));
  const ByteVector mail_before = HostBytes("CTRL/@MAIL");
  page_->Reload();

  ModalScript replace;
  replace.On(2000, [](QWidget* w) { S::Click(w, 2025); }).On(10094, S::Answer("yes"));
  replace.Run([&] { page_->Paste(); });
  EXPECT_EQ(HostBytes("CTRL/@MAIL"), mail_before);
  EXPECT_EQ(Stored("@M").path_text(), " LPT2");
  EXPECT_TRUE(Listed("@MAIL"));
  // Counts the items by name, because Listed() alone would not notice a replaced resource that was
  // added a second time beside its old entry.
  int named_m = 0;
  for (const ResourceItem& item : page_->items()) named_m += item.name == "@M" ? 1 : 0;
  EXPECT_EQ(named_m, 1);
}

TEST_F(ClipboardTest, APastedNameWithItsDotCanBeReplaced) {
  Share("ABCDEFGH.IJK", Header("D:\\OLD", 0, 0xFFA0));
  ResourceClip clip;
  // This name already has its dot and the full 12 characters. Shaping it as if it were typed
  // without one would make it 13 long, so it has to pass unchanged and still be found as the
  // existing resource.
  clip.name = "ABCDEFGH.IJK";
  clip.header = Header("D:\\NEW", 0, 0xFFA0);
  SetClipboard(EncodeResourceClip(clip));
  page_->Reload();
  ModalScript replace;
  replace
      .On(2000,
          [](QWidget* w) {
            EXPECT_EQ(pm::Item<QLineEdit>(w, 2010)->text(), "ABCDEFGH.IJK");
            S::Click(w, 2025);
          })
      .On(10094, S::Answer("yes"));
  replace.Run([&] { page_->Paste(); });
  EXPECT_EQ(Stored("ABCDEFGH.IJK").path_text(), "D:\\NEW");
  EXPECT_EQ(page_->items().size(), 3U);
}

TEST_F(ClipboardTest, CutDeletesOnlyWhatReachedTheClipboard) {
  // The second template cannot be read: nothing goes to the clipboard, and nothing is deleted.
  QApplication::clipboard()->clear();
  os2::InjectFault(os2::FaultOn::kRead, os2::FaultKind::kIoError, Host("CTRL/DATA/LINKACL"), 2);
  Select("DATA");
  ModalScript failed;
  failed.On(10092, S::Ok());
  failed.Run([&] { page_->Cut(); });
  // The fault has to be gone before the second Cut, which reads the same file and is meant to
  // succeed.
  os2::ClearFaults();
  EXPECT_TRUE(Listed("DATA"));
  EXPECT_TRUE(HostExists("CTRL/DATA/LINKACL"));
  EXPECT_FALSE(page_->EditMenuState().paste);

  Select("DATA");
  page_->Cut();
  EXPECT_FALSE(Listed("DATA"));
  EXPECT_FALSE(HostExists("CTRL/DATA"));
  EXPECT_TRUE(admin_->notify_pending());
  // Cut has removed DATA, so its name is free again and the paste asks nothing.
  page_->Paste();
  EXPECT_TRUE(Listed("DATA"));
}

TEST_F(ClipboardTest, AHostileClipboardChangesNothing) {
  ResourceClip clip;
  clip.header = Header(" LPT1", kDeviceLpt1, 0xE800);
  // The first two names contain path separators and the third has a reserved extension. Each clip
  // is otherwise well formed, so message 10092 is due to the name.
  for (const char* name : {"..\\EVIL", "A/B", "SPOOL.NET"}) {
    clip.name = name;
    SetClipboard(EncodeResourceClip(clip));
    ModalScript refused;
    refused.On(10092, S::Ok());
    refused.Run([&] { page_->Paste(); });
  }
  // Here the name is acceptable and one byte is missing at the end, so the length alone has to
  // cause the refusal.
  clip.name = "@OK";
  ByteVector short_by_one = EncodeResourceClip(clip);
  short_by_one.pop_back();
  SetClipboard(short_by_one);
  ModalScript refused;
  refused.On(10092, S::Ok());
  refused.Run([&] { page_->Paste(); });

  // \"..\\EVIL\" followed from CTRL would end up in the root of the drive, so that is where the
  // test looks for it.
  EXPECT_FALSE(HostExists("EVIL"));
  EXPECT_FALSE(HostExists("CTRL/@OK"));
  EXPECT_EQ(page_->items().size(), 2U);  // the root and DATA
}

}  // namespace
}  // namespace qm::netadmin::testing
