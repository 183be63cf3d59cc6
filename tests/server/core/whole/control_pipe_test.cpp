// Every command of the control pipe, answered by a real running server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "formats/control_pipe.h"
#include "formats/server_config.h"
#include "platform/os2/pipes.h"
#include "tests/server/host/server/server_rig.h"

namespace qm::test {
namespace {

// The tests share one server, so each has to leave it as the others expect it: the shutdown is
// cancelled, the priority ends at the regular level, and the connection that was opened is closed
// again.
class ControlPipe : public ::testing::Test {
 protected:
  // One running server for the tests of a program, started by the first; a start that fails
  // fails every test.
  void SetUp() override {
    // The pointer is set before anything is asserted. After a failed start it is therefore no
    // longer null, no second start is tried, and the later tests stop at the last assertion
    // because up_ is still false.
    if (server_ == nullptr) {
      server_ = new ServerMachine("RUN=SERVER /SKIP_IDLE\n");
      ASSERT_TRUE(server_->created()) << server_->machine().init_outcome().output;
      const Outcome up = server_->machine().Up();
      up_ = up.exit_code == 0;
      ASSERT_TRUE(up_) << up.output << server_->machine().Log();
    }
    ASSERT_TRUE(up_) << "the server did not start";
  }
  // Deleting a null pointer does nothing, so this also holds when no server was made. The pointer
  // is cleared so that a repeated run of the suite starts a new server in SetUp.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // The checks here do not end the test; after a failed call the caller goes on with a structure
  // that began as zeros.
  static ServerStatus Status() {
    ServerStatus status{};
    uint32_t count = 0;
    EXPECT_EQ(server_->Control(kControlStatus, 0, MutableBytesOf(status), &count), NO_ERROR);
    EXPECT_EQ(count, sizeof status);
    return status;
  }
  static uint32_t Word(uint32_t command, uint32_t argument = 0) {
    return server_->ControlWord(command, argument);
  }
  // Finds the first object of the given type whose handle is `start` or higher. A result of 6
  // means that there is none, and `count` tells how many bytes came back, so a caller can tell a
  // full reply from a bare head.
  static ControlHandleReply Describe(uint32_t start, uint32_t type, uint32_t* count) {
    ControlHandleRequest request{};
    request.request.command = kControlDescribeHandle;
    request.request.argument = start;
    request.object_type = type;
    ControlHandleReply reply{};
    EXPECT_EQ(os2::DosCallNPipe(kControlPipeName, BytesOf(request), MutableBytesOf(reply), count,
                                kControlPipeTimeoutMs),
              NO_ERROR);
    return reply;
  }

