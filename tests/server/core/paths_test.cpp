/*
 * Table-driven checks of three path helpers: one splits a network path into its parts, one joins
 * parts into a path, and one takes components off the front of a path. A failing row of the two
 * tables prints its own path, so the case can be found at once. The tests share no state and need
 * no files.
 */
#include "server/core/common/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::core {
namespace {

// Two leading backslashes announce a server; with one or none the first component is the resource.
// A directory keeps the backslashes on both its sides, so `\D1\D2\` and `F.TXT` can be joined as
// they stand.
TEST(SplitNetworkPath, Parts) {
  const struct {
    const char* path;
    const char* server;
    const char* resource;
    const char* directory;
    const char* file;
  } cases[] = {
      {R"(\\SRV\RES\D1\D2\F.TXT)", "SRV", "RES", R"(\D1\D2\)", "F.TXT"},
      {R"(\\SRV\RES\F.TXT)", "SRV", "RES", "", "F.TXT"},
      {R"(RES\D1\)", "", "RES", R"(\D1\)", ""},
      {R"(\\SRV\RES)", "SRV", "RES", "", ""},
      {R"(\\SRV\RES\)", "SRV", "RES", "", ""},
      {R"(\\SRV)", "SRV", "", "", ""},
      {R"(\RES\D\F)", "", "RES", R"(\D\)", "F"},
      {"RES", "", "RES", "", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    const NetworkPath parts = SplitNetworkPath(c.path);
    EXPECT_EQ(parts.server, c.server) << c.path;
    EXPECT_EQ(parts.resource, c.resource) << c.path;
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.file, c.file) << c.path;
  }
}

// An empty part adds no backslash, and two that meet at a joint become one: `C:\SHARE\` and `\DIR`
// give `C:\SHARE\DIR`.
TEST(BuildFullPath, OneBackslashBetweenParts) {
  const struct {
    const char* server;
    const char* first;
    const char* second;
    const char* third;
    const char* path;
  } cases[] = {
      {"SRV", R"(C:\SHARE\)", R"(\DIR)", "FILE", R"(\\SRV\C:\SHARE\DIR\FILE)"},
      {"", R"(C:\SHARE\)", R"(\DIR)", "FILE", R"(C:\SHARE\DIR\FILE)"},
      {"", R"(C:\SHARE)", "", "FILE", R"(C:\SHARE\FILE)"},
      {"SRV", "", "", "", R"(\\SRV)"},
      {"SRV", R"(\RES)", "", "", R"(\\SRV\RES)"},
      {"", R"(\)", R"(\)", "", R"(\)"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildFullPath(c.server, c.first, c.second, c.third), c.path) << c.path;
  }
}

// `path` is a copy that each call shortens, until the call returns false.
std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> components;
  std::string component = "untouched";
  while (ExtractPartialPath(&component, &path)) components.push_back(component);
  return components;
}

TEST(ExtractPartialPath, ComponentsInTurn) {
  using V = std::vector<std::string>;
  // A leading backslash yields an empty first component, a trailing one yields nothing.
  EXPECT_EQ(Components(R"(\A\B)"), (V{"", "A", "B"}));
  EXPECT_EQ(Components(R"(A\B\)"), (V{"A", "B"}));
  EXPECT_EQ(Components(R"(A\\B)"), (V{"A", "", "B"}));
  EXPECT_EQ(Components(""), V{});
  // The view is A, backslash, B, NUL, C; the NUL ends the path although the view goes on.
  EXPECT_EQ(Components(std::string_view("A\\B\0C", 5)), (V{"A", "B"}));
}

}  // namespace
}  // namespace qm::core
