// The server configuration pages, driven as a user drives them: each control changes exactly its
// field of CONFIG, Undo puts the page's fields back, refused values change nothing and each edit
// mode shows its own controls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/server_config.h"
#include "platform/os2/machine.h"
#include "platform/pm/alarm.h"
#include "platform/pm/controls.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/notebook.h"
#include "platform/pm/strings.h"
#include "tests/support/pm_app.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/common/tool.h"
#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/app/identity.h"
#include "tools/netadmin/app/page.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/ctrl_dir_password.h"

namespace qm::netadmin {
namespace {

constexpr char kConfig[] = "CTRL/SYSTEM.NET/CONFIG";

// A new control directory's record with every byte that no page owns made recognisable, so that
// a stray write shows.
ServerConfigRecord StartRecord() {
  ServerConfigRecord record = NewServerConfig();
  record.reserved_16 = 0x16;
  record.reserved_25 = 0x25;
  record.reserved_27.fill(0x27);
  record.reserved_251.fill(0x51);
  record.reserved_303 = 0x33;
  record.reserved_310 = 0x10;
  return record;
}

// The record's bytes in memory are the file's bytes, so an offset into the one is an offset into
// the other.
ByteVector Bytes314(const ServerConfigRecord& record) {
  const Bytes bytes = BytesOf(record);
  return ByteVector(bytes.begin(), bytes.end());
}

class ConfigPagesTest : public testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    tools::SetTool(NetworkManagerIdentity());
    test::EnsurePmApplication();
    ASSERT_EQ(CreateControlDirectory("C:\\CTRL"), NO_ERROR);
    Reopen(StartRecord());
  }
  // The page was built on a reference to admin_, so it goes first. The drive goes last, after the
  // control directory on it has been closed.
  void TearDown() override {
    page_.reset();
    admin_.CloseControlDirectory();
    TempDrive::TearDown();
  }

  // Gives the control directory this record and selects it again.
  void Reopen(const ServerConfigRecord& record) {
    // The order matters: the page and the selection belong to the old record, and the new file
    // must be in place before the directory is selected again.
    page_.reset();
    admin_.CloseControlDirectory();
    WriteHost(kConfig, Bytes314(record));
    ASSERT_EQ(admin_.SelectControlDirectory("C:\\CTRL"), OpenStatus::kOpened);
  }

  // Shows one page without a notebook around it, which is why PageEntered is called by hand. The
  // edit mode is set before the page is built. The previous page is destroyed here, so pointers
  // got from Item for it must not be used afterwards. An unknown page name fails the test and
  // gives null.
  NotebookPage* Open(const char* name, uint32_t dialog, EditMode mode = EditMode::kOs2Server) {
    admin_.set_edit_mode(mode);
    const PageFactory factory = FindPageFactory(name);
    EXPECT_NE(factory, nullptr) << name;
    if (factory == nullptr) return nullptr;
    page_.reset(factory(admin_, dialog, nullptr));
    page_->show();
    page_->activateWindow();
    // Key presses and focus changes need an active window, so the page is not used before it has
    // become one.
    EXPECT_TRUE(QTest::qWaitForWindowActive(page_.get()));
    page_->PageEntered();
    return page_.get();
  }

  // Reports a missing control, or one of another type, as a test failure but still returns null,
  // so a caller that goes on must check.
  template <typename T = QWidget>
  T* Item(uint32_t id) {
    T* item = pm::Item<T>(page_.get(), id);
    EXPECT_NE(item, nullptr) << "item " << id;
    return item;
  }

  // A disabled button is a failure, not a click without effect. The fatal assertion leaves only
  // this method; the calling test runs on and its later checks still report.
  void Click(uint32_t id) {
    if (auto* button = Item<QAbstractButton>(id)) {
      ASSERT_TRUE(button->isEnabled()) << "item " << id;
      // On the indicator: a check box takes clicks only on its indicator and text.
      QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
  }

  // Types the text over the spin button's and leaves it.
  void Type(uint32_t id, const QString& text) {
    auto* spin = Item<pm::SpinButton>(id);
    if (spin == nullptr) return;
    ASSERT_TRUE(spin->isEnabled()) << "item " << id;
    // Selecting everything makes the typed text replace the old value instead of adding to it. The
    // focus is dropped at the end because the tests expect the value to be settled once the user
    // has left the field.
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, text);
    spin->clearFocus();
  }

