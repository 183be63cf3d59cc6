// Pictures of the connections tool's frame and of its own dialogs, as a user sees them: each is
// rendered at its normal and its smallest size and must not come out blank. With
// QM_SCREENSHOT_DIR set, the pictures are saved there to be looked at.

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <functional>
#include <string>

#include "platform/os2/profile.h"
#include "tests/support/modal_script.h"
#include "tests/tools/connections/app/frame_fixture.h"
#include "tools/connections/app/about.h"
#include "tools/connections/computers/connect_dialog.h"
#include "tools/connections/computers/logins.h"
#include "tools/connections/computers/password_dialogs.h"

namespace qm::connections::testing {
namespace {

using test::ModalScript;

// Whether the picture shows more than one colour.
bool HasContent(QWidget* window) {
  const QImage image = window->grab().toImage();
  if (image.isNull()) return false;
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) {
      if (image.pixel(x, y) != first) return true;
    }
  }
  return false;
}

void Picture(QWidget* window, const std::string& name) {
  EXPECT_TRUE(HasContent(window)) << name;
  ModalScript::Shot(window, name);
}

class ScreenshotsTest : public FrameTest {
 protected:
  // Opens the dialog from `open`, pictures it and closes it with Cancel (or OK).
  void Dialog(uint32_t id, const std::string& name, const std::function<void()>& open,
              const char* close = "cancel") {
    ModalScript script;
    script.On(id, [=](QWidget* dialog) {
      QApplication::processEvents();
      Picture(dialog, name);
      ModalScript::Press(dialog, close);
    });
    if (std::string(close) == "cancel" && id == kChangePasswordDialog) {
      script.On(9039, ModalScript::Ok());
    }
    script.Run(open);
  }
};

TEST_F(ScreenshotsTest, TheFrameAtEachIconSizeWithAndWithoutHints) {
  for (const char* hints : {"4", "65535"}) {
    ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, kProfileApp, "HINTS", hints), NO_ERROR);
    for (int16_t size = 0; size <= 2; ++size) {
      ASSERT_TRUE(state().SetIconSize({size, size, size}));
      MainWindow& window = Open();
      for (int page = 0; page < 3; ++page) {
        window.notebook()->TurnToPage(page);
        QApplication::processEvents();
        Picture(&window, "pmconn-frame-page" + std::to_string(page) + "-icons" +
                             std::to_string(size) + (hints[0] == '4' ? "-hints" : ""));
      }
    }
  }
}

TEST_F(ScreenshotsTest, EveryDialogOfTheFrameAndTheComputersPage) {
  MainWindow& window = Open();
  Dialog(
      kAboutDialog, "pmconn-about", [&] { window.action(kMenuAbout)->trigger(); }, "ok");
  Dialog(kHintOptionIds.dialog, "pmconn-hints", [&] { window.action(kMenuHints)->trigger(); });
  Dialog(kIconOptionIds.dialog, "pmconn-icons", [&] { window.action(kMenuIcons)->trigger(); });
  Dialog(kConnectDialog, "pmconn-connect", [&] { (void)RunConnectDialog(state(), &window); });
  Dialog(kPasswordDialog, "pmconn-password", [&] {
    PasswordPrompt prompt{.title = "Restore (\\\\SRV)"};
    (void)RunPasswordDialog(state(), &window, prompt);
  });
  Dialog(kChangePasswordDialog, "pmconn-change-password", [&] {
    (void)RunChangePasswordDialog(state(), &window, "\\\\SRV\\",
                                  "Password for computer SRV has expired.");
  });
}

}  // namespace
}  // namespace qm::connections::testing
