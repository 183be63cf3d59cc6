// The workstation daemon in a workstation machine that starts it with RUN=QMDAEMON, against a
// real server: requests that a program of the machine hands over through FSLINK$ with the
// daemon bit, as the DOS-session bridge does.

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"
#include "base/text.h"
#include "tests/system/network_rig.h"

namespace qm::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;

std::string Hex(std::string_view text) {
  std::string hex;
  for (const char c : text) hex += Format("%02X", static_cast<uint8_t>(c));
  return hex;
}
// A NUL-terminated string, in hex.
std::string Z(std::string_view text) { return Hex(text) + "00"; }

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class Daemon : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A workstation starts its daemon itself.
    network_ = new Network({.workstations = 1});
  }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(network_->failure(), "");
    ASSERT_NE(MachineProcess(workstation(), "QMDAEMON"), 0) << workstation().Log();
  }

  static Network& network() { return *network_; }
  static TestMachine& workstation() { return network_->workstation(0); }

  // What QMTDMNCL printed, without its newline.
  static std::string Client(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"QMTDMNCL"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Outcome outcome = workstation().Run(command);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    if (!outcome.output.empty() && outcome.output.back() == '\n') outcome.output.pop_back();
    return outcome.output;
  }
  // A request while the daemon may still be busy with an earlier one, or not yet waiting for
  // its first (the link driver then refuses with 0x5A).
  static std::string Taken(const std::vector<std::string>& arguments) {
    std::string answer;
    for (int i = 0; i < 200; ++i) {
      answer = Client(arguments);
      if (!answer.starts_with("status 90 ")) break;
      std::this_thread::sleep_for(50ms);
    }
    return answer;
  }
  static std::string Request(const std::string& code, const std::string& hex) {
    return Taken({"request", code, hex});
  }
  static std::string Make(std::string_view device, std::string_view path,
                          std::string_view password) {
    return Request("8037", "0400" + Z(device) + Z(path) + Z(password));
  }

 private:
  static Network* network_;
};
Network* Daemon::network_ = nullptr;