  ByteVector Config() const { return HostBytes(kConfig); }
  // Reads the file and not the record admin_ holds, so the tests see what was really written. The
  // size check is not fatal, hence the copy is limited to the bytes there are.
  ServerConfigRecord Record() const {
    ServerConfigRecord record;
    const ByteVector bytes = Config();
    EXPECT_EQ(bytes.size(), sizeof(record));
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(record)));
    return record;
  }

  // Answers the next message box with OK and gives its id.
  std::shared_ptr<uint32_t> AnswerNextBox() {
    // Must be called before the action that opens the box, because that action does not return
    // until the box is answered. The timer fires in the next event loop to run, normally the box's
    // own, and looks only once. The id is shared with the callback and stays 0 if no box was up.
    auto id = std::make_shared<uint32_t>(0);
    QTimer::singleShot(0, [id] {
      QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr) return;
      *id = pm::IdOf(box);
      if (auto* ok = box->findChild<QAbstractButton*>("ok")) ok->click();
    });
    return id;
  }

  // Answers the modal windows that come next, in order: a password dialog gets the next text
  // typed and OK, a message box OK. Gives the ids of the message boxes.
  std::shared_ptr<std::vector<uint32_t>> AnswerDialogs(std::vector<QString> passwords) {
    // Unlike AnswerNextBox this keeps polling, every 10 ms, because one click can lead to several
    // dialogs in a row. Pass one text for each password dialog expected: when they are used up the
    // timer stops and the dialog stays unanswered. The returned list goes on filling after this
    // method has returned.
    auto boxes = std::make_shared<std::vector<uint32_t>>();
    auto typed = std::make_shared<std::vector<QString>>(std::move(passwords));
    // Ends the polling of an earlier call, which would otherwise compete for the same dialogs. The
    // QPointer is null if the timer already went with its page, and deleting null does nothing.
    delete answering_;
    auto* timer = new QTimer(page_.get());
    answering_ = timer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [boxes, typed, timer] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      // Item 1913 is the password entry; a modal window without it is taken for a message box.
      if (auto* entry = pm::Item<QLineEdit>(modal, 1913)) {
        if (typed->empty()) {
          timer->stop();
          return;
        }
        // The text is used up before OK is pressed, so the next dialog gets the next one.
        entry->setText(typed->front());
        typed->erase(typed->begin());
      } else {
        boxes->push_back(pm::IdOf(modal));
      }
      if (auto* ok = modal->findChild<QAbstractButton*>("ok")) ok->click();
    });
    timer->start();
    return boxes;
  }

  Admin admin_;
  // Declared after admin_ and therefore destroyed before it, as the page refers to it.
  std::unique_ptr<NotebookPage> page_;
  QPointer<QTimer> answering_;
};

// One user action and the one field it must change.
struct FieldCase {
  const char* page;
  uint32_t dialog;
  uint32_t control;
  const char* typed;  // nullptr: a click
  // Position of the field in the CONFIG file, in bytes. The width is 1 or 2; FieldValue reads two
  // bytes for anything but 1.
  size_t offset;
  size_t width;
  // The stored value, which need not be the typed one: typing 100 into item 420 stores 101.
  uint32_t expected;
  EditMode mode = EditMode::kDosServer;
};

uint32_t FieldValue(const ByteVector& bytes, size_t offset, size_t width) {
  // Two-byte fields have the low byte first: 39000 is 0x9858, stored as 58 98, and comes back as
  // 0x58 | 0x98 << 8.
  return width == 1 ? bytes[offset] : uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8;
}

