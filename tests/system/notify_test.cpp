#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_needs.h"
#include "tests/system/network_rig.h"

namespace qm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::UnorderedElementsAre;

constexpr int kSmallDriveKB = 4096;

// The messages that reach one workstation, as QMTNOTES shows them: "type T server [SERVER] to
// [MACHINE] user [USER] text TEXT".
class Inbox {
 public:
  explicit Inbox(TestMachine& machine) : machine_(machine) {}

  // Takes what came, until a message with `text` is there behind the one that the last wait
  // found, or `seconds` have passed; a failure shows what came.
  ::testing::AssertionResult WaitFor(const std::string& text, int seconds = 30) {
    return WaitFrom(seen_, text, seconds);
  }
  // The same from line `first` on, for messages that may come in either order: a broadcast and a
  // message to one machine that the server sends at once travel apart.
  ::testing::AssertionResult WaitFrom(size_t first, const std::string& text, int seconds = 30) {
    seen_ = std::min(seen_, first);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
      const Outcome got = machine_.Run({"QMTNOTES", "get", "1"});
      EXPECT_EQ(got.exit_code, 0) << got.output;
      std::istringstream lines(got.output);
      for (std::string line; std::getline(lines, line);) lines_.push_back(line);
      for (; seen_ < lines_.size(); ++seen_) {
        if (lines_[seen_].find(" text " + text) != std::string::npos) {
          ++seen_;
          return ::testing::AssertionSuccess();
        }
      }
    } while (std::chrono::steady_clock::now() < until);
    return ::testing::AssertionFailure()
           << "no \"" << text << "\" in " << ::testing::PrintToString(lines_) << "\n"
           << machine_.Log();
  }
  size_t count() const { return lines_.size(); }
  // Everything that came.
  std::vector<std::string> Take() {
    static_cast<void>(WaitFor("\x01", 0));
    seen_ = 0;
    return std::exchange(lines_, {});
  }

 private:
  TestMachine& machine_;
  std::vector<std::string> lines_;
  size_t seen_ = 0;  // the lines that waits have looked at
};

std::string Notice(std::string_view to, std::string_view user, std::string_view text) {
  const auto field = [](std::string_view name) {
    return name.empty() ? std::string() : std::string(name) + std::string(16 - name.size(), ' ');
  };
  return "type 1 server [" + field("SRV") + "] to [" + field(to) + "] user [" + field(user) +
         "] text " + std::string(text);
}
std::string Event(std::string_view to, std::string_view text) { return Notice(to, "", text); }
std::string Warning(std::string_view text) { return Notice("", "", text); }
// The print module's word to the despoolers, which every machine hears.
std::string Direct(std::string_view text) { return "type 2" + Warning(text).substr(6); }

Outcome Ask(TestMachine& machine, const std::vector<std::string>& request) {
  std::vector<std::string> arguments = {"QMTNOTES"};
  arguments.insert(arguments.end(), request.begin(), request.end());
  return machine.Run(arguments);
}

