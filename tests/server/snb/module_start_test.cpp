// The protocol module as the server loads it: its help, its switches and a start without the
// network link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/machine_rig.h"

namespace qm::test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr int kHelpExit = 0xFE;

// A server machine whose SERVER loads the module of the build.
class ModuleMachine {
 public:
  ModuleMachine()
      : machine_(TestMachine::Options{.name = "QMSNB",
                                      .init_arguments = {"--share", "ROOT=C:\\", "--user", "ADMIN"},
                                      .init_input = "Secret\n"}) {
    if (!machine_.created()) return;
    // The machine's workstation gives the server its name; the tests start the server.
    machine_.RemoveConfigLine("RUN=SERVER");
  }
  TestMachine& machine() { return machine_; }

  Outcome Server(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "SERVER");
    return machine_.Run(arguments);
  }

 private:
  TestMachine machine_;
};

TEST(ProtocolModuleStart, HelpAndBadSwitchesStopTheServerBeforeItStarts) {
  ModuleMachine server;
  ASSERT_TRUE(server.machine().created()) << server.machine().init_outcome().output;
  ASSERT_EQ(server.machine().Up().exit_code, 0) << server.machine().Log();

  const Outcome help = server.Server({"/SKIP_IDLE", "/?"});
  EXPECT_EQ(help.exit_code, kHelpExit) << help.output;
  EXPECT_THAT(help.output, HasSubstr("The SNB protocol module takes these switches:"));
  EXPECT_THAT(help.output, HasSubstr("/BUFFER_SIZE"));

  const Outcome seven = server.Server({"/SKIP_IDLE", "/ADAPTERS=7"});
  EXPECT_NE(seven.exit_code, 0) << seven.output;
  EXPECT_THAT(seven.output, HasSubstr("/ADAPTERS=7: the adapters are numbered from 0 to 5."));

  const Outcome small = server.Server({"/SKIP_IDLE", "/BUFFER_SIZE=1000"});
  EXPECT_NE(small.exit_code, 0) << small.output;
  EXPECT_THAT(small.output, Not(HasSubstr("Session buffer size")));

  // /VERBOSE shows what the switches chose. The machine has no adapter 5 (nor 4), so the server
  // does not start, whether or not the link device is there.
  const Outcome verbose =
      server.Server({"/SKIP_IDLE", "/ADAPTERS=5,4,5", "/BUFFER_SIZE=8192", "/VERBOSE"});
  EXPECT_NE(verbose.exit_code, 0) << verbose.output;
  EXPECT_THAT(verbose.output, HasSubstr("Adapter 5 is named twice; it is used once."));
  EXPECT_THAT(verbose.output, HasSubstr("Network adapters in use:     4 5"));
  EXPECT_THAT(verbose.output, HasSubstr("Session buffer size:         8192 bytes"));
}

}  // namespace
}  // namespace qm::test
