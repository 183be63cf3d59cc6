#include <gtest/gtest.h>

#include <string>

#include "dos/net/files/files.h"

namespace qm::net {
namespace {

QUEUE_ENTRY EntryNaming(std::string_view file) {
  QUEUE_ENTRY entry;
  entry.QE_spooled_file.Assign(file);
  return entry;
}

TEST(SpooledFilePath, TakesOnlyAPathBelowTheServer) {
  const struct {
    std::string_view file;
    std::optional<std::string> path;
  } cases[] = {
      {"\\@LASER\\00000012.SPL", "\\\\SRV\\@LASER\\00000012.SPL"},
      {"\\MAIL\\..X\\A..B", "\\\\SRV\\MAIL\\..X\\A..B"},
      // Without its backslash the name runs on into the server's: another server.
      {"2\\DATA\\SECRET.TXT", std::nullopt},
      {"\\\\OTHER\\DATA\\X", std::nullopt},
      {"\\@LASER\\..\\DATA\\X", std::nullopt},
      {"\\..", std::nullopt},
      {"\\DATA/../X", std::nullopt},
      {"", std::nullopt},
      {"\\", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpooledFilePath("\\\\SRV", EntryNaming(c.file)), c.path) << c.file;
  }
}

TEST(SpooledFilePath, StopsAtTheFieldsEndWithoutANul) {
  const std::string full = "\\" + std::string(47, 'A');
  QUEUE_ENTRY entry = EntryNaming(full);
  // The bytes behind the field are the user's name, never part of the path.
  entry.QE_user.Assign("MALLORY");
  EXPECT_EQ(SpooledFilePath("\\\\SRV", entry), "\\\\SRV" + full);
}

}  // namespace
}  // namespace qm::net
