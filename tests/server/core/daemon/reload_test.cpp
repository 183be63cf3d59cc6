// Taking over a changed control directory: only a changed configuration or changed resources
// pause the server, and what reaches the modules then.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "formats/control_dir.h"
#include "server/core/daemon/daemon.h"
#include "server/core/dbase/dbase.h"
#include "server/core/resources/resources.h"
#include "server/core/security/security.h"
#include "tests/server/core/daemon/daemon_rig.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/resources.h"

namespace qm::core {
namespace {

using test::Forwarded;
using test::Recorder;

// The control directory as the server names it; the host helpers reach the same place through
// Member().
constexpr const char* kCtrl = "C:\\QUILLMES.NET";

class ReloadTest : public netadmin::testing::TempDrive {
 protected:
  // The order matters: the directory must exist before Config() can read its configuration, and
  // SaveUpdateableParams runs before dwOptions is handed to DbaseInitModule. The recorder goes in
  // last, so that calls forwarded during set-up don't show up in what a test reads back.
  void SetUp() override {
    TempDrive::SetUp();
    ResetKernelInfo();
    ASSERT_EQ(netadmin::CreateControlDirectory(kCtrl), NO_ERROR);
    pKernInfo->szCtrlDir.AssignTerminated(kCtrl);
    SaveUpdateableParams(Config());
    DbaseInitModule(kCtrl, pKernInfo->dwOptions.load(), "");
    static_cast<void>(DbaseGetStatus(""));
    ASSERT_EQ(ObjInitModule(ServerAccessControl(), 100), NO_ERROR);
    ASSERT_EQ(InitResourceModule(), NO_ERROR);
    Recorder::Install();
  }
  void TearDown() override {
    InstallForwarders(nullptr);
    TempDrive::TearDown();
  }

  // Gives a member's path relative to the temporary drive. ControlDirMemberPath uses backslashes,
  // which the host file system would take as part of a name, so each one becomes a slash.
  static std::string Member(uint32_t id) {
    std::string path = Concat("QUILLMES.NET/", ControlDirMemberPath(id));
    for (char& c : path) c = c == '\\' ? '/' : c;
    return path;
  }
  // Reads the record back from the file, so that a test can change a few fields and leave the
  // others as they are.
  ServerConfigRecord Config() const {
    ServerConfigRecord config{};
    const ByteVector bytes = HostBytes(Member(kMemberConfigFile));
    EXPECT_EQ(bytes.size(), sizeof config);
    // The smaller of the two sizes bounds the copy: a short file leaves the rest of the record
    // zero and a long one can't write past its end. The size check above only reports the mismatch
    // and lets the copy go on.
    std::copy_n(bytes.begin(), std::min(bytes.size(), sizeof config),
                reinterpret_cast<uint8_t*>(&config));
    return config;
  }
  // Rewrites a member, with a time of its own, so that the change is seen however fast.
  void Rewrite(uint32_t id, const ByteVector& bytes) {
    WriteHost(Member(id), bytes);
    // Each rewrite is dated one second further ahead of the clock than the last: the first gets
    // now + 1 s, the second now + 2 s. Two writes within the same clock step therefore still
    // differ in time.
    std::filesystem::last_write_time(
        Host(Member(id)),
        std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++stamp_));
  }

  // The calls that the reload made besides asking for the spool path and unloading the log.
  static std::vector<Forwarded> Reloading() {
    std::vector<Forwarded> calls;
    for (const Forwarded& call : Recorder::Calls()) {
      // Print counts as the spool query only with a block of function 23; other print calls, such
      // as "print 0 function 3", stay in the result.
      const bool spool_query = call.to == "print" && call.withBlock && call.sxbFunction == 23;
      const bool unload_log = call.to == "log" && call.type == kLogUnload;
      if (!spool_query && !unload_log) calls.push_back(call);
    }
    return calls;
  }

