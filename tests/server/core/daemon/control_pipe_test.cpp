#include "server/core/daemon/control_pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "base/bytes.h"
#include "formats/control_pipe.h"
#include "platform/os2/files.h"
#include "platform/os2/pipes.h"
#include "server/core/daemon/daemon.h"
#include "tests/server/core/daemon/daemon_rig.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/control_dir.h"

namespace qm::core {
namespace {

using test::Recorder;

struct Answer {
  Status status = NO_ERROR;
  ByteVector bytes;

  uint32_t Word(size_t at = 0) const {
    ByteReader reader(bytes);
    reader.Skip(at);
    return reader.U32();
  }
};

// The tools' side: one call on the pipe, from this thread, to the pipe's own thread.
Answer Call(Bytes request) {
  Answer answer;
  answer.bytes.resize(kControlReplyMax);
  uint32_t count = 0;
  answer.status =
      os2::DosCallNPipe(kControlPipeName, request, answer.bytes, &count, kControlPipeTimeoutMs);
  answer.bytes.resize(answer.status == NO_ERROR ? count : 0);
  return answer;
}

Answer Call(uint32_t command, uint32_t argument = 0) {
  const ControlPipeRequest request{.command = command, .argument = argument};
  return Call(BytesOf(request));
}

Answer Describe(uint32_t start, uint32_t type) {
  const ControlHandleRequest request{
      .request = {.command = kControlDescribeHandle, .argument = start}, .object_type = type};
  return Call(BytesOf(request));
}

constexpr const char* kCtrl = "C:\\QUILLMES.NET";
constexpr uint8_t kSupervisor = 0x04;

EncodedPassword Password() {
  EncodedPassword password;
  password.bytes.fill('p');
  return password;
}

// A server on a real control directory with one account, ANN, a supervisor.
class ControlPipeTest : public netadmin::testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    ResetKernelInfo();
    pKernInfo->szCtrlDir.Assign(kCtrl);
    pKernInfo->dwOptions = option::kLoginSecurity;
    pKernInfo->dwMaxLogins = 10;
    ASSERT_EQ(netadmin::CreateControlDirectory(kCtrl), NO_ERROR);
    USER_ACCOUNT account;
    account.UA_name.Assign("ANN");
    account.UA_internal = Password().bytes;
    account.UA_privilege = kSupervisor;
    account.UA_concurrent = 10;
    ASSERT_TRUE(netadmin::AddAccount(kCtrl, account).ok());
    DbaseInitModule(kCtrl, option::kLoginSecurity, "");
    tree_.emplace();
    Recorder::Install();
    loop_event_.emplace();
    ASSERT_EQ(pipe_.Start(), NO_ERROR);
  }
  void TearDown() override {
    pipe_.Stop();
    InstallForwarders(nullptr);
    TempDrive::TearDown();
  }

  std::optional<test::ObjectTree> tree_;
  std::optional<test::LoopStandIn> loop_event_;
  ControlPipe pipe_;
};

TEST_F(ControlPipeTest, EveryRequestIsAnswered) {
  // Unknown commands, a request too short for a command, and an empty one.
  const uint8_t four[4] = {1, 0, 0, 0};
  const ControlPipeRequest unknown[] = {
      {.command = 3}, {.command = 12}, {.command = 0xFFFFFFFF}, {.command = 0}};
  std::vector<Bytes> requests = {Bytes(four), Bytes()};
  for (const ControlPipeRequest& request : unknown) requests.push_back(BytesOf(request));
  for (const Bytes request : requests) {
    const Answer answer = Call(request);
    ASSERT_EQ(answer.status, NO_ERROR) << request.size();
    ASSERT_EQ(answer.bytes.size(), 4u) << request.size();
    EXPECT_EQ(answer.Word(), kControlFailed);
  }
  // A request longer than the buffer is answered too.
  ByteVector long_request(kControlReplyMax + 100, 0);
  long_request[0] = kControlServerProcess;
  const Answer answer = Call(long_request);
  ASSERT_EQ(answer.status, NO_ERROR);
  EXPECT_EQ(answer.bytes.size(), 4u);
  // And the pipe goes on serving.
  pKernInfo->dwServerPid = 4242;
  EXPECT_EQ(Call(kControlServerProcess).Word(), 4242u);
}

TEST_F(ControlPipeTest, AClientThatSaysNothingDoesNotKeepTheOthersOut) {
  // The pipe's thread may not listen yet.
  Result<os2::HPIPE> silent = ERROR_PIPE_BUSY;
  for (int i = 0; i < 500 && !silent.ok(); ++i) {
    silent = os2::OpenPipeClient(kControlPipeName, os2::kAccessReadWrite);
    if (!silent.ok()) os2::DosSleep(2);
  }
  ASSERT_TRUE(silent.ok()) << silent.status();
  pKernInfo->dwServerPid = 77;
  const Answer answer = Call(kControlServerProcess);
  ASSERT_EQ(answer.status, NO_ERROR);
  EXPECT_EQ(answer.Word(), 77u);
  uint8_t byte = 0;
  uint32_t count = 0;
  EXPECT_EQ(os2::DosRead(*silent, MutableBytes(&byte, 1), &count), ERROR_BROKEN_PIPE);
  EXPECT_EQ(os2::DosClose(*silent), NO_ERROR);
}