TEST_F(ConfigPagesTest, EachControlWritesExactlyItsField) {
  // Every case starts from a fresh StartRecord, so a click on a box that is on by default expects
  // 0, and a click on an audit or notify box expects that box's bit alone. Items 1234 and 1250 set
  // several bits at once.
  const FieldCase cases[] = {
      {"dpGeneral1", 400, 411, "123", 0, 2, 123},
      {"dpGeneral1", 400, 412, "3", 4, 2, 3},
      {"dpGeneral1", 400, 414, nullptr, 14, 2, 50},
      {"dpGeneral1", 404, 421, nullptr, 300, 1, 0, EditMode::kKeystrandServer},
      {"dpGeneral1", 404, 419, nullptr, 307, 1, 0, EditMode::kKeystrandServer},
      {"dpGeneral1", 406, 410, "2000", 14, 2, 2000},
      {"dpGeneral1", 406, 430, nullptr, 306, 1, 0},
      {"dpGeneral1", 406, 431, nullptr, 39, 1, 0},
      {"dpGeneral1", 406, 433, nullptr, 39, 1, 3},
      {"dpGeneral2", 402, 415, nullptr, 38, 1, 1},
      {"dpGeneral2", 402, 416, nullptr, 9, 1, 1},
      {"dpGeneral2", 402, 417, nullptr, 227, 2, 0},
      {"dpGeneral2", 402, 418, "2400", 227, 2, 2400},
      {"dpGeneral2", 402, 419, nullptr, 307, 1, 0},
      {"dpGeneral2", 402, 420, "100", 17, 2, 101},
      {"dpGeneral2", 408, 432, "500", 227, 2, 500},
      {"dpPerform1", 600, 611, "8192", 2, 2, 8192},
      {"dpPerform1", 600, 612, "1024", 19, 2, 1024},
      {"dpPerform1", 600, 613, "32", 6, 2, 32},
      {"dpPerform1", 600, 614, "200", 21, 2, 200},
      {"dpPerform1", 600, 615, "50", 24, 1, 50},
      {"dpPerform1", 600, 616, "64", 23, 1, 64},
      {"dpPerform2", 602, 619, nullptr, 26, 1, 1},
      {"dpPerform2", 602, 621, "40", 26, 1, 40},
      {"dpPerform2", 602, 623, nullptr, 309, 1, 0},
      {"dpPerform2", 602, 624, "39000", 231, 2, 39000},
      {"dpPerform2", 602, 626, "600", 229, 2, 600},
      {"dpPerform2", 604, 611, "2048", 2, 2, 2048, EditMode::kKeystrandServer},
      {"dpPerform2", 604, 613, "2", 6, 2, 2, EditMode::kKeystrandServer},
      {"dpPerform2", 606, 611, "57344", 2, 2, 57344, EditMode::kOs2Server},
      {"dpPrinting", 800, 817, nullptr, 300, 1, 0},
      {"dpPrinting", 800, 810, "7", 12, 2, 7},
      {"dpPrinting", 800, 811, "32768", 10, 2, 32768},
      {"dpPrinting", 800, 812, nullptr, 39, 1, 0},
      {"dpPrinting", 800, 813, nullptr, 250, 1, 1},
      {"dpPrinting", 800, 814, nullptr, 306, 1, 0},
      {"dpPrinting", 800, 815, nullptr, 302, 1, 0},
      {"dpPrinting", 800, 816, nullptr, 301, 1, 0},
      {"dpSecurity1", 1000, 1010, nullptr, 8, 1, 1},
      {"dpSecurity1", 1000, 1011, nullptr, 296, 1, 0},
      {"dpSecurity1", 1000, 1013, nullptr, 297, 1, 0},
      {"dpSecurity1", 1000, 1014, nullptr, 298, 1, 0},
      {"dpSecurity1", 1000, 1015, nullptr, 299, 1, 0},
      {"dpAudit1", 1200, 1209, nullptr, 305, 1, 0},
      {"dpAudit1", 1200, 1219, nullptr, 40, 2, 0x8000},
      {"dpAudit1", 1200, 1213, nullptr, 40, 2, 0x1000},
      {"dpAudit1", 1200, 1218, nullptr, 40, 2, 0x0001},
      {"dpAudit2", 1202, 1222, nullptr, 59, 2, 0x8000},
      {"dpAudit2", 1202, 1233, nullptr, 59, 2, 0x0040},
      {"dpAudit2", 1202, 1234, nullptr, 59, 2, 0xE800},
      {"dpAudit3", 1204, 1248, nullptr, 78, 2, 0x0040},
      {"dpAudit3", 1204, 1250, nullptr, 78, 2, 0xFFF0},
      {"dpNotify", 1400, 1426, nullptr, 308, 1, 0},
      {"dpNotify", 1400, 1413, nullptr, 225, 2, 0x1000},
      {"dpNotify", 1400, 1415, nullptr, 225, 2, 0x0200},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.page << " " << c.dialog << " item " << c.control);
    Reopen(StartRecord());
    // Taken before the page opens, so a write caused by merely showing the page would count as a
    // difference too.
    const ByteVector before = Config();
    ASSERT_NE(Open(c.page, c.dialog, c.mode), nullptr);
    if (c.typed != nullptr) {
      Type(c.control, c.typed);
    } else {
      Click(c.control);
    }
    ByteVector after = Config();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(FieldValue(after, c.offset, c.width), c.expected);
    // Puts the old bytes back over the expected field; whatever still differs was written outside
    // it. The field's value has to be checked before this step.
    std::memcpy(after.data() + c.offset, before.data() + c.offset, c.width);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(admin_.notify_pending());
    // Clears the pending notice so that the next case has to raise its own.
    admin_.ScheduleServerNotify(false);
  }
}

// The controls of each dialog: those that must be there, and those of other kinds of server that
// must not.
struct ModeCase {
  const char* page;
  uint32_t dialog;
  std::vector<uint32_t> shown;
  std::vector<uint32_t> absent;
};

