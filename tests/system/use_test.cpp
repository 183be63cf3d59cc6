// qmesh use between real machines: what it says when the drive cannot be had, and the drive it
// gives when it can.

#include <gmock/gmock.h>

#include "tests/system/network_rig.h"

namespace qm::test {
namespace {

using testing::HasSubstr;

class Use : public testing::Test {
 protected:
  static void SetUpTestSuite() { network_ = new Network({.workstations = 1}); }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(network_->failure(), ""); }

  Network& network() { return *network_; }
  TestMachine& workstation() { return network_->workstation(0); }

 private:
  static Network* network_;
};
Network* Use::network_ = nullptr;

TEST_F(Use, RefusesACommandLineThatMakesNoSense) {
  const struct {
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
      {{"use"}, "usage:"},
      {{"use", "X:"}, "usage:"},
      {{"use", "X:", "--delete", "\\\\SRV\\DATA"}, "usage:"},
      {{"use", "X:", "--delete", "--user", "ADMIN"}, "usage:"},
      {{"use", "1:", "\\\\SRV\\DATA"}, "not a drive letter"},
      {{"use", "LPT0", "\\\\SRV\\DATA"}, "not a drive letter"},
      {{"use", "X:", "SRV\\DATA"}, "not a network path"},
      {{"use", "X:", "\\\\SRV"}, "not a network path"},
      {{"use", "X:", "\\\\SRV\\DATA\\DIR"}, "not a network path"},
      {{"use", "X:", "\\\\A SERVER\\DATA"}, "not a network path"},
      {{"use", "X:", "\\\\SRV\\DATA", "--user"}, "--user needs"},
      {{"use", "X:", "\\\\SRV\\DATA", "--user", "TWO WORDS"}, "--user needs"},
  };
  for (const auto& [arguments, says] : cases) {
    const Outcome outcome = workstation().Qmesh(arguments);
    EXPECT_EQ(outcome.exit_code, 2) << testing::PrintToString(arguments) << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(says)) << testing::PrintToString(arguments);
  }
}

TEST_F(Use, SaysWhenTheMachineOrItsWorkstationIsNotRunning) {
  TestMachine down({.name = "IDLE"});
  ASSERT_TRUE(down.created()) << down.init_outcome().output;
  const Outcome outcome = down.Qmesh({"use", "X:", "\\\\SRV\\DATA"});
  EXPECT_NE(outcome.exit_code, 0);
  EXPECT_THAT(outcome.output,
              HasSubstr("the machine is not running; start it with qmesh -m " + down.directory()));

  ASSERT_EQ(down.Up().exit_code, 0) << down.Log();
  ASSERT_EQ(down.Run({"QMTRDCL", "stop"}).output, "status 0\n");
  const Outcome stopped = down.Qmesh({"use", "X:", "\\\\SRV\\DATA"});
  EXPECT_NE(stopped.exit_code, 0);
  EXPECT_THAT(stopped.output, HasSubstr("the workstation of the machine is not started"));
}

}  // namespace
}  // namespace qm::test
