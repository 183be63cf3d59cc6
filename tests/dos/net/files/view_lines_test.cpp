#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "dos/net/files/view_lines.h"

namespace qm::net {
namespace {

using Lines = std::vector<std::string>;

Lines Split(std::string_view text) { return ViewLines(AsBytes(text)); }

TEST(ViewLines, EndsLinesAtCrLfAndCutsThemAt75Columns) {
  EXPECT_EQ(Split(std::string(200, 'x')),
            (Lines{std::string(75, 'x'), std::string(75, 'x'), std::string(50, 'x')}));
  // A CR LF right behind the cut makes no empty line; a second one does.
  EXPECT_EQ(Split(std::string(75, 'a') + "\r\nb"), (Lines{std::string(75, 'a'), "b"}));
  EXPECT_EQ(Split(std::string(75, 'a') + "\r\n\r\nb"), (Lines{std::string(75, 'a'), "", "b"}));
  EXPECT_EQ(Split("one\r\n\r\ntwo\r\n"), (Lines{"one", "", "two"}));
  // A lone CR or LF is a character of the line.
  EXPECT_EQ(Split("a\rb\nc"), (Lines{"a\rb\nc"}));
  EXPECT_EQ(Split(""), Lines{});
}

TEST(ViewLines, TabsGoToTheNextMultipleOfEight) {
  EXPECT_EQ(Split("\tA\r\nabcdefgh\tB\r\nabc\tC"),
            (Lines{"        A", "abcdefgh        B", "abc     C"}));
  // A tab near the end fills the line to its cut and no further.
  EXPECT_EQ(Split(std::string(73, 'x') + "\tY"), (Lines{std::string(73, 'x') + "  ", "Y"}));
}

}  // namespace
}  // namespace qm::net