TEST_F(ConfigPagesTest, EachDialogShowsTheControlsOfItsKindOfServer) {
  const ModeCase cases[] = {
      {"dpGeneral1", 400, {411, 412, 413, 414, 410, 426}, {421, 419, 430, 431, 433}},
      {"dpGeneral1", 404, {411, 412, 413, 414, 410, 426, 421, 419}, {430, 431, 433}},
      {"dpGeneral1", 406, {411, 412, 410, 421, 430, 431, 433}, {413, 414, 426, 419}},
      {"dpGeneral2", 402, {415, 416, 417, 418, 427, 419, 420, 428}, {432, 429}},
      {"dpGeneral2", 408, {432, 419, 429, 428}, {415, 416, 417, 418, 427, 420}},
      {"dpPerform1", 600, {611, 612, 613, 614, 615, 616}, {}},
      {"dpPerform2", 602, {619, 621, 622, 623, 624, 625, 626, 627}, {611, 613}},
      {"dpPerform2", 604, {611, 613, 619, 621, 622}, {623, 624, 626}},
      {"dpPerform2", 606, {611, 619, 621, 622}, {613, 623, 624, 626}},
      {"dpPrinting", 800, {810, 811, 812, 813, 814, 815, 816, 817}, {}},
      {"dpSecurity1", 1000, {1010, 1011, 1013, 1014, 1015, 1016, 1018}, {}},
      {"dpSecurity2", 1002, {1020, 1022, 1024, 1026, 1028}, {}},
      {"dpAudit1",
       1200,
       {1209, 1210, 1211, 1212, 1213, 1214, 1215, 1216, 1217, 1218, 1219, 1220, 1221, 1252},
       {}},
      {"dpAudit2",
       1202,
       {1222, 1223, 1224, 1225, 1226, 1227, 1228, 1229, 1230, 1231, 1232, 1233, 1234, 1235, 1236},
       {1237}},
      {"dpAudit3",
       1204,
       {1237, 1238, 1239, 1240, 1241, 1242, 1243, 1244, 1245, 1246, 1247, 1248, 1249, 1250, 1251},
       {1222}},
      {"dpNotify", 1400, {1410, 1411, 1412, 1413, 1414, 1415, 1420, 1425, 1426}, {}},
  };
  for (const ModeCase& c : cases) {
    // Each page has two dialogs, an even id and the odd one after it, with the same controls
    // except item 9982, which only the odd one has. Both share the help panel of the even id: 401
    // & ~1 is 400.
    for (const uint32_t dialog : {c.dialog, c.dialog + 1}) {
      SCOPED_TRACE(::testing::Message() << c.page << " " << dialog);
      // The edit mode is left at its default for every row, so the dialog id alone has to bring
      // out the listed controls.
      NotebookPage* page = Open(c.page, dialog);
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(pm::IdOf(page), dialog);
      for (const uint32_t id : c.shown) {
        QWidget* item = pm::Item<QWidget>(page, id);
        ASSERT_NE(item, nullptr) << "item " << id;
        EXPECT_TRUE(item->isVisible()) << "item " << id;
        // Every control has a hint, and every page a help panel.
        EXPECT_TRUE(pm::LoadString(static_cast<uint16_t>(id)).has_value()) << "hint " << id;
      }
      // Looks the control up directly, since the fixture's Item would count its absence as a
      // failure.
      for (const uint32_t id : c.absent) EXPECT_EQ(pm::FindById(page, id), nullptr) << id;
      EXPECT_EQ(pm::FindById(page, 9982) != nullptr, (dialog & 1) != 0);
      EXPECT_NE(pm::FindHelpPanel(dialog & ~1U), nullptr);
    }
  }
  // Ids name one text and one panel each in the whole program.
  EXPECT_THAT(pm::DuplicateStringIds(), ::testing::IsEmpty());
  EXPECT_THAT(pm::DuplicateHelpPanelIds(), ::testing::IsEmpty());
}

TEST_F(ConfigPagesTest, UndoPutsBackEveryFieldOfThePageAndWritesThem) {
  const ByteVector before = Config();
  Open("dpGeneral1", 400, EditMode::kDosServer);
  Type(411, "200");
  Type(412, "2");
  // Has to come before typing into 410, which is enabled only while 414 is chosen.
  Click(414);
  Type(410, "900");
  ASSERT_EQ(Record().max_open_files, 900);
  page_->Undo();
  EXPECT_EQ(Config(), before);
  // Undo must bring the controls back as well as the file, including which of them are enabled.
  EXPECT_EQ(Item<pm::SpinButton>(411)->value(), 10);
  EXPECT_TRUE(Item<QRadioButton>(413)->isChecked());
  EXPECT_FALSE(Item<QWidget>(410)->isEnabled());

  // The copy is the one taken when the page was last shown.
  Open("dpPerform2", 602, EditMode::kDosServer);
  Click(619);
  Click(623);
  page_->PageLeaving();
  page_->PageEntered();
  // By now the page's copy holds a lock wait of 1 and file sharing 0. These clicks turn both on
  // again and 77 goes into the lock count, so Undo has to return to 1, 0 and 50, not to the values
  // the record began with.
  Click(619);
  Click(623);
  Type(624, "77");
  page_->Undo();
  ServerConfigRecord record = Record();
  EXPECT_EQ(record.lock_wait_ticks, 1);
  EXPECT_EQ(record.file_sharing_support, 0);
  EXPECT_EQ(record.max_locks, 50);
  EXPECT_FALSE(Item<QWidget>(624)->isEnabled());
}

