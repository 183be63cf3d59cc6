/*
 * Runs the QMTRDCL client inside loopback machines and compares the line it prints with the
 * expected status, name or message. The two machines of Workstations are started once and shared
 * by its tests, so each test has to leave both workstations started under their own names and with
 * no message waiting. The last test changes a machine's profile before the start and therefore
 * builds a machine of its own.
 */
#include <gmock/gmock.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/machine_rig.h"

namespace qm::test {
namespace {

using testing::HasSubstr;

// What QMTRDCL printed in `machine`, without its newline.
std::string Client(TestMachine& machine, const std::vector<std::string>& arguments) {
  // The client exits with 0 even when the call it made was refused, and the refusal is in the
  // printed status. A nonzero exit therefore means that the client itself failed, which is
  // reported here whatever text the caller expects.
  std::vector<std::string> command = {"QMTRDCL"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  Outcome outcome = machine.Run(command);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  if (!outcome.output.empty() && outcome.output.back() == '\n') outcome.output.pop_back();
  return outcome.output;
}

// Two loopback machines of a new `qmesh init` that hear each other.
class Workstations : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    alpha_ = new TestMachine({.name = "ALPHA"});
    // BETA takes over ALPHA's port base, which is what lets the two hear each other, so ALPHA has
    // to be constructed first.
    beta_ = new TestMachine({.name = "BETA", .port_base = alpha_->port_base()});
    for (TestMachine* machine : {alpha_, beta_}) {
      // A failed assertion leaves this function at once and BETA may then never be started; SetUp
      // catches that before a test uses it.
      ASSERT_TRUE(machine->created()) << machine->init_outcome().output;
      const Outcome up = machine->Up();
      ASSERT_EQ(up.exit_code, 0) << up.output << machine->Log();
    }
  }
  static void TearDownTestSuite() {
    delete alpha_;
    delete beta_;
  }
  void SetUp() override {
    // Repeated for each test, because a machine may have failed to come up or may have died during
    // an earlier test.
    ASSERT_TRUE(alpha_ && alpha_->KernelProcess() != 0 && beta_ && beta_->KernelProcess() != 0);
  }

  TestMachine& alpha() { return *alpha_; }
  TestMachine& beta() { return *beta_; }