  int stamp_ = 0;
};

// The status passed in comes back unchanged, here 7, and the log is unloaded even when there is
// nothing to take over.
TEST_F(ReloadTest, NothingIsReloadedUnlessConfigurationOrResourcesChanged) {
  EXPECT_EQ(DbaseProcessChange(7), 7);
  EXPECT_TRUE(Reloading().empty());
  EXPECT_EQ(Recorder::Count("log", kLogUnload), 1u);

  // Groups and aliases are read afresh where they are used.
  Rewrite(kMemberAliasesFile, ByteVector(128, 0));
  Rewrite(kMemberAclGroupFile, ByteVector(128, 0));
  EXPECT_EQ(DbaseProcessChange(0), 0);
  EXPECT_TRUE(Reloading().empty());
  // The recorder isn't cleared in between, so this covers the calls of both runs, the log unloads
  // included: none was made while paused.
  for (const Forwarded& call : Recorder::Calls()) EXPECT_FALSE(call.paused) << call.to;
  EXPECT_EQ(pKernInfo->dwRunFlags.load() & run_flag::kPaused, 0u);
}

TEST_F(ReloadTest, AChangedConfigurationReachesTheModulesWhilePaused) {
  // Starts from the configuration in force, so that the reload finds no differences beyond the
  // fields set here.
  ServerConfigRecord config = Config();
  config.auditing = 0;
  config.operator_notification = 1;
  config.print_server = 0;
  config.login_accounts = 1;
  config.account_servers = {};
  config.lock_wait_ticks = 9;
  config.no_identification_broadcast = 1;
  Rewrite(kMemberConfigFile, ByteVector(BytesOf(config).begin(), BytesOf(config).end()));

  EXPECT_EQ(DbaseProcessChange(0), 0);
  const std::vector<Forwarded> calls = Reloading();
  std::vector<std::string> order;
  for (const Forwarded& call : calls) {
    // Each call becomes one string, so that a single comparison checks both which calls were made
    // and their order. A print call with a block also names its function: "print 0 function 3"
    // against plain "print 1".
    order.push_back(Concat(call.to, " ", std::to_string(call.type),
                           call.to == "print" && call.withBlock
                               ? Concat(" function ", std::to_string(call.sxbFunction))
                               : std::string()));
    EXPECT_TRUE(call.paused) << order.back();
  }
  // Auditing, printing and the account servers are off now: those modules go first.
  EXPECT_EQ(order, (std::vector<std::string>{"audit 10", "print 1", "rmtsvr 4", "rmtsvr 1",
                                             "rmtsvr 2", "print 0 function 3", "snb 5"}));
  // The configuration is read from the last call, so that call must be the one to the protocol
  // module.
  ASSERT_EQ(calls.back().to, "snb");
  EXPECT_EQ(calls.back().config.lock_wait_ticks, 9u);
  EXPECT_EQ(calls.back().config.no_identification_broadcast, 1u);
  // The 9 ticks of the record arrive as 500 milliseconds, which is what 18 ticks a second give. A
  // wait other than zero also shows as the kLockWaiting option, while the broadcast field works in
  // reverse: 1 in the record clears kIdentification.
  EXPECT_EQ(pKernInfo->dwLockWaitMs.load(), 500u);
  EXPECT_NE(pKernInfo->dwOptions.load() & option::kLockWaiting, 0u);
  EXPECT_EQ(pKernInfo->dwOptions.load() & option::kIdentification, 0u);
  EXPECT_EQ(pKernInfo->dwRunFlags.load() & run_flag::kPaused, 0u);

  // Taken over once.
  Recorder::Clear();
  // The file hasn't changed since the last run, so a second one must forward nothing more. The
  // recorder had to be emptied first, as Reloading() returns whatever it holds.
  EXPECT_EQ(DbaseProcessChange(0), 0);
  EXPECT_TRUE(Reloading().empty());
}

// Looks a share up by opening it under "\RESOURCE\". The handle is closed at once, so that the
// probe itself doesn't keep the object open; any error from the open counts as absent.
bool HasResource(std::string_view name) {
  uint32_t handle = 0;
  if (ObjOpenObject(&handle, Concat("\\RESOURCE\\", name), 0, 0) != NO_ERROR) return false;
  Ignore(ObjCloseObject(handle));
  return true;
}

TEST_F(ReloadTest, ANewShareIsTakenOverWithoutTouchingTheModules) {
  ResourceRecord record;
  // The length counts the seven characters of C:\DATA without a terminator, and the copy below
  // leaves the terminator out too.
  record.path_length = 7;
  std::memcpy(record.path.name.data(), "C:\\DATA", 7);
  ASSERT_EQ(WriteAclEntries(AclEntries{{}, kRightRead}, MutableBytesOf(record.acl)), NO_ERROR);
  ASSERT_EQ(netadmin::CreateResourceFiles(kCtrl, "NEW", record, false), NO_ERROR);
  // Writing the share's files isn't enough: the object appears only with the reload below.
  EXPECT_FALSE(HasResource("NEW"));

  EXPECT_EQ(DbaseProcessChange(0), 0);
  EXPECT_TRUE(HasResource("NEW"));
  EXPECT_TRUE(Reloading().empty());
  EXPECT_EQ(pKernInfo->dwRunFlags.load() & run_flag::kPaused, 0u);
}

// The failure isn't returned to the caller, who still gets 0. It shows only as one log entry,
// while the options stay as they were and the server isn't left paused.
TEST_F(ReloadTest, AnUnreadableConfigurationLeavesTheOldOneInForce) {
  const uint32_t options = pKernInfo->dwOptions.load();
  Rewrite(kMemberConfigFile, ByteVector(100, 0));
  EXPECT_EQ(DbaseProcessChange(0), 0);
  const std::vector<Forwarded> calls = Reloading();
  // Stops the test here if the count is wrong, as the lines below index the first call.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].to, "log");
  EXPECT_EQ(calls[0].module, "DBASE");
  EXPECT_EQ(calls[0].line, 840u);
  EXPECT_EQ(pKernInfo->dwOptions.load(), options);
  EXPECT_EQ(pKernInfo->dwRunFlags.load() & run_flag::kPaused, 0u);
}

}  // namespace
}  // namespace qm::core