TEST(NotifyTest, EachNoticeReachesTheUsersThatItIsFor) {
  const SmallDrive drive(kSmallDriveKB);
  QM_REQUIRE_HOST(drive.denied());
  const std::string& small = drive.path();

  // Logins, logouts, print jobs, disk space and load, with the load out of reach at first.
  Network network({.workstations = 2,
                   .read_only_share = true,
                   .server_arguments = {"--drive", "E=" + small},
                   .server_setup = {{"notify", "6E00", "2048", "101"}}});
  ASSERT_EQ(network.failure(), "");
  TestMachine& ws1 = network.workstation(0);
  TestMachine& ws2 = network.workstation(1);
  Inbox watcher(ws1);
  Inbox reader(ws2);

  // ADMIN watches the server; READER does not, and hears of nobody's login, not even its own.
  ASSERT_EQ(network.Use(ws1, 'X', "\\\\SRV\\DATA", "ADMIN").exit_code, 0) << ws1.Log();
  EXPECT_TRUE(watcher.WaitFor("ADMIN logged in from WS1."));
  ASSERT_EQ(network.Use(ws2, 'Y', "\\\\SRV\\RO", "READER").exit_code, 0) << ws2.Log();
  EXPECT_TRUE(watcher.WaitFor("READER logged in from WS2."));

  // A job printed through the redirected port; the despoolers hear of its queue from everybody's
  // direct message.
  const Outcome port =
      ws1.Qmesh({"use", "LPT1", "\\\\SRV\\@LASER", "--user", "ADMIN"}, network.password() + "\n");
  ASSERT_EQ(port.exit_code, 0) << port.output;
  std::ofstream(ws1.Path("drives/LPT1")) << std::string(1000, 'p');
  EXPECT_TRUE(watcher.WaitFor("ADMIN at WS1 sent a print job of"));

  // The small drive fills up; it is checked every 10 seconds.
  std::ofstream(small + "/FILL.DAT") << std::string(3 * 1024 * 1024, 'f');
  EXPECT_TRUE(watcher.WaitFor("Drive E: has only"));

  // The load threshold comes within reach when the server takes its new configuration.
  ASSERT_EQ(network.server().Run({"QMTSHARE", "notify", "6E00", "2048", "0"}).output, "status 0\n");
  ASSERT_EQ(Ask(ws1, {"reload"}).output, "status 0\n");
  EXPECT_TRUE(watcher.WaitFor("The processor load of the server is"));

  // Warnings go to everybody: the minutes fill in the server's notice, with its plural.
  const std::string notice = "SRV stops in \xFF minute\xFE";
  for (const char* minutes : {"5", "1"}) {
    ASSERT_EQ(Ask(ws1, {"shutdown", minutes, notice}).output, "status 0\n");
    EXPECT_TRUE(reader.WaitFor("SRV stops in"));
    ASSERT_EQ(Ask(ws1, {"cancel"}).output, "status 0\n");
    EXPECT_TRUE(reader.WaitFor("The shutdown of the server has been cancelled."));
  }

  // A logout ends the workstation's connection; a warning goes to one connection, whose end is
  // a logout too.
  ASSERT_EQ(Ask(ws2, {"logout"}).output, "status 0\n");
  EXPECT_TRUE(watcher.WaitFor("READER logged out from WS2."));
  ASSERT_EQ(network.Use(ws2, 'Z', "\\\\SRV\\RO", "READER").exit_code, 0) << ws2.Log();
  ASSERT_EQ(Ask(ws1, {"terminate", "0", "WS2"}).output, "status 0\n");
  EXPECT_TRUE(reader.WaitFor("The server is ending your connection now."));
  EXPECT_TRUE(watcher.WaitFor("READER logged in from WS2."));
  EXPECT_TRUE(watcher.WaitFor("READER logged out from WS2."));
  ASSERT_EQ(Ask(ws1, {"shutdown", "0", notice}).output.substr(0, 7), "status ");

  EXPECT_TRUE(reader.WaitFor("The server is shutting down now."));
  // Going down ends every connection, the watcher's own too.
  const size_t before = watcher.count();
  EXPECT_TRUE(watcher.WaitFor("The server is shutting down now."));
  EXPECT_TRUE(watcher.WaitFrom(before, "ADMIN logged out from WS1."));

  EXPECT_THAT(reader.Take(),
              ElementsAre(Direct("@LASER"), Warning("SRV stops in 5 minutes"),
                          Warning("The shutdown of the server has been cancelled."),
                          Warning("SRV stops in 1 minute"),
                          Warning("The shutdown of the server has been cancelled."),
                          Notice("WS2", "READER", "The server is ending your connection now."),
                          Warning("The server is shutting down now.")));
  const std::vector<std::string> told = watcher.Take();
  ASSERT_EQ(told.size(), 15u) << ::testing::PrintToString(told);
  EXPECT_EQ(told[0], Event("WS1", "ADMIN logged in from WS1."));
  EXPECT_EQ(told[1], Event("WS1", "READER logged in from WS2."));
  EXPECT_THAT(
      std::vector(told.begin() + 2, told.begin() + 4),
      UnorderedElementsAre(Event("WS1", "ADMIN at WS1 sent a print job of 1000 bytes to @LASER."),
                           Direct("@LASER")));
  EXPECT_THAT(told[4], MatchesRegex(".*to \\[WS1 *\\] user \\[\\] text Drive E: has only "
                                    "[0-9]+ KB of free space left\\."));
  EXPECT_THAT(told[5], MatchesRegex(".*to \\[WS1 *\\] user \\[\\] text The processor load of the "
                                    "server is [0-9]+ percent\\."));
  EXPECT_EQ(told[6], Warning("SRV stops in 5 minutes"));
  EXPECT_EQ(told[7], Warning("The shutdown of the server has been cancelled."));
  EXPECT_EQ(told[8], Warning("SRV stops in 1 minute"));
  EXPECT_EQ(told[9], Warning("The shutdown of the server has been cancelled."));
  EXPECT_EQ(told[10], Event("WS1", "READER logged out from WS2."));
  EXPECT_EQ(told[11], Event("WS1", "READER logged in from WS2."));
  EXPECT_EQ(told[12], Event("WS1", "READER logged out from WS2."));
  EXPECT_THAT(std::vector(told.begin() + 13, told.end()),
              UnorderedElementsAre(Warning("The server is shutting down now."),
                                   Event("WS1", "ADMIN logged out from WS1.")));
}

}  // namespace
}  // namespace qm::test