TEST_F(ConfigPagesTest, ARefusedValueSoundsTheAlarmAndKeepsTheField) {
  Open("dpGeneral1", 406);
  // Counted after the page has opened, so that only alarms from the typed value are measured.
  const uint64_t alarms = pm::AlarmCount(pm::Alarm::kError);
  Type(411, "600");
  EXPECT_GT(pm::AlarmCount(pm::Alarm::kError), alarms);
  EXPECT_EQ(Record().max_logins, 10);
  EXPECT_EQ(Item<pm::SpinButton>(411)->value(), 10);
  Type(412, "7");
  EXPECT_EQ(Record().adapter_count, 6);
}

TEST_F(ConfigPagesTest, OpenFilesFollowTheChosenSource) {
  Open("dpGeneral1", 400, EditMode::kDosServer);
  EXPECT_TRUE(Item<QRadioButton>(413)->isChecked());
  EXPECT_FALSE(Item<QWidget>(426)->isEnabled());
  Click(414);
  // A stored 0 means that 413 is the source. Choosing 414 stores 50 at once, before any number is
  // typed, and going back to 413 stores 0 again whatever was typed.
  EXPECT_EQ(Record().max_open_files, 50);
  Type(410, "1200");
  EXPECT_EQ(Record().max_open_files, 1200);
  Click(413);
  EXPECT_EQ(Record().max_open_files, 0);
  EXPECT_FALSE(Item<QWidget>(410)->isEnabled());
}

TEST_F(ConfigPagesTest, SessionTypeListStoresTheValueAfterItsItem) {
  ServerConfigRecord start = StartRecord();
  start.run_session_type = 50;  // none of the four
  Reopen(start);
  Open("dpGeneral2", 408);
  auto* list = Item<pm::SpinButton>(429);
  // A value outside the list is displayed as "Windowed", but the record keeps its 50 until the
  // user picks an item.
  EXPECT_EQ(list->text(), "Windowed");
  EXPECT_EQ(Record().run_session_type, 50);  // shown, not changed
  list->setFocus();
  // Three steps up lead from "Windowed" to "Background", which is stored as 36.
  for (int i = 0; i < 3; ++i) QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(list->text(), "Background");
  list->clearFocus();
  EXPECT_EQ(Record().run_session_type, 36);

  // Remote control brings the field into the list's values.
  start.run_session_type = 90;
  Reopen(start);
  Open("dpGeneral2", 408);
  // Switching item 419 replaces the unlisted 90 with 36 and also disables the list and its label.
  Click(419);
  EXPECT_EQ(Record().run_session_type, 36);
  EXPECT_FALSE(Item<QWidget>(429)->isEnabled());
  EXPECT_FALSE(Item<QWidget>(428)->isEnabled());
}

TEST_F(ConfigPagesTest, RecordLockWaitSwitchesBetweenOffAndTheDefault) {
  ServerConfigRecord start = StartRecord();
  start.lock_wait_ticks = 0;
  Reopen(start);
  Open("dpPerform2", 606);
  EXPECT_TRUE(Item<QCheckBox>(619)->isChecked());
  // A stored 0 is displayed as 9 with the box checked. Switching off stores 1, and switching on
  // again stores 9; the 100 typed in between is not remembered.
  EXPECT_EQ(Item<pm::SpinButton>(621)->value(), 9);
  Type(621, "100");
  EXPECT_EQ(Record().lock_wait_ticks, 100);
  Click(619);
  EXPECT_EQ(Record().lock_wait_ticks, 1);
  EXPECT_FALSE(Item<QWidget>(621)->isEnabled());
  EXPECT_FALSE(Item<QWidget>(622)->isEnabled());
  Click(619);
  EXPECT_EQ(Record().lock_wait_ticks, 9);
}

TEST_F(ConfigPagesTest, DiskBuffersAreStoredOnlyWithNonDosSupport) {
  ServerConfigRecord start = StartRecord();
  start.dir_search_handles = 3000;
  Reopen(start);
  Open("dpGeneral2", 402, EditMode::kDosServer);
  // The 3000 in the record comes up as 2400. Switching 417 off stores 0, and switching it on
  // stores what the spin button shows, so the 3000 does not return.
  EXPECT_EQ(Item<pm::SpinButton>(418)->value(), 2400);
  Click(417);
  EXPECT_EQ(Record().dir_search_handles, 0);
  EXPECT_FALSE(Item<QWidget>(418)->isEnabled());
  EXPECT_FALSE(Item<QWidget>(427)->isEnabled());
  Click(417);
  EXPECT_EQ(Record().dir_search_handles, 2400);
}