TEST_F(ControlPipeTest, StatusReportsLoginsFilesAndTheShutdownCountdown) {
  pKernInfo->dwCurrNumLogins = 3;
  pKernInfo->dwOpenFiles = 17;
  Answer status = Call(kControlStatus);
  ASSERT_EQ(status.status, NO_ERROR);
  ASSERT_EQ(status.bytes.size(), sizeof(ServerStatus));
  EXPECT_EQ(status.Word(0), 3u);
  EXPECT_EQ(status.Word(4), 17u);
  EXPECT_EQ(status.Word(8), kControlNoShutdown);

  // Shut down in 10 minutes, announced; then cancel it, once.
  const Answer shut_down = Call(kControlShutDown, 10);
  ASSERT_EQ(shut_down.bytes.size(), 4u);
  EXPECT_EQ(shut_down.Word(), 0u);
  EXPECT_EQ(loop_event_->Posts(), 1u);
  EXPECT_NE(pKernInfo->dwShutdownFlags.load() & shutdown_flag::kAnnounced, 0u);
  EXPECT_EQ(Call(kControlStatus).Word(8), 600u);

  EXPECT_EQ(Call(kControlCancelShutdown).Word(), 0u);
  EXPECT_EQ(Recorder::Count("notify", kNotifyCancelShutdown), 1u);
  EXPECT_EQ(Call(kControlStatus).Word(8), kControlNoShutdown);
  EXPECT_EQ(Call(kControlCancelShutdown).Word(), kControlFailed);
}

TEST_F(ControlPipeTest, PriorityLevelsMapToRequestThreadClasses) {
  pKernInfo->dwPriorityClass = kPriorityForegroundServer;
  struct Case {
    uint32_t level;
    uint32_t priority_class;
  };
  for (const Case c : {Case{0, kPriorityIdle}, Case{1, kPriorityRegular},
                       Case{2, kPriorityForegroundServer}, Case{3, kPriorityTimeCritical}}) {
    EXPECT_EQ(Call(kControlSetPriority, c.level).Word(), 0u);
    EXPECT_EQ(pKernInfo->dwPriorityClass.load(), c.priority_class);
    EXPECT_EQ(Call(kControlGetPriority).Word(), c.level);
  }
  EXPECT_EQ(Call(kControlSetPriority, 4).Word(), kControlFailed);
  EXPECT_EQ(pKernInfo->dwPriorityClass.load(), kPriorityTimeCritical);
}

TEST_F(ControlPipeTest, SettingsCarryLimitsOptionsNamesAndVersion) {
  KernelInfo& k = *pKernInfo;
  k.dwMaxLogins = 25;
  k.dwMaxFiles = 107;
  k.dwDirHandles = 64;
  k.dwLockWaitMs = 500;
  k.dwOptions =
      option::kAuditing | option::kLoginSecurity | option::kGroupAcls | option::kIdentification;
  k.szServerName.AssignTerminated("SERVER16CHARSXYZ");
  k.szCtrlDir.AssignTerminated("C:\\QUILLMES.NET");
  k.abNameNumber[0] = 3;
  k.abNameNumber[5] = 9;
  k.dwSnbBufferSize = 57344;

  const Answer answer = Call(kControlSettings);
  ASSERT_EQ(answer.status, NO_ERROR);
  ASSERT_EQ(answer.bytes.size(), sizeof(ServerSettings));
  ServerSettings s{};
  std::copy(answer.bytes.begin(), answer.bytes.end(), reinterpret_cast<uint8_t*>(&s));
  EXPECT_EQ(s.max_logins, 25u);
  EXPECT_EQ(s.max_files, 100u);
  EXPECT_EQ(s.dir_handles, 64u);
  EXPECT_EQ(s.lock_wait_ms, 500u);
  EXPECT_EQ(s.remote_control, 0u);
  EXPECT_NE(s.auditing, 0u);
  EXPECT_EQ(s.notification, 0u);
  EXPECT_NE(s.login_security, 0u);
  EXPECT_NE(s.group_acls, 0u);
  EXPECT_EQ(s.file_acls, 0u);
  EXPECT_EQ(s.account_servers[0].name.trimmed(), "ACCOUNTS1");  // from the module
  EXPECT_EQ(s.account_servers[0].adapter, 1u);
  EXPECT_EQ(s.server_name.view(), "SERVER16CHARSXYZ");
  EXPECT_EQ(s.control_dir.view(), "C:\\QUILLMES.NET");
  EXPECT_EQ(s.version.view(), "1.00.41");
  EXPECT_EQ(s.version_again.view(), "1.00.41");
  EXPECT_EQ(s.name_numbers[0], 3u);
  EXPECT_EQ(s.name_numbers[5], 9u);
  EXPECT_EQ(s.snb_buffer_size, 57344u);
  EXPECT_NE(s.identification, 0u);
}

