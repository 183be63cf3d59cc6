/*
 * Checks how a command line is parsed into a table of switches, how help is printed from such a
 * table, and how values are looked up in a parameter string. The fixture's Parse builds a new
 * table, passes it to UtlParseCmdLine and keeps it, so that a test can then read through Named
 * what the parse left in a record. Outcomes are judged by the return value, the text on standard
 * output and the records' fields. The pause test also replaces standard input, and puts it back
 * before it compares anything.
 */
#include "server/core/common/switches.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/core/common/messages.h"

namespace qm::core {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A table in the way of the server program's, with one switch of every other kind.
std::vector<Switch> Table() {
  // A name without a slash is the positional argument. min_length counts the characters an
  // abbreviation needs, slash included: /LOGINS with 4 accepts /LOG and refuses /LO. For text the
  // limits are lengths, for numbers they are values. The limits are unsigned, so -10 is held as
  // 4294967286 and has to be read back as signed.
  return {
      {.name = "Control_Directory", .message = 17, .type = SwitchType::kText, .maximum = 12},
      {.name = "/DIR_HANDLES",
       .message = 19,
       .min_length = 4,
       .type = SwitchType::kUnsigned,
       .minimum = 1,
       .maximum = 1024},
      {.name = "/HELP", .message = 18, .min_length = 2, .type = SwitchType::kFlag},
      {.name = "/LOGINS",
       .message = 22,
       .min_length = 4,
       .type = SwitchType::kUnsigned,
       .minimum = 2,
       .maximum = 500},
      {.name = "/PRINTING", .message = 80, .min_length = 4, .type = SwitchType::kYesNo, .value = 1},
      {.name = "/?", .message = 18, .min_length = 2, .type = SwitchType::kFlag},
      {.name = "/OFFSET",
       .message = 25,
       .min_length = 3,
       .type = SwitchType::kSigned,
       .minimum = static_cast<uint32_t>(-10),
       .maximum = 10},
      {.name = "/MASK",
       .message = 25,
       .min_length = 3,
       .type = SwitchType::kHex,
       .minimum = 0x10,
       .maximum = 0xFF},
      {.name = "/TAG",
       .message = 25,
       .min_length = 3,
       .type = SwitchType::kText,
       .minimum = 2,
       .maximum = 4},
  };
}

class Switches : public ::testing::Test {
 protected:
  // Runs once, before the first test of the fixture. LAN_CFG is removed first, so that a value
  // from the calling shell cannot reach OSDepUtilInit.
  static void SetUpTestSuite() {
    ::unsetenv("LAN_CFG");
    static_cast<void>(OSDepUtilInit());
  }

  // Parses `arguments` into a fresh table; returns the result and what was printed.
  std::pair<int, std::string> Parse(std::vector<const char*> arguments,
                                    const std::vector<Switch>& ignored = {}) {
    // Takes the place of argv[0], which the parser passes over; without it the first real argument
    // of a test would be skipped.
    arguments.insert(arguments.begin(), "SERVER");
    // A parse writes values and seen marks into the records, so a table kept from an earlier call
    // would carry them into this one.
    table_ = Table();
    CaptureStdout();
    // The result is stored before the capture is read, because the printed text is complete only
    // once the call has returned.
    const int result = UtlParseCmdLine(arguments, table_, ignored);
    return {result, GetCapturedStdout()};
  }
  // A name that is not in the table yields the first record, so the table must not be empty. The
  // reference holds until the next Parse replaces table_.
  const Switch& Named(std::string_view name) const {
    for (const Switch& record : table_)
      if (record.name == name) return record;
    return table_.front();
  }