TEST_F(ConfigPagesTest, ControlsThatOtherControlsSwitch) {
  Open("dpSecurity1", 1000);
  Click(1013);
  EXPECT_FALSE(Item<QWidget>(1014)->isEnabled());
  EXPECT_FALSE(Item<QWidget>(1015)->isEnabled());

  Open("dpAudit1", 1200, EditMode::kOs2Server);
  // The edit mode decides this: the same item can be clicked for a DOS server in the table of
  // single fields.
  EXPECT_FALSE(Item<QWidget>(1213)->isEnabled());
  EXPECT_FALSE(Item<QWidget>(1220)->isEnabled());
  Click(1214);
  EXPECT_TRUE(Item<QWidget>(1220)->isEnabled());
  EXPECT_TRUE(Item<QWidget>(1216)->isEnabled());
  Type(1220, "5000");
  EXPECT_EQ(Record().audit_disk_kb, 5000);
  Click(1215);
  Type(1221, "80");
  EXPECT_EQ(Record().audit_cpu_percent, 80);

  Open("dpNotify", 1400, EditMode::kKeystrandServer);
  EXPECT_TRUE(Item<QWidget>(1413)->isEnabled());
  Click(1414);
  // The largest number two bytes can hold has to get through unchanged.
  Type(1420, "65535");
  EXPECT_EQ(Record().notify_disk_kb, 65535);

  Open("dpAudit2", 1202, EditMode::kOs2Server);
  EXPECT_FALSE(Item<QWidget>(1233)->isEnabled());
  Click(1235);
  // Selecting all skips the box that is disabled in this mode: 0xFFF0 without 0x0040, the bit of
  // item 1233, is 0xFFB0.
  EXPECT_EQ(Record().audit_granted_rights, 0xFFB0);
  Click(1236);
  EXPECT_EQ(Record().audit_granted_rights, 0);
}

TEST_F(ConfigPagesTest, AuditPagesClearTheirTextWhenShown) {
  ServerConfigRecord start = StartRecord();
  start.audit_text1.AssignTerminated("FIRST");
  start.audit_text2.AssignTerminated("SECOND");
  start.audit_text3.AssignTerminated("THIRD");
  Reopen(start);
  Open("dpAudit2", 1202);
  EXPECT_EQ(Record().audit_text2.view(), "SECOND");  // not written before a change
  Open("dpNotify", 1400);
  // Opening dpAudit2 cleared the second text only in memory. This click on another page writes the
  // whole record, and the empty text reaches the file with it; the first and third texts stay.
  Click(1410);
  const ServerConfigRecord record = Record();
  EXPECT_EQ(record.audit_text1.view(), "FIRST");
  EXPECT_EQ(record.audit_text2, FixedText<17>{});
  EXPECT_EQ(record.audit_text3.view(), "THIRD");

  // Undo of an unchanged mask writes nothing.
  Open("dpAudit3", 1204);
  // Opening dpAudit3 has cleared the third text in memory, so any write by Undo would show as a
  // lost "THIRD".
  page_->Undo();
  EXPECT_EQ(Record().audit_text3.view(), "THIRD");
}