TEST_F(Daemon, RegistersTheNetworkWithNwiapi) {
  // The daemon registers as it starts, which on a loaded host may follow its process by a
  // while.
  std::string worker;
  for (int i = 0; i < 200; ++i) {
    worker = Client({"registered", "Quillmesh"});
    if (worker != "worker none") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(worker, "worker QMWORKER");
}

// A redirection made with the password that follows the network path, listed with the path
// moved up behind the device name, cancelled; then a logout. A make's answer carries nothing of
// its request back.
TEST_F(Daemon, MakesListsAndCancelsRedirectionsAndLogsOut) {
  ASSERT_EQ(Client({"set-default", "ADMIN"}), "status 0");
  EXPECT_EQ(Make("Y:", "\\\\SRV\\DATA", "WRONG"), "status 86 result 86 reply ");
  EXPECT_EQ(Request("802C", "0000"), "status 18 result 18 reply ");
  EXPECT_EQ(Make("Y:", "\\\\SRV\\DATA", network().password()), "status 0 result 0 reply ");
  EXPECT_EQ(Request("802C", "0000"),
            "status 0 result 0 reply 0400" + Z("Y:") + Hex("\\\\SRV\\DATA"));
  // A failed list leaves the data as it came.
  EXPECT_EQ(Request("802C", "0100414243"), "status 18 result 18 reply 0100414243");
  EXPECT_EQ(Request("802B", Z("Y:")), "status 0 result 0 reply ");
  EXPECT_EQ(Request("802C", "0000"), "status 18 result 18 reply ");
  EXPECT_EQ(Request("8005", Z("\\\\SRV")), "status 0 result 0 reply ");
  EXPECT_EQ(Client({"set-default", ""}), "status 0");
}

TEST_F(Daemon, AnswersWhatItDoesNotServeWithOneAndRefusesUnendedStrings) {
  const struct {
    std::string code;
    std::string hex;
    std::string answer;
  } cases[] = {
      // Not the daemon's: result 1, the data unchanged.
      {"8003", "0102030400AABB", "status 1 result 1 reply 0102030400AABB"},
      {"800C", Z("HELLO"), "status 1 result 1 reply " + Z("HELLO").substr(0, 10)},
      // A make whose password has no NUL within the 300 bytes.
      {"8037", "0400" + Z("Y:") + Z("\\\\SRV\\DATA") + std::string(2 * 300, 'A'),
       "status 87 result 87 reply "},
      // A cancel and a logout of nothing that ends.
      {"802B", std::string(2 * 300, 'B'), "status 87 result 87 reply "},
      {"8005", std::string(2 * 300, 'C'), "status 87 result 87 reply "},
  };
  for (const auto& [code, hex, answer] : cases) {
    EXPECT_EQ(Request(code, hex), answer) << code;
  }
}

// The copy is made between the files that the requesting program opened, from their
// positions, whatever the DOS handles say; numbers that name no file of the requester, even
// files that another program holds open, name nothing.
TEST_F(Daemon, CopiesBetweenTheRequestersFilesOnTheServer) {
  std::ofstream(network().data() + "/SOURCE.TXT") << "0123456789ABCDEF";
  ASSERT_EQ(network().Use(workstation(), 'X', "\\\\SRV\\DATA").exit_code, 0);

  EXPECT_EQ(Taken({"copy", "X:\\SOURCE.TXT", "X:\\TARGET.TXT", "4", "ab", "6"}),
            "status 0 result 0 copied 6");
  EXPECT_EQ(ReadFile(network().data() + "/TARGET.TXT"), "ab456789");
  // DOS handles that would be the daemon's own standard handles change nothing.
  EXPECT_EQ(Taken({"copy", "X:\\SOURCE.TXT", "X:\\TARGET.TXT", "10", "", "100", "0", "1"}),
            "status 0 result 0 copied 6");
  EXPECT_EQ(ReadFile(network().data() + "/TARGET.TXT"), "ABCDEF");

  // Another program holds two files open, as the machine's files 1 and 2 of its own.
  std::string held;
  std::thread holder([&held] {
    held = Client({"hold", "5000", "X:\\SOURCE.TXT", "X:\\HELD.TXT"});
  });
  for (int i = 0; i < 100 && !std::filesystem::exists(network().data() + "/HELD.TXT"); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(Taken({"numbers", "1", "2", "8"}), "status 6 result 6");
  EXPECT_EQ(Taken({"numbers", "0", "0", "8"}), "status 6 result 6");
  holder.join();
  EXPECT_EQ(held, "held 1 2");
  EXPECT_EQ(ReadFile(network().data() + "/HELD.TXT"), "");
  EXPECT_EQ(workstation().Qmesh({"use", "X:", "--delete"}).exit_code, 0);
}

// A requester that ends while the daemon works on its request: the daemon drops the answer and
// serves the next request.
TEST_F(Daemon, GoesOnAfterARequesterStopsWaiting) {
  ASSERT_EQ(Client({"set-default", "ADMIN"}), "status 0");
  // Looking for a server that is not there takes the daemon a while.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THAT(Make("Y:", "\\\\NOSUCH\\DATA", "SECRET"), StartsWith("status 53 "));
  const auto taken = std::chrono::steady_clock::now() - started;
  ASSERT_GT(taken, 600ms) << "too quick for a requester to give up in the midst";
  EXPECT_EQ(
      Client({"leave", "8037", "0400" + Z("Y:") + Z("\\\\NOSUCH\\DATA") + Z("SECRET"), "300"}),
      "left");
  EXPECT_EQ(Request("8003", "0700"), "status 1 result 1 reply 07");
  EXPECT_EQ(Request("802C", "0000"), "status 18 result 18 reply ");
  EXPECT_NE(MachineProcess(workstation(), "QMDAEMON"), 0);
  EXPECT_EQ(Client({"set-default", ""}), "status 0");
}

// The link driver takes one daemon: a second one's exchange is refused, and it says so and ends
// with the error, while the first goes on.
TEST_F(Daemon, ASecondDaemonEndsWhenItsExchangeIsRefused) {
  const Outcome second = workstation().Run({"QMDAEMON"});
  EXPECT_EQ(second.exit_code, static_cast<int>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(second.output, "\n\aERROR: Communicating with FSLINK$ (5)");
  EXPECT_EQ(Request("8003", "01"), "status 1 result 1 reply 01");
}

// Without the link driver the daemon says so and ends with the error; before that, an NWIAPI
// without the registration ends it with the error of the look-up, saying nothing.
TEST(DaemonAlone, EndsWithoutTheLinkDriverOrTheRegistration) {
  TestMachine machine({.name = "NOLINK"});
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  machine.RemoveConfigLine("DEVICE=FSLINK.SYS");
  machine.RemoveConfigLine("IFS=QUILLMES.IFS");
  machine.RemoveDosNetworkLines();
  const Outcome up = machine.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << machine.Log();
  const Outcome alone = machine.Run({"QMDAEMON"});
  EXPECT_NE(alone.exit_code, 0);
  EXPECT_EQ(alone.output, Format("\n\aERROR: Opening FSLINK$ (%d)", alone.exit_code));

  ASSERT_EQ(machine.Down().exit_code, 0);
  machine.AddConfigLines(
      "SET BEGINLIBPATH=" +
      std::filesystem::weakly_canonical(BinDirectory() + "/../tests/workstation/daemon/stand-in")
          .string() +
      "\n");
  ASSERT_EQ(machine.Up().exit_code, 0) << machine.Log();
  const Outcome unregistered = machine.Run({"QMDAEMON"});
  EXPECT_EQ(unregistered.exit_code, static_cast<int>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(unregistered.output, "");
}

}  // namespace
}  // namespace qm::test
