/*
 * Checks the messages of the tools. Msg formats an entry of the string table and returns the text;
 * given an owner, it also sounds the warning and shows a modal box, while Ask returns the button
 * pressed. A box holds up its caller until it is answered, so these tests queue a timer first,
 * which reads the box and presses a button from within the box's own event loop. The title and the
 * log come from the current tool identity.
 */
#include "tools/common/msg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <string>

#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "tests/platform/pm/temp_machine.h"
#include "tools/common/tool.h"

namespace qm::tools {
namespace {

// 43998 and 43999 are not in this table, which the tests of a missing entry rely on.
const pm::Strings kStrings{
    {43000, "Error (%x) setting notebook page."},
    {43001, "%s"},
    {43002, "Delete %s?"},
};

class Messages : public pm::testing::TempMachine {};

TEST_F(Messages, WithoutOwnerFormatAndShowNothing) {
  // The count runs on from earlier alarms, so the tests compare it with its value before the call.
  const uint64_t warnings = pm::AlarmCount(pm::Alarm::kWarning);
  EXPECT_STREQ(Msg(nullptr, 43000, 0x1234), "Error (1234) setting notebook page.");
  EXPECT_EQ(pm::AlarmCount(pm::Alarm::kWarning), warnings);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // The message buffer ends at its 1024th byte.
  const std::string long_text(3000, 'x');
  const std::string cut = Msg(nullptr, 43001, long_text.c_str());
  // Of 3000 characters 1023 are left, and the last byte goes to the NUL.
  EXPECT_EQ(cut, std::string(1023, 'x'));
}

TEST_F(Messages, WithOwnerSoundTheWarningAndShowTheToolsBox) {
  QWidget owner;
  const uint64_t warnings = pm::AlarmCount(pm::Alarm::kWarning);
  QString title;
  QString text;
  uint32_t id = 0;
  bool has_help = false;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    id = pm::IdOf(box);
    for (auto* label : box->findChildren<QLabel*>()) {
      // Labels without text are passed over, as the box may have some besides the message.
      if (!label->text().isEmpty()) text = label->text();
    }
    has_help = box->findChild<QPushButton*>("help") != nullptr;
    // Without this click the box would stay open and Msg would not return.
    QTest::mouseClick(box->findChild<QPushButton*>("ok"), Qt::LeftButton);
  });
  EXPECT_STREQ(Msg(&owner, 43000, 0xBEEF), "Error (beef) setting notebook page.");
  EXPECT_EQ(pm::AlarmCount(pm::Alarm::kWarning), warnings + 1);
  EXPECT_EQ(title, "Quillmesh Network Manager");
  EXPECT_EQ(text, "Error (beef) setting notebook page.");
  EXPECT_EQ(id, 43000U);
  EXPECT_TRUE(has_help);
}

TEST_F(Messages, AMissingEntryIsEmptyAndLogged) {
  EXPECT_STREQ(Msg(nullptr, 43999), "");
  const std::string log = ReadHost("pmadmin.log");
  EXPECT_NE(log.find(" PMADMIN.C 02544, 00000 Error loading resource string 43999\r\n"),
            std::string::npos)
      << log;
}

TEST_F(Messages, AskAnswersWithTheButtonPressed) {
  QWidget owner;
  QString text;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    for (auto* label : box->findChildren<QLabel*>()) {
      if (label->text().startsWith("Delete")) text = label->text();
    }
    QTest::mouseClick(box->findChild<QPushButton*>("no"), Qt::LeftButton);
  });
  EXPECT_EQ(Ask(&owner, pm::MbButtons::kYesNo, 43002, "JANE"), pm::MbAnswer::kNo);
  EXPECT_EQ(text, "Delete JANE?");
}

TEST_F(Messages, SpeakAsTheToolThatSetItself) {
  const ToolIdentity before = Tool();
  SetTool({.title = "Quillmesh Connections",
           .log_file = "pmconn.log",
           .log_backup = "pmconn.bak",
           .open_failure = "ERRORLOG.C file open failure.\r\n",
           .profile_app = "PMCONN",
           .program = "PMCONN.C",
           .help_title = 43001,
           .help_contents = 1,
           .help_keys = 2});
  (void)Msg(nullptr, 43998);
  // The identity is shared by the whole process, so it is put back at once for the tests that
  // follow.
  SetTool(before);
  EXPECT_NE(ReadHost("pmconn.log").find(" PMCONN.C 02544, 00000 Error loading resource string"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Host("pmadmin.log")));
}

}  // namespace
}  // namespace qm::tools
