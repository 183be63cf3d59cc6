// The send-message tool's record and the place of its profile.
#include "tools/utilities/send/send_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qm::send {
namespace {

// Checks the tool's three helpers on plain values, with no profile opened and nothing sent:
// BuildMessage fills the record, PrivateProfilePath derives where the profile lies, and
// DefaultMachineName tidies a given name. The record tests look at raw bytes as well as at the
// text, because padding and zeros are part of what is sent.
TEST(SendMessageRecord, EverybodyIsAllZeroAndEveryOtherNameIsPadded) {
  const message_block everybody = BuildMessage("*", "WS1            ", "hello");
  EXPECT_TRUE(std::all_of(everybody.MB_to_machine.chars.begin(),
                          everybody.MB_to_machine.chars.end(), [](char c) { return c == 0; }));
  EXPECT_EQ(everybody.MB_type, 1);
  // Padded to the full 16 characters, although the argument came shorter.
  EXPECT_EQ(everybody.MB_from_machine.view(), "WS1             ");
  EXPECT_EQ(everybody.text(), "hello");

  // "**" is a name like any other.
  const message_block stars = BuildMessage("**", "WS1", "hello");
  EXPECT_EQ(stars.MB_to_machine.view(), "**              ");
  const message_block one = BuildMessage("ws2", "WS1", "hello");
  // The builder also turns the name to upper case: "ws2" becomes "WS2" and 13 blanks.
  EXPECT_EQ(one.MB_to_machine.view(), "WS2             ");
  // What the builder does not fill stays zero.
  EXPECT_TRUE(std::all_of(one.MB_from_server.chars.begin(), one.MB_from_server.chars.end(),
                          [](char c) { return c == 0; }));
  EXPECT_TRUE(std::all_of(one.MB_to_user.chars.begin(), one.MB_to_user.chars.end(),
                          [](char c) { return c == 0; }));
  EXPECT_EQ(one.MB_reserved, 0);
}

TEST(SendMessageRecord, SeventyNineCharactersKeepTheirNulInTheLastByte) {
  const std::string text(79, 'x');
  // 81 characters go in and 79 are kept, at indexes 0 to 78, which leaves index 79 for the NUL.
  const message_block message = BuildMessage("WS2", "WS1", text + "yz");
  EXPECT_EQ(message.text(), text);
  EXPECT_EQ(message.MB_text.chars[78], 'x');
  EXPECT_EQ(message.MB_text.chars[79], '\0');
  const message_block short_one = BuildMessage("WS2", "WS1", "hi");
  // "hi" takes the first two bytes; all after them must be zero, not just the one that ends the
  // text.
  EXPECT_TRUE(std::all_of(short_one.MB_text.chars.begin() + 2, short_one.MB_text.chars.end(),
                          [](char c) { return c == 0; }));
}

TEST(SendMessageProfile, LiesBesideTheUserProfileOrInTheCurrentDirectory) {
  const std::string with = "C:\\OS2\\OS2.INI";
  const std::string without = "OS2.INI";
  const std::string root = "D:\\";
  // Everything up to the last backslash is kept and the file name replaced. "D:\" ends in its
  // backslash, so it is kept whole; a path with no backslash gives the bare file name, and so does
  // a null pointer.
  EXPECT_EQ(PrivateProfilePath(&with), "C:\\OS2\\QUILLMES.INI");
  EXPECT_EQ(PrivateProfilePath(&root), "D:\\QUILLMES.INI");
  EXPECT_EQ(PrivateProfilePath(&without), "QUILLMES.INI");
  EXPECT_EQ(PrivateProfilePath(nullptr), "QUILLMES.INI");
}

TEST(SendMessageProfile, TheDefaultNameIsCutAndUpperCased) {
  EXPECT_EQ(DefaultMachineName("ws2   "), "WS2");
  // Seventeen letters are cut to 15, one fewer than the record's name field holds.
  EXPECT_EQ(DefaultMachineName("abcdefghijklmnopq"), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(DefaultMachineName(""), "");
}

}  // namespace
}  // namespace qm::send