TEST_F(ControlPipeTest, ProcessAndHandleTableSize) {
  ASSERT_EQ(OSDepInit(), NO_ERROR);
  EXPECT_EQ(Call(kControlServerProcess).Word(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(Call(kControlHandleTableSize).Word(), test::ObjectTree::kHandles);
}

TEST_F(ControlPipeTest, DirectoryChangedIsAnswered) {
  const Answer answer = Call(kControlDirectoryChanged);
  ASSERT_EQ(answer.status, NO_ERROR);
  ASSERT_EQ(answer.bytes.size(), 4u);
  EXPECT_EQ(answer.Word(), 0u);
  // The reload followed the answer; it unloads the error log first.
  for (int i = 0; i < 200 && Recorder::Count("log", kLogUnload) == 0; ++i) os2::DosSleep(10);
  EXPECT_EQ(Recorder::Count("log", kLogUnload), 1u);
}

TEST_F(ControlPipeTest, HandleDescriptionsOfConnectionsFilesAndResources) {
  const uint32_t module = tree_->Module("SNB_MOD");
  const uint32_t connection = tree_->Connection("ANN", module, 7, 2, 12);
  uint32_t minutes = 0;
  uint32_t privileges = 0;
  ASSERT_EQ(ObjLoginObject(connection, Password(), &minutes, &privileges), NO_ERROR);
  const uint32_t resource = tree_->Resource("DATA", "D:\\DATA");
  const uint32_t file = tree_->File(connection, "D:\\DATA", "DIR\\FILE.TXT");

  Answer answer = Describe(1, kObjectConnection);
  ASSERT_EQ(answer.bytes.size(), sizeof(ControlHandleReply));
  EXPECT_EQ(answer.Word(0), 0u);
  EXPECT_EQ(answer.Word(4), connection);
  ControlHandleReply reply{};
  std::copy(answer.bytes.begin(), answer.bytes.end(), reinterpret_cast<uint8_t*>(&reply));
  const HandleDescription& d = reply.description;
  EXPECT_EQ(d.type, kObjectConnection);
  EXPECT_EQ(d.owner_handle, module);
  EXPECT_GE(d.handle_count, 1u);
  EXPECT_EQ(d.name.view(), "ANN");
  EXPECT_EQ(d.session_id, 7u);
  EXPECT_EQ(d.second_session_id, 2u);
  EXPECT_EQ(d.bytes, 1000u);
  EXPECT_EQ(d.requests, 10u);
  EXPECT_EQ(d.session_value1, Recorder::kSessionState);
  EXPECT_EQ(d.session_value2, Recorder::kLastCommand);
  EXPECT_EQ(d.minutes_left, 12u);
  EXPECT_EQ(d.privileges, ObjGetPrivileges(connection));
  EXPECT_NE(d.privileges & kSupervisor, 0u);
  EXPECT_EQ(d.machine_name.view(), "WS1");
  EXPECT_EQ(d.text.view(), "ANN");  // the account logged in through

  answer = Describe(1, kObjectFile);
  ASSERT_EQ(answer.bytes.size(), sizeof(ControlHandleReply));
  std::copy(answer.bytes.begin(), answer.bytes.end(), reinterpret_cast<uint8_t*>(&reply));
  EXPECT_EQ(reply.handle, file);
  EXPECT_EQ(reply.description.owner_handle, connection);
  EXPECT_EQ(reply.description.text.view(), "D:\\DATA\\DIR\\FILE.TXT");

  answer = Describe(1, kObjectResource);
  ASSERT_EQ(answer.bytes.size(), sizeof(ControlHandleReply));
  std::copy(answer.bytes.begin(), answer.bytes.end(), reinterpret_cast<uint8_t*>(&reply));
  EXPECT_EQ(reply.handle, resource);
  EXPECT_EQ(reply.description.name.view(), "DATA");
  EXPECT_EQ(reply.description.resource_reserved1, 0x11u);
  EXPECT_EQ(reply.description.resource_reserved2, 0x22u);
  EXPECT_EQ(reply.description.text.view(), "D:\\DATA");

  // From the next handle upward there is no other connection; past the table neither.
  for (const uint32_t start : {connection + 1, test::ObjectTree::kHandles, 0xFFFFFFFFu}) {
    answer = Describe(start, kObjectConnection);
    ASSERT_EQ(answer.bytes.size(), kControlHandleReplyHead);
    EXPECT_EQ(answer.Word(0), ERROR_INVALID_HANDLE);
  }
  // A type that the description does not know.
  answer = Describe(1, kObjectModule);
  ASSERT_EQ(answer.bytes.size(), kControlHandleReplyHead);
  EXPECT_EQ(answer.Word(0), kControlFailed);
  EXPECT_EQ(answer.Word(4), module);
  // Without the object type.
  answer = Call(kControlDescribeHandle, 1);
  ASSERT_EQ(answer.bytes.size(), kControlHandleReplyHead);
  EXPECT_EQ(answer.Word(0), kControlFailed);
}

}  // namespace
}  // namespace qm::core
