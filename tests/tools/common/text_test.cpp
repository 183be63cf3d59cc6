#include "tools/common/text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os2/profile.h"
#include "tests/platform/pm/temp_machine.h"
#include "tools/common/icon_size.h"

namespace qm::tools {
namespace {

TEST(Strrtrim, RemovesTrailingBlanksAndControlsButNeverTheFirstCharacter) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  for (const Case& c : {
           Case{"SERVER1   ", "SERVER1"}, Case{"name \t\r\n", "name"}, Case{"a b  ", "a b"},
           Case{"   ", " "}, Case{"", ""}, Case{"x", "x"},
           Case{"caf\x82\xFF", "caf\x82"},  // the code page's no-break space is a blank
       }) {
    std::string owned = c.text;
    EXPECT_EQ(strrtrim(owned), c.trimmed) << '"' << c.text << '"';
    std::string buffer = c.text;
    EXPECT_STREQ(strrtrim(buffer.data()), c.trimmed.c_str());
  }
}

TEST(Strlastc, PointsAtTheLastCharacter) {
  EXPECT_EQ(strlastc(nullptr), nullptr);
  EXPECT_EQ(strlastc(""), nullptr);
  const char* one = "a";
  EXPECT_EQ(strlastc(one), one);
  const char* path = "C:\\DIR\\";
  EXPECT_EQ(strlastc(path), path + 6);
}

class IconSizesInProfile : public pm::testing::TempMachine {};

TEST_F(IconSizesInProfile, ReadAndWriteTheIconsKey) {
  IconSizes sizes = GetIconSize();
  EXPECT_EQ(sizes.accounts, 1);
  EXPECT_EQ(sizes.groups, 1);
  EXPECT_EQ(sizes.resources, 2);

  ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, "PMADMIN", "ICONS", "0, 2, 1"), NO_ERROR);
  sizes = GetIconSize();
  EXPECT_EQ(sizes.accounts, 0);
  EXPECT_EQ(sizes.groups, 2);
  EXPECT_EQ(sizes.resources, 1);

  ASSERT_TRUE(SetIconSize({.accounts = 2, .groups = 0, .resources = 0}));
  EXPECT_EQ(*os2::PrfQueryProfileString(os2::kUserProfile, "PMADMIN", "ICONS"), "2, 0, 0");

  // What is no size of the three leaves the default.
  ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, "PMADMIN", "ICONS", "7, x"), NO_ERROR);
  sizes = GetIconSize();
  EXPECT_EQ(sizes.accounts, 1);
  EXPECT_EQ(sizes.groups, 1);
  EXPECT_EQ(sizes.resources, 2);
}

}  // namespace
}  // namespace qm::tools
