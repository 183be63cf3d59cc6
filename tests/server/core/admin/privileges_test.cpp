#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "server/core/daemon/daemon.h"
#include "server/core/gen/gen.h"
#include "tests/server/core/admin/admin_fixture.h"

namespace qm::core::testing {
namespace {

// Each function that needs a privilege, asked for by a user who holds it and by one who does
// not, and with remote control switched off: the refusal leaves no trace of the request.
class PrivilegesTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    admin_ = LoggedIn("WS1", "ADMIN", "SECRET");
    plain_ = LoggedIn("WS2", "PLAIN", "PLAIN");
    other_ = LoggedIn("WS3", "PLAIN", "PLAIN");
    Recorder::Get().Take();
  }

  uint32_t admin_ = 0;
  uint32_t plain_ = 0;
  uint32_t other_ = 0;
};

struct Case {
  const char* what;
  uint32_t function;
  bool remoteControl;  // needs the remote control option
  std::function<void(SXB&)> fill;
  // Whether the request took effect; `expected` says how long to wait for an effect.
  std::function<bool(bool expected)> done;
  std::function<void()> undo;
};

TEST_F(PrivilegesTest, EachPrivilegeIsGrantedAndRefusedWithItsControl) {
  const std::string marker = Host("ran");
  const std::string command = "echo ran > '" + marker + "'";
  TIME_BLOCK time{};
  time.TB_year = 2031;
  time.TB_month = 3;
  time.TB_day = 4;
  time.TB_hour = 5;
  const os2::DateTime before = GetDateTime();
  const Case cases[] = {
      {"audit entry", kAdminWriteAudit, false,
       [](SXB& sxb) {
         sxb.admin.message = "KIND";
         sxb.admin.secondText = "text";
       },
       [](bool) { return !Recorder::Get().Of(Forwarded::kAudit, kAuditText).empty(); },
       [] { Recorder::Get().Take(); }},
      {"server state", kAdminServerState, true,
       [](SXB& sxb) {
         sxb.admin.stateMask = kStateLoginsDisabled;
         sxb.admin.stateBits = kStateLoginsDisabled;
       },
       [](bool) { return AdminServerState() == kStateLoginsDisabled; },
       [this] {
         const uint32_t options = pKernInfo->dwOptions.exchange(option::kRemoteControl);
         SXB sxb = Request(kAdminServerState, admin_);
         sxb.admin.stateMask = kStateLoginsDisabled;
         EXPECT_EQ(Run(sxb), NO_ERROR);
         pKernInfo->dwOptions = options;
       }},
      {"cancel shutdown", kAdminCancelShutdown, true,
       [](SXB&) { pKernInfo->dwShutdownFlags = shutdown_flag::kPending; },
       [](bool) { return pKernInfo->dwShutdownFlags.load() == 0; },
       [] { pKernInfo->dwShutdownFlags = 0; }},
      {"set time", kAdminSetTime, true, [&](SXB& sxb) { sxb.admin.time = &time; },
       [](bool) { return GetDateTime().year == 2031; },
       [&] { ASSERT_EQ(SetDateTime(before), NO_ERROR); }},
      {"terminate users", kAdminTerminateUsers, true,
       [](SXB& sxb) {
         sxb.admin.machinePattern = "WS3";
         sxb.admin.minutes = 5;
       },
       [this](bool) {
         SXB sxb = Request(kAdminEnumConnections, admin_);
         ConnectionRecord record{};
         sxb.admin.reply = &record;
         // The connections are listed newest first: WS3 is the first.
         return Run(sxb) == NO_ERROR && record.machineName.view() == "WS3" &&
                record.minutesLeft == 6;
       },
       [this] {
         void* body = nullptr;
         ASSERT_EQ(ObjReferenceObjectByHandle(&body, other_, 0, kObjectConnection), NO_ERROR);
         static_cast<ConnectionBody*>(body)->minutesLeft = 0;
         ObjDereferenceObject(body);
       }},
      {"reload", kAdminReloadConfig, true, [](SXB&) {},
       [](bool) {
         for (const Forwarded& call : Recorder::Get().Of(Forwarded::kLog, 0)) {
           if (call.severity == kLogUnload) return true;
         }
         return false;
       },
       [] { Recorder::Get().Take(); }},
      {"run program", kAdminRunProgram, true,
       [&](SXB& sxb) {
         pKernInfo->bRunSessionType = kRunProgramAsync;
         sxb.admin.program = command.c_str();
       },
       [&](bool expected) {
         for (int i = 0; i < (expected ? 100 : 10) && !std::filesystem::exists(marker); ++i) {
           std::this_thread::sleep_for(std::chrono::milliseconds(50));
         }
         return std::filesystem::exists(marker);
       },
       [&] { std::filesystem::remove(marker); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run_as = [&](uint32_t connection) {
      SXB sxb = Request(c.function, connection);
      c.fill(sxb);
      return Run(sxb);
    };
    // Refused: no privilege, or the system's own connection 0.
    for (const uint32_t refused : {plain_, 0u}) {
      EXPECT_EQ(run_as(refused), ERROR_NETWORK_ACCESS_DENIED);
      EXPECT_FALSE(c.done(false));
      c.undo();
    }
    if (c.remoteControl) {
      pKernInfo->dwOptions = option::kLoginSecurity;
      EXPECT_EQ(run_as(admin_), ERROR_FEATURE_OFF);
      EXPECT_FALSE(c.done(false));
      c.undo();
      pKernInfo->dwOptions = option::kLoginSecurity | option::kRemoteControl;
    }
    EXPECT_EQ(run_as(admin_), NO_ERROR);
    EXPECT_TRUE(c.done(true));
    c.undo();
  }
}

TEST_F(PrivilegesTest, ReadingTheStateAndCancellingNothingNeedNoPrivilege) {
  SXB read = Request(kAdminServerState, plain_);
  EXPECT_EQ(Run(read), NO_ERROR);
  EXPECT_EQ(read.admin.state, 0u);
  SXB cancel = Request(kAdminCancelShutdown, plain_);
  EXPECT_EQ(Run(cancel), NO_ERROR);
  // Without remote control neither is allowed.
  pKernInfo->dwOptions = option::kLoginSecurity;
  SXB again = Request(kAdminServerState, admin_);
  EXPECT_EQ(Run(again), ERROR_FEATURE_OFF);
}

TEST_F(PrivilegesTest, AShutdownNeedsTheSupervisor) {
  SXB refused = Request(kAdminShutdown, plain_);
  refused.admin.minutes = 10;
  refused.dwFlags |= sxb_flag::kShutdownMessage | sxb_flag::kPowerOff;
  refused.admin.message = "going";
  EXPECT_EQ(Run(refused), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(pKernInfo->dwShutdownFlags.load(), 0u);

  SXB granted = refused;
  granted.hConnection = admin_;
  EXPECT_EQ(Run(granted), NO_ERROR);
  const uint32_t flags = pKernInfo->dwShutdownFlags.load();
  EXPECT_NE(flags & shutdown_flag::kPending, 0u);
  EXPECT_NE(flags & shutdown_flag::kAnnounced, 0u);
  EXPECT_NE(flags & shutdown_flag::kShutdownSystem, 0u);
  EXPECT_EQ(ShutdownMessage(), "going");
  // Without a timer loop the server went down at once, paused for good; the other tests of
  // this process need it running.
  RestartServer();
}

TEST_F(PrivilegesTest, UnknownFunctionsAreLoggedAndRefused) {
  for (const uint32_t function : {0u, 27u, 0xFFFFFFFFu}) {
    SXB sxb = Request(function, admin_);
    EXPECT_EQ(static_cast<uint32_t>(Run(sxb)), 0x02000001u) << function;
  }
  EXPECT_EQ(Recorder::Get().Of(Forwarded::kLog, 0x02000001).size(), 3u);
}

}  // namespace
}  // namespace qm::core::testing
