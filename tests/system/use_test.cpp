// qmesh use between real machines: what it says when the drive cannot be had, and the drive it
// gives when it can.

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/system/network_rig.h"

namespace qm::test {
namespace {

using testing::HasSubstr;

// The network is started once and shared by the tests of the suite, so what one test attaches is
// still there for the next unless it is detached. A test that stops a machine has to make its own.
class Use : public testing::Test {
 protected:
  static void SetUpTestSuite() { network_ = new Network({.workstations = 1}); }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }
  // A failed ASSERT in SetUp keeps the test's body from running, so no test works on a network
  // that did not come up.
  void SetUp() override { ASSERT_EQ(network_->failure(), ""); }

  Network& network() { return *network_; }
  TestMachine& workstation() { return network_->workstation(0); }

 private:
  static Network* network_;
};
Network* Use::network_ = nullptr;

// Each case has to end with exit code 2, which sets a malformed command line apart from a refusal
// by the network. The paths fail for a missing \\, a missing resource, a directory after the
// resource, and a blank in the server's name.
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

// The input is what the command reads as the password. With a user and no input it says that there
// is no password; with no user it tries the workstation's default login, which this server does
// not take.
TEST_F(Use, SaysWhyTheServerOrItsResourceCannotBeHad) {
  const struct {
    std::string path;
    std::string user;
    std::string input;
    std::string says;
  } cases[] = {
      {"\\\\SRV\\DATA", "ADMIN", "WRONG\n", "wrong user name or password for \\\\SRV"},
      {"\\\\SRV\\DATA", "NOBODY", network().password() + "\n",
       "wrong user name or password for \\\\SRV"},
      {"\\\\SRV\\DATA", "ADMIN", "", "no password"},
      {"\\\\SRV\\DATA", "", "", "did not take the workstation's default login; give --user NAME"},
      {"\\\\NOSUCH\\DATA", "ADMIN", network().password() + "\n", "no server NOSUCH on the network"},
      {"\\\\SRV\\NONE", "ADMIN", network().password() + "\n", "\\\\SRV has no resource NONE"},
  };
  for (const auto& [path, user, input, says] : cases) {
    std::vector<std::string> arguments = {"use", "X:", path};
    // An empty user leaves the option out altogether, since --user without a name is a usage
    // error.
    if (!user.empty()) arguments.insert(arguments.end(), {"--user", user});
    const Outcome outcome = workstation().Qmesh(arguments, input);
    EXPECT_NE(outcome.exit_code, 0) << path << " " << user;
    EXPECT_THAT(outcome.output, HasSubstr(says)) << path << " " << user;
    // One line, and the password never shows.
    EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1) << outcome.output;
    EXPECT_THAT(outcome.output, testing::Not(HasSubstr(network().password())));
  }
  // Nothing was left attached, nor a login made for it.
  const Outcome free = workstation().Qmesh({"use", "X:", "--delete"});
  EXPECT_THAT(free.output, HasSubstr("X: is not redirected"));
}

// Follows one drive through its life: attached, read through the mount, refused to a second taker,
// joined by another letter and freed. The order matters, as each step relies on what the one
// before it left.
TEST_F(Use, AttachesMountsAndDetaches) {
  QM_REQUIRE_HOST(FuseUnavailable());
  // The path is given in small letters and reported in capitals, so the expected text has
  // \\SRV\DATA.
  const Outcome used = network().Use(workstation(), 'X', "\\\\srv\\data");
  const std::string point = workstation().Path("drives/X");
  ASSERT_EQ(used.exit_code, 0) << used.output << workstation().Log();
  EXPECT_EQ(used.output, "X: is \\\\SRV\\DATA, mounted at " + point + "\n");
  ASSERT_TRUE(IsMountPoint(point));
  // Reading a file that the server shares shows that the mount reaches the server and is not just
  // an empty directory.
  std::ifstream shared(point + "/README.TXT");
  std::stringstream text;
  text << shared.rdbuf();
  EXPECT_EQ(text.str(), "shared by SRV\n");

  // The letter is taken; the machine's own drive never was free.
  const Outcome again = network().Use(workstation(), 'X', "\\\\SRV\\DATA");
  EXPECT_NE(again.exit_code, 0);
  EXPECT_THAT(again.output, HasSubstr("X: is in use: \\\\SRV\\DATA"));
  const Outcome own = network().Use(workstation(), 'C', "\\\\SRV\\DATA");
  EXPECT_NE(own.exit_code, 0);
  EXPECT_THAT(own.output, HasSubstr("C: is a drive of this machine"));

  // A second letter goes over the same login, without asking for the password.
  const Outcome second = workstation().Qmesh({"use", "Y:", "\\\\SRV\\DATA", "--user", "ADMIN"});
  EXPECT_EQ(second.exit_code, 0) << second.output;

  // Both letters must go before the last check. While one of them still held the login, the wrong
  // password below would not be asked for, just as Y: needed none.
  for (const char* letter : {"X:", "Y:"}) {
    const Outcome freed = workstation().Qmesh({"use", letter, "--delete"});
    EXPECT_EQ(freed.exit_code, 0) << freed.output;
    EXPECT_EQ(freed.output, std::string(letter) + " is free\n");
  }
  EXPECT_FALSE(IsMountPoint(point));
  // The last drive took its login along: the password is asked again, and must be right.
  const Outcome wrong =
      workstation().Qmesh({"use", "X:", "\\\\SRV\\DATA", "--user", "ADMIN"}, "WRONG\n");
  EXPECT_THAT(wrong.output, HasSubstr("wrong user name or password"));
}