  // Static because the framework makes a new fixture object for each test, while the server has to
  // outlive them.
  static ServerMachine* server_;
  static bool up_;
};
ServerMachine* ControlPipe::server_ = nullptr;
bool ControlPipe::up_ = false;

TEST_F(ControlPipe, StatusAndSettingsDescribeTheServer) {
  const ServerStatus status = Status();
  EXPECT_EQ(status.logins, 0u);
  EXPECT_EQ(status.shutdown_seconds, kControlNoShutdown);

  ServerSettings settings{};
  uint32_t count = 0;
  ASSERT_EQ(server_->Control(kControlSettings, 0, MutableBytesOf(settings), &count), NO_ERROR);
  // The length is checked before the fields, so that a short reply is not mistaken for settings of
  // zero.
  ASSERT_EQ(count, sizeof settings);
  EXPECT_EQ(settings.server_name.view(), "QMSRV");
  EXPECT_EQ(settings.control_dir.view(), "C:\\QUILLMES.NET");
  EXPECT_EQ(settings.version.view(), "1.00.41");
  EXPECT_EQ(settings.version_again.view(), "1.00.41");
  EXPECT_EQ(settings.max_logins, 250u);
  EXPECT_EQ(settings.max_files, 5000u - 7);
  EXPECT_NE(settings.login_security, 0u);
  EXPECT_EQ(settings.snb_buffer_size, 57344u);
}

TEST_F(ControlPipe, ShutdownIsCountedDownAndCancelled) {
  EXPECT_EQ(Word(kControlCancelShutdown), kControlFailed);  // nothing pending
  // The argument is in minutes and the status answers in seconds, so 10 becomes 600.
  EXPECT_EQ(Word(kControlShutDown, 10), 0u);
  const uint32_t left = Status().shutdown_seconds;
  EXPECT_LE(left, 600u);
  // Ten seconds are allowed for the two calls on a slow machine.
  EXPECT_GE(left, 590u);
  // If the shutdown stayed pending, the shared server would end under the tests that follow.
  EXPECT_EQ(Word(kControlCancelShutdown), 0u);
  EXPECT_EQ(Status().shutdown_seconds, kControlNoShutdown);
  // Still running after the time it would have taken the first tick to act.
  EXPECT_TRUE(server_->WaitForServer(1));
}

TEST_F(ControlPipe, RequestThreadPriorityLevels) {
  // The levels run from 0 to 3, so 4 is the first value past them.
  EXPECT_EQ(Word(kControlSetPriority, 4), kControlFailed);
  const uint32_t before = Word(kControlGetPriority);
  EXPECT_LE(before, 3u);
  // The regular level comes last, so the refused request below has a known level to leave
  // unchanged, and the other tests find the server at it.
  for (const uint32_t level : {kControlPriorityServer, kControlPriorityTimeCritical,
                               kControlPriorityIdle, kControlPriorityRegular}) {
    EXPECT_EQ(Word(kControlSetPriority, level), 0u) << level;
    EXPECT_EQ(Word(kControlGetPriority), level) << level;
  }
  // As a signed number this is -1, which a check of the upper limit alone would let through if it
  // compared signed values.
  EXPECT_EQ(Word(kControlSetPriority, 0xFFFFFFFF), kControlFailed);
  EXPECT_EQ(Word(kControlGetPriority), kControlPriorityRegular);
}

TEST_F(ControlPipe, ProcessIdNamesTheServer) {
  const uint32_t pid = Word(kControlServerProcess);
  // Linux gives the name of a process in this file. If the number belongs to no process, the file
  // does not open, the name stays empty and the comparison fails.
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(name, "SERVER");
}

TEST_F(ControlPipe, AChangedControlDirectoryIsTakenOver) {
  ServerSettings settings{};
  uint32_t count = 0;
  ASSERT_EQ(server_->Control(kControlSettings, 0, MutableBytesOf(settings), &count), NO_ERROR);
  // Remembered so that the end of the test can show that a setting which was not edited survives
  // the reload.
  const bool auditing = settings.auditing != 0;

  const std::string path = server_->machine().Path("c/QUILLMES.NET/SYSTEM.NET/CONFIG");
  ServerConfigRecord record{};
  {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(&record), sizeof record);
  }
  // Turned over from whatever is stored, so that the new value differs from the running one in
  // either case.
  record.remote_control = record.remote_control ? 0 : 1;
  {
    // The block closes the stream before the time is changed below; data written out at a later
    // close would set the modification time again.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&record), sizeof record);
  }
  // The change detection compares modification times to the second.
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  // The command is answered before the reload runs, and the pipe serves no one while it does:
  // the settings are asked for again until they show the change, or a loaded machine has had
  // ample time.
  EXPECT_EQ(Word(kControlDirectoryChanged), 0u);
  // A steady clock is used because a change of the system time would shorten or stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool taken_over = false;
  while (!taken_over && std::chrono::steady_clock::now() < deadline) {
    // Cleared before each try, so that an answer left from the round before cannot pass for the
    // new setting. Both sides are then compared as yes or no, not as numbers.
    settings = {};
    taken_over =
        server_->Control(kControlSettings, 0, MutableBytesOf(settings), &count) == NO_ERROR &&
        count == sizeof settings && (settings.remote_control != 0) == (record.remote_control != 0);
    if (!taken_over) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(taken_over) << "the changed configuration was not taken over";
  EXPECT_EQ(settings.auditing != 0, auditing);
}

TEST_F(ControlPipe, HandlesAreCountedAndDescribed) {
  const uint32_t size = Word(kControlHandleTableSize);
  // The handle table must have room for more than 5270 objects and stay below 16384.
  EXPECT_GT(size, 5000u + 250u + 20u);
  EXPECT_LT(size, 0x4000u);

  uint32_t count = 0;
  // Every resource of the control directory is an object; ROOT is one of them.
  bool found_root = false;
  // The loop has no step of its own: each reply names the handle it found, and the search goes on
  // from the one behind it. Without the added 1 the same object would come back for ever.
  for (uint32_t start = 0; start < size;) {
    const ControlHandleReply reply = Describe(start, 4, &count);
    if (reply.result != 0) {
      EXPECT_EQ(reply.result, 6u);
      // A search that finds nothing sends only the head of the reply, without a description.
      EXPECT_EQ(count, kControlHandleReplyHead);
      break;
    }
    EXPECT_EQ(count, sizeof reply);
    EXPECT_EQ(reply.description.type, 4u);
    if (reply.description.name.view() == "ROOT") {
      found_root = true;
      EXPECT_EQ(reply.description.text.view(), "C:\\");
    }
    start = reply.handle + 1;
  }
  EXPECT_TRUE(found_root);

  // A connection of the protocol module, as it describes it.
  DriveReply opened{};
  // In class 4, function 3 opens a connection, 5 logs in and 4 closes the connection; function 1
  // of class 1 opens a file.
  auto open = NewDriveRequest(4, 3);
  open->name.AssignTerminated("WS7");
  open->firstSessionId = 3;
  open->secondSessionId = 1;
  ASSERT_EQ(server_->Drive(*open, &opened), NO_ERROR);
  ASSERT_EQ(opened.result, 0u);
  // Type 3 selects connections, as 4 selected resources and 5 will select files. A search from 0
  // finds this connection because no other test here opens one.
  const ControlHandleReply connection = Describe(0, 3, &count);
  ASSERT_EQ(connection.result, 0u);
  EXPECT_EQ(connection.handle, opened.hConnection);
  EXPECT_EQ(connection.description.name.view(), "WS7");
  EXPECT_EQ(connection.description.machine_name.view(), "WS7");
  EXPECT_EQ(connection.description.session_id, 3u);
  EXPECT_EQ(connection.description.second_session_id, 1u);
  EXPECT_EQ(connection.description.privileges, 0u);

  // An open file of that connection, once its user has logged in.
  DriveReply reply{};
  auto login = NewDriveRequest(4, 5);
  login->hConnection = opened.hConnection;
  login->dwFlags = 0x10000;
  login->name.AssignTerminated("ADMIN");
  login->password.AssignTerminated("SECRET");
  ASSERT_EQ(server_->Drive(*login, &reply), NO_ERROR);
  ASSERT_EQ(reply.result, 0u);
  // The same connection showed no privileges before the login, so these come from the account.
  EXPECT_NE(Describe(0, 3, &count).description.privileges, 0u);
  // The temporary stream is destroyed at the end of the statement, so the file is complete and
  // closed before the server is asked to open it.
  std::ofstream(server_->machine().Path("c/SEEN.TXT")) << "x";
  auto open_file = NewDriveRequest(1, 1);
  open_file->hConnection = opened.hConnection;
  open_file->path.AssignTerminated("ROOT\\SEEN.TXT");
  open_file->sharing = 0x40;
  ASSERT_EQ(server_->Drive(*open_file, &reply), NO_ERROR);
  ASSERT_EQ(reply.result, 0u);
  const ControlHandleReply file = Describe(0, 5, &count);
  ASSERT_EQ(file.result, 0u);
  EXPECT_EQ(file.handle, reply.hFile);
  EXPECT_EQ(file.description.owner_handle, opened.hConnection);
  EXPECT_THAT(std::string(file.description.text.view()), testing::EndsWith("SEEN.TXT"));

  EXPECT_EQ(Describe(size, 3, &count).result, 6u);  // past the last handle
  auto close = NewDriveRequest(4, 4);
  close->hConnection = opened.hConnection;
  // The reply overwrites `opened`, whose connection handle has already been copied into the
  // request.
  ASSERT_EQ(server_->Drive(*close, &opened), NO_ERROR);
  EXPECT_EQ(opened.result, 0u);
  // Closing the connection closed its file too.
  EXPECT_EQ(Describe(0, 3, &count).result, 6u);
  EXPECT_EQ(Describe(0, 5, &count).result, 6u);
}

TEST_F(ControlPipe, UnknownCommandsAreRefused) {
  // These numbers must be answered with a failure and not left without a reply, and the shared
  // server has to keep running after them.
  for (const uint32_t command : {0u, 3u, 12u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Word(command), kControlFailed) << command;
  }
}

}  // namespace
}  // namespace qm::test
