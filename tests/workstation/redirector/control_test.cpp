// The redirector's control calls in real machines: a server SRV sharing a directory, with the
// accounts ADMIN, BOB and BOBBY, and two workstations, driven through OS2NPI and, as DOS
// sessions do, through FSLINK$ by a program that runs in them.

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "client/api/records.h"
#include "platform/netbios/config.h"
#include "platform/netbios/engine.h"
#include "platform/netbios/ncb.h"
#include "tests/support/machine_rig.h"

namespace qm::test {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

constexpr const char* kPassword = "Secret42";

std::string Hex(std::string_view text) {
  std::string hex;
  for (const char c : text) hex += Format("%02X", static_cast<uint8_t>(c));
  return hex;
}
// A NUL-terminated string, in hex.
std::string Z(std::string_view text) { return Hex(text) + "00"; }

class Control : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = new std::string(std::filesystem::temp_directory_path() /
                            ("qmesh-control-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*data_);
    std::ofstream(*data_ + "/README.TXT") << "shared\n";
    server_ = new TestMachine({.name = "SRV",
                               .init_arguments = {"--drive", "D=" + *data_, "--share", "DATA=D:\\",
                                                  "--printer", "LPT1=file:" + *data_ + "/printed",
                                                  "--share", "@PRN=LPT1", "--user", "ADMIN"},
                               .init_input = std::string(kPassword) + "\n"});
    ASSERT_TRUE(server_->created()) << server_->init_outcome().output;
    for (const char* user : {"BOB", "BOBBY"}) {
      const Outcome added = server_->Run({"QMTSHARE", "user", user}, std::string(kPassword) + "\n");
      ASSERT_EQ(added.output, "status 0\n");
    }
    const Outcome up = server_->Up();
    ASSERT_EQ(up.exit_code, 0) << up.output << server_->Log();
    for (TestMachine** machine : {&one_, &two_}) {
      *machine = new TestMachine(
          {.name = machine == &one_ ? "WS1" : "WS2", .port_base = server_->port_base()});
      ASSERT_TRUE((*machine)->created()) << (*machine)->init_outcome().output;
      const Outcome started = (*machine)->Up();
      ASSERT_EQ(started.exit_code, 0) << started.output << (*machine)->Log();
    }
  }
  static void TearDownTestSuite() {
    delete one_;
    delete two_;
    delete server_;
    std::filesystem::remove_all(*data_);
    delete data_;
  }
  void SetUp() override {
    ASSERT_TRUE(server_ && one_ && two_ && one_->KernelProcess() != 0 &&
                two_->KernelProcess() != 0);
  }
  void TearDown() override {
    for (TestMachine* machine : {one_, two_}) {
      Client(*machine, {"set-default", ""});
      Client(*machine, {"logout", "\\\\SRV"});
    }
  }

  // What QMTCTLCL printed in `machine`, without its newline.
  static std::string Client(TestMachine& machine, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"QMTCTLCL"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Outcome outcome = machine.Run(command);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    if (!outcome.output.empty() && outcome.output.back() == '\n') outcome.output.pop_back();
    return outcome.output;
  }

  TestMachine& one() { return *one_; }
  TestMachine& two() { return *two_; }
  // The server's shared directory on the host.
  static const std::string& data() { return *data_; }

 private:
  static std::string* data_;
  static TestMachine* server_;
  static TestMachine* one_;
  static TestMachine* two_;
};
std::string* Control::data_ = nullptr;
TestMachine* Control::server_ = nullptr;
TestMachine* Control::one_ = nullptr;
TestMachine* Control::two_ = nullptr;

TEST_F(Control, LoginsAndLogouts) {
  // Refusals first: a wrong password, a server that is not there, no default login.
  EXPECT_EQ(Client(one(), {"login", "\\\\SRV\\ADMIN", "wrong"}), "status 86");
  EXPECT_EQ(Client(one(), {"login", "\\\\NOSUCH\\ADMIN", kPassword}), "status 53");
  EXPECT_EQ(Client(one(), {"login", "\\\\SRV\\"}), "status 86");
  EXPECT_EQ(Client(one(), {"logins"}), "logins end 18");
  EXPECT_EQ(Client(one(), {"control", "0", "0", "\\\\SRV"}), "status 86");

  // Names and password in lower case are upper-cased for the server.
  EXPECT_EQ(Client(one(), {"login", "\\\\srv\\admin", ToLower(kPassword)}), "status 0");
  EXPECT_THAT(Client(one(), {"logins"}), MatchesRegex("logins SRV:ADMIN:[0-9]+ end 18"));
  EXPECT_EQ(Client(one(), {"control", "0", "0", "\\\\SRV"}), "status 0 state 0");
  EXPECT_EQ(Client(one(), {"connect-info", "0"}), "status 0 type 1");
  EXPECT_EQ(Client(one(), {"connect-info", "1"}), "status 18");
  EXPECT_EQ(Client(one(), {"account", "\\\\SRV\\"}), "status 0 name ADMIN privilege 0xDC secret 0")
      << "the account comes without its password";

  // A second login to the same server changes the user of its session.
  EXPECT_EQ(Client(one(), {"login", "\\\\SRV\\BOB", kPassword}), "status 0");
  EXPECT_THAT(Client(one(), {"logins"}), MatchesRegex("logins SRV:BOB:[0-9]+ end 18"));
  EXPECT_THAT(Client(one(), {"account", "\\\\SRV\\"}), StartsWith("status 0 name BOB "));

  EXPECT_EQ(Client(one(), {"logout", "\\\\SRV"}), "status 0");
  EXPECT_EQ(Client(one(), {"logout", "\\\\SRV"}), "status 53");
  EXPECT_EQ(Client(one(), {"logins"}), "logins end 18");
}

TEST_F(Control, TheDefaultLoginServesAServerWithoutALogin) {
  EXPECT_EQ(Client(one(), {"time", "\\\\SRV\\"}), "status 86");
  EXPECT_EQ(Client(one(), {"set-default", "admin", ToLower(kPassword)}), "status 0");
  EXPECT_EQ(Client(one(), {"get-default"}), "status 0 user [ADMIN] flag 255");
  EXPECT_THAT(Client(one(), {"time", "\\\\SRV\\"}), MatchesRegex("status 0 year 20[0-9][0-9] .*"));
  // The login string of the default login.
  EXPECT_EQ(Client(one(), {"login", "\\\\SRV\\"}), "status 0");
  EXPECT_THAT(Client(one(), {"logins"}), MatchesRegex("logins SRV:ADMIN:[0-9]+ end 18"));

  // Cleared, it serves no more.
  EXPECT_EQ(Client(one(), {"logout", "\\\\SRV"}), "status 0");
  EXPECT_EQ(Client(one(), {"set-default", ""}), "status 0");
  EXPECT_EQ(Client(one(), {"get-default"}), "status 0 user [] flag 0");
  EXPECT_EQ(Client(one(), {"time", "\\\\SRV\\"}), "status 86");
}

TEST_F(Control, DosSessionsReachTheSameCallsThroughTheLink) {
  // The machine name: 15 characters and the name number.
  EXPECT_THAT(Client(one(), {"dos", "8002", ""}),
              StartsWith("status 0 reply " + Hex("WS1" + std::string(12, ' '))));
  // A DOS login: the strings, then the adapter as one byte.
  EXPECT_EQ(Client(one(), {"dos", "8004", Z("\\\\SRV\\ADMIN") + Z(kPassword) + "FF"}),
            "status 0 reply " + std::string(64, '0'));
  EXPECT_THAT(Client(one(), {"dos", "8003", "0000"}),
              MatchesRegex("status 0 reply ..00" + Hex("SRV") + "20.*"));
  EXPECT_THAT(Client(one(), {"dos", "8005", Z("\\\\SRV")}), StartsWith("status 0 "));

  // The clock call tries the default login by itself.
  EXPECT_THAT(Client(one(), {"dos", "8020", Z("\\\\SRV\\")}), StartsWith("status 86 "));
  EXPECT_EQ(Client(one(), {"set-default", "ADMIN", kPassword}), "status 0");
  EXPECT_THAT(Client(one(), {"dos", "8020", Z("\\\\SRV\\")}),
              MatchesRegex("status 0 reply [0-9A-F]{2}07[0-9A-F]{12}0{48}"));
  // The default login as the bridge packs it: the server path and a backslash, an empty
  // password, the adapter; a user name in lower case is the upper-case one.
  EXPECT_THAT(Client(one(), {"dos", "8005", Z("\\\\SRV")}), StartsWith("status 0 "));
  EXPECT_THAT(Client(one(), {"dos", "8004", Z("\\\\SRV\\") + "00" + "FF"}),
              StartsWith("status 0 "));
  EXPECT_THAT(Client(one(), {"logins"}), MatchesRegex("logins SRV:ADMIN:[0-9]+ end 18"));
  EXPECT_THAT(Client(one(), {"dos", "8004", Z("\\\\srv\\bob\\") + Z(ToLower(kPassword)) + "FF"}),
              StartsWith("status 0 "));
  EXPECT_THAT(Client(one(), {"logins"}), MatchesRegex("logins SRV:BOB:[0-9]+ end 18"));

  // What is not a control call of the redirector.
  EXPECT_THAT(Client(one(), {"dos", "8037", ""}), StartsWith("status 1 "));
  EXPECT_THAT(Client(one(), {"dos", "8040", ""}), StartsWith("status 1 "));
}

TEST_F(Control, MessagesNameTheirRealSenderAndServersAnnounceThemselves) {
  // A forged sender is replaced by the datagram's source.
  EXPECT_EQ(Client(two(), {"send", "1", "WS1", "FORGED", "hello"}), "status 0");
  EXPECT_EQ(Client(one(), {"get", "10"}),
            "status 0 type 1 from [WS2             ] text hello last 0");

  // A message for a user who is not here is not kept; one for a user logged in here is.
  EXPECT_EQ(Client(one(), {"login", "\\\\SRV\\BOB", kPassword}), "status 0");
  for (const char* user : {"CAROL", "BOB"}) {
    EXPECT_EQ(Client(two(), {"send", "1", "WS1", "-", Concat("for ", user), user}), "status 0");
  }
  EXPECT_THAT(Client(one(), {"get", "10"}), HasSubstr("text for BOB"));
  EXPECT_EQ(Client(one(), {"get"}), "status 232");

  // A record of type 0 without text is a server's sign of life, not a message.
  EXPECT_EQ(Client(two(), {"send", "0", "WS1", "-", ""}), "status 0");
  EXPECT_EQ(Client(two(), {"send", "1", "WS1", "-", "marker"}), "status 0");
  EXPECT_THAT(Client(one(), {"get", "10"}), HasSubstr("text marker"));
  EXPECT_EQ(Client(one(), {"get"}), "status 232");
  EXPECT_THAT(Client(one(), {"servers"}), HasSubstr(" WS2"));
}

// Datagrams that NOSSendMsg cannot make: a text that fills its field, and a block of the
// wrong size.
TEST_F(Control, OnlyWholeMessagesAreTakenAndTheirTextAlwaysEnds) {
  Result<std::unique_ptr<netbios::Context>> context = netbios::Context::Open(two().directory());
  ASSERT_TRUE(context.ok()) << context.status();
  netbios::Ncb add;
  add.command = netbios::kAddName;
  const netbios::wire::Name sender = netbios::MakeName("RAWSENDER");
  std::memcpy(add.name, sender.data(), sender.size());
  ASSERT_EQ((*context)->Submit(&add), netbios::kGood);

  auto send = [&](Bytes bytes) {
    netbios::Ncb ncb;
    ncb.command = netbios::kSendDatagram;
    ncb.num = add.num;
    const netbios::wire::Name to = netbios::MakeName("WS1");
    std::memcpy(ncb.callname, to.data(), to.size());
    ncb.buffer = const_cast<uint8_t*>(bytes.data());
    ncb.length = static_cast<uint16_t>(bytes.size());
    return (*context)->Submit(&ncb);
  };
  message_block message = MakeMessage(kMessageFromTool, "WS1", "");
  std::memset(message.MB_text.chars.data(), 'x', message.MB_text.chars.size());
  AssignNetName(message.MB_from_machine, "FORGED");
  ByteVector longer(BytesOf(message).begin(), BytesOf(message).end());
  longer.push_back('!');
  ASSERT_EQ(send(longer), netbios::kGood);
  ASSERT_EQ(send(BytesOf(message)), netbios::kGood);
  EXPECT_EQ(Client(one(), {"get", "10"}),
            "status 0 type 1 from [RAWSENDER       ] text " + std::string(79, 'x') + " last 0");
  EXPECT_EQ(Client(one(), {"get"}), "status 232") << "the longer datagram was taken";
}

TEST_F(Control, EndingAUserEndsThatNameOnly) {
  EXPECT_EQ(Client(two(), {"login", "\\\\SRV\\BOBBY", kPassword}), "status 0");
  EXPECT_EQ(Client(one(), {"login", "\\\\SRV\\ADMIN", kPassword}), "status 0");
  EXPECT_THAT(Client(one(), {"users", "\\\\SRV"}), HasSubstr(" BOBBY@WS2"));
  EXPECT_EQ(Client(one(), {"terminate", "0", "bob", "-", "\\\\SRV"}), "status 0");
  EXPECT_THAT(Client(one(), {"users", "\\\\SRV"}), HasSubstr(" BOBBY@WS2"))
      << "ending BOB ended BOBBY";
  EXPECT_EQ(Client(one(), {"terminate", "0", "BOBBY", "-", "\\\\SRV"}), "status 0");
  EXPECT_THAT(Client(one(), {"users", "\\\\SRV"}), testing::Not(HasSubstr("BOBBY")));
}

TEST_F(Control, ChangingThePasswordKeepsTheLoginWorking) {
  EXPECT_EQ(Client(two(), {"login", "\\\\SRV\\BOB", kPassword}), "status 0");
  EXPECT_EQ(Client(two(), {"password", "\\\\SRV\\WRONG\\", "\\NEWPASS\\"}), "status 65");
  EXPECT_EQ(Client(two(), {"password", Concat("\\\\SRV\\", kPassword, "\\"), "\\newpass\\"}),
            "status 0");
  EXPECT_THAT(Client(two(), {"account", "\\\\SRV\\"}), StartsWith("status 0 name BOB "));
  EXPECT_EQ(Client(two(), {"logout", "\\\\SRV"}), "status 0");
  EXPECT_EQ(Client(two(), {"login", "\\\\SRV\\BOB", kPassword}), "status 86");
  EXPECT_EQ(Client(two(), {"login", "\\\\SRV\\BOB", "NEWPASS"}), "status 0");
  EXPECT_EQ(Client(two(), {"password", "\\\\SRV\\NEWPASS\\", Concat("\\", kPassword, "\\")}),
            "status 0");
}

TEST_F(Control, ResourcesAccountsAndPathsOfAServer) {
  EXPECT_EQ(Client(one(), {"login", "\\\\SRV\\ADMIN", kPassword}), "status 0");
  EXPECT_THAT(Client(one(), {"dir-info", "\\\\SRV\\DATA"}),
              MatchesRegex("status 0 rights 0x[0-9A-F]{4} description .*"));
  EXPECT_EQ(Client(one(), {"dir-info", "\\\\SRV\\NOSUCH"}), "status 3") << "the server's answer";
  EXPECT_EQ(Client(one(), {"accounts", "\\\\SRV"}), "accounts ADMIN BOB BOBBY end 18");
  EXPECT_THAT(Client(one(), {"translate", "2", "\\\\SRV\\DATA\\README.TXT"}),
              MatchesRegex("status 0 path .*README.TXT"));
  EXPECT_EQ(Client(one(), {"translate", "1", "\\\\SRV\\DATA\\README.TXT"}),
            "status 0 path \\\\SRV\\DATA\\README.TXT");
  EXPECT_EQ(Client(one(), {"authenticate", "\\\\SRV\\DATA"}), "status 0 flags 1 user ADMIN");
  EXPECT_THAT(Client(one(), {"resource-info", "\\\\SRV\\DATA", "70"}),
              MatchesRegex("status 0 count 70 bytes [0-9A-F]{140}"));
}

TEST_F(Control, AProgramWaitsForTheNextMessage) {
  std::string waited;
  std::thread waiter([&] { waited = Client(one(), {"wait"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Client(two(), {"send", "1", "WS1", "-", "wake up"}), "status 0");
  waiter.join();
  EXPECT_EQ(waited, "status 0");
  EXPECT_EQ(Client(one(), {"wait"}), "status 0") << "the message waits until it is taken";
  EXPECT_THAT(Client(one(), {"get"}), HasSubstr("text wake up"));
}

// The server has no print module yet: the requests go out and its answer comes back.
TEST_F(Control, PrintRequestsGetTheServersAnswer) {
  EXPECT_EQ(Client(one(), {"login", "\\\\SRV\\ADMIN", kPassword}), "status 0");
  for (const char* request : {"queue", "printer", "ext-printer"}) {
    const std::string answer = Client(one(), {request, "\\\\SRV"});
    EXPECT_THAT(answer, MatchesRegex("status [0-9]+.*")) << request;
    EXPECT_NE(answer, "status 50") << request;
  }
  EXPECT_EQ(Client(one(), {"queue", "\\\\NOSUCH"}), "status 86") << "no login, no default";
  EXPECT_EQ(Client(one(), {"set-default", "ADMIN", kPassword}), "status 0");
  EXPECT_EQ(Client(one(), {"queue", "\\\\NOSUCH"}), "status 53");
}

// The link driver on top of NETBIOS$ instead of the Tarnbus adapters: the redirector claims the
// adapters there, and its name and sessions are the same.
TEST_F(Control, AWorkstationOverTheNetbiosDriverLogsInToo) {
  TestMachine three({.name = "WS3", .port_base = one().port_base()});
  ASSERT_TRUE(three.created()) << three.init_outcome().output;
  three.RemoveConfigLine("IFS=QUILLMES.IFS");
  three.RemoveConfigLine("DEVICE=FSLINK.SYS");
  three.AddConfigLines("DEVICE=FSLINK.SYS USEDD\nIFS=QUILLMES.IFS\n");
  const Outcome up = three.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << three.Log();
  EXPECT_EQ(Client(three, {"login", "\\\\SRV\\ADMIN", kPassword}), "status 0") << three.Log();
  EXPECT_THAT(Client(three, {"time", "\\\\SRV\\"}), StartsWith("status 0 year "));
  EXPECT_EQ(Client(one(), {"send", "1", "WS3", "-", "over the driver"}), "status 0");
  EXPECT_THAT(Client(three, {"get", "10"}), HasSubstr("from [WS1 "));
}

// An attached drive is the redirector's, and the host's too where it has FUSE.
TEST_F(Control, ADriveIsAttachedMountedAndDetached) {
  EXPECT_EQ(Client(one(), {"login", "\\\\SRV\\ADMIN", kPassword}), "status 0");
  EXPECT_EQ(Client(one(), {"redirect", "X:", "\\\\SRV\\DATA", kPassword}), "status 0")
      << one().Log();
  EXPECT_EQ(Client(one(), {"redirection", "0"}), "status 0 X: \\\\SRV\\DATA type 4");
  EXPECT_EQ(Client(one(), {"redirection", "1"}), "status 18");
  const std::string mounted = one().Path("drives/X/README.TXT");
  if (const std::string why = FuseUnavailable(); why.empty()) {
    EXPECT_TRUE(std::filesystem::exists(mounted)) << one().Log();
  } else {
    EXPECT_THAT(one().Log(), HasSubstr("X: works for the machine's programs only"));
  }
  EXPECT_EQ(Client(one(), {"cancel", "X:"}), "status 0");
  EXPECT_FALSE(std::filesystem::exists(mounted));
  // Where the drive was is no directory of the host's, for writes to land in unseen.
  EXPECT_FALSE(std::filesystem::exists(one().Path("drives/X")));
  EXPECT_EQ(Client(one(), {"redirection", "0"}), "status 18");
  EXPECT_EQ(Client(one(), {"cancel", "X:"}), "status 15");
}

// A copy on the server between two of a program's files on a redirected drive; the program's
// handles reach the redirector as the machine's numbers of its files.
TEST_F(Control, AProgramsFilesAreCopiedOnTheServer) {
  std::ofstream(data() + "/SOURCE.TXT") << "0123456789abcdef";
  EXPECT_EQ(Client(one(), {"login", "\\\\SRV\\ADMIN", kPassword}), "status 0");
  EXPECT_EQ(Client(one(), {"redirect", "Y:", "\\\\SRV\\DATA", kPassword}), "status 0");
  EXPECT_EQ(Client(one(), {"copy", "Y:\\SOURCE.TXT", "Y:\\TARGET.TXT", "4", "8"}),
            "status 0 copied 8");
  std::ifstream copied(data() + "/TARGET.TXT");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "456789ab");
  // A file of the machine's own drives is no file of the redirector's.
  EXPECT_EQ(Client(one(), {"copy", "Y:\\SOURCE.TXT", "C:\\TARGET.TXT", "0", "8"}), "status 6");
  EXPECT_EQ(Client(one(), {"cancel", "Y:"}), "status 0");
}

// Printer redirections come behind the drives, from the redirector's own list.
TEST_F(Control, APortIsRedirectedToAPrinterOfTheServer) {
  EXPECT_EQ(Client(one(), {"login", "\\\\SRV\\ADMIN", kPassword}), "status 0");
  EXPECT_EQ(Client(one(), {"redirect", "LPT2", "\\\\SRV\\@PRN", kPassword}), "status 0")
      << one().Log();
  EXPECT_EQ(Client(one(), {"redirect", "Y:", "\\\\SRV\\DATA", kPassword}), "status 0");
  EXPECT_EQ(Client(one(), {"redirection", "0"}), "status 0 Y: \\\\SRV\\DATA type 4");
  EXPECT_EQ(Client(one(), {"redirection", "1"}), "status 0 LPT2 \\\\SRV\\@PRN type 3");
  EXPECT_EQ(Client(one(), {"redirection", "2"}), "status 18");
  EXPECT_EQ(Client(one(), {"cancel", "LPT2"}), "status 0");
  EXPECT_EQ(Client(one(), {"cancel", "Y:"}), "status 0");
  EXPECT_EQ(Client(one(), {"redirection", "0"}), "status 18");

  // The resource information of a directory holds its path behind the description; a device's
  // printer fields lie over it from byte 66.
  const std::string directory = Client(one(), {"resource-info", "\\\\SRV\\DATA", "180"});
  EXPECT_THAT(directory, StartsWith("status 0 count 175 bytes "));
  EXPECT_EQ(directory.substr(std::string("status 0 count 175 bytes ").size() + 2 * 66, 10),
            "0300" + Hex("D:\\"));
  const std::string printer = Client(one(), {"resource-info", "\\\\SRV\\@PRN", "180"});
  ASSERT_THAT(printer, StartsWith("status 0 count 180 bytes "));
  const std::string fields =
      printer.substr(std::string("status 0 count 180 bytes ").size() + 2 * 66);
  EXPECT_THAT(fields, HasSubstr(Hex("LPT1")));
  EXPECT_THAT(fields, testing::Not(StartsWith("0400")));
}

TEST_F(Control, TheValuesTheRedirectorKeeps) {
  EXPECT_EQ(Client(one(), {"words"}),
            "status 0 flag 7 timeout 45 vector 0x12345678 control 3 autofail 1");
  EXPECT_EQ(Client(one(), {"error-text", "86"}),
            "status 0 text The user name or password is not valid.");
  EXPECT_EQ(Client(one(), {"error-text", "4711"}), "status 0 text Network error 4711.");
}

}  // namespace
}  // namespace qm::test
