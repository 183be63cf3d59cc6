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
  EXPECT_EQ(config.statements[0].value, "TZ=UTC0");
  EXPECT_EQ(config.statements[1].value, "PATH = C:\\OS2");
  ASSERT_EQ(config.errors.size(), 2u);
  EXPECT_EQ(config.errors[0].line, 3u);
  EXPECT_EQ(config.errors[1].line, 4u);
}

}  // namespace
}  // namespace qm::os2
