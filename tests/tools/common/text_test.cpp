/*
 * Checks two string helpers: strrtrim, in its forms for a std::string and a character buffer, and
 * strlastc, which finds a string's last character or gives null when there is none.
 */
#include "tools/common/text.h"

#include <gtest/gtest.h>

#include <string>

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
    // A new copy, since the first call may already have trimmed the other.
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
  // The path has seven characters, each escaped backslash being one.
  EXPECT_EQ(strlastc(path), path + 6);
}

}  // namespace
}  // namespace qm::tools
