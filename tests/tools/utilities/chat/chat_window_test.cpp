// The chat's window as its user drives it. This test program is a program of WS1 and runs one
// window itself; other copies run as QMTCHATWIN, on WS1 (linked copies) or on WS2 (the other end
// of a conversation).
#include "tools/utilities/chat/window/chat_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/api/nos.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "platform/pm/alarm.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "tests/support/machine_rig.h"
#include "tests/support/modal_script.h"
#include "tests/support/pm_app.h"
#include "tests/tools/utilities/chat/line_process.h"
#include "tools/common/msg.h"
#include "tools/common/pane_style.h"
#include "tools/common/tool.h"
#include "tools/utilities/chat/window/dialogs.h"
#include "tools/utilities/chat/window/identity.h"
#include "tools/utilities/chat/window/ids.h"

namespace qm::chat {
namespace {

using std::chrono::milliseconds;
using test::ModalScript;
using testing::LineProcess;

// Starts the two machines these tests run on. A constructor cannot use ASSERT, so a failed start
// is kept as text in `failure`, and SetUp compares that with the empty string before it goes on.
struct Machines {
  test::TestMachine ws1{test::TestMachine::Options{.name = "WS1"}};
  // Built from ws1's port base, so ws1 has to stay declared above it: members are initialised in
  // the order of declaration.
  test::TestMachine ws2{test::TestMachine::Options{.name = "WS2", .port_base = ws1.port_base()}};
  std::string failure;
  Machines() {
    for (test::TestMachine* machine : {&ws1, &ws2}) {
      // A machine that could not be created is not started; the output of its creation is the
      // failure. If both machines fail, the text of WS2 replaces that of WS1.
      if (!machine->created()) {
        failure = machine->init_outcome().output;
      } else if (const test::Outcome up = machine->Up(); up.exit_code != 0) {
        failure = up.output + machine->Log();
      }
    }
  }
};

// Runs the event loop until `done` holds, at most `limit`.
bool Until(const std::function<bool()>& done, milliseconds limit = milliseconds(15000)) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so one that already holds returns true without an
  // event being handled. The limit is looked at only between rounds: a `done` that itself blocks,
  // as CopyShows' does, can run past it.
  while (!done()) {
    if (timer.elapsed() > limit.count()) return false;
    // The 20 ms are an upper bound, not a pause: with no events pending the call returns at once
    // and the loop goes round again.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The machines are shared by the tests of one run, while the window is made anew for each. What a
// test leaves in the profile of WS1 is therefore still there for the next one.
class ChatWindowTest : public ::testing::Test {
 protected:
  // The static is set up on the first call, so the first test pays for starting the machines and
  // later ones get the same pair.
  static Machines& machines() {
    static auto* held = new Machines;  // removed at exit
    return *held;
  }
  void SetUp() override {
    ASSERT_EQ(machines().failure, "");
    // The machine has to be chosen before the window is created, since the window takes its
    // computer name and its profile from there.
    os2::SetMachineDirectory(machines().ws1.directory());
    tools::SetTool(ChatIdentity());
    test::EnsurePmApplication();
    window_ = ChatMainWindow::Create(false);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    // The window may be null here: after a SetUp that failed early, or in tests that reset it or
    // expect none to be created.
    if (window_) window_->close();
    window_.reset();
  }

  // A copy of the chat in a process of its own, on WS1 or WS2.
  std::unique_ptr<LineProcess> Copy(test::TestMachine& machine,
                                    const std::vector<std::string>& environment = {
                                        "QT_QPA_PLATFORM=offscreen"}) {
    // The copy has its own event loop and is driven by lines, as the peer of the engine tests is.
    // With the default environment it draws offscreen and shares no clipboard with this process.
    auto copy = std::make_unique<LineProcess>(
        std::vector<std::string>{test::BinDirectory() + "/qmesh", "-m", machine.directory(), "run",
                                 "QMTCHATWIN"},
        environment);
    // Waiting for "ready" lets the caller send commands straight away. This is an EXPECT because
    // ASSERT cannot be used in a function that returns a value; the copy is handed back even when
    // the line did not come.
    EXPECT_NE(copy->WaitFor("ready", milliseconds(20000)), "");
    return copy;
  }
  // What the copy shows: its "local", "remote" or "state" line, without the word.
  static std::string Shows(LineProcess& copy, const std::string& what) {
    // One "show" is answered with three lines and "ok". All of them are read whichever is wanted,
    // so that nothing is left over for the next question to mistake for its own answer.
    copy.Send("show");
    std::string found;
    for (const char* word : {"local ", "remote ", "state "}) {
      const std::string line = copy.WaitFor(word, milliseconds(5000));
      // The word and one blank are cut off: "local ab" with `what` "local" loses 6 characters and
      // gives "ab". An empty pane gives "", and so does a line that did not come in time.
      if (line.starts_with(what + " ")) found = line.substr(what.size() + 1);
    }
    copy.WaitFor("ok", milliseconds(5000));
    return found;
  }
  // Waits until the copy's pane shows `text`.
  bool CopyShows(LineProcess& copy, const std::string& what, const std::string& text) {
    // The copy is asked again in each round, and this window's events are handled in between, so
    // its side of the conversation goes on. Line ends appear as "|" in the copy's answer, where
    // Local() and Remote() give "\n".
    return Until([&] { return Shows(copy, what) == text; });
  }

  QAction* Item(uint32_t id) { return pm::Item<QAction>(window_.get(), id); }
  std::string Label(uint32_t id) {
    return pm::Item<QLabel>(window_.get(), id)->text().toStdString();
  }
  std::string Local() { return window_->local_pane()->toPlainText().toStdString(); }
  std::string Remote() { return window_->remote_pane()->toPlainText().toStdString(); }
  ChatState State() { return window_->engine().state(); }

  // Calls the machine through the Call dialog.
  void CallThroughDialog(const char* name) {
    // The answers are laid down before the dialog opens, because triggering the menu item does not
    // return until the modal dialog is closed. On return the call has been placed but not
    // answered; callers wait for kConnected themselves.
    ModalScript script;
    script.On(ids::kCallDialog, [name](QWidget* dialog) {
      ModalScript::Type(dialog, ids::kRemoteName, name);
      ModalScript::Press(dialog, "ok");
    });
    script.Run([&] { Item(ids::kCall)->trigger(); });
  }

  static void Shot(QWidget* widget, const std::string& name) { ModalScript::Shot(widget, name); }

  std::unique_ptr<ChatMainWindow> window_;
};

TEST_F(ChatWindowTest, TextsAndPanelsAreDefinedOnce) {
  // Strings and help panels are found by number, so a number used twice would make one of the two
  // texts unreachable.
  EXPECT_TRUE(pm::DuplicateStringIds().empty());
  EXPECT_TRUE(pm::DuplicateHelpPanelIds().empty());
  for (uint32_t panel : {ids::kGeneralHelp, ids::kKeysHelp, ids::kAboutDialog, ids::kCallDialog,
                         ids::kFontHelp, ids::kColorsDialog}) {
    EXPECT_NE(pm::FindHelpPanel(panel), nullptr) << panel;
  }
  EXPECT_EQ(Label(ids::kLocalLabel), "&This computer: WS1");
  EXPECT_EQ(Label(ids::kRemoteLabel), "&Remote computer: ");
  EXPECT_EQ(window_->windowTitle().toStdString(), "Quillmesh Chat");
}

TEST_F(ChatWindowTest, LocalPaneKeys) {
  ChatPane* local = window_->local_pane();
  ChatPane* remote = window_->remote_pane();
  QTest::keyClicks(local, "ab");
  QTest::keyClick(local, Qt::Key_Return);
  QTest::keyClicks(local, "cd");
  QTest::keyClick(local, Qt::Key_Backspace);
  EXPECT_EQ(Local(), "ab\nc");
  // Delete takes nothing back; it beeps.
  const uint64_t alarms = pm::AlarmCount(pm::Alarm::kWarning);
  // Moves the cursor in front of the "c", so that Delete has a character to its right that it
  // could take.
  QTest::keyClick(local, Qt::Key_Left);
  QTest::keyClick(local, Qt::Key_Delete);
  EXPECT_EQ(Local(), "ab\nc");
  // The count runs on for the whole process, so the beep shows as a difference from the value read
  // before the key.
  EXPECT_EQ(pm::AlarmCount(pm::Alarm::kWarning), alarms + 1);
  // A character typed with the cursor elsewhere goes to the end.
  QTest::keyClick(local, Qt::Key_Up);
  QTest::keyClicks(local, "e");
  EXPECT_EQ(Local(), "ab\nce");
  // Home does not move the cursor in this pane: it clears it, as the chat's clear character does
  // at the other end.
  QTest::keyClick(local, Qt::Key_Home);
  EXPECT_EQ(Local(), "");

  // Shift+Insert pastes once.
  QGuiApplication::clipboard()->setText("xyz");
  QTest::keyClick(local, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(Local(), "xyz");

  // Typing in the remote pane goes to the local one; so does Home, which clears it.
  remote->setFocus();
  QTest::keyClicks(remote, "q");
  EXPECT_EQ(Local(), "xyzq");
  EXPECT_EQ(window_->focusWidget(), local);
  // The focus has to be put back first, since the typing above moved it to the local pane.
  remote->setFocus();
  QTest::keyClick(remote, Qt::Key_Home);
  EXPECT_EQ(Local(), "");
  EXPECT_EQ(Remote(), "");

  // What the peer sends: backspaces on an empty pane do nothing, 12 clears, 13 starts a line.
  window_->Received("\b\bab\bc\rd");
  EXPECT_EQ(Remote(), "ac\nd");
  window_->Received(
      "\x0c"
      "xy\b");
  EXPECT_EQ(Remote(), "x");
  window_->Received("\x0c");

  // A pane keeps its last 8192 characters, losing five lines at a time from the top.
  std::string lines;
  // 200 lines of 49 letters and a line end make 10000 characters, well over the 8192 that are
  // kept, so Trim has to drop lines.
  for (int i = 0; i < 200; ++i) lines += std::string(49, 'a' + i % 26) + "\r";
  local->AppendCharacters(lines);
  local->Trim();
  // characterCount() also counts the separator that ends the last paragraph, so it is one more
  // than the length of the text.
  EXPECT_LE(local->document()->characterCount(), kPaneCharacters);
  // The end of the text must survive. The last line has i = 199, and 199 % 26 is 17, so it is 49
  // times "r" and a line end.
  EXPECT_EQ(Local().substr(Local().size() - 50), std::string(49, 'a' + 199 % 26) + "\n");

  // An empty clipboard says so.
  QGuiApplication::clipboard()->clear();
  ModalScript script;
  script.On(9004, ModalScript::Ok());
  script.Run([&] { QTest::keyClick(local, Qt::Key_Insert, Qt::ShiftModifier); });
}

TEST_F(ChatWindowTest, CallDialogRefusesBlankAndOwnName) {
  std::vector<uint32_t> refused;
  // Static, so that the lambda given to RunCallDialog can reach the list without a capture. It
  // points to a local of this test and is set again on each run.
  static std::vector<uint32_t>* refusals = nullptr;
  refusals = &refused;
  std::optional<std::string> called;
  ModalScript script;
  // All the attempts are made on one open dialog: a refused name must leave it open with the field
  // ready for the next try.
  script.On(ids::kCallDialog, [](QWidget* dialog) {
    auto* field = pm::Item<QLineEdit>(dialog, ids::kRemoteName);
    auto* ok = dialog->findChild<QPushButton*>("ok");
    Shot(dialog, "chat-call");
    const uint64_t alarms = pm::AlarmCount(pm::Alarm::kWarning);
    ok->click();  // empty
    EXPECT_EQ(pm::AlarmCount(pm::Alarm::kWarning), alarms + 1);
    QTest::keyClicks(field, "ws 1");  // the blank is refused, the rest upper case
    EXPECT_EQ(field->text().toStdString(), "WS1");
    // "WS1" is the name passed as this machine's own, so the dialog reports 9015 through the
    // callback and stays.
    ok->click();
    EXPECT_TRUE(dialog->isVisible());
    // 17 letters are set and 15 remain: the field cuts the text even when it is not typed.
    field->setText("abcdefghijklmnopq");
    EXPECT_EQ(field->text().size(), 15);
    field->setText("ws2");
    ModalScript::Press(dialog, "ok");
  });
  script.Run([&] {
    called =
        RunCallDialog(window_.get(), "WS1", [](QWidget*, uint32_t id) { refusals->push_back(id); });
  });
  // A single entry: the empty name only beeped, while the own name went through the callback.
  EXPECT_EQ(refused, std::vector<uint32_t>{9015});
  EXPECT_EQ(called, "WS2");
  EXPECT_STREQ(tools::Msg(nullptr, 9015),
               "Machine you're calling can't have the same name as your own machine.  Enter "
               "another machine name.");
}

TEST_F(ChatWindowTest, MenuStatesFollowTheCall) {
  // The items are enabled and checked by UpdateMenus. No menu is opened in these tests, so they
  // call it themselves before looking at the items.
  window_->UpdateMenus();
  EXPECT_TRUE(Item(ids::kCall)->isEnabled());
  EXPECT_FALSE(Item(ids::kHangUp)->isEnabled());
  // One copy runs: nothing to link.
  EXPECT_FALSE(Item(ids::kLink)->isEnabled());
  EXPECT_FALSE(Item(ids::kLinkAll)->isEnabled());
  QGuiApplication::clipboard()->clear();
  window_->UpdateMenus();
  EXPECT_FALSE(Item(ids::kPaste)->isEnabled());
  EXPECT_FALSE(Item(ids::kCopy)->isEnabled());
  QGuiApplication::clipboard()->setText("t");
  QTest::keyClicks(window_->local_pane(), "sel");
  window_->local_pane()->selectAll();
  window_->UpdateMenus();
  EXPECT_TRUE(Item(ids::kPaste)->isEnabled());
  EXPECT_TRUE(Item(ids::kCopy)->isEnabled());
  Item(ids::kCopy)->trigger();
  // The clipboard held "t" until now, so "sel" can only come from Copy.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "sel");

  // Nobody listens on WS2: the call stays out until hung up.
  CallThroughDialog("ws2");
  // No events are waited for: the engine is calling as soon as the dialog has closed.
  EXPECT_EQ(State(), ChatState::kCalling);
  EXPECT_EQ(Label(ids::kRemoteLabel), "&Remote computer: << Calling WS2 >>");
  window_->UpdateMenus();
  EXPECT_FALSE(Item(ids::kCall)->isEnabled());
  EXPECT_TRUE(Item(ids::kHangUp)->isEnabled());
  Shot(window_.get(), "chat-calling");
  Item(ids::kHangUp)->trigger();
  EXPECT_EQ(State(), ChatState::kWaiting);
  EXPECT_EQ(Label(ids::kRemoteLabel), "&Remote computer: ");
  window_->UpdateMenus();
  EXPECT_TRUE(Item(ids::kCall)->isEnabled());

  ModalScript about;
  about.On(ids::kAboutDialog, [](QWidget* dialog) {
    EXPECT_EQ(pm::Item<QLabel>(dialog, ids::kAboutText)->text().toStdString(), "Ver.  1.00.22ß");
    Shot(dialog, "chat-about");
    ModalScript::Press(dialog, "ok");
  });
  about.Run([&] { Item(ids::kAbout)->trigger(); });
}

TEST_F(ChatWindowTest, FontAndColorsGoToBothPanesAndStay) {
  ModalScript colors;
  colors.On(ids::kColorsDialog, [](QWidget* dialog) {
    pm::Item<QSlider>(dialog, 2010)->setValue(2);  // blue
    pm::Item<QSlider>(dialog, 2012)->setValue(8);  // yellow
    Shot(dialog, "chat-colors");
    ModalScript::Press(dialog, "ok");
  });
  colors.Run([&] { Item(ids::kColors)->trigger(); });
  for (ChatPane* pane : {window_->local_pane(), window_->remote_pane()}) {
    // A slider's position is not the colour's index: position 2 gives index 1 for the text, and
    // position 8 gives index 6 for the background.
    EXPECT_EQ(pane->palette().color(QPalette::Text), tools::ColorOfIndex(1));
    EXPECT_EQ(pane->palette().color(QPalette::Base), tools::ColorOfIndex(6));
  }
  const Result<ByteVector> stored =
      os2::PrfQueryProfileData(os2::kUserProfile, "PMQMCHAT", "FGCOLOR");
  ASSERT_TRUE(stored.ok());
  // The index is stored, not the slider's position, as four bytes with the lowest first.
  EXPECT_EQ(*stored, (ByteVector{1, 0, 0, 0}));

  QFont wanted = window_->local_pane()->font();
  // Made larger than the current size, so that the checks below cannot pass with the font the
  // window already had.
  wanted.setPointSize(wanted.pointSize() + 5);
  ModalScript font;
  font.On(ids::kFontHelp, [&](QWidget* dialog) {
    static_cast<QFontDialog*>(dialog)->setCurrentFont(wanted);
    Shot(dialog, "chat-font");
    ModalScript::Press(dialog, "ok");
  });
  font.Run([&] { Item(ids::kFont)->trigger(); });
  EXPECT_EQ(window_->remote_pane()->font().pointSize(), wanted.pointSize());
  EXPECT_TRUE(os2::PrfQueryProfileData(os2::kUserProfile, "PMQMCHAT", "FONT").ok());

  // The next start takes them.
  window_->close();
  window_ = ChatMainWindow::Create(false);
  ASSERT_NE(window_, nullptr);
  EXPECT_EQ(window_->remote_pane()->palette().color(QPalette::Text), tools::ColorOfIndex(1));
  EXPECT_EQ(window_->local_pane()->font().pointSize(), wanted.pointSize());
  Shot(window_.get(), "chat-styled");
  // The profile outlives this window, so the stored style is taken out again; otherwise later
  // tests would start with these colours and this font.
  ASSERT_EQ(os2::PrfDeleteProfile(os2::kUserProfile, "PMQMCHAT", "FONT"), NO_ERROR);
  ASSERT_EQ(os2::PrfDeleteProfile(os2::kUserProfile, "PMQMCHAT", "FGCOLOR"), NO_ERROR);
  ASSERT_EQ(os2::PrfDeleteProfile(os2::kUserProfile, "PMQMCHAT", "BGCOLOR"), NO_ERROR);
}

TEST_F(ChatWindowTest, WithoutTheWorkstationThereIsNoWindow) {
  // The window goes first, so that the workstation is not stopped underneath a running engine.
  window_.reset();
  ASSERT_EQ(NOSStopWorkstation(), NO_ERROR);
  ASSERT_EQ(os2::PrfDeleteProfile(os2::kUserProfile, "Quillmesh", "ComputerName"), NO_ERROR);
  ModalScript script;
  script.On(9014, ModalScript::Ok());
  // Create runs inside the script because message 9014 is modal: Create returns, with null, only
  // after the box has been answered.
  script.Run([&] { window_ = ChatMainWindow::Create(false); });
  EXPECT_EQ(window_, nullptr);
  // Widgets that exist but are hidden are allowed; what counts is that none is on the screen.
  EXPECT_TRUE(QApplication::topLevelWidgets().empty() ||
              std::none_of(QApplication::topLevelWidgets().begin(),
                           QApplication::topLevelWidgets().end(),
                           [](QWidget* w) { return w->isVisible(); }));
}

TEST_F(ChatWindowTest, PositionAndSizeComeBack) {
  window_->resize(520, 380);
  window_->move(60, 70);
  QApplication::processEvents();
  // The size is read back rather than taken as 520 by 380, since the layout may not allow exactly
  // what was asked for.
  const QSize size = window_->size();
  window_->close();
  window_.reset();
  window_ = ChatMainWindow::Create(false);
  ASSERT_NE(window_, nullptr);
  EXPECT_EQ(window_->size(), size);
  EXPECT_TRUE(os2::PrfQueryProfileData(os2::kUserProfile, "PMQMCHAT", "POSITION").ok());
}

TEST_F(ChatWindowTest, TwoMachinesChatBothWays) {
  auto other = Copy(machines().ws2);
  pm::TonesSounded();
  CallThroughDialog("WS2");
  ASSERT_TRUE(Until([&] { return State() == ChatState::kConnected; }));
  EXPECT_EQ(Label(ids::kRemoteLabel), "&Remote computer: WS2");
  EXPECT_EQ(window_->windowTitle().toStdString(), "Quillmesh Chat - WS2");
  EXPECT_EQ(Remote(), "<< Connect >>\n");
  const std::vector<pm::Tone> tones = pm::TonesSounded();
  // Guards the index below: with fewer than two tones, size() - 2 would wrap round to a huge
  // number. Counting from the end leaves earlier tones out of the comparison.
  ASSERT_GE(tones.size(), 2u);
  EXPECT_EQ(tones[tones.size() - 2], (pm::Tone{800, 80}));
  EXPECT_EQ(tones.back(), (pm::Tone{1000, 80}));
  EXPECT_TRUE(CopyShows(*other, "remote", "<< Connect >>|"));

  QTest::keyClicks(window_->local_pane(), "hello");
  QTest::keyClick(window_->local_pane(), Qt::Key_Return);
  QTest::keyClicks(window_->local_pane(), "there");
  QTest::keyClick(window_->local_pane(), Qt::Key_Backspace);
  // Return shows as "|", and the backspace takes the last "e" of "there", which leaves "ther".
  EXPECT_TRUE(CopyShows(*other, "remote", "<< Connect >>|hello|ther"));
  other->Send("type world");
  ASSERT_TRUE(Until([&] { return Remote() == "<< Connect >>\nworld"; })) << Remote();
  other->Send("key backspace");
  ASSERT_TRUE(Until([&] { return Remote() == "<< Connect >>\nworl"; })) << Remote();
  Shot(window_.get(), "chat-connected");
  other->Send("key home");
  ASSERT_TRUE(Until([&] { return Remote().empty(); })) << Remote();
  QTest::keyClick(window_->local_pane(), Qt::Key_Home);
  EXPECT_TRUE(CopyShows(*other, "remote", ""));

  // A paste goes once, whole.
  const std::string long_text(1500, 'L');
  QGuiApplication::clipboard()->setText(QString::fromStdString(long_text));
  // 1500 characters do not fit in one packet of 511; it takes three, and the other end must show
  // them joined, without gaps or repeats.
  QTest::keyClick(window_->local_pane(), Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(Local(), long_text);
  EXPECT_TRUE(CopyShows(*other, "remote", long_text));

  other->Send("hangup");
  ASSERT_TRUE(Until([&] { return State() == ChatState::kWaiting; }));
  // Both panes were cleared by Home before, so only the notice is left. It begins with a line end
  // even in an empty pane, which keeps it apart from a line that was not finished.
  EXPECT_EQ(Remote(), "\n<< Disconnect >>\n");
  EXPECT_EQ(Label(ids::kRemoteLabel), "&Remote computer: ");
  EXPECT_EQ(window_->windowTitle().toStdString(), "Quillmesh Chat");
  EXPECT_EQ(pm::TonesSounded().back(), (pm::Tone{800, 80}));
}

TEST_F(ChatWindowTest, TheProgramStartedMinimisedAnswersACall) {
  // This is the chat program itself, not the line-driven QMTCHATWIN, so there is no "ready" line
  // to wait for and Copy cannot be used.
  LineProcess program(
      {test::BinDirectory() + "/qmesh", "-m", machines().ws2.directory(), "run", "PMQMCHAT", "-M"},
      {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(program.running());
  // The call is refused until the program listens, and is issued again meanwhile.
  CallThroughDialog("WS2");
  ASSERT_TRUE(Until([&] { return State() == ChatState::kConnected; }, milliseconds(20000)));
  EXPECT_EQ(window_->windowTitle().toStdString(), "Quillmesh Chat - WS2");
  // The program is ended without hanging up first; this end must still notice that the session is
  // gone and go back to waiting.
  kill(program.pid(), SIGTERM);
  ASSERT_TRUE(Until([&] { return State() == ChatState::kWaiting; }));
  EXPECT_EQ(Remote(), "<< Connect >>\n\n<< Disconnect >>\n");
}

TEST_F(ChatWindowTest, LinkedCopiesPassTypingAndPastesOn) {
  auto second = Copy(machines().ws1);
  auto far = Copy(machines().ws2);
  second->Send("call WS2");
  // 4 is the number of the connected state. Both ends are checked, so that the typing below has a
  // conversation to travel through.
  ASSERT_TRUE(CopyShows(*second, "state", "4"));
  ASSERT_TRUE(CopyShows(*far, "state", "4"));

  window_->UpdateMenus();
  // Two copies now run on WS1, so there is something to link; with one copy these items are
  // disabled.
  EXPECT_TRUE(Item(ids::kLink)->isEnabled());
  EXPECT_TRUE(Item(ids::kLinkAll)->isEnabled());
  EXPECT_FALSE(Item(ids::kLink)->isChecked());

  // Not linked: what is typed here stays here.
  QTest::keyClicks(window_->local_pane(), "x");
  // This condition never holds, so the call just runs the event loop for 600 ms: time for a
  // character to reach the other copy if it were wrongly passed on.
  Until([] { return false; }, milliseconds(600));
  EXPECT_EQ(Shows(*second, "local"), "");

  Item(ids::kLinkAll)->trigger();
  window_->UpdateMenus();
  EXPECT_TRUE(Item(ids::kLinkAll)->isChecked());
  // With Link All on, this copy is linked already, so the single Link has nothing to add and is
  // disabled.
  EXPECT_FALSE(Item(ids::kLink)->isEnabled());
  EXPECT_TRUE(window_->linked());
  QTest::keyClick(window_->local_pane(), Qt::Key_Home);
  QTest::keyClicks(window_->local_pane(), "ab");
  EXPECT_TRUE(CopyShows(*second, "local", "ab"));
  // This window is in no call itself. The letters reach WS2 because the linked copy treats them as
  // typed into its own pane and sends them to its peer.
  EXPECT_TRUE(CopyShows(*far, "remote", "<< Connect >>|ab"));
  // Home clears the linked pane but goes no further.
  QTest::keyClick(window_->local_pane(), Qt::Key_Home);
  EXPECT_TRUE(CopyShows(*second, "local", ""));
  EXPECT_EQ(Shows(*far, "remote"), "<< Connect >>|ab");

  // A paste here makes the linked copy paste its clipboard too.
  second->Send("clip QQ");
  QGuiApplication::clipboard()->setText("PP");
  QTest::keyClick(window_->local_pane(), Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(Local(), "PP");
  // The two clipboards differ on purpose: "QQ" here and not "PP" shows that the link passes on the
  // request to paste, not the pasted text.
  EXPECT_TRUE(CopyShows(*second, "local", "QQ"));
  EXPECT_TRUE(CopyShows(*far, "remote", "<< Connect >>|abQQ"));

  // Link All off: the copies are apart again; Link links this one alone.
  Item(ids::kLinkAll)->trigger();
  EXPECT_FALSE(window_->linked());
  window_->UpdateMenus();
  Item(ids::kLink)->trigger();
  EXPECT_TRUE(window_->linked());
  second->Send("menus");
  EXPECT_EQ(second->WaitFor("menus", milliseconds(5000)), "menus 204 206 208");
}

// Two copies on one display share its clipboard: a paste in one makes the linked other paste the
// same text to its peer.
TEST_F(ChatWindowTest, ALinkedPasteTakesTheClipboardThatTheCopiesShare) {
  window_.reset();  // this test's own clipboard is not the display's
  // Xvfb picks a free display and writes its number to descriptor 1, where LineProcess reads it.
  // Declared before the copies, it is destroyed after them, so they do not lose their display
  // while they run.
  LineProcess x(
      {"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, {});
  // The empty prefix matches any line, so this takes the first one, the bare display number; "99"
  // would become DISPLAY=:99 below.
  const std::string display = x.WaitFor("", milliseconds(20000));
  ASSERT_FALSE(display.empty()) << "Xvfb could not be started; the copies share its clipboard";
  const std::vector<std::string> on_display = {"DISPLAY=:" + display, "QT_QPA_PLATFORM=xcb"};
  auto first = Copy(machines().ws1, on_display);
  auto second = Copy(machines().ws1, on_display);
  // The far end stays offscreen with a clipboard of its own, so the text can reach it only through
  // the conversation.
  auto far = Copy(machines().ws2);
  second->Send("call WS2");
  ASSERT_TRUE(CopyShows(*second, "state", "4"));
  ASSERT_TRUE(CopyShows(*far, "state", "4"));
  first->Send("linkall");
  // Only the first copy is given the text. The second can paste the same words only from the
  // clipboard of the display they share.
  first->Send("clip Shared text");
  first->Send("key paste");
  EXPECT_TRUE(CopyShows(*first, "local", "Shared text"));
  EXPECT_TRUE(CopyShows(*second, "local", "Shared text"));
  EXPECT_TRUE(CopyShows(*far, "remote", "<< Connect >>|Shared text"));
}

}  // namespace
}  // namespace qm::chat
