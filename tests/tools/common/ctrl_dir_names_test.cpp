/*
 * Checks the path helpers for a server's control directory: LAN-CTRL.DIR is appended only to a
 * bare server name, and mapping takes it off again, whatever its case, but leaves paths below it
 * and local paths unchanged.
 */
#include "tools/common/ctrl_dir_names.h"

#include <gtest/gtest.h>

namespace qm::tools {
namespace {

TEST(ControlDirNamesTest, NamesServersOwnControlDirectories) {
  EXPECT_EQ(AppendCtrlDirName("\\\\SERVER"), "\\\\SERVER\\LAN-CTRL.DIR");
  EXPECT_EQ(AppendCtrlDirName("\\\\SERVER\\DATA"), std::nullopt);
  EXPECT_EQ(AppendCtrlDirName("\\\\"), std::nullopt);
  EXPECT_EQ(AppendCtrlDirName("C:\\CTRL"), std::nullopt);

  const std::optional<UncParts> parts = SplitUncPath("\\\\SERVER\\DATA\\SUB");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->server, "SERVER");
  EXPECT_EQ(parts->rest, "DATA\\SUB");
  EXPECT_FALSE(SplitUncPath("C:\\DATA"));

  EXPECT_EQ(MapCtrlDirSharePath("\\\\SERVER\\lan-ctrl.dir"), "\\\\SERVER");
  EXPECT_EQ(MapCtrlDirSharePath("\\\\SERVER\\LAN-CTRL.DIR\\SUB"), "\\\\SERVER\\LAN-CTRL.DIR\\SUB");
  EXPECT_EQ(MapCtrlDirSharePath("C:\\CTRL"), "C:\\CTRL");
}

}  // namespace
}  // namespace qm::tools
