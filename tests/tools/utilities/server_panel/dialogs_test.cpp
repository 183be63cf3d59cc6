// The server control panel's dialogs on their own: what the summary makes of a reply whose
// texts fill their fields, and the About box.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>

#include "tests/support/modal_script.h"
#include "tests/support/pm_app.h"
#include "tests/tools/utilities/server_panel/panel_rig.h"
#include "tools/common/tool.h"
#include "tools/utilities/server_panel/dialogs.h"
#include "tools/utilities/server_panel/identity.h"

namespace qm::server_panel::testing {
namespace {

using test::ModalScript;
using S = ModalScript;

// Opens the summary and the About box without a server, the summary from settings filled in
// memory. Each test gives a ModalScript a handler for the dialog's id, then opens the dialog
// inside Run. The handler reads the items while the dialog is up, copies them to locals and
// presses OK; the expectations follow once Run has returned.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::SetTool(ServerPanelIdentity());
    test::EnsurePmApplication();
  }
};

TEST_F(DialogsTest, TheSummaryReadsEachTextWithinItsField) {
  // Value-initialised, so what the test does not set keeps its default; the printing line,
  // expected as "Disabled", relies on that.
  ServerSettings settings{};
  // Every text field full, with no NUL: what follows must not run into it.
  settings.server_name.Assign("ABCDEFGHIJKLMNOP");
  settings.control_dir.Assign(std::string(260, 'D'));
  settings.version.Assign("1234567890123456");
  settings.name_numbers[0] = 1;
  // Every byte of this number is the letter A, so a text that ran into it would show extra
  // letters. Read as a number it is 1094795585.
  settings.snb_buffer_size = 0x41414141;
  settings.version_again.Assign("VVVVVVVVVVVVVVVV");
  // One name is padded with blanks and the other is not; the list must show both without trailing
  // blanks.
  settings.account_servers[0].name.AssignBlankPadded("KEEPER");
  settings.account_servers[0].adapter = 255;
  settings.account_servers[1].name.Assign("FIFTEENCHARSXYZ");
  settings.account_servers[1].adapter = 3;
  settings.name_numbers[2] = 7;
  settings.name_numbers[5] = 1;
  settings.lock_wait_ms = 10000;
  // Not 1 on purpose of the check: a value with another bit set must still read as "Enabled".
  settings.auditing = 0x10;
  settings.max_files = 4993;

  std::map<uint32_t, QString> shown;
  QStringList lines;
  int current = -1;
  ModalScript summary;
  summary.On(kSummaryDialog, [&](QWidget* dialog) {
    for (uint32_t id : {kSummaryServerName, kSummaryControlDir, kSummaryVersion, kSummarySnbVersion,
                        kSummaryAdapters, kSummaryLockWait, kSummaryAuditing, kSummaryPrinting,
                        kSummaryMaxFiles, kSummaryBuffer}) {
      // ItemText takes a label or a read-only field, so the ids need not be of one kind.
      shown[id] = ItemText(dialog, id);
    }
    auto* list = pm::Item<QListWidget>(dialog, kSummaryAccountServers);
    for (int row = 0; row < list->count(); ++row) lines << list->item(row)->text();
    current = list->currentRow();
    ModalScript::Shot(dialog, "server-summary-full-fields");
    S::Press(dialog, "ok");
  });
  summary.Run([&] { ShowServerSummary(nullptr, settings); });

  EXPECT_EQ(shown[kSummaryServerName], "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(shown[kSummaryControlDir], QString(260, 'D'));
  EXPECT_EQ(shown[kSummaryVersion], "1234567890123456");
  EXPECT_EQ(shown[kSummarySnbVersion], "VVVVVVVVVVVVVVVV");
  // The indexes of the non-zero entries are listed, not their values: 1, 7 and 1 stand at 0, 2 and
  // 5.
  EXPECT_EQ(shown[kSummaryAdapters], "0, 2, 5");
  // The stored milliseconds stand in brackets behind a converted count, here about 54.6 ms to one
  // unit.
  EXPECT_EQ(shown[kSummaryLockWait], "183 (10000 ms)");
  EXPECT_EQ(shown[kSummaryAuditing], "Enabled");
  EXPECT_EQ(shown[kSummaryPrinting], "Disabled");
  EXPECT_EQ(shown[kSummaryMaxFiles], "4993");
  EXPECT_EQ(shown[kSummaryBuffer], "1094795585");
  // Adapter 255 is shown as "Any", other numbers as they are.
  EXPECT_EQ(lines, (QStringList{"KEEPER (Any)", "FIFTEENCHARSXYZ (3)"}));
  // The first row is already selected when the dialog opens.
  EXPECT_EQ(current, 0);
}

TEST_F(DialogsTest, AboutShowsTheVersion) {
  QString version;
  ModalScript about;
  about.On(kAboutDialog, [&](QWidget* dialog) {
    // Read before OK is pressed, while the dialog still has its items.
    version = ItemText(dialog, kAboutVersion);
    ModalScript::Shot(dialog, "about");
    S::Press(dialog, "ok");
  });
  about.Run([] { RunAbout(nullptr); });
  // Decoded as UTF-8 so that the last letter compares as one character and not as two bytes.
  EXPECT_EQ(version, QString::fromUtf8("Ver.  1.00.26\u00DF"));
}

}  // namespace
}  // namespace qm::server_panel::testing
