// The file dialog on a workstation with a drive redirected to a server's resource: a machine
// whose redirector is a stand-in that keeps what is attached.
#include <gtest/gtest.h>

#include <QComboBox>
#include <string>

#include "platform/os2/devices.h"
#include "platform/pm/file_dialog.h"
#include "platform/pm/ids.h"
#include "tests/client/redirector_rig.h"
#include "tests/support/pm_app.h"

namespace qm::pm {
namespace {

class RedirectedDrive : public qm::testing::RedirectorTest {
 protected:
  void SetUp() override {
    RedirectorTest::SetUp();
    test::EnsurePmApplication();
  }
};

TEST_F(RedirectedDrive, ShowsItsNetworkPathBesideItsLetter) {
  const std::string data = std::string("\\\\SRV1\\DATA") + std::string(1, '\0');
  ASSERT_EQ(os2::DosFSAttach("R:", "QUILLMES", AsBytes(data), os2::AttachMode::kAttach), NO_ERROR);
  DriveFileDialog dialog(nullptr, {.title = "Open", .initial = "C:\\"});
  auto* drives = Item<QComboBox>(&dialog, 259);
  QStringList texts;
  for (int row = 0; row < drives->count(); ++row) texts << drives->itemText(row);
  EXPECT_TRUE(texts.contains("C:")) << texts.join(',').toStdString();
  EXPECT_TRUE(texts.contains("R:  \\\\SRV1\\DATA")) << texts.join(',').toStdString();
  EXPECT_EQ(drives->currentText(), "C:");
}

}  // namespace
}  // namespace qm::pm
