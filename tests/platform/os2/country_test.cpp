/*
 * Checks how the country calls answer for the current machine directory and how text is changed
 * between code pages 437 and 850 and UTF-8. The fixture names a temporary directory as the
 * machine, and a later SetMachineDirectory turns DosQueryCtryInfo and DosQueryCp to another one.
 * Explicit country and code page pairs override the machine's own. The last test covers a separate
 * source, the user profile, whose date settings NationalDateConvention reads anew on each call.
 */
#include "platform/os2/country.h"

#include <gmock/gmock.h>

#include "platform/host/fd.h"
#include "platform/os2/codepage.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "tests/platform/os2/child_rig.h"

namespace qm::os2 {
namespace {

using ::testing::ElementsAre;

class Country : public ::testing::Test {
 protected:
  void SetUp() override { SetMachineDirectory(machine_.path()); }
  testing::TempDir machine_;
};

TEST_F(Country, IsTheMachinesFromItsConfigSys) {
  // The fixture writes no CONFIG.SYS itself; country 1 with code page 850 ahead of 437 is what
  // such a machine reports.
  Result<CountryInfo> plain = DosQueryCtryInfo();
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->country, 1u);
  EXPECT_EQ(plain->code_page, 850u);
  EXPECT_EQ(plain->date_format, kMonthDayYear);
  EXPECT_EQ(plain->date_separator, "-");
  EXPECT_EQ(plain->time_format, kTime12Hour);
  EXPECT_THAT(DosQueryCp(), ElementsAre(850u, 437u));

  // Another machine, in Germany, with its DOS code page first.
  testing::TempDir german;
  ASSERT_EQ(host::ReplaceFile(german / "CONFIG.SYS",
                              "COUNTRY=049,C:\\OS2\\SYSTEM\\COUNTRY.SYS\r\nCODEPAGE=437,850\r\n"),
            NO_ERROR);
  // The file has to be in place before the switch, so that the queries below find country 49. Its
  // CODEPAGE line also reverses the list: the first entry, 437, becomes the active page.
  SetMachineDirectory(german.path());
  Result<CountryInfo> here = DosQueryCtryInfo();
  ASSERT_TRUE(here.ok());
  EXPECT_EQ(here->country, 49u);
  EXPECT_EQ(here->code_page, 437u);
  EXPECT_EQ(here->date_format, kDayMonthYear);
  EXPECT_EQ(here->date_separator, ".");
  EXPECT_EQ(here->decimal_separator, ",");
  EXPECT_EQ(here->time_format, kTime24Hour);
  EXPECT_THAT(DosQueryCp(), ElementsAre(437u, 850u));

  Result<CountryInfo> british = DosQueryCtryInfo({44, 850});
  ASSERT_TRUE(british.ok());
  // The currency sign comes back in bytes of the code page asked for, so it is decoded with that
  // same page before the comparison.
  EXPECT_EQ(Utf8FromCodePage(850, british->currency), "\u00A3");
  EXPECT_EQ(DosQueryCtryInfo({999, 0}).status(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryCtryInfo({1, 1252}).status(), ERROR_INVALID_PARAMETER);
}

TEST_F(Country, MapsLettersToCapitalsOfTheCodePage) {
  std::string text = "name \x84\x82\xA4\xA0\xE1\x98";  // name äéñáßÿ
  // The mapping works in place on the caller's bytes, one for one, so the length never changes.
  ASSERT_EQ(DosMapCase({0, 850}, {reinterpret_cast<uint8_t*>(text.data()), text.size()}), NO_ERROR);
  EXPECT_EQ(text, "NAME \x8E\x90\xA5\xB5\xE1\x98");  // ß and ÿ have no capital here
  text = "\x84\xA0";
  // The same byte A0 became B5 under 850 above, but stays A0 under 437; 84 becomes 8E in both.
  ASSERT_EQ(DosMapCase({0, 437}, {reinterpret_cast<uint8_t*>(text.data()), text.size()}), NO_ERROR);
  EXPECT_EQ(text, "\x8E\xA0");  // code page 437 has no capital of á
  EXPECT_EQ(DosMapCase({0, 1252}, {}), ERROR_INVALID_PARAMETER);
}

TEST_F(Country, TextTravelsBetweenCodePagesAndUtf8) {
  EXPECT_EQ(Utf8FromCodePage(437, "\xC9\xCD\xBB"), "\u2554\u2550\u2557");
  EXPECT_EQ(Utf8FromCodePage(850, "Ver. 1.00.25\xE1"), "Ver. 1.00.25\u00DF");
  // With the last argument true, control bytes are read as the screen's pictures: 04 gives a
  // diamond and 18 an up arrow. Without it they pass through as control characters.
  EXPECT_EQ(Utf8FromCodePage(437, "\x04\x18", true), "\u2666\u2191");
  EXPECT_EQ(Utf8FromCodePage(437, "\x04\x18"), "\x04\x18");
  // Two different losses end in "?": the euro sign has no place in 850, and the final C3 is a lead
  // byte without its continuation.
  EXPECT_EQ(CodePageFromUtf8(850, "\u00C4rger \u20AC \xC3"),
            "\x8E"
            "rger ? ?");
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  for (const uint32_t code_page : {437u, 850u}) {
    EXPECT_EQ(CodePageFromUtf8(code_page, Utf8FromCodePage(code_page, all)), all);
  }
  // The DOS screen's pictures come back too (in 850 the pilcrow and section sign are letters).
  EXPECT_EQ(CodePageFromUtf8(437, Utf8FromCodePage(437, all, true)), all);
}

TEST_F(Country, TheProfileSaysHowDesktopDatesAreWritten) {
  DateConvention convention = NationalDateConvention();
  EXPECT_EQ(convention.separator, "/");
  EXPECT_EQ(convention.order, kMonthDayYear);
  ASSERT_EQ(PrfWriteProfileString(kUserProfile, "PM_National", "sDate", "."), NO_ERROR);
  ASSERT_EQ(PrfWriteProfileString(kUserProfile, "PM_National", "iDate", "1"), NO_ERROR);
  convention = NationalDateConvention();
  EXPECT_EQ(convention.separator, ".");
  EXPECT_EQ(convention.order, kDayMonthYear);
  ASSERT_EQ(PrfWriteProfileString(kUserProfile, "PM_National", "iDate", "7"), NO_ERROR);
  // The fallback is month-day-year, not the day-month-year order that the valid "1" had set just
  // before.
  EXPECT_EQ(NationalDateConvention().order, kMonthDayYear);  // nonsense is not taken
}

}  // namespace
}  // namespace qm::os2