  std::vector<Switch> table_;
};

// /log=10 shows two rules at once: case is ignored, and four characters are enough for /LOGINS. /?
// and /HELP share a message number but are separate records, so only the one that was given is
// marked as seen.
TEST_F(Switches, ValuesOfEveryKind) {
  const auto [result, printed] = Parse(
      {"/log=10", "C:\\QM", "/PRI=n", "/?", "/OFF=-7", "/MASK=1f", "/TAG=abc", "/DIR_H=1024"});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(Named("/LOGINS").seen);
  EXPECT_EQ(Named("/LOGINS").value, 10u);
  EXPECT_EQ(Named("Control_Directory").text, "C:\\QM");
  EXPECT_EQ(Named("/PRINTING").value, 0u);
  EXPECT_EQ(Named("/?").value, 1u);
  EXPECT_FALSE(Named("/HELP").seen);
  // The field is unsigned and holds -7 as 4294967289; the cast brings the sign back.
  EXPECT_EQ(static_cast<int32_t>(Named("/OFFSET").value), -7);
  // The digits are read in base 16 without a prefix, so 1f is 31.
  EXPECT_EQ(Named("/MASK").value, 0x1Fu);
  EXPECT_EQ(Named("/TAG").text, "abc");
  // 1024 is the maximum itself, so the upper limit is inclusive.
  EXPECT_EQ(Named("/DIR_HANDLES").value, 1024u);

  // YES may be shortened and written in either case, as n stood for NO above.
  EXPECT_EQ(Parse({"/PRINTING=Ye"}).first, 0);
  EXPECT_EQ(Named("/PRINTING").value, 1u);
}

TEST_F(Switches, RefusalsSayWhy) {
  // A repeated switch and a second positional argument are refused with the same words as an
  // unknown switch. A number too large for 32 bits counts as out of range, while a sign on an
  // unsigned value makes it no number at all. The limits of /MASK are printed in hexadecimal, so
  // 100, which is 256, lies above FF.
  const struct {
    std::vector<const char*> arguments;
    std::string printed;
  } cases[] = {
      {{"/LO=10"}, "/LO=10 is not a switch of this program.\n"},
      {{"/LOGINSX=10"}, "/LOGINSX=10 is not a switch of this program.\n"},
      {{"/LOGINS=3", "/LOGINS=4"}, "/LOGINS=4 is not a switch of this program.\n"},
      {{"C:\\A", "C:\\B"}, "C:\\B is not a switch of this program.\n"},
      {{"/LOGINS"}, "The switch /LOGINS needs a value.\n"},
      {{"/LOGINS=501"}, "The value of /LOGINS must lie between 2 and 500.\n"},
      {{"/LOGINS=1"}, "The value of /LOGINS must lie between 2 and 500.\n"},
      {{"/LOGINS=99999999999999999999"}, "The value of /LOGINS must lie between 2 and 500.\n"},
      {{"/LOGINS=1x"}, "The value of /LOGINS must be a decimal number.\n"},
      {{"/LOGINS=-5"}, "The value of /LOGINS must be a decimal number.\n"},
      {{"/OFFSET=-11"}, "The value of /OFFSET must lie between -10 and 10.\n"},
      {{"/MASK=FG"}, "The value of /MASK must be a hexadecimal number.\n"},
      {{"/MASK=100"}, "The value of /MASK must lie between 10 and FF.\n"},
      {{"/HELP=1"}, "The switch /HELP takes no value.\n"},
      {{"/PRINTING=maybe"}, "The value of /PRINTING must be YES or NO.\n"},
      {{"/PRINTING=YESS"}, "The value of /PRINTING must be YES or NO.\n"},
      {{"/TAG=a"}, "The value of /TAG must have at least 2 characters.\n"},
      {{"/TAG=abcde"}, "The value of /TAG may have at most 4 characters.\n"},
      {{"C:\\A_LONGER_PATH"}, "The value of Control_Directory may have at most 12 characters.\n"},
  };
  for (const auto& c : cases) {
    const auto [result, printed] = Parse(c.arguments);
    // The rows have no names, so the expected message tells which one failed.
    EXPECT_EQ(result, -1) << c.printed;
    EXPECT_EQ(printed, c.printed);
  }
}

// Switches of another part of the program are passed over, those of neither are refused.
TEST_F(Switches, SwitchesOfAnotherTableArePassedOver) {
  // /LO is too short for /LOGINS, which needs four characters, but long enough for /LOCAL, which
  // needs three. /BU has three where /BUFFER_SIZE needs four, so neither table takes it.
  const std::vector<Switch> other = {
      {.name = "/LOCAL", .min_length = 3, .type = SwitchType::kFlag},
      {.name = "/BUFFER_SIZE", .min_length = 4, .type = SwitchType::kUnsigned},
      {.name = "Positional", .type = SwitchType::kText},
  };
  // The table's own positional record takes the first path; the second is left to the positional
  // record of the other table.
  const auto [result, printed] = Parse({"/LO=10", "/BUFF=4096", "C:\\A", "D:\\B"}, other);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(Named("/LOGINS").seen);
  EXPECT_EQ(Named("Control_Directory").text, "C:\\A");
  EXPECT_EQ(Parse({"/BU=1"}, other),
            std::make_pair(-1, std::string("/BU=1 is not a switch of this program.\n")));
}

TEST_F(Switches, Help) {
  const std::vector<Switch> table = {
      {.name = "Control_Directory", .message = 17, .type = SwitchType::kText},
      {.name = "/LOGINS",
       .message = 22,
       .min_length = 4,
       .type = SwitchType::kUnsigned,
       .minimum = 2,
       .maximum = 500},
      {.name = "/OFFSET",
       .message = 25,
       .min_length = 3,
       .type = SwitchType::kSigned,
       .minimum = static_cast<uint32_t>(-10),
       .maximum = 10},
      {.name = "/MASK",
       .message = 25,
       .min_length = 3,
       .type = SwitchType::kHex,
       .minimum = 0x10,
       .maximum = 0xFF},
      {.name = "/PRINTING", .message = 80, .min_length = 4, .type = SwitchType::kYesNo, .value = 1},
      {.name = "/HELP", .message = 18, .min_length = 2, .type = SwitchType::kFlag},
  };
  CaptureStdout();
  // Names are padded to 24 columns, and a page of 100 lines is never filled here, so the call does
  // not wait for a key.
  UtlDisplaySwitchHelp("SRV", table, 24, 100);
  // Two leading blanks, the 24 columns of the name and the three characters of the dash with its
  // blanks make 29, which puts a range line under the description.
  const std::string indent(29, ' ');
  EXPECT_EQ(GetCapturedStdout(),
            "Switches:\n"
            "  Control_Directory        - Control directory of the server (LAN_DIR, else "
            "\\QUILLMES.NET)\n"
            "  /LOGINS=n                - Logins that may be active at once\n" +
                indent + "from 2 to 500\n" +
                "  /OFFSET=n                - Show the server's settings when it starts\n" +
                indent + "from -10 to 10\n" +
                "  /MASK=n                  - Show the server's settings when it starts\n" +
                indent + "from 10 to FF\n" +
                "  /PRINTING=YES|NO         - Share the printers (YES or NO)\n" + indent +
                "YES or NO, default YES\n" + "  /HELP                    - Show this help\n\n");
}

// A full page waits for Enter before the help goes on.
TEST_F(Switches, HelpPausesAfterAPage) {
  // A pipe stands in for the keyboard. Its write end is closed after one newline, so a second wait
  // would meet the end of input instead of blocking the test.
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  ASSERT_EQ(::write(keys[1], "\n", 1), 1);
  ::close(keys[1]);
  // The real standard input has to be duplicated before descriptor 0 is replaced, or it could not
  // be restored.
  const int saved = ::dup(0);
  ::dup2(keys[0], 0);
  ::close(keys[0]);

  const std::vector<Switch> table = {
      {.name = "/A", .message = 18, .min_length = 2, .type = SwitchType::kFlag},
      {.name = "/B", .message = 18, .min_length = 2, .type = SwitchType::kFlag},
      {.name = "/C", .message = 18, .min_length = 2, .type = SwitchType::kFlag},
  };
  CaptureStdout();
  // With a page of two lines the pause falls between /B and /C; the heading is not counted.
  UtlDisplaySwitchHelp("SRV", table, 4, 2);
  const std::string printed = GetCapturedStdout();
  // The stream may have met the end of the pipe. That mark belongs to stdin and not to the
  // descriptor, so it would outlast the restoring below.
  std::clearerr(stdin);
  ::dup2(saved, 0);
  ::close(saved);

  EXPECT_EQ(printed,
            "Switches:\n"
            "  /A   - Show this help\n"
            "  /B   - Show this help\n"
            "Press Enter to continue . . . "
            "  /C   - Show this help\n\n");
}

// A value runs from the end of the name to the next blank or the end of the string. A name found
// with nothing behind it gives an empty text, and only a name that is absent gives the default.
TEST(ParameterString, Values) {
  const char* parameters = "USEDD /X=12 NAME=ALPHA /N=-4 /E=";
  EXPECT_EQ(QueryParameterString(parameters, "NAME=", "NONE"), "ALPHA");
  EXPECT_EQ(QueryParameterString(parameters, "/E=", "NONE"), "");
  EXPECT_EQ(QueryParameterString(parameters, "/Y=", "NONE"), "NONE");
  EXPECT_EQ(QueryParameterString(parameters, "USEDD", "NONE"), "");
  EXPECT_EQ(QueryParameterStringInt(parameters, "/X=", 5), 12);
  EXPECT_EQ(QueryParameterStringInt(parameters, "/N=", 5), -4);
  // For numbers an empty value does count as absent: /E= gives the default 5, just as the missing
  // /Y= does.
  EXPECT_EQ(QueryParameterStringInt(parameters, "/E=", 5), 5);
  EXPECT_EQ(QueryParameterStringInt(parameters, "/Y=", 5), 5);
  // A value beyond 32 bits is held at the largest int, 2147483647, and does not wrap round.
  EXPECT_EQ(QueryParameterStringInt("/X=99999999999", "/X=", 5), INT32_MAX);
}

}  // namespace
}  // namespace qm::core