// The cases build on each other: the third attaches LPT1, and only because of that does the fourth
// find it in use. The third also shows that small letters and the colon are accepted and reported
// as LPT1.
TEST_F(Use, AttachesAPrinterPortToAPrinterOnly) {
  const struct {
    std::string device;
    std::string path;
    std::string says;
  } cases[] = {
      {"X:", "\\\\SRV\\@LASER", "\\\\SRV\\@LASER is a printer, not a directory"},
      {"LPT2", "\\\\SRV\\DATA", "\\\\SRV\\DATA is not a printer"},
      {"lpt1:", "\\\\SRV\\@laser", "LPT1 prints to \\\\SRV\\@LASER"},
      {"LPT1", "\\\\SRV\\@LASER", "LPT1 is in use: \\\\SRV\\@LASER"},
  };
  for (const auto& [device, path, says] : cases) {
    const Outcome outcome =
        workstation().Qmesh({"use", device, path, "--user", "ADMIN"}, network().password() + "\n");
    // Just one case may succeed, and its text is the one with " prints to "; the exit code must
    // agree with the text for each of them.
    EXPECT_EQ(outcome.exit_code == 0, says.find(" prints to ") != std::string::npos)
        << device << " " << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(says)) << device;
  }
  // The port is also one file on the host, mounted over drives/LPT1 until it is detached.
  const std::string port = workstation().Path("drives/LPT1");
  // The struct keyword is needed because stat is also the name of a function.
  struct stat file {};
  struct stat drives {};
  ASSERT_EQ(::stat(port.c_str(), &file), 0) << workstation().Log();
  ASSERT_EQ(::stat(workstation().Path("drives").c_str(), &drives), 0);
  EXPECT_TRUE(S_ISREG(file.st_mode));
  // A file has the device number of the file system that holds it, so a number different from that
  // of the drives directory shows a mount of its own and not a plain file lying there.
  EXPECT_NE(file.st_dev, drives.st_dev) << port << " is not mounted";
  const Outcome freed = workstation().Qmesh({"use", "LPT1", "--delete"});
  EXPECT_EQ(freed.output, "LPT1 is free\n");
  // Detaching removes the file as well as the mount, so that nothing on the host can still be
  // taken for the port.
  EXPECT_FALSE(std::filesystem::exists(port));
}

TEST_F(Use, SaysWhenTheMachineOrItsWorkstationIsNotRunning) {
  // This machine belongs to the test alone, as the shared workstation must keep running for the
  // others. It is created but not yet brought up.
  TestMachine down({.name = "IDLE"});
  ASSERT_TRUE(down.created()) << down.init_outcome().output;
  const Outcome outcome = down.Qmesh({"use", "X:", "\\\\SRV\\DATA"});
  EXPECT_NE(outcome.exit_code, 0);
  EXPECT_THAT(outcome.output,
              HasSubstr("the machine is not running; start it with qmesh -m " + down.directory()));

  // The second message needs a machine that runs while its workstation does not, so the machine is
  // brought up and the workstation then stopped.
  ASSERT_EQ(down.Up().exit_code, 0) << down.Log();
  ASSERT_EQ(down.Run({"QMTRDCL", "stop"}).output, "status 0\n");
  const Outcome stopped = down.Qmesh({"use", "X:", "\\\\SRV\\DATA"});
  EXPECT_NE(stopped.exit_code, 0);
  EXPECT_THAT(stopped.output, HasSubstr("the workstation of the machine is not started"));
}

}  // namespace
}  // namespace qm::test