 private:
  static TestMachine* alpha_;
  static TestMachine* beta_;
};
TestMachine* Workstations::alpha_ = nullptr;
TestMachine* Workstations::beta_ = nullptr;

// The client shows a computer name padded with blanks to 15 characters, so ALPHA is followed by
// ten of them. Starting a workstation that already runs gives 85, even under the name it has.
TEST_F(Workstations, StartWithTheMachineUnderItsComputerName) {
  EXPECT_EQ(Client(alpha(), {"name"}), "status 0 name [ALPHA          ] number 2");
  EXPECT_EQ(Client(alpha(), {"start", "ALPHA"}), "status 85");
  EXPECT_THAT(alpha().Log(), HasSubstr("redirector: the workstation runs as ALPHA"));
}

// Only BETA is stopped and renamed. ALPHA has to keep running, because the refusal with 52 depends
// on another computer holding that name.
TEST_F(Workstations, StopAndStartAgain) {
  EXPECT_EQ(Client(beta(), {"stop"}), "status 0");
  EXPECT_EQ(Client(beta(), {"name"}), "status 21 started 0");
  EXPECT_EQ(Client(beta(), {"stop"}), "status 21");
  EXPECT_EQ(Client(beta(), {"send", "ALPHA", "not started"}), "status 21");

  // Names that cannot be one, and a name that another computer holds.
  for (const char* name : {"", "TWO WORDS", "STAR*", "A\\B"}) {
    // A refused start leaves the workstation stopped. If one of these had started it, the next
    // would answer 85 and not 67.
    EXPECT_EQ(Client(beta(), {"start", name}), "status 67") << name;
  }
  // Names are compared without regard to case: the lower-case form collides with the running
  // ALPHA.
  EXPECT_EQ(Client(beta(), {"start", "alpha"}), "status 52");

  // Another name, with start-up values; then the machine's own name again.
  EXPECT_EQ(Client(beta(), {"start", "guest", "3", "20"}), "status 0");
  EXPECT_EQ(Client(beta(), {"start", "GUEST"}), "status 85");
  // A running workstation does not change its name through a second start; it has to be stopped
  // first.
  EXPECT_EQ(Client(beta(), {"start", "OTHER"}), "status 85");
  EXPECT_THAT(Client(beta(), {"name"}), HasSubstr("name [GUEST          ]"));
  EXPECT_EQ(Client(beta(), {"stop"}), "status 0");
  // Gives the shared machine its own name back, which the other tests send to.
  EXPECT_EQ(Client(beta(), {"start", "BETA"}), "status 0");
  EXPECT_EQ(Client(beta(), {"start", "BETA"}), "status 85");
  EXPECT_EQ(Client(beta(), {"name"}), "status 0 name [BETA           ] number 2");
}

TEST_F(Workstations, DeliverMessagesToOneMachineAndToEverybody) {
  // 232 is the answer when no message waits. The checks below count on this empty start, since a
  // leftover message would be read first.
  EXPECT_EQ(Client(beta(), {"get"}), "status 232");

  // The lower-case destination arrives as BETA, and in a message both names are padded to 16
  // characters, one more than the name query shows.
  EXPECT_EQ(Client(alpha(), {"send", "beta", "Lunch at noon"}), "status 0");
  EXPECT_EQ(Client(beta(), {"get", "10"}),
            "status 0 type 1 to [BETA            ] from [ALPHA           ] text Lunch at noon");
  EXPECT_EQ(Client(beta(), {"get"}), "status 232") << "a message came twice";
  EXPECT_EQ(Client(alpha(), {"get"}), "status 232") << "the sender kept its own message";

  // A destination padded with NULs names the same machine.
  EXPECT_EQ(Client(alpha(), {"send-nul", "BETA", "padded"}), "status 0");
  EXPECT_THAT(Client(beta(), {"get", "10"}), testing::EndsWith("text padded"));

  // To everybody: every workstation, the sender's too.
  EXPECT_EQ(Client(beta(), {"send", "*", "The server goes down"}), "status 0");
  // A message to everybody carries an empty destination, so a receiver can tell it from one sent
  // to its own name.
  for (TestMachine* machine : {&alpha(), &beta()}) {
    EXPECT_EQ(Client(*machine, {"get", "10"}),
              "status 0 type 1 to [] from [BETA            ] text The server goes down");
  }

  // Messages wait in the order they came; a 79-character text arrives whole.
  const std::string longest(79, 'x');
  for (const std::string& text : {std::string("first"), std::string("second"), longest}) {
    EXPECT_EQ(Client(alpha(), {"send", "BETA", text}), "status 0");
  }
  // Read only after all three were sent, so the messages must have queued up and none may have
  // replaced another.
  for (const std::string& text : {std::string("first"), std::string("second"), longest}) {
    EXPECT_THAT(Client(beta(), {"get", "10"}), testing::EndsWith("text " + text));
  }
}

TEST_F(Workstations, AStoppedWorkstationHearsNothingAndForgetsWhatWaited) {
  EXPECT_EQ(Client(alpha(), {"send", "BETA", "unread"}), "status 0");
  // The message has arrived once another one sent after it has.
  EXPECT_EQ(Client(alpha(), {"send", "*", "marker"}), "status 0");
  EXPECT_EQ(Client(alpha(), {"get", "10"}),
            "status 0 type 1 to [] from [ALPHA           ] "
            "text marker");
  EXPECT_EQ(Client(beta(), {"stop"}), "status 0");
  // The sender gets status 0 although nobody takes the message: a send does not report delivery.
  EXPECT_EQ(Client(alpha(), {"send", "BETA", "while stopped"}), "status 0");
  EXPECT_EQ(Client(beta(), {"start", "BETA"}), "status 0");
  EXPECT_EQ(Client(beta(), {"get", "1"}), "status 232");
  EXPECT_EQ(Client(alpha(), {"send", "BETA", "after the start"}), "status 0");
  // Proves that the 232 above came from an empty queue and not from a workstation that no longer
  // receives.
  EXPECT_THAT(Client(beta(), {"get", "10"}), testing::EndsWith("text after the start"));
}

TEST(Redirector, AMachineWithoutComputerNameWaitsForAStart) {
  TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  // The profile loses its computer name.
  std::remove(machine.Path("OS2.INI").c_str());
  const Outcome up = machine.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << machine.Log();
  EXPECT_EQ(Client(machine, {"name"}), "status 21 started 0");
  EXPECT_THAT(machine.Log(), HasSubstr("the machine has no computer name"));
  // The missing name only holds back the automatic start; a start that brings a name still works.
  EXPECT_EQ(Client(machine, {"start", "LATE"}), "status 0");
  EXPECT_THAT(Client(machine, {"name"}), HasSubstr("name [LATE           ]"));
}

}  // namespace
}  // namespace qm::test
