/*
 * Runs the server program in throw-away machines and checks its exit codes, printed text, control
 * pipe replies and the machine's log. Each test builds its own ServerMachine and brings it up; the
 * server then comes either from a RUN line in CONFIG.SYS or from a Process that the test starts. A
 * test that starts a Process waits for the server to answer before it asks for settings or sends a
 * signal that a running server should handle. The last test goes further and sends request blocks
 * through the test protocol module's pipe.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/control_pipe.h"
#include "formats/server_config.h"
#include "tests/server/host/server/server_rig.h"

namespace qm::test {
namespace {

using testing::HasSubstr;

// A process hands back just the low byte of its exit code, so these constants are single bytes:
// 0xFE is seen as 254 and 0xFD as 253.
constexpr int kHelpExit = 0xFE;
constexpr int kRemovedExit = 0xFD;
// 257 does not fit in a byte and arrives as 1.
constexpr int kRegisteredExit = 257 & 0xFF;

constexpr const char* kRunning = "A server is running on this computer already.";
constexpr const char* kToldToGo = "The running server has been told to shut down.";
constexpr const char* kNoneRunning = "No server is running, so there is none to shut down.";

// Uses EXPECT because the ASSERT macros cannot return from a function with a result. After a
// failed call the caller therefore goes on with whatever the record holds, which is zeros if
// nothing was filled in.
ServerSettings Settings(ServerMachine& server) {
  ServerSettings settings{};
  uint32_t count = 0;
  EXPECT_EQ(server.Control(kControlSettings, 0, MutableBytesOf(settings), &count), NO_ERROR);
  EXPECT_EQ(count, sizeof settings);
  return settings;
}

// Changes the control directory's configuration record as an editor would.
void EditConfig(ServerMachine& server, void (*edit)(ServerConfigRecord&)) {
  // The directory "c" below the machine's own directory is its drive C:.
  const std::string path = server.machine().Path("c/QUILLMES.NET/SYSTEM.NET/CONFIG");
  ServerConfigRecord record{};
  {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(&record), sizeof record);
    // A short read leaves only this function, so the file stays unchanged and the calling test
    // continues with the failure recorded.
    ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(sizeof record));
  }
  edit(record);
  // Truncates the file and writes the one record back. The stream closes on return, so a server
  // started afterwards reads the complete record.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&record), sizeof record);
}

TEST(Server, StartsWithTheMachineAndRefusesASecondOne) {
  ServerMachine server("RUN=SERVER /SKIP_IDLE\n");
  ASSERT_TRUE(server.created()) << server.machine().init_outcome().output;
  const Outcome up = server.machine().Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << server.machine().Log();

  const Outcome second = server.RunServer({});
  // The refusal is exit code 1, the low byte of 257, and the message below tells it from other
  // failures with that code.
  EXPECT_EQ(second.exit_code, kRegisteredExit) << second.output;
  EXPECT_THAT(second.output, HasSubstr(kRunning));
  // The first one is untouched, and ends in order with the machine.
  EXPECT_TRUE(server.WaitForServer(5));
  EXPECT_EQ(server.machine().Down().exit_code, 0);
  EXPECT_THAT(server.machine().Log(), HasSubstr("SERVER /SKIP_IDLE ended with exit code 0"));
}

TEST(Server, TakesItsNameFromTheWorkstationOfTheMachine) {
  // The line that `qmesh init --share` writes.
  ServerMachine server("RUN=SERVER\n");
  ASSERT_TRUE(server.created()) << server.machine().init_outcome().output;
  const Outcome up = server.machine().Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << server.machine().Log();
  // The RUN line carries no name; QMSRV is the name that ServerMachine gives the machine when it
  // creates it.
  EXPECT_EQ(Settings(server).server_name.view(), "QMSRV");
  EXPECT_THAT(server.machine().Log(), HasSubstr("redirector: the workstation runs as QMSRV"));
  EXPECT_EQ(server.machine().Down().exit_code, 0);
}

TEST(Server, RemoveEndsTheRunningServerAndSaysWhenNoneRuns) {
  ServerMachine server("RUN=SERVER /SKIP_IDLE\n");
  ASSERT_TRUE(server.created());
  ASSERT_EQ(server.machine().Up().exit_code, 0) << server.machine().Log();

  const Outcome remove = server.RunServer({"/REMOVE"});
  EXPECT_EQ(remove.exit_code, kRemovedExit) << remove.output;
  EXPECT_THAT(remove.output, HasSubstr(kToldToGo));
  // The first /REMOVE only tells the server to go. Without this wait the second one could still
  // find it and print the other message.
  ASSERT_TRUE(server.WaitForNoServer());
  const Outcome again = server.RunServer({"/REMOVE"});
  // Both cases end with the same exit code, so only the text shows whether a server was found.
  EXPECT_EQ(again.exit_code, kRemovedExit) << again.output;
  EXPECT_THAT(again.output, HasSubstr(kNoneRunning));
  EXPECT_THAT(server.machine().Log(), HasSubstr("SERVER /SKIP_IDLE ended with exit code 0"));
}

TEST(Server, HelpShowsTheSwitchesOfTheServerAndOfItsProtocolModule) {
  ServerMachine server;
  ASSERT_TRUE(server.created());
  ASSERT_EQ(server.machine().Up().exit_code, 0);
  // The words are taken with and without a slash.
  for (const char* asking : {"/?", "/HELP", "help", "?"}) {
    const Outcome help = server.RunServer({asking});
    EXPECT_EQ(help.exit_code, kHelpExit) << asking << help.output;
    EXPECT_THAT(help.output, HasSubstr("Usage: SERVER")) << asking;
    EXPECT_THAT(help.output, HasSubstr("/DIR_HANDLES")) << asking;
    // The heading and /BUFFER_SIZE belong to the protocol module's part of the help, so they show
    // that the module was loaded and asked as well.
    EXPECT_THAT(help.output, HasSubstr("The SNB protocol module takes these switches:")) << asking;
    EXPECT_THAT(help.output, HasSubstr("/BUFFER_SIZE")) << asking;
  }
  // Help does not start a server.
  EXPECT_FALSE(server.WaitForServer(1));
}

TEST(Server, ABadCommandLineFailsWithoutStarting) {
  ServerMachine server;
  ASSERT_TRUE(server.created());
  ASSERT_EQ(server.machine().Up().exit_code, 0);
  // A login count of 1, an unknown switch and a value that is no number. The exact codes are left
  // open; they must only differ from success and from the help code.
  for (const std::vector<std::string>& line :
       std::vector<std::vector<std::string>>{{"/LOGINS=1"}, {"/NOSUCH"}, {"/FILES=x"}}) {
    const Outcome outcome = server.RunServer(line);
    EXPECT_NE(outcome.exit_code, 0) << line[0] << outcome.output;
    EXPECT_NE(outcome.exit_code, kHelpExit) << line[0];
  }
}

TEST(Server, TermAndInterruptEndItInOrder) {
  ServerMachine server;
  ASSERT_TRUE(server.created());
  ASSERT_EQ(server.machine().Up().exit_code, 0);
  // The second round starts in the same machine, so it also shows that the first server gave up
  // its registration.
  for (const int signal : {SIGTERM, SIGINT}) {
    ServerMachine::Process process(server, {"/SKIP_IDLE"});
    ASSERT_TRUE(server.WaitForServer()) << process.Output();
    // The server must report the number of the forked child itself: `qmesh run` has to become the
    // server in that process, or the signal below would hit a mere parent.
    EXPECT_EQ(server.ControlWord(kControlServerProcess), static_cast<uint32_t>(process.pid()));
    ASSERT_EQ(::kill(process.pid(), signal), 0);
    // Exit code 0 means that the server handled the signal and ended by itself; death by SIGTERM
    // would give 128 + 15 = 143.
    EXPECT_EQ(process.Wait(), 0) << signal << process.Output();
    // The next round's WaitForServer must not be answered by this server.
    EXPECT_TRUE(server.WaitForNoServer(5));
  }
}

TEST(Server, ASignalBeforeTheServerIsUpEndsItAtOnce) {
  ServerMachine server;
  ASSERT_TRUE(server.created());
  ASSERT_EQ(server.machine().Up().exit_code, 0);
  // A failed start pauses two seconds before it ends; the signal ends it within them.
  ServerMachine::Process process(server, {"/NOSUCH"});
  // Looks for the message for about two seconds at most. Once it is there, the start has failed
  // and the process is in its pause.
  for (int i = 0; i < 200 && process.Output().find("is not a switch") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_THAT(process.Output(), HasSubstr("/NOSUCH is not a switch of this program."));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(process.pid(), SIGTERM), 0);
  EXPECT_EQ(process.Wait(), 95) << process.Output();  // ERROR_INTERRUPT
  // The limit lies well below the two-second pause, so a process that sat the pause out would miss
  // it. Wait looks every 20 ms, which adds little.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1200));
}

TEST(Server, AKilledServerLeavesNoStaleRegistration) {
  ServerMachine server;
  ASSERT_TRUE(server.created());
  ASSERT_EQ(server.machine().Up().exit_code, 0);
  {
    ServerMachine::Process killed(server, {"/SKIP_IDLE"});
    ASSERT_TRUE(server.WaitForServer()) << killed.Output();
    ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
    // Wait also collects the child, so the process is completely gone before /REMOVE looks for it.
    EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  }
  const Outcome remove = server.RunServer({"/REMOVE"});
  EXPECT_EQ(remove.exit_code, kRemovedExit) << remove.output;
  EXPECT_THAT(remove.output, HasSubstr(kNoneRunning));

  ServerMachine::Process next(server, {"/SKIP_IDLE"});
  EXPECT_TRUE(server.WaitForServer()) << next.Output() << server.machine().Log();
}

TEST(Server, SwitchesAndConfigurationWordsAreKeptWithinTheirLimits) {
  ServerMachine server;
  ASSERT_TRUE(server.created());
  ASSERT_EQ(server.machine().Up().exit_code, 0);
  {
    // Some values are out of range on purpose: 5 search handles are raised to 10 and 15000 files
    // are cut, while 500 logins are kept.
    ServerMachine::Process process(server, {"/SKIP_IDLE", "/DIR_HANDLES=5", "/PRINTING=NO",
                                            "/LOGINS=500", "/FILES=15000", "/VERBOSE"});
    ASSERT_TRUE(server.WaitForServer()) << process.Output();
    const ServerSettings settings = Settings(server);
    EXPECT_EQ(settings.dir_handles, 10u);
    // The login count takes part in the file limit below, so changing /LOGINS above changes that
    // sum too: 16383 - 1044 - 500 - 7 = 14832.
    EXPECT_EQ(settings.max_logins, 500u);
    // 0x4000 handles less handle 0, 1044 kept aside and 500 logins; 7 are the server's own.
    EXPECT_EQ(settings.max_files, 0x3FFFu - 1044 - 500 - 7);
    EXPECT_EQ(settings.print_server, 0u);
    ASSERT_EQ(::kill(process.pid(), SIGTERM), 0);
    EXPECT_EQ(process.Wait(), 0);
    // Read after the end of the process, so that its last lines are in the file.
    const std::string output = process.Output();
    EXPECT_THAT(output, HasSubstr("15000 open files and 500 logins need more handles"));
    EXPECT_THAT(output, HasSubstr("Search handles:     10"));
    EXPECT_THAT(output, HasSubstr("Printing:                    OFF"));
    EXPECT_THAT(output, HasSubstr("The server has started."));
  }

  // The first server has ended, and the next one reads the record when it starts. The lambda
  // captures nothing because EditConfig takes a plain function pointer.
  EditConfig(server, [](ServerConfigRecord& record) {
    record.dir_search_handles = 2000;
    record.max_open_files = 0;
    record.print_server = 1;
    record.adapter_count = 9;
    record.network_buffer_size = 100;
  });
  ServerMachine::Process process(server, {"/SKIP_IDLE"});
  ASSERT_TRUE(server.WaitForServer()) << process.Output();
  const ServerSettings settings = Settings(server);
  // Here 2000 search handles come down to 1024, and a file count of 0 gives 50, less the 7 that
  // are the server's own: 43.
  EXPECT_EQ(settings.dir_handles, 1024u);
  EXPECT_EQ(settings.max_files, 50u - 7);
  EXPECT_NE(settings.print_server, 0u);
  // The protocol module sees the buffer within its limits.
  EXPECT_EQ(settings.snb_buffer_size, 2048u);
  ASSERT_EQ(::kill(process.pid(), SIGTERM), 0);
  EXPECT_EQ(process.Wait(), 0);
  EXPECT_THAT(process.Output(), HasSubstr("names 9 network adapters; the server uses at most 6"));
  EXPECT_THAT(process.Output(), HasSubstr("buffer of 100 bytes is outside 2048 to 57344"));
}

TEST(Server, TakesTheControlDirectoryThatItIsGiven) {
  ServerMachine server;
  ASSERT_TRUE(server.created());
  ASSERT_EQ(server.machine().Up().exit_code, 0);
  const Outcome missing = server.RunServer({"C:\\NOWHERE.NET"});
  EXPECT_NE(missing.exit_code, 0) << missing.output;
  EXPECT_THAT(missing.output, HasSubstr("The control directory C:\\NOWHERE.NET cannot be opened."));

  // The trailing backslash is given on purpose; the server must report the directory without it.
  // At the end of the test the Process is destroyed before `server`, so the child is killed and
  // collected first.
  ServerMachine::Process process(server, {"C:\\QUILLMES.NET\\", "/SKIP_IDLE"});
  ASSERT_TRUE(server.WaitForServer()) << process.Output();
  EXPECT_EQ(Settings(server).control_dir.view(), "C:\\QUILLMES.NET");
}

TEST(Server, CarriesOutRequestsOfItsProtocolModule) {
  ServerMachine server("RUN=SERVER /SKIP_IDLE\n");
  ASSERT_TRUE(server.created());
  ASSERT_EQ(server.machine().Up().exit_code, 0) << server.machine().Log();

  // One reply serves all requests and each call overwrites it, so handles and counts needed later
  // are copied out first.
  DriveReply reply{};
  auto open = NewDriveRequest(4, 3);  // open a connection
  open->name.AssignTerminated("WS1");
  open->firstSessionId = 7;
  // Two checks for each request: the return value says that the pipe exchange worked, reply.result
  // what the server made of the request.
  ASSERT_EQ(server.Drive(*open, &reply), NO_ERROR);
  ASSERT_EQ(reply.result, 0u);
  const uint32_t connection = reply.hConnection;
  EXPECT_NE(connection, 0u);

  struct Login {
    const char* user;
    const char* password;
    uint32_t result;
  };
  // The good login comes last and leaves the connection logged in for the steps below. An unknown
  // user gets the same result as a wrong password, and the mixed-case spelling is refused.
  for (const Login& login : {Login{"ADMIN", "WRONG", 86}, Login{"NOBODY", "SECRET", 86},
                             Login{"ADMIN", "Secret", 86}, Login{"ADMIN", "SECRET", 0}}) {
    auto request = NewDriveRequest(4, 5);
    request->hConnection = connection;
    request->dwFlags = 0x10000;  // the password is clear text
    request->name.AssignTerminated(login.user);
    request->password.AssignTerminated(login.password);
    ASSERT_EQ(server.Drive(*request, &reply), NO_ERROR);
    // Accounts keep their passwords upper-cased, as the clients send them.
    EXPECT_EQ(reply.result, login.result) << login.user << " " << login.password;
  }
  ServerStatus status{};
  uint32_t count = 0;
  ASSERT_EQ(server.Control(kControlStatus, 0, MutableBytesOf(status), &count), NO_ERROR);
  // The three refused logins must not be counted.
  EXPECT_EQ(status.logins, 1u);

  // A file of a share, read through the running server; each request went back to the module.
  {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // server opens the file.
    std::ofstream(server.machine().Path("c/HELLO.TXT")) << "hello from the share";
    auto open_file = NewDriveRequest(1, 1);
    open_file->hConnection = connection;
    open_file->path.AssignTerminated("ROOT\\HELLO.TXT");
    open_file->sharing = 0x40;
    ASSERT_EQ(server.Drive(*open_file, &reply), NO_ERROR);
    ASSERT_EQ(reply.result, 0u);
    const uint32_t before = reply.completions;
    auto read = NewDriveRequest(1, 7);
    read->hConnection = connection;
    read->hFile = reply.hFile;
    // Asks for more than the file holds: `done` comes back as 20, the length of the text.
    read->length = 100;
    ASSERT_EQ(server.Drive(*read, &reply), NO_ERROR);
    EXPECT_EQ(reply.result, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data.data()), reply.done),
              "hello from the share");
    // Checks for growth, not for exactly one more, since the module counts the blocks of all
    // requests together.
    EXPECT_GT(reply.completions, before);
    auto close = NewDriveRequest(1, 2);
    close->hConnection = connection;
    // The handle comes from the read request, as `reply` now holds the read's answer.
    close->hFile = read->hFile;
    ASSERT_EQ(server.Drive(*close, &reply), NO_ERROR);
    EXPECT_EQ(reply.result, 0u);
  }

  // A shutdown needs privilege S, which a connection without a login lacks.
  const uint32_t stranger = [&] {
    auto request = NewDriveRequest(4, 3);
    request->name.AssignTerminated("WS2");
    EXPECT_EQ(server.Drive(*request, &reply), NO_ERROR);
    return static_cast<uint32_t>(reply.hConnection);
  }();
  for (const auto& [caller, result] :
       {std::pair{stranger, uint32_t{ERROR_NETWORK_ACCESS_DENIED}}, std::pair{connection, 0u}}) {
    auto shutdown = NewDriveRequest(4, 21);
    shutdown->hConnection = caller;
    shutdown->minutes = 10;
    ASSERT_EQ(server.Drive(*shutdown, &reply), NO_ERROR);
    EXPECT_EQ(reply.result, result) << caller;
  }
  ASSERT_EQ(server.Control(kControlStatus, 0, MutableBytesOf(status), &count), NO_ERROR);
  // Ten minutes are 600 seconds, and some of them may have passed by the time of this question.
  EXPECT_LE(status.shutdown_seconds, 600u);
  auto cancel = NewDriveRequest(4, 22);
  cancel->hConnection = connection;
  ASSERT_EQ(server.Drive(*cancel, &reply), NO_ERROR);
  EXPECT_EQ(reply.result, 0u);
  ASSERT_EQ(server.Control(kControlStatus, 0, MutableBytesOf(status), &count), NO_ERROR);
  EXPECT_EQ(status.shutdown_seconds, kControlNoShutdown);

  auto logout = NewDriveRequest(4, 6);
  logout->hConnection = connection;
  ASSERT_EQ(server.Drive(*logout, &reply), NO_ERROR);
  EXPECT_EQ(reply.result, 0u);
  ASSERT_EQ(server.Control(kControlStatus, 0, MutableBytesOf(status), &count), NO_ERROR);
  // The connections are still open here; only logins are counted.
  EXPECT_EQ(status.logins, 0u);
}

}  // namespace
}  // namespace qm::test
