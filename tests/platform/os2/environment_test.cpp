/*
 * Checks the lookup of environment variables and how the program's host directory is expressed as
 * a machine drive. ProgramDrive follows the current drive map, so its answer changes as soon as a
 * drive is mapped above the program.
 */
#include "platform/os2/environment.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "tests/platform/os2/child_rig.h"

namespace qm::os2 {
namespace {

TEST(Environment, ScansVariablesAsTheyAreWritten) {
  ::setenv("LAN_DIR", "D:\\QUILLMES.NET", 1);
  EXPECT_EQ(*DosScanEnv("LAN_DIR"), "D:\\QUILLMES.NET");
  ::setenv("EMPTY_ONE", "", 1);
  EXPECT_EQ(*DosScanEnv("EMPTY_ONE"), "");
  // Names are matched with their case, so "lan_dir" misses LAN_DIR; an unset name differs from
  // EMPTY_ONE, which is found with an empty value.
  for (const std::string_view missing : {"lan_dir", "NO_SUCH_VARIABLE", "", "A=B"}) {
    EXPECT_EQ(DosScanEnv(missing).status(), ERROR_ENVVAR_NOT_FOUND) << missing;
  }
}

TEST(Environment, TheProgramLiesOnTheDriveThatHoldsIt) {
  EXPECT_EQ(ProgramHostDirectory(), testing::ProgramDirectory());
  EXPECT_THAT(ProgramHostPath(), ::testing::EndsWith("/os2_test"));
  testing::TempDir machine;
  SetMachineDirectory(machine.path());
  std::filesystem::create_directory(machine / "c");
  ASSERT_EQ(MapDrive('C', machine / "c"), NO_ERROR);
  EXPECT_EQ(ProgramDrive(), 'C');  // on no drive: C:
  const std::string above = std::filesystem::path(ProgramHostDirectory()).parent_path().string();
  ASSERT_EQ(MapDrive('E', above), NO_ERROR);
  EXPECT_EQ(ProgramDrive(), 'E');
  // The drive map belongs to the process, so E: must not stay behind for other tests.
  UnmapDrive('E');
}

}  // namespace
}  // namespace qm::os2
