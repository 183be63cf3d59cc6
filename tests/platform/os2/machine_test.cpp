/*
 * Feeds literal text to the parsers of configuration files, word lists and drive statements, and
 * compares the outcome with fixed expectations. Nothing here touches a file or a machine
 * directory, so the tests need no fixture and no order among themselves.
 */
#include "platform/os2/machine.h"

#include <gmock/gmock.h>

namespace qm::os2 {
namespace {

TEST(ConfigSys, ReadsStatementsAndNamesTheLinesItCannot) {
  const ConfigSys config = ParseConfigSys(
      "REM the machine\n"
      "device = FSLINK.SYS /X\n"
      "\n"
      "this is not a statement\n"
      "DRIVE=D: /srv/data\n"
      "=nothing\n");
  ASSERT_EQ(config.statements.size(), 2u);
  EXPECT_EQ(config.statements[0].line, 2u);
  EXPECT_EQ(config.statements[0].key, "DEVICE");
  EXPECT_EQ(config.statements[0].value, "FSLINK.SYS /X");
  EXPECT_EQ(config.statements[1].key, "DRIVE");
  ASSERT_EQ(config.errors.size(), 2u);
  EXPECT_EQ(config.errors[0].line, 4u);
  EXPECT_EQ(config.errors[1].line, 6u);
  EXPECT_THAT(SplitWords(config.statements[0].value), testing::ElementsAre("FSLINK.SYS", "/X"));
}

TEST(ConfigSys, TakesSetLinesWhoseKeyIsFollowedByABlank) {
  const ConfigSys config = ParseConfigSys("set TZ=UTC0\nSET  PATH = C:\\OS2\nSET =x\nSET X\n");
  ASSERT_EQ(config.statements.size(), 2u);
  EXPECT_EQ(config.statements[0].key, "SET");
  // The blanks after SET are dropped, while those around the inner equals sign stay in the value
  // for the reader of the variable.
  EXPECT_EQ(config.statements[0].value, "TZ=UTC0");
  EXPECT_EQ(config.statements[1].value, "PATH = C:\\OS2");
  ASSERT_EQ(config.errors.size(), 2u);
  EXPECT_EQ(config.errors[0].line, 3u);
  EXPECT_EQ(config.errors[1].line, 4u);
}

TEST(ConfigSys, ReadsDriveStatements) {
  struct Case {
    const char* value;
    Status status;
    char letter;
    const char* directory;
  };
  const Case cases[] = {
      {"d: /srv/data", NO_ERROR, 'D', "/srv/data"},
      {"E: /srv/my data ", NO_ERROR, 'E', "/srv/my data"},
      {"F: shared", NO_ERROR, 'F', "shared"},
      {"C: /elsewhere", ERROR_INVALID_DRIVE, 0, ""},
      {"D:/srv", ERROR_INVALID_PARAMETER, 0, ""},
      {"D: ", ERROR_INVALID_PARAMETER, 0, ""},
      {"1: /srv", ERROR_INVALID_PARAMETER, 0, ""},
  };
  for (const Case& test : cases) {
    Result<DriveStatement> drive = ParseDriveStatement(test.value);
    EXPECT_EQ(drive.status(), test.status) << test.value;
    // A refused value has no statement to look at, so the 0 and the empty directory in those rows
    // are fillers.
    if (!drive.ok()) continue;
    EXPECT_EQ(drive->letter, test.letter) << test.value;
    EXPECT_EQ(drive->directory, test.directory) << test.value;
  }
}

}  // namespace
}  // namespace qm::os2
