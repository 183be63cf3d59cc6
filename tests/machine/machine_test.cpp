/*
 * Drives whole machines from the outside and compares the exact text and exit codes that come
 * back. The fixture brings up a fresh machine with QMTEST.SYS for its tests, which mostly run the
 * client program QMTESTCL; one also writes raw requests to the socket of qmeshd. The plain tests
 * create their own machine, so they choose its CONFIG.SYS lines and decide whether and when it
 * goes up. Lines for drivers and RUN= programs must be added before Up, which acts on them. What
 * happens in another process is waited for in loops with a limit, so a failure ends a test instead
 * of hanging it.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>

#include "platform/host/unix_socket.h"
#include "platform/os2/kernel_wire.h"
#include "tests/support/machine_rig.h"

namespace qm::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// A machine with the test driver loaded, up.
class DriverMachine : public testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so no attachment or driver record passes
  // from one test to the next. The DEVICE line has to come before Up, and a failed ASSERT here
  // keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(machine_.created()) << machine_.init_outcome().output;
    machine_.AddConfigLines("DEVICE=QMTEST.SYS\n");
    const Outcome up = machine_.Up();
    ASSERT_EQ(up.exit_code, 0) << up.output << machine_.Log();
  }

  // Runs QMTESTCL once as a process of its own and returns what it printed. The status of the
  // tested call is in that text, not in the exit code: a call refused with "status 252" must still
  // exit with 0. A bad exit code is recorded, but the output is returned all the same.
  std::string Client(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"QMTESTCL"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const Outcome outcome = machine_.Run(command);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    return outcome.output;
  }

  TestMachine machine_;
};

// Every step is a new process, so the attachment of X: has to outlive the client that made it.
// Drive letters and file system names are mixed in case on purpose: "x:" is attached, "X:" is
// queried.
TEST_F(DriverMachine, FileSystemCallsReachTheDriverInQmeshd) {
  EXPECT_EQ(Client({"fsctl", "qmtestfs", "8001", "hello"}), "status 0 reply FSCTL 8001 hello\n");
  EXPECT_EQ(Client({"fsctl", "NOSUCHFS", "8001", "x"}), "status 252 reply \n");

  EXPECT_EQ(Client({"attach", "x:", "QMTESTFS", "\\\\SRV\\DATA"}), "status 0\n");
  EXPECT_EQ(Client({"query", "X:"}), "status 0 type 4 fs QMTESTFS data \\\\SRV\\DATA\n");
  // A drive is attached to one file system at a time; a local one to none.
  EXPECT_EQ(Client({"attach", "X:", "NOSUCHFS", "y"}), "status 252\n");
  // The unknown file system above gives 252 even though X: is taken at that moment; 85 is the
  // answer when the file system exists but the drive cannot be attached to it.
  EXPECT_EQ(Client({"attach", "C:", "QMTESTFS", "y"}), "status 85\n");
  EXPECT_EQ(Client({"detach", "X:", "QMTESTFS"}), "status 0\n");
  EXPECT_EQ(Client({"query", "X:"}), "status 15\n");
  EXPECT_EQ(Client({"detach", "X:", "QMTESTFS"}), "status 15\n");

  // Function FFFF returns the driver's record instead of an echo. It must be asked last, because
  // it is to show the calls of the client processes before it. The check wants each word present,
  // in no set order.
  const std::string record = Client({"fsctl", "QMTESTFS", "FFFF", ""});
  EXPECT_THAT(record, AllOf(HasSubstr("fsctl "), HasSubstr("attach "), HasSubstr("detach "),
                            HasSubstr("fs ended ")));
}

TEST_F(DriverMachine, LocalDrivesAreAnsweredWithoutTheDriver) {
  // This line is added when the machine is already up. The clients below must see D: without
  // another Up.
  machine_.AddConfigLines("DRIVE=D: " + machine_.Path("spool") + "\n");
  EXPECT_THAT(Client({"query", "C:"}), HasSubstr("status 0 type 3 fs "));
  EXPECT_THAT(Client({"query", "d:"}), HasSubstr("status 0 type 3 fs "));
  EXPECT_EQ(Client({"attach", "D:", "QMTESTFS", "x"}), "status 85\n");
  EXPECT_EQ(Client({"query", "Q:"}), "status 15\n");
  EXPECT_EQ(Client({"query", "nonsense"}), "status 15\n");
}

TEST_F(DriverMachine, DeviceCallsTravelBothWays) {
  // The driver answers in both buffers: the parameters come back reversed, "abc" as "cba", and the
  // data comes back behind the two numbers of the call.
  EXPECT_EQ(Client({"ioctl", "QMTEST$", "80", "1", "abc", "data"}),
            "status 0 parameters cba reply ECHO 80/1 data\n");
  // An unknown function gives empty buffers, which leaves two blanks after "parameters" and one
  // after "reply".
  EXPECT_EQ(Client({"ioctl", "\\DEV\\qmtest$", "80", "9", "", ""}),
            "status 1 parameters  reply \n");
  EXPECT_EQ(Client({"ioctl", "\\DEV\\NOSUCH$", "80", "1", "", ""}), "status 2\n");
  // A name that is no device is a file of the current drive, and there is none.
  EXPECT_EQ(Client({"ioctl", "NOSUCH$", "80", "1", "", ""}), "status 110\n");
  // A device has no file system name and no attach data, hence the empty places in the line.
  EXPECT_EQ(Client({"query", "\\DEV\\QMTEST$"}), "status 0 type 1 fs  data \n");
  EXPECT_EQ(Client({"isdevice", "qmtest$"}), "yes\n");
  EXPECT_EQ(Client({"isdevice", "README.TXT"}), "no\n");
  EXPECT_EQ(Client({"isdevice", "OTHER$"}), "no\n");
}

TEST_F(DriverMachine, ADamagedRequestEndsOnlyItsOwnConnection) {
  using os2::wire::ReplyHeader;
  using os2::wire::RequestHeader;
  // Opens a connection of its own for each caller. ASSERT cannot be used in a lambda that returns
  // a value, so a failed connect is recorded and an empty Fd returned.
  const auto connect = [&] {
    Result<host::Fd> socket = host::ConnectUnix(machine_.Path("run/qmeshd.sock"));
    EXPECT_TRUE(socket.ok());
    if (!socket.ok()) return host::Fd();
    // A qmeshd that waited for the rest of a damaged request would fail the test, not hang it.
    const timeval limit{.tv_sec = 5, .tv_usec = 0};
    ::setsockopt(socket->get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return std::move(*socket);
  };
  // An operation that does not exist is answered, and the connection serves on.
  const host::Fd socket = connect();
  // The braces set all fields to zero, so no name, parameters or data are announced and the header
  // is the whole request. The tag must come back unchanged in the reply.
  RequestHeader unknown{};
  unknown.tag = 7;
  unknown.operation = 99;
  ASSERT_EQ(host::SendAll(socket.get(), BytesOf(unknown)), NO_ERROR);
  ReplyHeader reply{};
  ASSERT_EQ(host::ReceiveAll(socket.get(), MutableBytesOf(reply)), NO_ERROR);
  EXPECT_EQ(reply.tag, 7u);
  EXPECT_EQ(reply.status, ERROR_INVALID_FUNCTION);

  RequestHeader long_data{};
  long_data.operation = static_cast<uint16_t>(os2::wire::Operation::kFsCtl);
  // Length and capacity are both 1 << 30, or 1073741824 bytes, so they agree with each other and
  // only the size itself can be the reason to refuse.
  long_data.data_length = 1u << 30;
  long_data.data_capacity = 1u << 30;
  RequestHeader long_name{};
  long_name.operation = static_cast<uint16_t>(os2::wire::Operation::kOpenDevice);
  long_name.name_length = 0xFFFF;
  RequestHeader more_than_room{};
  more_than_room.operation = static_cast<uint16_t>(os2::wire::Operation::kDevIoCtl);
  // Ten bytes go in but there is room for only four to come back: a length may not exceed its
  // capacity.
  more_than_room.parameter_length = 10;
  more_than_room.parameter_capacity = 4;
  // Each request gets a fresh connection, since qmeshd is expected to close it. Only the header is
  // sent, so the refusal must come from the header alone, without waiting for the bytes it
  // announces.
  for (const RequestHeader& damaged : {long_data, long_name, more_than_room}) {
    const host::Fd victim = connect();
    ASSERT_EQ(host::SendAll(victim.get(), BytesOf(damaged)), NO_ERROR);
    EXPECT_EQ(host::ReceiveAll(victim.get(), MutableBytesOf(reply)), ERROR_BROKEN_PIPE);
  }
  // A new client is still served after the three damaged requests, so they ended their connections
  // and not qmeshd.
  EXPECT_EQ(Client({"fsctl", "QMTESTFS", "8003", "still"}), "status 0 reply FSCTL 8003 still\n");
  EXPECT_THAT(machine_.Log(), HasSubstr("sent a damaged request"));
}

TEST_F(DriverMachine, CallsOfOneProcessRunAtOnce) {
  // Eight threads wait in the driver for each other; served one after the other they never meet.
  std::string all_met;
  // One line for each thread, eight in all.
  for (int i = 0; i < 8; ++i) all_met += "status 0\n";
  EXPECT_EQ(Client({"meet", "8"}), all_met);
}

TEST_F(DriverMachine, AProcessThatEndsHasItsDevicesClosed) {
  EXPECT_EQ(Client({"forget", "QMTEST$"}), "status 0\n");
  // qmeshd hears the end of the process at once, but the record is read by another process.
  std::string record;
  // Sleeps up to 100 times 20 ms, 2 seconds in all, until the close shows up. If it never does,
  // the last record read appears in the failure message.
  for (int i = 0; i < 100; ++i) {
    record = Client({"ioctl", "QMTEST$", "80", "2", "", ""});
    if (record.find("close") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_THAT(record, AllOf(HasSubstr("write "), HasSubstr("ended "), HasSubstr("close ")));
}

TEST(Machine, CallsWithoutQmeshdAreNotReady) {
  TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  const Outcome outcome = machine.Run({"QMTESTCL", "fsctl", "QMTESTFS", "8001", "x"});
  EXPECT_EQ(outcome.output, "status 21 reply \n");
  // Only the first 15 characters, exactly "status 0 type 3", are compared; the file system name
  // after them is left open.
  EXPECT_EQ(machine.Run({"QMTESTCL", "query", "C:"}).output.substr(0, 15), "status 0 type 3");
  // With qmeshd up, a drive that is not attached gives 15. Here nobody can say whether X: is
  // attached, so the answer is 21.
  EXPECT_EQ(machine.Run({"QMTESTCL", "query", "X:"}).output, "status 21\n");
}

TEST(Machine, BadConfigLinesStopTheStartWithTheirNumber) {
  struct Case {
    const char* lines;
    const char* said;
  };
  // A new workstation's CONFIG.SYS has six lines: its name, the link driver, the redirector,
  // and the bridge, server calls and daemon of its DOS sessions.
  const Case cases[] = {
      {"DEVICE=QMTEST.SYS\nthis is no statement\n", "CONFIG.SYS line 8:"},
      {"DRIVE=D:/no/blank\n", "CONFIG.SYS line 7: not of the form DRIVE"},
      {"DRIVE=C: /elsewhere\n", "CONFIG.SYS line 7: drive C: is the machine's own"},
      {"PRINTER=LPT1 somewhere\n", "CONFIG.SYS line 7: not of the form PRINTER"},
      {"REM\nDEVICE=NOSUCHDRIVER.SYS\n", "CONFIG.SYS line 8: cannot load"},
      {"DEVICE=QMTEST.SYS FAIL\n", "CONFIG.SYS line 7: QMTEST.SYS did not start"},
      {"DEVICE=QMTEST.SYS\nIFS=QMTEST.SYS\n", "CONFIG.SYS line 8: a device named QMTEST$"},
      {"RUN=no-such-program-anywhere\n", "CONFIG.SYS line 7: no program"},
  };
  // Each case needs a new machine, because added lines stay in CONFIG.SYS and would shift the
  // numbers of the next case.
  for (const Case& test : cases) {
    TestMachine machine;
    ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
    machine.AddConfigLines(test.lines);
    const Outcome up = machine.Up();
    EXPECT_NE(up.exit_code, 0) << test.lines;
    EXPECT_THAT(up.output, HasSubstr(test.said)) << test.lines;
    EXPECT_EQ(machine.KernelProcess(), 0) << test.lines;
  }
}

TEST(Machine, UnknownStatementsAreReportedAndPassedOver) {
  TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  machine.AddConfigLines("BUFFERS=30\nCOUNTRY=049\nCODEPAGE=850,437\n");
  const Outcome up = machine.Up();
  EXPECT_EQ(up.exit_code, 0) << up.output;
  EXPECT_THAT(up.output, HasSubstr("CONFIG.SYS line 7: unknown statement BUFFERS"));
  // "CO" begins both COUNTRY and CODEPAGE, so this one check covers both: they are passed over
  // without a report, unlike BUFFERS.
  EXPECT_THAT(up.output, Not(HasSubstr("unknown statement CO"))) << up.output;
}

TEST(Machine, UpAfterKillNeedsNoCleaning) {
  TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  machine.AddConfigLines("DEVICE=QMTEST.SYS\nRUN=sleep 300\n");
  ASSERT_EQ(machine.Up().exit_code, 0) << machine.Log();
  const pid_t first = machine.KernelProcess();
  ASSERT_GT(first, 0);
  EXPECT_EQ(machine.Up().exit_code, 0);  // up twice is up
  EXPECT_EQ(machine.KernelProcess(), first);

  // SIGKILL cannot be caught, so qmeshd gets no chance to tidy up, and the next Up meets whatever
  // it left behind.
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // kill returns before the process is gone. An Up that came too early could still find the old
  // qmeshd and start nothing.
  for (int i = 0; i < 200 && machine.KernelProcess() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const Outcome up = machine.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << machine.Log();
  EXPECT_NE(machine.KernelProcess(), first);
  EXPECT_EQ(machine.Run({"QMTESTCL", "fsctl", "QMTESTFS", "8002", "again"}).output,
            "status 0 reply FSCTL 8002 again\n");
  // The killed machine's RUN= program ended with it: only the new one runs.
  const Outcome status = machine.Status();
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_THAT(status.output, AllOf(HasSubstr("RUN=sleep 300 runs"), HasSubstr("QMTEST$")));
  // pgrep counts over the whole host, so no other test may run "sleep 300"; the test of Down uses
  // 301. The anchors leave out command lines that merely contain these words.
  const Outcome sleepers = RunCommand({"pgrep", "-f", "-c", "^sleep 300$"});
  EXPECT_EQ(sleepers.output, "1\n") << "a RUN= program outlived its qmeshd";
}

TEST(Machine, TwoUpsAtOnceBothSucceedWithOneQmeshd) {
  TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  machine.AddConfigLines("DEVICE=QMTEST.SYS\n");
  Outcome first, second;
  std::thread other([&] { second = machine.Up(); });
  first = machine.Up();
  // The thread alone writes `second`, and the join comes before it is read, so no lock is needed.
  other.join();
  EXPECT_EQ(first.exit_code, 0) << first.output;
  EXPECT_EQ(second.exit_code, 0) << second.output;
  EXPECT_GT(machine.KernelProcess(), 0);
  // The directory limits the count to this machine, and the blank after it keeps out a directory
  // whose name only begins the same way.
  EXPECT_EQ(RunCommand({"pgrep", "-c", "-f", "qmeshd -m " + machine.directory() + " "}).output,
            "1\n");
}

TEST(Machine, DownEndsEverythingThatUpStarted) {
  TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  {
    // The inner block closes the file, so the whole script is on disk before Up runs it.
    std::ofstream script(machine.Path("greet"));
    script << "#!/bin/sh\necho \"$GREETING\" > greeting\nexec sleep 301\n";
  }
  // A file made by ofstream is not executable, and RUN= starts it directly.
  std::filesystem::permissions(machine.Path("greet"), std::filesystem::perms::owner_all);
  machine.AddConfigLines("SET GREETING=hello there\nRUN=./greet\n");
  ASSERT_EQ(machine.Up().exit_code, 0) << machine.Log();
  // Noted before Down, because afterwards KernelProcess gives 0 and ps still needs the old number
  // to look for survivors.
  const pid_t kernel = machine.KernelProcess();
  ASSERT_GT(kernel, 0);
  std::string greeting;
  // Up need not wait for the script. The shell creates the file before echo fills it, so an empty
  // line counts as not ready yet.
  for (int i = 0; i < 200 && greeting.empty(); ++i) {
    std::ifstream file(machine.Path("greeting"));
    std::getline(file, greeting);
    if (greeting.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(greeting, "hello there");
  const Outcome down = machine.Down();
  EXPECT_EQ(down.exit_code, 0) << down.output;
  EXPECT_EQ(machine.KernelProcess(), 0);
  // Ended processes that the host has not reaped yet do not count.
  EXPECT_EQ(
      RunCommand({"sh", "-c", "ps -o stat= -g " + std::to_string(kernel) + " | grep -v Z"}).output,
      "");
  EXPECT_EQ(machine.Status().exit_code, 1);
  EXPECT_EQ(machine.Down().exit_code, 0);  // down twice is down
}

TEST(Machine, RunGivesProgramsTheMachineAndItsVariables) {
  TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  machine.AddConfigLines("SET GREETING=hello\n");
  // The machine is never brought up here: Run has to supply the variables without qmeshd. The exit
  // code 7 must come through unchanged.
  const Outcome outcome = machine.Run({"sh", "-c", "echo \"$QMESH_MACHINE $GREETING\"; exit 7"});
  EXPECT_EQ(outcome.exit_code, 7);
  EXPECT_EQ(outcome.output, machine.directory() + " hello\n");
  EXPECT_EQ(machine.Run({"no-such-program-anywhere"}).exit_code, 127);
}

// Whether something is mounted at `point`.
bool Mounted(const std::string& point) {
  // The kernel's table is read without touching the mounted file system, so a mount whose process
  // has died is still found.
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    // The blanks on both sides make the whole field match: drives/X is not found in drives/XY.
    if (line.find(" " + point + " ") != std::string::npos) return true;
  }
  return false;
}

// Mounts a stand-in for a redirected drive at drives/LETTER; returns its process.
pid_t MountDrive(TestMachine& machine, const std::string& letter) {
  const std::string point = machine.Path("drives/" + letter);
  std::filesystem::create_directories(point);
  // The shell starts the program in the background and prints its process number. The output of
  // the program goes to /dev/null, so the number is all that `started` holds.
  const Outcome started = RunCommand(
      {"sh", "-c", BinDirectory() + "/QMTESTFUSE -f " + point + " >/dev/null 2>&1 & echo $!"});
  for (int i = 0; i < 300 && !Mounted(point); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(Mounted(point));
  return static_cast<pid_t>(std::stoi(started.output));
}

TEST(Machine, DownUnmountsTheDrives) {
  QM_REQUIRE_HOST(FuseUnavailable());
  TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  ASSERT_EQ(machine.Up().exit_code, 0) << machine.Log();
  // Mounted by the test and not by qmeshd, so Down has to find the mount by itself.
  MountDrive(machine, "X");
  const Outcome down = machine.Down();
  EXPECT_EQ(down.exit_code, 0) << down.output;
  EXPECT_FALSE(Mounted(machine.Path("drives/X")));
}

TEST(Machine, UpClearsTheDeadMountsOfAKilledMachine) {
  QM_REQUIRE_HOST(FuseUnavailable());
  TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  const pid_t file_system = MountDrive(machine, "Y");
  ASSERT_EQ(::kill(file_system, SIGKILL), 0);
  struct stat dead {};
  // Once the process behind the mount is gone, stat fails there; until then Up would meet a living
  // mount, not a dead one.
  for (int i = 0; i < 300 && ::stat(machine.Path("drives/Y").c_str(), &dead) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(Mounted(machine.Path("drives/Y")));  // dead, and still in the way
  const Outcome up = machine.Up();
  EXPECT_EQ(up.exit_code, 0) << up.output << machine.Log();
  EXPECT_FALSE(Mounted(machine.Path("drives/Y")));
}

TEST(Machine, InitNeverOverwritesAMachine) {
  TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  // Marks the file, so that a rewritten CONFIG.SYS would be noticed even if it held the same
  // computer name.
  machine.AddConfigLines("REM mine\n");
  const Outcome again = machine.Qmesh({"init", "OTHER"});
  EXPECT_NE(again.exit_code, 0);
  EXPECT_THAT(again.output, HasSubstr("never overwrites"));
  std::ifstream config(machine.Path("CONFIG.SYS"));
  const std::string text((std::istreambuf_iterator<char>(config)), {});
  EXPECT_THAT(text, AllOf(HasSubstr("REM mine"), HasSubstr("TESTBOX"), Not(HasSubstr("OTHER"))));
  struct stat run {};
  ASSERT_EQ(::stat(machine.Path("run").c_str(), &run), 0);
  // The mask drops the file type bits. The directory holds the socket of qmeshd, and 0700 keeps
  // other users away from it.
  EXPECT_EQ(run.st_mode & 0777, 0700u);
}

TEST(Machine, InitRefusesWhatItCannotMake) {
  // Each entry is wrong in one way, such as 300 in an address, where a part can be 255 at most, or
  // a name of 23 characters.
  const std::vector<std::vector<std::string>> refused = {
      {"init"},
      {"init", "A NAME"},
      {"init", "WAYTOOLONGACOMPUTERNAME"},
      {"init", "BOX", "--address", "300.1.1.1"},
      {"init", "BOX", "--drive", "C=/tmp"},
      {"init", "BOX", "--drive", "D=/no/such/directory"},
      {"init", "BOX", "--printer", "LPT1=lp0"},
      {"init", "BOX", "--share", "DATA=E:\\"},
      {"init", "BOX", "--user", "ADMIN"},
      {"init", "BOX", "--frobnicate", "1"},
  };
  for (const std::vector<std::string>& arguments : refused) {
    // The process number keeps test runs at the same time apart. All cases share the directory, so
    // one that left it behind would disturb the next; the check at the end of the loop reports
    // that.
    const std::string directory =
        std::filesystem::temp_directory_path() / ("qmesh-refused-" + std::to_string(::getpid()));
    std::vector<std::string> command = {BinDirectory() + "/qmesh", "-m", directory};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const Outcome outcome = RunCommand(command);
    EXPECT_NE(outcome.exit_code, 0) << testing::PrintToString(arguments);
    EXPECT_FALSE(std::filesystem::exists(directory)) << testing::PrintToString(arguments);
  }
}

TEST(Machine, TwoMachinesRunSideBySide) {
  TestMachine first, second;
  ASSERT_TRUE(first.created() && second.created());
  EXPECT_NE(first.address(), second.address());
  for (TestMachine* machine : {&first, &second}) {
    machine->AddConfigLines("DEVICE=QMTEST.SYS\n");
    ASSERT_EQ(machine->Up().exit_code, 0) << machine->Log();
  }
  EXPECT_EQ(first.Run({"QMTESTCL", "attach", "Y:", "QMTESTFS", "first"}).output, "status 0\n");
  EXPECT_EQ(first.Run({"QMTESTCL", "query", "Y:"}).output,
            "status 0 type 4 fs QMTESTFS data first\n");
  // Y: is attached in the first machine only, so the second must answer as for any drive that is
  // not attached.
  EXPECT_EQ(second.Run({"QMTESTCL", "query", "Y:"}).output, "status 15\n");
  EXPECT_NE(first.KernelProcess(), second.KernelProcess());
}

}  // namespace
}  // namespace qm::test
