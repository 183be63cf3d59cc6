// The critical-error box that answers DOS's INT 24h, Ctrl-Break that only sets a flag, and the
// help viewer: topics in either of its buffers, the list items' marks, zoom, and its keys.

#include "dos/net/frame/help.h"

#include <gtest/gtest.h>

#include "tests/platform/os2/temp_drive.h"
#include "tests/support/net_rig.h"

namespace qm::net {
namespace {

using test::NetRig;

constexpr std::string_view kDown = "\x1b[B", kUp = "\x1b[A", kEnd = "\x1b[F";

// A row ends at its line feed; text behind the last one is dropped, so a caller that needs the
// final row of a screen adds a line feed first.
std::vector<std::string> RowsOf(const std::string& screen) {
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
    rows.push_back(screen.substr(start, end - start));
  }
  return rows;
}

// DOS's last error as INT 21h AH=59h gives it, from a handler of the test in front of DOS.
class LastError {
 public:
  // The old vector is read before the new one is set, as the handler passes functions other than
  // 59h on to it. The handler keeps a pointer to this object, which therefore has to stay in place
  // as long as the vector points here.
  LastError(dos::Session& session, uint16_t error) : session_(session) {
    previous_ = session.Vector(0x21);
    session.InstallCode(kAt, [this, error](dos::Session& s, Registers& r) {
      if (r.ah() != 0x59) return (void)s.Call(previous_, r);
      r.ax = error;
    });
    session.SetVector(0x21, kAt);
  }
  // The vector goes back first, so it does not point at code that has been removed.
  ~LastError() {
    session_.SetVector(0x21, previous_);
    session_.RemoveCode(kAt);
  }

 private:
  // One fixed address: a LastError has to be gone before the next one is made in the same session,
  // as happens at the end of each pass of the loop below.
  static constexpr FarPointer kAt{0x0000, 0x9F00};
  dos::Session& session_;
  FarPointer previous_;
};

// The answer goes back in AL, where DOS takes 0 for ignore, 1 for retry, 2 for abort and 3 for
// fail. The box starts on Fail, so Up leads to retry and Down to ignore. The other registers
// checked have to come back as they went in, which is why they hold values that differ from each
// other.
TEST(NetCriticalError, TheBoxGivesDosTheChosenAnswer) {
  NetRig rig;
  ASSERT_TRUE(rig.ok()) << rig.error();
  const struct Case {
    uint16_t error;
    std::string keys;
    const char* title;
    uint8_t answer;
  } cases[] = {
      {21, "\x1b", "ERROR: Drive not ready", 3},  // Esc fails
      {21, "\r", "ERROR: Drive not ready", 3},    // Fail is the choice it starts on
      {14, std::string(kUp) + "\r", "ERROR: An error has occurred", 1},
      {2, std::string(kDown) + "\r", "ERROR: File not found", 0},
  };
  for (const Case& c : cases) {
    LastError last(rig.session(), c.error);
    const std::string before = rig.TextAboveStatusLine();
    Registers registers;
    const NetRig::Outcome outcome = rig.Run(
        [&](Net& net) {
          registers.ax = 0x1A02;  // a write on drive C:
          registers.bx = 0x1111;
          registers.cx = 0x2222;
          registers.dx = 0x3333;
          registers.di = 0x0002;
          registers.si = 0x4444;
          net.dos.Int(0x24, registers);
        },
        {{c.title, ""},
         {"Fail the operation (Network, Disk or Device)", ""},
         {"Ignore the error, continue with NET", ""},
         {"Abort NET and return to DOS immediately", c.keys}});
    EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
    EXPECT_EQ(registers.al(), c.answer) << c.title;
    EXPECT_EQ(registers.ah(), 0x1A);
    EXPECT_EQ(registers.bx, 0x1111);
    EXPECT_EQ(registers.cx, 0x2222);
    EXPECT_EQ(registers.dx, 0x3333);
    EXPECT_EQ(registers.si, 0x4444);
    EXPECT_EQ(registers.di, 0x0002);
    EXPECT_EQ(rig.TextAboveStatusLine(), before) << "the box is gone";
  }
}

TEST(NetCriticalError, AbortPutsTheDosScreenBackFirst) {
  NetRig::Options options;
  // NET stays unstarted so that the test can fill the screen first; what Start finds there is what
  // Abort has to put back.
  options.start = false;
  NetRig rig(options);
  ASSERT_TRUE(rig.ok()) << rig.error();
  for (uint16_t cell = 0; cell < kScreenColumns * kScreenRows; ++cell) {
    const uint8_t bytes[2] = {static_cast<uint8_t>('a' + cell % 26), 0x07};
    ASSERT_TRUE(
        rig.session().memory().Put({static_cast<uint16_t>(cell * 2), 0xB800}, Bytes(bytes, 2)));
  }
  const std::string dos_screen = rig.Text();
  rig.program().Start();
  // Without this, a NET that drew nothing would pass the comparison at the end.
  ASSERT_NE(rig.Text(), dos_screen);
  LastError last(rig.session(), 21);
  Registers registers;
  const NetRig::Outcome outcome = rig.Run(
      [&](Net& net) {
        registers.ax = 0x1A02;
        net.dos.Int(0x24, registers);
      },
      {{"ERROR: Drive not ready", std::string(kDown) + std::string(kDown) + "\r"}});
  EXPECT_TRUE(outcome.done) << outcome.screen;
  // Two Downs from Fail pass Ignore and reach Abort. DOS ends the program on this answer, so the
  // screen has to be back before the handler returns.
  EXPECT_EQ(registers.al(), 2);
  EXPECT_EQ(rig.Text(), dos_screen);
}

TEST(NetCtrlBreak, OnlySetsAFlagWhileNetRuns) {
  NetRig rig;
  ASSERT_TRUE(rig.ok()) << rig.error();
  EXPECT_FALSE(rig.net().help.TakeBreak());
  Registers registers;
  // INT 1Bh is what the BIOS calls on Ctrl-Break. Taking the flag also clears it, so one press is
  // reported once.
  rig.net().dos.Int(0x1B, registers);
  EXPECT_TRUE(rig.net().help.TakeBreak());
  EXPECT_FALSE(rig.net().help.TakeBreak());
  // BREAK is off while NET runs, and back as it was after.
  Registers get;
  get.ax = 0x3300;
  rig.net().dos.Int(0x21, get);
  EXPECT_EQ(get.dl(), 0);
}

// A help file of the test's own beside a program T:\NET.
class HelpViewer : public ::testing::Test {
 protected:
  // The help file is written before the rig is made, so it is there when NET looks beside its
  // program. ASSERT cannot be used in a function that returns a value, so callers check ok()
  // again.
  std::unique_ptr<NetRig> Rig(const std::string& help) {
    drive_.Write("NET.HLP", help);
    NetRig::Options options;
    options.program_path = "T:\\NET";
    auto rig = std::make_unique<NetRig>(options);
    EXPECT_TRUE(rig->ok()) << rig->error();
    return rig;
  }
  NetRig::Outcome Show(NetRig& rig, std::string_view id, uint16_t item,
                       std::vector<NetRig::Step> steps) {
    window_.help_id = id;
    window_.cur_item = item;
    return rig.Run([this](Net& net) { net.help.Show(window_); }, std::move(steps));
  }

