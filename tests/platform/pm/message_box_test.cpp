/*
 * Checks message boxes by answering them while they run. WinMessageBox does not return until the
 * box is closed, so each test first queues a callback with WhenBoxShows, which then inspects the
 * box and presses a button or key. What the callback saw is kept in the test's locals and compared
 * after the call returns.
 */
#include "platform/pm/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>
#include <functional>

#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "tests/support/pm_app.h"

namespace qm::pm {
namespace {

const HelpPanels kPanels{{41500, "Disk Full", "The disk is full.\n\nDelete some files."}};

// Runs `with_box` on the box once it is up.
void WhenBoxShows(const std::function<void(QWidget*)>& with_box) {
  // The timer fires in the event loop of the box, after this function has returned, so the
  // callback is captured by copy. Call this before WinMessageBox; afterwards there would be
  // nothing left to answer.
  QTimer::singleShot(0, [with_box] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    with_box(box);
  });
}

void Press(QWidget* box, const char* name) {
  auto* button = box->findChild<QPushButton*>(QString::fromLatin1(name));
  // A failed assertion leaves only this helper. The box then stays open and the test keeps waiting
  // in it.
  ASSERT_NE(button, nullptr) << name;
  QTest::mouseClick(button, Qt::LeftButton);
}

TEST(MessageBox, AnswersWithTheButtonPressed) {
  test::EnsurePmApplication();
  QWidget owner;
  struct Case {
    MbButtons buttons;
    const char* press;
    MbAnswer answer;
    // The complete set of button names: a missing button fails the case, and so does an extra one.
    std::vector<const char*> present;
  };
  for (const Case& c : {
           Case{MbButtons::kOk, "ok", MbAnswer::kOk, {"ok"}},
           Case{MbButtons::kOkCancel, "cancel", MbAnswer::kCancel, {"ok", "cancel"}},
           Case{MbButtons::kYesNo, "yes", MbAnswer::kYes, {"yes", "no"}},
           Case{MbButtons::kYesNoHelp, "no", MbAnswer::kNo, {"yes", "no", "help"}},
           Case{MbButtons::kYesNoCancel, "cancel", MbAnswer::kCancel, {"yes", "no", "cancel"}},
           Case{MbButtons::kOkCancelHelp, "ok", MbAnswer::kOk, {"ok", "cancel", "help"}},
           Case{
               MbButtons::kYesNoCancelHelp, "yes", MbAnswer::kYes, {"yes", "no", "cancel", "help"}},
           Case{MbButtons::kAbortRetryIgnoreHelp,
                "abort",
                MbAnswer::kAbort,
                {"abort", "retry", "ignore", "help"}},
           Case{MbButtons::kAbortRetryIgnoreHelp,
                "retry",
                MbAnswer::kRetry,
                {"abort", "retry", "ignore", "help"}},
       }) {
    std::vector<std::string> found;
    WhenBoxShows([&](QWidget* box) {
      // The names are gathered before the press, because the press ends the box.
      for (auto* button : box->findChildren<QPushButton*>()) {
        found.push_back(button->objectName().toStdString());
      }
      Press(box, c.press);
    });
    EXPECT_EQ(WinMessageBox(&owner, "Overwrite?", "Title", 10134, c.buttons, MbIcon::kQuestion),
              c.answer);
    std::vector<std::string> expected(c.present.begin(), c.present.end());
    // Both lists are sorted since only the set of buttons matters here, not their order.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }
}

TEST(MessageBox, ShowsItsTextPlainAndEscapeCancels) {
  test::EnsurePmApplication();
  QString shown;
  QString title;
  uint32_t id = 0;
  WhenBoxShows([&](QWidget* box) {
    for (auto* label : box->findChildren<QLabel*>()) {
      // Labels without text are passed over, so that they do not overwrite the message.
      if (!label->text().isEmpty()) shown = label->text();
      // With plain text the <b> in the message is shown as typed and not read as bold.
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    title = box->windowTitle();
    // The message number passed to WinMessageBox is also the id of the box.
    id = IdOf(box);
    QTest::keyClick(box, Qt::Key_Escape);
  });
  EXPECT_EQ(
      WinMessageBox(nullptr, "<b>\\\\SERVER</b> is gone", "Net", 10021, MbButtons::kYesNoCancel),
      MbAnswer::kCancel);
  EXPECT_EQ(shown, "<b>\\\\SERVER</b> is gone");
  EXPECT_EQ(title, "Net");
  EXPECT_EQ(id, 10021U);

  WhenBoxShows([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
  // Escape on a question without Cancel is not an answer of No: the caller stops.
  EXPECT_EQ(WinMessageBox(nullptr, "Delete?", "Net", 1, MbButtons::kYesNo), MbAnswer::kCancel);
}

TEST(MessageBox, AbortRetryIgnoreTakesIgnoreOnEnterAndEscape) {
  test::EnsurePmApplication();
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    WhenBoxShows([key](QWidget* box) {
      auto* ignore = box->findChild<QPushButton*>(QStringLiteral("ignore"));
      ASSERT_NE(ignore, nullptr);
      // Enter presses the default button, which has to be Ignore. Escape must lead to the same
      // answer, though Abort and Retry are there too.
      EXPECT_TRUE(ignore->isDefault());
      QTest::keyClick(box, key);
    });
    EXPECT_EQ(WinMessageBox(nullptr, "Network error (35).", "Net", 9025,
                            MbButtons::kAbortRetryIgnoreHelp, MbIcon::kError),
              MbAnswer::kIgnore)
        << key;
  }
}

TEST(MessageBox, HelpShowsThePanelOfTheBoxAndLeavesItOpen) {
  test::EnsurePmApplication();
  QWidget frame;
  HelpInstance help("Help", 1, 2);
  // The box is given only its owner, so the help instance has to be found through the frame.
  help.Associate(&frame);
  bool still_open = false;
  QWindow* help_belongs_to = nullptr;
  QWindow* box_window = nullptr;
  WhenBoxShows([&](QWidget* box) {
    Press(box, "help");
    // Help must not count as an answer: the box is still the active modal window after the press.
    still_open = QApplication::activeModalWidget() == box;
    // The box blocks every other window: its help belongs to it while it runs.
    help_belongs_to = help.window()->windowHandle()->transientParent();
    // Taken while the box runs, as its window may be gone once the call returns. Only the pointer
    // is compared later.
    box_window = box->windowHandle();
    Press(box, "ok");
  });
  // 41500 is both the number of the message and the id of its help panel.
  EXPECT_EQ(WinMessageBox(&frame, "Disk full", "Net", 41500, MbButtons::kOkHelp), MbAnswer::kOk);
  EXPECT_TRUE(still_open);
  // Without this check, two null pointers would pass the comparison that follows.
  EXPECT_NE(box_window, nullptr);
  EXPECT_EQ(help_belongs_to, box_window);
  EXPECT_EQ(help.shown_panel(), 41500U);
  EXPECT_TRUE(help.window()->isVisible());
  help.window()->close();
}

}  // namespace
}  // namespace qm::pm
