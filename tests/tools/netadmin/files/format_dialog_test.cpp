// The question for the form of an account export or import.
#include "tools/netadmin/files/format_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "tests/support/pm_app.h"

namespace qm::netadmin {
namespace {

using ::testing::IsEmpty;

class FormatDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsurePmApplication();
    frame_ = std::make_unique<QWidget>();
  }

  // Runs the dialog, answering it with `button` set (0: none) and then `press`.
  std::optional<AccountTextForm> Run(uint32_t button, const char* press) {
    QTimer::singleShot(0, [button, press] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(pm::IdOf(dialog), kImportFormatDialog);
      for (uint32_t id : {kFormatFixedLength, kFormatCommaDelimited, kFormatKeywordTable}) {
        EXPECT_FALSE(pm::Item<QRadioButton>(dialog, id)->isChecked()) << id;
      }
      if (button != 0) pm::Item<QRadioButton>(dialog, button)->click();
      dialog->findChild<QAbstractButton*>(press)->click();
    });
    return AskImportExportFormat(frame_.get());
  }

  std::unique_ptr<QWidget> frame_;
};

// No button is set at first; OK takes the one set, or the keyword table without one; Cancel
// gives none.
TEST_F(FormatDialogTest, OkTakesTheFormChosen) {
  const struct {
    uint32_t button;
    const char* press;
    std::optional<AccountTextForm> form;
  } kCases[] = {
      {kFormatFixedLength, "ok", AccountTextForm::kFixedLength},
      {kFormatCommaDelimited, "ok", AccountTextForm::kCommaDelimited},
      {kFormatKeywordTable, "ok", AccountTextForm::kKeywordTable},
      {0, "ok", AccountTextForm::kKeywordTable},
      {kFormatCommaDelimited, "cancel", std::nullopt},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.button);
    EXPECT_EQ(Run(test.button, test.press), test.form);
  }
}

TEST_F(FormatDialogTest, HelpShowsItsPanel) {
  pm::HelpInstance help("Help", 0, 0);
  help.Associate(frame_.get());
  dpImportFormat dialog(frame_.get());
  dialog.show();
  dialog.findChild<QAbstractButton*>("help")->click();
  EXPECT_EQ(help.shown_panel(), kImportFormatDialog);
  dialog.close();
  help.Dissociate();
}

// At its own size, which its layout fixes: nothing clipped.
TEST_F(FormatDialogTest, Screenshot) {
  dpImportFormat dialog(frame_.get());
  dialog.show();
  for (uint32_t id : {kFormatFixedLength, kFormatCommaDelimited, kFormatKeywordTable}) {
    QRadioButton* button = pm::Item<QRadioButton>(&dialog, id);
    EXPECT_GE(button->width(), button->sizeHint().width()) << id;
    EXPECT_FALSE(button->accessibleName().isEmpty());
  }
  const auto shots = std::filesystem::temp_directory_path() / "netadmin-files";
  std::filesystem::create_directories(shots);
  EXPECT_TRUE(dialog.grab().save(QString::fromStdString((shots / "format-dialog.png").string())));
  dialog.close();
}

// Every text and help panel that the File menu's commands show is there (their own and those
// they share with the rest of the program), and defined once.
TEST(FileCommandTexts, AreDefined) {
  for (uint16_t id : {7007,  7008,  9959,  9960,  710,   712,   714,   10078, 10079, 10080, 10081,
                      10082, 10083, 10084, 10085, 10087, 10088, 10089, 10099, 10100, 10102, 10103,
                      10104, 10105, 10106, 10107, 10108, 10110, 10111, 10112, 10113, 10114, 10115,
                      10116, 10117, 10118, 10119, 10121, 10122, 10123, 10124, 10125, 10126, 10129,
                      10130, 10131, 10132, 10134, 10000, 10008, 10012, 10031, 10086, 10095}) {
    EXPECT_TRUE(pm::LoadString(id).has_value()) << id;
  }
  for (uint32_t panel : {700, 4020, 4030}) EXPECT_NE(pm::FindHelpPanel(panel), nullptr) << panel;
  EXPECT_THAT(pm::DuplicateStringIds(), IsEmpty());
  EXPECT_THAT(pm::DuplicateHelpPanelIds(), IsEmpty());
}

}  // namespace
}  // namespace qm::netadmin