  os2::TempDrive drive_;
  WindowDescriptor window_;
};

std::string Lines(const std::string& prefix, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += prefix + " line " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(HelpViewer, FindsTopicsBeyondTheFirstBuffer) {
  // Filler topics up to near the end of the first buffer's 65,532 bytes, a topic that begins in
  // it and ends beyond, and one wholly beyond.
  std::string help = "`AA First Topic\r\n" + Lines("first", 3);
  // A filler topic is 322 bytes, so the loop ends between 65,000 and 65,321. BB then starts before
  // byte 65,532 and, being 971 bytes long, ends behind it. The filler ids repeat from F0 to F9,
  // which keeps them at two characters like the others.
  for (int i = 0; help.size() < 65000; ++i)
    help += "`F" + std::to_string(i % 10) + " Filler\r\n" + Lines("filler", 20);
  help += "`BB Across the Edge\r\n" + Lines("across", 60);
  ASSERT_GT(help.size(), 65532u);
  help += "`CC Wholly Beyond\r\n" + Lines("beyond", 5) + "`ZZ\r\n";
  std::unique_ptr<NetRig> rig = Rig(help);
  ASSERT_TRUE(rig->ok());
  ASSERT_TRUE(rig->net().help.available());
  EXPECT_TRUE(Show(*rig, "AA", 0, {{"First Topic", ""}, {"first line 2", ""}}).done);
  const NetRig::Outcome across =
      Show(*rig, "BB", 0, {{"Across the Edge", std::string(kEnd)}, {"across line 59", ""}});
  EXPECT_TRUE(across.done) << across.failed << "\n" << across.screen;
  const NetRig::Outcome beyond =
      Show(*rig, "CC", 0, {{"Wholly Beyond", ""}, {"beyond line 4", ""}});
  EXPECT_TRUE(beyond.done) << beyond.screen;
  // An id that no topic has opens nothing.
  const std::string before = rig->Text();
  window_.help_id = "QQ";
  // Show runs here without the rig's keys, so it has to return by itself.
  rig->net().help.Show(window_);
  EXPECT_EQ(rig->Text(), before);
}

TEST_F(HelpViewer, StartsAtTheMarkOfTheListItem) {
  std::string help = "`LS List Help\r\n" + Lines("intro", 3);
  // The mark is a tilde and the item in two hex digits, while the text says it in decimal: 0x1A
  // gives ~1Aitem 26.
  for (int item : {0x00, 0x10, 0x1A, 0x30}) {
    char mark[8];
    std::snprintf(mark, sizeof(mark), "~%02X", item);
    help += std::string(mark) + "item " + std::to_string(item) + "\r\n" + Lines("about", 2);
  }
  help += Lines("tail", 20) + "`ZZ\r\n";
  std::unique_ptr<NetRig> rig = Rig(help);
  ASSERT_TRUE(rig->ok());
  // The last mark at or below the item counts: 27 has none and takes 26, 5 takes 0. 280 does not
  // fit in two hex digits and starts at the top of the topic; cut to a byte it would be 24 and
  // land on item 16.
  const struct Case {
    uint16_t item;
    const char* first_row;
  } cases[] = {
      {26, "item 26"}, {27, "item 26"}, {0x30, "item 48"}, {5, "item 0"}, {280, "intro line 0"},
  };
  for (const Case& c : cases) {
    const NetRig::Outcome outcome = Show(*rig, "LS", c.item, {{"List Help", ""}});
    ASSERT_TRUE(outcome.done) << outcome.screen;
    // The first text row of the window, under its title and separator.
    const std::string row = RowsOf(outcome.screen).at(15);
    EXPECT_NE(row.find(c.first_row), std::string::npos) << c.item << "\n" << outcome.screen;
    EXPECT_EQ(row.find('~'), std::string::npos) << row;
  }
}

TEST_F(HelpViewer, ScrollsZoomsAndPutsTheScreenBack) {
  std::unique_ptr<NetRig> rig = Rig("`SC Scrolling\r\n" + Lines("text", 30) + "`ZZ\r\n");
  ASSERT_TRUE(rig->ok());
  const std::string before = rig->TextAboveStatusLine();
  // The window shows seven rows: 0 to 6 at first, 1 to 7 after Down, 8 to 14 after PgDn, 23 to 29
  // after End, where another Down changes nothing. Zoomed to 19 rows, the last page begins at 30 -
  // 19 = 11.
  const NetRig::Outcome outcome = Show(*rig, "SC", 0,
                                       {
                                           {"text line 6", std::string(kDown)},
                                           {"text line 7", "\x1b[6~"},  // PgDn: seven lines
                                           {"text line 14", std::string(kEnd)},
                                           {"text line 29", std::string(kDown) + "z"},
                                           // Zoomed: 19 rows, and still the last page.
                                           {"text line 11", "\x1b[H"},  // Home
                                           {"text line 18", "Z"},
                                           {"text line 6", ""},
                                       });
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  // Back in its own size: the title under the frame's top at row 12.
  EXPECT_NE(RowsOf(outcome.screen).at(13).find("Scrolling"), std::string::npos) << outcome.screen;
  EXPECT_EQ(rig->TextAboveStatusLine(), before);
}

TEST_F(HelpViewer, FromAPromptItsKeysKeepTheirHotLetters) {
  std::unique_ptr<NetRig> rig = Rig("`PP Typing a Name\r\n" + Lines("text", 3) + "`ZZ\r\n");
  ASSERT_TRUE(rig->ok());
  EditOptions options;
  options.help_id = "PP";
  const NetRig::Outcome outcome = rig->Run(
      [&](Net& net) {
        std::string name;
        (void)net.dialogs.Prompt("Enter a Name:", name, 8, options);
      },
      {{"Enter a Name:", "\x1bOP"}, {"Typing a Name", ""}});
  ASSERT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  const std::string status = RowsOf(outcome.screen + "\n").at(24);
  EXPECT_NE(status.find("-Zoom for More Help  Esc-Exit"), std::string::npos) << status;
  // The bar marks a hot letter in the program's texts and must not reach the screen as a
  // character.
  EXPECT_EQ(status.find('|'), std::string::npos) << status;
}

TEST_F(HelpViewer, WithoutAHelpFileNothingOpens) {
  NetRig::Options options;
  // Nothing has written NET.HLP on this test's drive, as Rig is not called.
  options.program_path = "T:\\NOHELP";
  NetRig rig(options);
  ASSERT_TRUE(rig.ok()) << rig.error();
  EXPECT_FALSE(rig.net().help.available());
  const std::string before = rig.Text();
  window_.help_id = "MM";
  // A caller need not ask available() first; Show returns with the screen unchanged.
  rig.net().help.Show(window_);
  EXPECT_EQ(rig.Text(), before);
}

}  // namespace
}  // namespace qm::net