TEST_F(ConfigPagesTest, RemoteServersAreAddedAfterTheSelectionAndRemoved) {
  Open("dpSecurity2", 1002);
  auto* name = Item<QComboBox>(1022);
  auto* list = Item<QListWidget>(1020);
  // Goes through the controls as a user would: name, adapter, then the add button. A new entry
  // lands after the selected row, so the current row matters to the caller.
  const auto add = [&](const char* server, const char* adapter) {
    name->setEditText(server);
    Type(1024, adapter);
    Click(1026);
  };
  EXPECT_EQ(Item<pm::SpinButton>(1024)->value(), 255);
  add("server1", "1");
  add("SERVER2", "255");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), "SERVER1, adapter 1");
  EXPECT_EQ(list->item(1)->text(), "SERVER2, any adapter");
  EXPECT_EQ(list->currentRow(), 1);

  // Another adapter of a listed server is fine; the same one or any adapter is not.
  list->setCurrentRow(0);
  // With row 0 selected the new entry becomes row 1 and SERVER2 moves to row 2, which is also the
  // order in the record.
  add("SERVER1", "2");
  EXPECT_EQ(list->item(1)->text(), "SERVER1, adapter 2");
  // Adapter 1 is already listed for SERVER1, and 255 stands for any adapter and would include it.
  // The reverse is refused below: SERVER2 is listed with any adapter, so adapter 4 adds nothing.
  for (const char* adapter : {"1", "255"}) {
    auto shown = AnswerNextBox();
    add("SERVER1", adapter);
    EXPECT_EQ(*shown, 10014u) << adapter;
  }
  auto shown = AnswerNextBox();
  add("SERVER2", "4");
  EXPECT_EQ(*shown, 10014u);
  for (const char* bad : {"", "   ", "BAD NAME", "A\\B", "WHAT?", "STAR*", "A<B", "A>B", "CASH$"}) {
    // Each refusal needs a new answer prepared, since AnswerNextBox handles one box.
    shown = AnswerNextBox();
    add(bad, "1");
    EXPECT_EQ(*shown, 10013u) << bad;
  }
  ASSERT_EQ(list->count(), 3);

  ServerConfigRecord record = Record();
  // The file keeps the name padded with blanks; trimmed() gives it without them.
  EXPECT_EQ(record.account_servers[0].name.view(), "SERVER1        ");
  EXPECT_EQ(record.account_servers[0].adapter, 1);
  EXPECT_EQ(record.account_servers[1].adapter, 2);
  EXPECT_EQ(record.account_servers[2].name.trimmed(), "SERVER2");
  // The entries in use stand together at the front, followed by a free one.
  EXPECT_TRUE(record.account_servers[3].IsFree());

  // Removing the first moves the others up.
  list->setCurrentRow(0);
  Click(1028);
  record = Record();
  EXPECT_EQ(record.account_servers[0].adapter, 2);
  EXPECT_EQ(record.account_servers[1].name.trimmed(), "SERVER2");
  EXPECT_TRUE(record.account_servers[2].IsFree());
  EXPECT_EQ(list->currentRow(), 0);

  // Eight fill the list; a ninth is refused with the alarm alone.
  for (int i = 3; i <= 8; ++i) add(("S" + std::to_string(i)).c_str(), "1");
  ASSERT_EQ(list->count(), 8);
  const uint64_t alarms = pm::AlarmCount(pm::Alarm::kError);
  add("S9", "1");
  EXPECT_EQ(list->count(), 8);
  EXPECT_GT(pm::AlarmCount(pm::Alarm::kError), alarms);

  page_->Undo();
  EXPECT_EQ(Bytes314(Record()), Bytes314(StartRecord()));
  EXPECT_EQ(list->count(), 0);
  const uint64_t before = pm::AlarmCount(pm::Alarm::kError);
  // The list is empty again after Undo, so removing has nothing to work on and only sounds the
  // alarm.
  Click(1028);
  EXPECT_GT(pm::AlarmCount(pm::Alarm::kError), before);
}

// A file of the older, shorter form is written whole with the first change.
TEST_F(ConfigPagesTest, AnOlderFileBecomesAFullRecordWithTheFirstChange) {
  page_.reset();
  admin_.CloseControlDirectory();
  ByteVector older = Bytes314(StartRecord());
  older.resize(kOlderServerConfigSize);
  WriteHost(kConfig, older);
  // Reopen cannot be used here, because it insists on kOpened and a short file is reported as
  // kOlderVersion.
  ASSERT_EQ(admin_.SelectControlDirectory("C:\\CTRL"), OpenStatus::kOlderVersion);
  Open("dpSecurity1", 1000);
  Click(1011);
  const ByteVector bytes = Config();
  ASSERT_EQ(bytes.size(), kServerConfigSize);
  // The old part must survive byte for byte. That holds although a field was changed, because the
  // one behind item 1011 lies past the end of the older form.
  EXPECT_TRUE(std::equal(older.begin(), older.end(), bytes.begin()));
  EXPECT_EQ(Record().login_accounts, 0);
  EXPECT_EQ(Record().acl_checking, 1);
}

TEST_F(ConfigPagesTest, AFailedWriteIsShown) {
  Open("dpPrinting", 800, EditMode::kDosServer);
  // Closing the directory under the open page leaves the next change with nowhere to be written.
  // No notice to the server may then be pending, as nothing changed on disk.
  admin_.CloseControlDirectory();
  auto shown = AnswerNextBox();
  Click(813);
  EXPECT_EQ(*shown, 10006u);
  EXPECT_FALSE(admin_.notify_pending());
}

