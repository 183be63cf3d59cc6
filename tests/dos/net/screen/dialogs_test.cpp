// Message boxes, error boxes, prompts and the input line.

#include "dos/net/screen/dialogs.h"

#include <gtest/gtest.h>

#include "tests/dos/net/screen/engine_rig.h"

namespace qm::net {
namespace {

using namespace std::string_view_literals;
using testing::EngineRig;

// The rig is typed at like a terminal, so these are the escape sequences a terminal sends for the
// keys. Backspace arrives as 0x7F.
constexpr char kLeft[] = "\x1B[D";
constexpr char kHome[] = "\x1B[H";
constexpr char kEnd[] = "\x1B[F";
constexpr char kIns[] = "\x1B[2~";
constexpr char kDel[] = "\x1B[3~";
constexpr char kF10[] = "\x1B[21~";
constexpr char kBackspace[] = "\x7F";

// The left and right corner columns of a frame whose top stands on `row` of a look.
std::pair<int, int> FrameOn(const std::vector<std::string>& look, int row) {
  // 0xC9 and 0xBB are the double-line corners of code page 437. A missing corner comes back as -1,
  // which then fails the width check.
  return {static_cast<int>(look[row].find('\xC9')), static_cast<int>(look[row].find('\xBB'))};
}

TEST(Dialogs, PromptsAreAsWideAsTheirTextTheirFieldOrThirtyFive) {
  EngineRig rig;
  struct Case {
    int prompt_length, field;
    int width;
  };
  // A field needs one cell more than its length, so 40 makes 41. A prompt of 60 is wider than its
  // field and decides, 10 and 8 fall back to 35, and a field of 90 is held at 76.
  for (const Case c : {Case{10, 40, 41}, Case{60, 40, 60}, Case{10, 8, 35}, Case{10, 90, 76}}) {
    rig.ForgetLooks();
    const auto before = rig.Cells();
    std::string buffer;
    // The input is queued first because Prompt does not return until Enter. The look is taken when
    // its turn in the queue comes, while the prompt is still open.
    rig.Type({testing::Look(), "\r"});
    const std::string prompt(static_cast<size_t>(c.prompt_length), 'p');
    EXPECT_EQ(rig.dialogs().Prompt(prompt, buffer, c.field).character, kEnter);
    EXPECT_EQ(rig.Cells(), before) << "the prompt's screen came back";
    ASSERT_EQ(rig.looks().size(), 1u);
    const auto [left, right] = FrameOn(rig.looks()[0], 9);
    // Both corners are left out of the width.
    EXPECT_EQ(right - left - 1, c.width) << c.prompt_length << "/" << c.field;
    // The frame is centred on column 38: a width of 41 starts at 18, and the widest, 76, at column
    // 0.
    EXPECT_EQ(left, 38 - c.width / 2);
    EXPECT_EQ(rig.looks()[0][10].substr(static_cast<size_t>(left) + 1, prompt.size()), prompt);
    EXPECT_EQ(rig.looks()[0][24].substr(0, 41), "Type the requested data then press Enter,");
  }
}

TEST(Dialogs, TheInputLineEditsInPlace) {
  EngineRig rig;
  struct Case {
    const char* name;
    std::string initial;
    int maximum;
    EditOptions options;
    std::vector<std::string> keys;
    std::string result;
    uint32_t beeps;
  };
  EditOptions digits;
  digits.digits_only = true;
  EditOptions names;
  names.upper_case = true;
  names.forbidden = kFileNameForbidden;
  EditOptions mail;
  mail.end_scan = scan::kF10;
  // A default is replaced only if the first key is a character. That is why the cases that edit
  // one begin with Home, End or Left. In the upper-case row the star and the blank are refused
  // with one beep each, which makes 2.
  const std::vector<Case> cases = {
      {"insert at full length pushes the last one out",
       "abcde",
       5,
       {},
       {kHome, "x", "\r"},
       "xabcd",
       0},
      {"typing at the end of a full field beeps", "abcde", 5, {}, {kEnd, "x", "\r"}, "abcde", 1},
      {"overwrite after Ins", "abcde", 5, {}, {kHome, kIns, "xy", "\r"}, "xycde", 0},
      {"the first character replaces a default", "old", 10, {}, {"n", "e", "w", "\r"}, "new", 0},
      {"an editing key keeps the default", "old", 10, {}, {kEnd, "!", "\r"}, "old!", 0},
      {"backspace and delete", "abcd", 10, {}, {kEnd, kBackspace, kHome, kDel, "\r"}, "bc", 0},
      {"left stops at the start", "ab", 10, {}, {kLeft, kLeft, kLeft, "x", "\r"}, "xab", 0},
      {"digits only", "", 5, digits, {"1", "a", "2", "\r"}, "12", 1},
      {"upper case and forbidden characters",
       "",
       12,
       names,
       {"a", "*", "b", " ", ".", "c", "\r"},
       "AB.C",
       2},
      {"Esc keeps what was edited", "ab", 5, {}, {kEnd, "c", "\x1B"}, "abc", 0},
      {"F10 beeps", "", 5, {}, {kF10, "a", "\r"}, "a", 1},
      {"the caller's end key ends the edit", "", 5, mail, {"a", kF10}, "a", 0},
  };
  for (const Case& c : cases) {
    std::string buffer = c.initial;
    for (const std::string& key : c.keys) rig.Type({key});
    // The rig and its bell counter are shared by all cases, so only the difference belongs to this
    // one.
    const uint32_t bells = rig.bells();
    // The field is painted in a colour of its own beforehand, so the check below can tell whether
    // editing kept it.
    rig.screen().Fill(5, 20, ' ', 0x1E, 20);
    const Key end = rig.dialogs().EditLine(buffer, c.maximum, 5, 20, c.options);
    EXPECT_EQ(buffer, c.result) << c.name;
    EXPECT_EQ(rig.bells() - bells, c.beeps) << c.name;
    // Cells behind the text must be blank up to the maximum, or characters of a longer earlier
    // text would still show.
    EXPECT_EQ(rig.Text(20, 5, c.maximum), c.result + std::string(c.maximum - c.result.size(), ' '))
        << c.name;
    EXPECT_EQ(rig.Attribute(5, 20), 0x1E) << c.name;
    if (c.options.end_scan != 0) {
      EXPECT_EQ(end.scan, scan::kF10);
    }
  }
}

TEST(Dialogs, PasswordsShowOnlyDiamonds) {
  EngineRig rig;
  EditOptions options;
  options.password = true;
  std::string buffer;
  rig.Type({"s", "e", "c", testing::Look(), "\r"});
  rig.dialogs().Prompt("Password:", buffer, 8, options);
  EXPECT_EQ(buffer, "sec");
  ASSERT_EQ(rig.looks().size(), 1u);
  const std::string& field = rig.looks()[0][12];
  // 0x04 is the diamond of code page 437. Three typed characters in a field of 8 leave five
  // blanks.
  EXPECT_NE(field.find("\x04\x04\x04     "), std::string::npos) << field;
  EXPECT_EQ(field.find("sec"), std::string::npos);
}

TEST(Dialogs, PromptNumberClampsToItsRange) {
  EngineRig rig;
  struct Case {
    std::vector<std::string> keys;
    std::optional<uint16_t> value;
  };
  // The default is 7 and the range 1 to 99. Enter alone keeps the default, 0 is raised to 1, and
  // Esc gives no value even after a digit.
  const std::vector<Case> cases = {
      {{"0", "\r"}, 1},
      {{"5", "0", "0", "\r"}, 99},
      {{"4", "2", "\r"}, 42},
      {{"7", "0", "0", "0", "0", "\r"}, 99},
      {{"\r"}, 7},
      {{"3", "\x1B"}, std::nullopt},
  };
  for (const Case& c : cases) {
    for (const std::string& key : c.keys) rig.Type({key});
    EXPECT_EQ(rig.dialogs().PromptNumber("Copies:", 7, 1, 99), c.value) << c.keys[0];
  }
  // Beyond 16 bits a number counts as 65535.
  rig.Type({"9", "9", "9", "9", "9", "\r"});
  // 99999 cut to 16 bits would be 34463, inside the range and wrong, so it has to stop at 65535
  // first.
  EXPECT_EQ(rig.dialogs().PromptNumber("Ticks:", 6, 0, 65535), 65535);
}

TEST(Dialogs, APromptOutlastsTheRefreshInterval) {
  EngineRig rig;
  rig.screen().set_refresh_ticks(2);
  std::string buffer;
  // The pause is four times the refresh interval. If the interval still ran, the prompt would end
  // before the letters arrive.
  rig.Type({testing::Pause(8), "o", "k", "\r"});
  EXPECT_EQ(rig.dialogs().Prompt("Start time:", buffer, 8).character, kEnter);
  EXPECT_EQ(buffer, "ok");
  // The prompt must put the caller's interval back, or the list behind it would no longer refresh.
  EXPECT_EQ(rig.screen().refresh_ticks(), 2);
  // Without a prompt the interval ends the wait.
  EXPECT_EQ(rig.screen().WaitKey(), kRefreshKey);
}

TEST(Dialogs, ConfirmTakesOnlyEnterAndEsc) {
  EngineRig rig;
  const auto before = rig.Cells();
  uint32_t bells = rig.bells();
  // The sequence in the middle is F2. It beeps just as the letter does, which makes two beeps
  // before Enter answers.
  rig.Type({testing::Look(), "y", "\x1BOQ", "\r"});
  EXPECT_TRUE(rig.dialogs().Confirm());
  EXPECT_EQ(rig.bells() - bells, 2u);
  EXPECT_EQ(rig.Cells(), before);
  ASSERT_EQ(rig.looks().size(), 1u);
  EXPECT_EQ(rig.looks()[0][10].substr(20, 38), "Press Enter to continue, Esc to cancel");
  bells = rig.bells();
  rig.Type({"\x1B"});
  EXPECT_FALSE(rig.dialogs().Confirm("Delete the job?"));
  EXPECT_EQ(rig.bells(), bells);
}

TEST(Dialogs, NoticesStandUntilClosed) {
  EngineRig rig;
  const auto before = rig.Cells();
  WindowDescriptor& notice = rig.dialogs().ShowNotice("Wait");
  EXPECT_TRUE(notice.open);
  EXPECT_EQ(notice.width, 10);
  // Centred like the prompts: 38 less half of 10. The text begins one column further, inside the
  // frame.
  EXPECT_EQ(notice.col, 33);
  EXPECT_EQ(rig.Text(10, 34, 10), "Wait      ");
  EXPECT_EQ(rig.Attribute(34, 10), 0x30);
  rig.dialogs().CloseNotice();
  EXPECT_EQ(rig.Cells(), before);
}

TEST(Dialogs, ErrorBoxesShowTheirLinesAndWaitForEsc) {
  EngineRig rig;
  const auto before = rig.Cells();
  rig.dialogs().set_error_text([](DosError error) {
    return error == 5 ? std::string("Access denied") : std::string("An error has occurred");
  });
  const uint32_t bells = rig.bells();
  rig.Type({testing::Look(), "\r", "\x1B"});
  // Lines end in NUL and the list in 0xFF. The sv suffix keeps the NULs, where a plain C string
  // would end at the first one.
  rig.dialogs().ShowError("First line\0Second line\0Third line\xFF"sv, 2);
  EXPECT_EQ(rig.bells() - bells, 1u) << "Enter beeps";
  EXPECT_EQ(rig.Cells(), before);
  rig.Type({testing::Look(), "\x1B"});
  // The caller's first line comes first and the DOS text behind it. Together they fill the two
  // rows, so "more" is not shown.
  rig.dialogs().ShowDosError(5, "Unable to open SPOOL.NET\0more\xFF"sv, 2);
  rig.Type({testing::Look(), "\x1B"});
  // With no line of the caller's, the DOS text stands alone and the box shrinks to one row,
  // although two are allowed.
  rig.dialogs().ShowDosError(14, "\xFF"sv, 2);
  EXPECT_EQ(rig.Cells(), before);

  ASSERT_EQ(rig.looks().size(), 3u);
  const auto& error = rig.looks()[0];
  EXPECT_EQ(error[10].substr(4, 70), "\xC9" + std::string(68, '\xCD') + "\xBB");
  EXPECT_EQ(error[11].substr(5, 45), "An error has occurred, press ESC to continue ");
  EXPECT_EQ(error[13].substr(5, 13), " First line  ");
  EXPECT_EQ(error[14].substr(5, 13), " Second line ");
  EXPECT_EQ(error[15].substr(4, 1), "\xC8") << "two rows: the third line is cut off";
  const auto& dos = rig.looks()[1];
  EXPECT_EQ(dos[13].substr(5, 26), " Unable to open SPOOL.NET ");
  EXPECT_EQ(dos[14].substr(5, 15), " Access denied ");
  EXPECT_EQ(dos[15].substr(4, 1), "\xC8");
  const auto& bare = rig.looks()[2];
  EXPECT_EQ(bare[13].substr(5, 23), " An error has occurred ");
  EXPECT_EQ(bare[14].substr(4, 1), "\xC8");
}

}  // namespace
}  // namespace qm::net
