#include "tools/common/entry_filters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QtTest/QTest>

#include "platform/pm/alarm.h"
#include "tests/support/pm_app.h"

namespace qm::tools {
namespace {

// Made before the fixture's field, which needs the application.
struct ApplicationFirst {
  ApplicationFirst() { test::EnsurePmApplication(); }
};

class EntryFilters : public ::testing::Test, ApplicationFirst {
 protected:
  void SetUp() override {
    field_.show();
    field_.setFocus();
  }
  uint64_t Warnings() const { return pm::AlarmCount(pm::Alarm::kWarning); }
  QLineEdit field_;
};

TEST_F(EntryFilters, UserNamesRefuseABlankWithTheWarningAndTakeCapitals) {
  InstallUsrEntryFilter(&field_);
  const uint64_t before = Warnings();
  QTest::keyClicks(&field_, "a");
  EXPECT_EQ(field_.text(), "A");
  EXPECT_EQ(Warnings(), before);
  QTest::keyClick(&field_, Qt::Key_Space);
  EXPECT_EQ(field_.text(), "A");
  EXPECT_EQ(Warnings(), before + 1);
  field_.insert(QStringLiteral(u"bé"));  // é has its capital in the code page
  EXPECT_EQ(field_.text(), QStringLiteral(u"ABÉ"));
}

TEST_F(EntryFilters, ServerNamesRefuseTheirSixteenCharactersHoweverTheyArrive) {
  InstallSrvEntryFilter(&field_);
  for (const char c : kServerNameRefused) {
    const uint64_t before = Warnings();
    field_.clear();
    QTest::keyClicks(&field_, QString(QLatin1Char(c)));
    EXPECT_EQ(field_.text(), "") << c;
    EXPECT_EQ(Warnings(), before + 1) << c;
  }
  field_.clear();
  QTest::keyClicks(&field_, "srv-1.a");
  EXPECT_EQ(field_.text(), "SRV-1.A");

  // Pasted text is held to the same rule, and the cursor stays behind what was pasted.
  field_.clear();
  QApplication::clipboard()->setText("..\\evil/srv:x y");
  const uint64_t before = Warnings();
  field_.paste();
  EXPECT_EQ(field_.text(), "..EVILSRVXY");
  EXPECT_EQ(field_.cursorPosition(), field_.text().size());
  EXPECT_GT(Warnings(), before);
  // So is text that the program sets.
  field_.setText("a\\b");
  EXPECT_EQ(field_.text(), "AB");

  EXPECT_TRUE(IsServerNameText("SRV-1.A"));
  EXPECT_FALSE(IsServerNameText("SRV\\1"));
  EXPECT_FALSE(IsServerNameText("A:B"));
}

TEST_F(EntryFilters, PasswordsRefuseBlanksAndKeepTheirCase) {
  field_.setText("Old Pw");
  InstallPwEntryFilter(&field_);
  // A text already there is held to the filter from its installation on.
  EXPECT_EQ(field_.text(), "OldPw");
  QTest::keyClicks(&field_, "x y");
  EXPECT_EQ(field_.text(), "OldPwxy");
}

}  // namespace
}  // namespace qm::tools
