/*
 * Checks how the redirector turns the paths that programs give into server, resource and remaining
 * path, and how it writes them for the wire. BelowResource normalizes what follows the resource,
 * ParseNetworkPath and ParseUncPath split full names, and WirePath builds the form that is sent.
 * Most cases are refusals, each tied to the exact status a program would see.
 */
#include "workstation/redirector/files/remote_path.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::redirector {
namespace {

TEST(RemotePath, NamesBelowAResourceAreCheckedBeforeAnythingIsSent) {
  struct Case {
    std::string text;
    bool pattern;
    Status status;
    std::string result;
  };
  const std::string longest(kLongestComponent, 'n');
  // Both slashes separate components, and empty ones and "." drop out. A ".." takes back one
  // component, so \a\b\..\c becomes \a\c, but climbing above the resource is ERROR_PATH_NOT_FOUND
  // and does not stop quietly at the root. A component of kLongestComponent characters passes and
  // one more fails. The case with a NUL gives its length, 4, because the string would otherwise
  // end at the NUL.
  const Case cases[] = {
      {"", false, NO_ERROR, ""},
      {"\\", false, NO_ERROR, ""},
      {"\\Dir\\File.txt", false, NO_ERROR, "\\Dir\\File.txt"},  // the case stays
      {"/dir//sub/./name/", false, NO_ERROR, "\\dir\\sub\\name"},
      {"\\a\\b\\..\\c", false, NO_ERROR, "\\a\\c"},
      {"\\..", false, ERROR_PATH_NOT_FOUND, ""},
      {"\\a\\..\\..\\etc", false, ERROR_PATH_NOT_FOUND, ""},
      {"\\a*", false, ERROR_INVALID_NAME, ""},
      {"\\a?", false, ERROR_INVALID_NAME, ""},
      {"\\d*r\\x", true, ERROR_INVALID_NAME, ""},  // only the last component may match
      {"\\dir\\*.TXT", true, NO_ERROR, "\\dir\\*.TXT"},
      {"\\dir\\a\x01", false, ERROR_INVALID_NAME, ""},
      {"\\dir\\a\x7f", false, ERROR_INVALID_NAME, ""},
      {"\\a\"b", false, ERROR_INVALID_NAME, ""},
      {"\\a<b", false, ERROR_INVALID_NAME, ""},
      {"\\a>b", false, ERROR_INVALID_NAME, ""},
      {"\\a|b", false, ERROR_INVALID_NAME, ""},
      {"\\a:b", false, ERROR_INVALID_NAME, ""},
      {"\\" + longest, false, NO_ERROR, "\\" + longest},
      {"\\" + longest + "n", false, ERROR_INVALID_NAME, ""},
      {std::string("\\a\0b", 4), false, ERROR_INVALID_NAME, ""},
  };
  for (const Case& c : cases) {
    Result<std::string> below = BelowResource(c.text, c.pattern);
    EXPECT_EQ(below.status(), c.status) << c.text;
    // A refused path holds no value, so the result is read only on success.
    if (below.ok()) {
      EXPECT_EQ(*below, c.result) << c.text;
    }
  }
}

TEST(RemotePath, TheWireFormNamesTheResourceAndItsRoot) {
  // The server's name is not part of the wire form, and the resource's root is written as "."
  // because the remaining path is empty.
  EXPECT_EQ(*WirePath({"SRV", "DATA", ""}), "\\DATA\\.");
  EXPECT_EQ(*WirePath({"SRV", "DATA", "\\a\\b"}), "\\DATA\\a\\b");
  // The protocol carries 269 characters of a path.
  const std::string fits(269 - 6, 'x');
  // "\DATA\" takes 6 characters, so 263 more fill the 269 exactly; the next line adds one and is
  // refused.
  EXPECT_TRUE(WirePath({"SRV", "DATA", "\\" + fits}).ok());
  EXPECT_EQ(WirePath({"SRV", "DATA", "\\" + fits + "x"}).status(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(RemotePath, NetworkPathsAndUncPaths) {
  Result<RemotePath> attach = ParseNetworkPath("\\\\srv\\data");
  ASSERT_TRUE(attach.ok());
  EXPECT_EQ(attach->server, "SRV");
  EXPECT_EQ(attach->resource, "DATA");
  // A wrong shape, such as a missing part or a directory too many, is ERROR_BAD_NETPATH. A right
  // shape with an unusable name in it is ERROR_INVALID_NAME, as the three checks after the loop
  // show.
  for (const char* bad :
       {"", "\\\\", "\\\\SRV", "\\\\SRV\\", "\\\\\\DATA", "\\SRV\\DATA", "\\\\SRV\\DATA\\DIR"}) {
    EXPECT_EQ(ParseNetworkPath(bad).status(), ERROR_BAD_NETPATH) << bad;
  }
  EXPECT_EQ(ParseNetworkPath("\\\\SIXTEEN-LETTERS1\\D").status(), ERROR_INVALID_NAME);
  EXPECT_EQ(ParseNetworkPath("\\\\SRV\\D*").status(), ERROR_INVALID_NAME);
  EXPECT_EQ(ParseNetworkPath("\\\\..\\D").status(), ERROR_INVALID_NAME);

  Result<RemotePath> unc = ParseUncPath("\\\\srv\\data\\Dir\\*.c", true);
  ASSERT_TRUE(unc.ok());
  EXPECT_EQ(unc->resource, "DATA");
  // Server and resource are folded to upper case, but the rest keeps the case the program gave.
  EXPECT_EQ(unc->rest, "\\Dir\\*.c");
  EXPECT_EQ(ParseUncPath("\\\\srv\\data\\*.c", false).status(), ERROR_INVALID_NAME);
  EXPECT_EQ(ParseUncPath("\\\\srv\\data\\..\\..", false).status(), ERROR_PATH_NOT_FOUND);
}

TEST(RemotePath, APatternInPlaceOfTheResourceSearchesTheServersResources) {
  Result<RemotePath> all = ParseUncPath("\\\\srv\\*", true);
  ASSERT_TRUE(all.ok());
  // This flag tells a search of the server's resource list from a search inside one resource.
  EXPECT_TRUE(all->resources);
  EXPECT_EQ(all->server, "SRV");
  EXPECT_EQ(*WirePath(*all), "\\*");
  Result<RemotePath> devices = ParseUncPath("\\\\srv\\@*", true);
  ASSERT_TRUE(devices.ok());
  EXPECT_EQ(*WirePath(*devices), "\\@*");
  // Allowing patterns is not enough to set the flag; a plain name still means a resource.
  EXPECT_FALSE(ParseUncPath("\\\\srv\\data", true)->resources);
  // Only in a search, only as the last component, and only with what the wire carries.
  EXPECT_EQ(ParseUncPath("\\\\srv\\*", false).status(), ERROR_INVALID_NAME);
  EXPECT_EQ(ParseUncPath("\\\\srv\\*\\x", true).status(), ERROR_INVALID_NAME);
  EXPECT_EQ(ParseUncPath("\\\\srv\\a|*", true).status(), ERROR_INVALID_NAME);
}

TEST(RemotePath, DeviceNamesAndListedNames) {
  EXPECT_EQ(DeviceName("x:"), "X:");
  EXPECT_EQ(DeviceName("lpt1"), "\\DEV\\LPT1");
  EXPECT_EQ(DeviceName("LPT2:"), "\\DEV\\LPT2");
  EXPECT_EQ(DeviceName("\\dev\\com3"), "\\DEV\\COM3");
  for (const char* none : {"", "X", "1:", "XY:", "LPT", "LPT0", "PRN", "\\DEV\\NUL"}) {
    EXPECT_EQ(DeviceName(none), "") << none;
  }
  EXPECT_TRUE(UsableListedName("a name.txt"));
  // A listed name must be a single component, so separators, a NUL, an empty name and one of 256
  // characters are refused.
  for (const std::string& bad : {std::string(), std::string("a/b"), std::string("a\\b"),
                                 std::string("a\0b", 3), std::string(256, 'n')}) {
    EXPECT_FALSE(UsableListedName(bad)) << bad;
  }
}

}  // namespace
}  // namespace qm::redirector