// The password is the control directory's, not the record's: the box follows ZCONTROL, a failed
// operation leaves it as it was, and Undo does not touch it.
TEST_F(ConfigPagesTest, PasswordBoxSetsChangesAndRemovesTheControlDirectoryPassword) {
  Open("dpSecurity1", 1000);
  auto* enabled = Item<QCheckBox>(1016);
  EXPECT_FALSE(enabled->isChecked());
  EXPECT_FALSE(Item<QWidget>(1018)->isEnabled());

  // Setting a password asks for it twice. Changing one asks for the old password and then the new
  // one twice, and removing one asks just for the current password.
  auto boxes = AnswerDialogs({"SECRET", "SECRET"});
  Click(1016);
  EXPECT_TRUE(IsCtrlDirProtected("C:\\CTRL"));
  EXPECT_TRUE(enabled->isChecked());
  EXPECT_TRUE(Item<QWidget>(1018)->isEnabled());
  EXPECT_THAT(*boxes, ::testing::IsEmpty());
  page_->Undo();
  EXPECT_TRUE(enabled->isChecked());

  boxes = AnswerDialogs({"SECRET", "NEW", "OTHER"});
  Click(1018);
  // The repeated password differs from the new one, so the old password has to stay valid.
  EXPECT_THAT(*boxes, ::testing::ElementsAre(10137u));
  EXPECT_TRUE(CheckCtrlDirPassword("C:\\CTRL", "SECRET"));
  boxes = AnswerDialogs({"SECRET", "NEW", "NEW"});
  Click(1018);
  EXPECT_TRUE(CheckCtrlDirPassword("C:\\CTRL", "NEW"));

  boxes = AnswerDialogs({"WRONG"});
  Click(1016);
  EXPECT_THAT(*boxes, ::testing::ElementsAre(10136u));
  EXPECT_TRUE(enabled->isChecked());
  // Lower case is accepted for the stored "NEW": the check ignores case.
  boxes = AnswerDialogs({"new"});
  Click(1016);
  EXPECT_FALSE(IsCtrlDirProtected("C:\\CTRL"));
  EXPECT_FALSE(enabled->isChecked());
  EXPECT_FALSE(Item<QWidget>(1018)->isEnabled());

  boxes = AnswerDialogs({"ONE", "TWO"});
  Click(1016);
  EXPECT_THAT(*boxes, ::testing::ElementsAre(10135u));
  EXPECT_FALSE(IsCtrlDirProtected("C:\\CTRL"));
  EXPECT_FALSE(enabled->isChecked());
}

// In the page's fields the page keys turn the notebook's pages and Alt+Up goes to the notebook;
// other keys stay with the field.
TEST_F(ConfigPagesTest, PageKeysInAFieldTurnTheNotebook) {
  admin_.set_edit_mode(EditMode::kOs2Server);
  pm::Notebook notebook;
  for (int i = 0; i < 3; ++i) notebook.AddPage("", QString("Page %1").arg(i));
  // Kept out of page_, since this page is placed in the notebook instead of being shown alone.
  NotebookPage* page = FindPageFactory("dpGeneral1")(admin_, 406, nullptr);
  notebook.SetPageWindow(0, page);
  notebook.TurnToPage(0);
  notebook.show();
  notebook.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&notebook));
  page->PageEntered();
  auto* users = pm::Item<pm::SpinButton>(page, 411);
  const auto key = [&](Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Each key starts from page 0, because the field has to be on the page in view to take the
    // focus.
    notebook.TurnToPage(0);
    users->setFocus();
    QTest::keyClick(users, pressed, modifiers);
  };
  key(Qt::Key_PageDown);
  EXPECT_EQ(notebook.CurrentPage(), 1);
  key(Qt::Key_End);
  EXPECT_EQ(notebook.CurrentPage(), 2);
  key(Qt::Key_Up);
  // A plain Up stays with the field and raises it from 10 to 11, while the notebook does not turn.
  EXPECT_EQ(notebook.CurrentPage(), 0);
  EXPECT_EQ(users->value(), 11);
  key(Qt::Key_Up, Qt::AltModifier);
  EXPECT_FALSE(users->hasFocus());
}

// The viewer gets the control directory as its one argument, blanks and all, with no shell
// between.
TEST_F(ConfigPagesTest, ViewAuditStartsTheViewerOnTheControlDirectory) {
  const std::string machine = Host("machine");
  std::filesystem::create_directories(machine + "/bin");
  const std::string out = Host("viewer-arguments");
  {
    std::ofstream script(machine + "/bin/pmqmaud");
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " << out << ".tmp && mv " << out << ".tmp "
           << out << "\n";
  }
  std::filesystem::permissions(machine + "/bin/pmqmaud", std::filesystem::perms::owner_all);
  const std::string previous = os2::MachineDirectory();
  os2::SetMachineDirectory(machine);

  ASSERT_EQ(CreateControlDirectory("C:\\MY CTRL"), NO_ERROR);
  admin_.CloseControlDirectory();
  ASSERT_EQ(admin_.SelectControlDirectory("C:\\My Ctrl"), OpenStatus::kOpened);
  Open("dpAudit1", 1201);
  Click(1252);
  // Waits up to 100 times 50 ms, five seconds, with events still being handled. If the file never
  // comes, the text read below is empty and the comparison fails.
  for (int i = 0; i < 100 && !std::filesystem::exists(out); ++i) QTest::qWait(50);
  os2::SetMachineDirectory(previous);
  std::ifstream in(out);
  const std::string arguments((std::istreambuf_iterator<char>(in)), {});
  // The count of 1 shows that the blank in the path did not split it. The directory was selected
  // as "C:\My Ctrl" and arrives in upper case.
  EXPECT_EQ(arguments, "1\nC:\\MY CTRL\n");
}

}  // namespace
}  // namespace qm::netadmin
