// The Network Message window: what it shows, that it leaves the focus alone, and its queue.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <string>

#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "tests/support/pm_app.h"
#include "tools/common/tool.h"
#include "tools/utilities/msgpop/identity.h"
#include "tools/utilities/msgpop/message_window.h"

namespace qm::msgpop {
namespace {

// Drives a MessageWindow inside the test process with Add, clicks on OK and close, and reads the
// outcome back from its child items by id. SetUp names the tool before it makes sure of the
// application, and each window test builds its own window, so no queue passes from one test to the
// next. The last test opens no window and looks at the string and help tables instead.
class MessageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::SetTool(MessagePopupIdentity());
    test::EnsurePmApplication();
  }
  static QString Sender(MessageWindow& window) {
    return pm::Item<QLabel>(&window, kSenderLine)->text();
  }
  static QString Text(MessageWindow& window) {
    return pm::Item<QLabel>(&window, kMessageText)->text();
  }
};

TEST_F(MessageWindowTest, ShowsTheSenderAndTheTextAsPlainTextWithoutTakingTheFocus) {
  MessageWindow window;
  window.Add({"WS2", "<b>Meeting</b> at 10 & bring caf\x82"});
  // Add alone brings the window up; no test calls show().
  ASSERT_TRUE(window.isVisible());
  EXPECT_EQ(window.windowTitle(), "Network Message");
  EXPECT_EQ(Sender(window), "From WS2:");
  // Code page 850's e acute; markup stays as it was typed.
  EXPECT_EQ(Text(window), QString::fromUtf8("<b>Meeting</b> at 10 & bring caf\u00e9"));
  EXPECT_EQ(pm::Item<QLabel>(&window, kMessageText)->textFormat(), Qt::PlainText);
  EXPECT_EQ(pm::Item<QLabel>(&window, kSenderLine)->textFormat(), Qt::PlainText);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
  // Three settings work together: this flag refuses the focus from the window system, the
  // attribute keeps show() from activating the window, and the button's policy keeps a click on OK
  // from taking the focus.
  EXPECT_TRUE(window.windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(pm::Item<QPushButton>(&window, kOkButton)->focusPolicy(), Qt::NoFocus);

  window.grab().save("/tmp/msgpop-window.png");
  window.resize(window.minimumSizeHint());
  window.grab().save("/tmp/msgpop-window-small.png");
  // The longest text that a message carries wraps within the window.
  MessageWindow longest;
  // The lengths add up to exactly kMessageTextMax, also when the division rounds: with 80 they
  // would be 10 + 1 + 69. The single blank is the only place for a break between words, so the
  // long run of y has to be broken inside.
  longest.Add(
      {"ABCDEFGHIJKLMNOP", std::string(kMessageTextMax / 8, 'x') + " " +
                               std::string(kMessageTextMax - kMessageTextMax / 8 - 1, 'y')});
  longest.grab().save("/tmp/msgpop-window-longest.png");
}

TEST_F(MessageWindowTest, MessagesWaitTheirTurnAndOkOrClosingShowsTheNext) {
  MessageWindow window;
  window.Add({"WS2", "first"});
  window.Add({"WS3", "second"});
  window.Add({"SRV", "third"});
  EXPECT_EQ(Text(window), "first");
  // waiting() leaves out the message on display: three were added, one is shown, two wait.
  EXPECT_EQ(window.waiting(), 2u);

  QTest::mouseClick(pm::Item<QPushButton>(&window, kOkButton), Qt::LeftButton);
  EXPECT_EQ(Sender(window), "From WS3:");
  EXPECT_EQ(Text(window), "second");
  // The window's close button counts as OK.
  window.close();
  // close() hides the window only when nothing waits. Here it moves on to "third", which leaves
  // the queue as it is shown, so the count is 0 while the window is still up.
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(Text(window), "third");
  EXPECT_EQ(window.waiting(), 0u);

  QTest::mouseClick(pm::Item<QPushButton>(&window, kOkButton), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  // The next message brings it back.
  window.Add({"WS2", "fourth"});
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(Text(window), "fourth");
}

TEST_F(MessageWindowTest, EveryStringAndHelpPanelIsThereOnce) {
  EXPECT_TRUE(pm::DuplicateStringIds().empty());
  EXPECT_TRUE(pm::DuplicateHelpPanelIds().empty());
  // The mask clears the lowest bit, so an odd window id looks up the panel of the even number
  // below it (11 gives 10), and an even id stays as it is.
  for (uint32_t panel : {kMessageWindow & ~1u, kContentsHelpPanel, kKeysHelpPanel}) {
    EXPECT_NE(pm::FindHelpPanel(panel), nullptr) << panel;
  }
  EXPECT_TRUE(pm::LoadString(kHelpTitleString).has_value());
}

}  // namespace
}  // namespace qm::msgpop
