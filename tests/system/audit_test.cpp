#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "tests/support/host_needs.h"
#include "tests/system/network_rig.h"

namespace qm::test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Padded(std::string_view text, size_t width) {
  std::string field(text);
  field.resize(width, ' ');
  return field;
}

// A line of the trail from its time on: the names blank-filled to 16, the kind to 8, the text.
struct Line {
  char letter;
  std::string user, machine, kind;
  std::string text;  // a regular expression where `pattern`
  bool pattern = false;
};

void ExpectTrail(const std::string& trail, const std::vector<Line>& expected) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < trail.size();) {
    const size_t end = trail.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without its CR LF: " << trail.substr(at);
    lines.push_back(trail.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), expected.size()) << trail;
  const std::regex stamp("[0-9]{2}\\.[01][0-9]\\.[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
  std::string previous;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const Line& e = expected[i];
    ASSERT_GE(line.size(), 62u) << line;
    EXPECT_EQ(line[0], e.letter) << line;
    EXPECT_EQ(line[1], ' ') << line;
    const std::string when = line.substr(2, 17);
    EXPECT_TRUE(std::regex_match(when, stamp)) << line;
    EXPECT_GE(when, previous) << line;  // one day, written in order
    previous = when;
    EXPECT_EQ(line.substr(19, 43),
              Concat(" ", Padded(e.user, 16), " ", Padded(e.machine, 16), Padded(e.kind, 8), " "))
        << line;
    if (e.pattern) {
      EXPECT_TRUE(std::regex_match(line.substr(62), std::regex(e.text))) << line;
    } else {
      EXPECT_EQ(line.substr(62), e.text) << line;
    }
  }
}

// The trail of a server as workstations use it, from its start to its shutdown: logins and
// logouts, accesses audited by their rights, a user's entry, a print job.
TEST(AuditTest, EachEventOfTheServerIsOneLineOfItsTrail) {
  // Audited: the start, logins, logouts, print jobs and users' entries; deletes granted, and
  // writes and creates refused.
  Network network(
      {.workstations = 2,
       .read_only_share = true,
       .server_setup = {{"audit", "E801", "0400", "6000", "BUILDING-7", "FLOOR 2", "ROOM 12"}}});
  ASSERT_EQ(network.failure(), "");
  TestMachine& ws1 = network.workstation(0);
  TestMachine& ws2 = network.workstation(1);
  const std::string logs = network.server().Path("c/QUILLMES.NET/SYSTEM.NET/LOGS");

  std::ofstream(network.data() + "/OLD.TXT") << "soon gone\n";
  const std::string x = network.Mount(ws1, 'X');
  ASSERT_FALSE(x.empty());
  EXPECT_TRUE(std::filesystem::remove(x + "/OLD.TXT"));
  const std::string y = network.Mount(ws2, 'Y', "RO", "READER");
  ASSERT_FALSE(y.empty());
  EXPECT_FALSE(std::ofstream(y + "/REFUSED.TXT") << "never\n");

  // A user's entry cannot forge a line of its own.
  EXPECT_EQ(ws1.Run({"QMTAUDIT", "BACKUP", "done\r\nI 26.01.01 00:00:00 FORGED", "\\\\SRV"}).output,
            "status 0\n");

  const Outcome port = ws1.Qmesh({"use", "LPT1", "\\\\SRV\\@LASER"});
  ASSERT_EQ(port.exit_code, 0) << port.output;
  std::ofstream(ws1.Path("drives/LPT1")) << "a report of 27 bytes......\n";

  // READER logs out, comes back and is put out by ADMIN; the shutdown logs ADMIN out.
  EXPECT_EQ(ws2.Run({"QMTNOTES", "logout"}).output, "status 0\n");
  ASSERT_FALSE(network.Mount(ws2, 'Z', "RO", "READER").empty());
  EXPECT_EQ(ws1.Run({"QMTNOTES", "terminate", "0", "WS2"}).output, "status 0\n");
  EXPECT_EQ(ws1.Run({"QMTNOTES", "shutdown", "0", "going"}).output.substr(0, 7), "status ");
  for (int i = 0; i < 300 && ReadFile(logs).find("\r\n! ") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  const std::string counts = "[0-9]+ [0-9]+";
  ExpectTrail(ReadFile(logs), {{'*', "", "", "", " - BUILDING-7 FLOOR 2 ROOM 12"},
                               {'I', "ADMIN", "WS1", "", "AQMUSOD"},
                               {'A', "ADMIN", "WS1", "D", "DATA\\OLD.TXT"},
                               {'I', "READER", "WS2", "", ""},
                               {'D', "READER", "WS2", "WC", "RO\\REFUSED.TXT"},
                               {'U', "ADMIN", "WS1", "BACKUP", "done??I 26.01.01 00:00:00 FORGED"},
                               {'Q', "ADMIN", "WS1", "@LASER", "27"},
                               {'O', "READER", "WS2", "NORMAL", counts, true},
                               {'I', "READER", "WS2", "", ""},
                               {'O', "READER", "WS2", "TERM", counts, true},
                               {'O', "ADMIN", "WS1", "NORMAL", counts, true},
                               {'!', "", "", "", "The server is shutting down now."}});
}

// The timer loop's checks: a drive that is short of room and the load at its threshold (0, so
// that any load reaches it) are each written once.
TEST(AuditTest, ALowDriveAndAHighLoadAreWrittenOnce) {
  const SmallDrive drive(4096);
  QM_REQUIRE_HOST(drive.denied());
  const std::string& small = drive.path();
  std::ofstream(small + "/FILL.DAT") << std::string(3 * 1024 * 1024, 'f');

  Network network({.workstations = 1,
                   .server_arguments = {"--drive", "E=" + small},
                   .server_setup = {{"audit", "8600", "0", "0", "", "", "", "2048", "0"}}});
  ASSERT_EQ(network.failure(), "");
  const std::string logs = network.server().Path("c/QUILLMES.NET/SYSTEM.NET/LOGS");
  // The disks are checked every 10 seconds; the load every 5.
  const auto written = [&] { return ReadFile(logs).find("\r\nH ") != std::string::npos; };
  for (int i = 0; i < 300 && !written(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::seconds(11));  // a further check of each
  const Outcome used = network.workstation(0).Qmesh(
      {"use", "X:", "\\\\SRV\\DATA", "--user", "ADMIN"}, network.password() + "\n");
  ASSERT_EQ(used.exit_code, 0) << used.output;
  EXPECT_EQ(network.workstation(0).Run({"QMTNOTES", "shutdown", "0", "going"}).output.substr(0, 7),
            "status ");
  for (int i = 0; i < 300 && ReadFile(logs).find("\r\n! ") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  ExpectTrail(ReadFile(logs),
              {{'*', "", "", "", " -   "},
               {'B', "", "", "", "The processor load of the server is [0-9]+ percent\\.", true},
               {'H', "", "", "", "Drive E: has only [0-9]+ KB of free space left\\.", true},
               {'!', "", "", "", "The server is shutting down now."}});
}

}  // namespace
}  // namespace qm::test
