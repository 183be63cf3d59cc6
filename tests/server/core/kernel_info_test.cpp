#include "server/core/kernel/kernel_info.h"

#include <gtest/gtest.h>

#include <functional>

namespace qm::core {
namespace {

class KernelInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetKernelInfo(); }
};

struct OptionCase {
  const char* name;
  std::function<void(ServerConfigRecord&)> set;
  uint32_t options;
};

TEST_F(KernelInfoTest, OptionsFollowTheConfigurationAndTheirDependencies) {
  // Identification is on while byte 8 is 0; byte 26 = 1 keeps lock waiting off.
  const uint32_t base = option::kIdentification;
  const OptionCase cases[] = {
      {"nothing", [](ServerConfigRecord&) {}, base},
      {"login", [](auto& c) { c.login_accounts = 1; }, base | option::kLoginSecurity},
      {"acls", [](auto& c) { c.acl_checking = 1; }, base | option::kResourceAcls},
      {"file acls alone", [](auto& c) { c.file_acls = 1; }, base},
      {"group acls alone", [](auto& c) { c.group_acls = 1; }, base},
      {"acls with file and group", [](auto& c) { c.acl_checking = c.file_acls = c.group_acls = 1; },
       base | option::kResourceAcls | option::kFileAcls | option::kGroupAcls},
      {"print", [](auto& c) { c.print_server = 1; }, base | option::kPrintServer},
      {"streams alone", [](auto& c) { c.printer_streams = c.remote_print_support = 1; }, base},
      {"print with streams and remote",
       [](auto& c) { c.print_server = c.printer_streams = c.remote_print_support = 1; },
       base | option::kPrintServer | option::kPrinterStreams | option::kRemotePrint},
      {"remote control", [](auto& c) { c.remote_control = 1; }, base | option::kRemoteControl},
      {"auditing", [](auto& c) { c.auditing = 1; }, base | option::kAuditing},
      {"notify", [](auto& c) { c.operator_notification = 1; }, base | option::kNotification},
      {"311 and 312", [](auto& c) { c.option_311 = c.option_312 = 1; },
       base | option::kOption311 | option::kOption312},
      {"no identification", [](auto& c) { c.no_identification_broadcast = 1; }, 0},
      {"lock wait", [](auto& c) { c.lock_wait_ticks = 9; }, base | option::kLockWaiting},
  };
  for (const OptionCase& test : cases) {
    ServerConfigRecord config;
    config.lock_wait_ticks = 1;
    test.set(config);
    pKernInfo->dwOptions = 0xFFFFFFFF;  // rebuilt from nothing
    SaveUpdateableParams(config);
    EXPECT_EQ(pKernInfo->dwOptions, test.options) << test.name;
  }
}

TEST_F(KernelInfoTest, LockWaitIsInEighteenthsOfASecond) {
  const struct {
    uint8_t ticks;
    uint32_t ms;
    bool waiting;
  } cases[] = {{1, 0, false}, {9, 500, true}, {0, 0, true}, {18, 1000, true}, {255, 14166, true}};
  for (const auto& test : cases) {
    ServerConfigRecord config;
    config.lock_wait_ticks = test.ticks;
    SaveUpdateableParams(config);
    EXPECT_EQ(pKernInfo->dwLockWaitMs, test.ms) << int{test.ticks};
    EXPECT_EQ((pKernInfo->dwOptions & option::kLockWaiting) != 0, test.waiting) << int{test.ticks};
  }
}

TEST_F(KernelInfoTest, AnotherAccountServerCountsOnlyWithLoginSecurity) {
  ServerConfigRecord config;
  config.account_servers[0].name.AssignBlankPadded("MAIN");
  pKernInfo->dwRunFlags = run_flag::kAccountServerElsewhere | run_flag::kPaused;
  SaveUpdateableParams(config);
  EXPECT_EQ(pKernInfo->dwRunFlags, run_flag::kPaused);

  config.login_accounts = 1;
  SaveUpdateableParams(config);
  EXPECT_EQ(pKernInfo->dwRunFlags, run_flag::kPaused | run_flag::kAccountServerElsewhere);

  config.account_servers[0] = {};
  SaveUpdateableParams(config);
  EXPECT_EQ(pKernInfo->dwRunFlags, run_flag::kPaused);
}

TEST_F(KernelInfoTest, RunSessionTypeFromTheConfiguration) {
  const struct {
    uint16_t word;
    uint8_t type;
  } cases[] = {{0x22, kRunFullScreenSession}, {0x23, kRunProgramAsync},
               {0x24, kRunProgramBackground}, {0x21, kRunWindowedSession},
               {0, kRunWindowedSession},      {0x25, kRunWindowedSession}};
  for (const auto& test : cases) {
    ServerConfigRecord config;
    config.run_session_type = test.word;
    SaveUpdateableParams(config);
    EXPECT_EQ(pKernInfo->bRunSessionType, test.type) << test.word;
  }
}

TEST_F(KernelInfoTest, WordsAndTextsAreCopied) {
  ServerConfigRecord config;
  config.audit_events = 0x8001;
  config.audit_granted_rights = 0x8000;
  config.audit_denied_rights = 0x4000;
  config.notify_events = 0x0400;
  config.audit_disk_kb = 1000;
  config.notify_disk_kb = 2000;
  config.audit_cpu_percent = 80;
  config.notify_cpu_percent = 90;
  config.audit_text1.Assign("seventeen chars!!");  // full, with no NUL
  config.audit_text2.Assign("granted");
  config.audit_text3.Assign("denied");
  config.print_flags = kPrintShowLocalJobs;
  SaveUpdateableParams(config);
  EXPECT_EQ(pKernInfo->dwAuditMask, 0x8001u);
  EXPECT_EQ(pKernInfo->dwAuditGrantedMask, 0x8000u);
  EXPECT_EQ(pKernInfo->dwAuditDeniedMask, 0x4000u);
  EXPECT_EQ(pKernInfo->dwNotifyMask, 0x0400u);
  EXPECT_EQ(pKernInfo->dwAuditDiskKB, 1000u);
  EXPECT_EQ(pKernInfo->dwNotifyDiskKB, 2000u);
  EXPECT_EQ(pKernInfo->dwAuditCpuPercent, 80u);
  EXPECT_EQ(pKernInfo->dwNotifyCpuPercent, 90u);
  const AuditTexts texts = GetAuditTexts();
  EXPECT_EQ(texts.text1, "seventeen chars!!");
  EXPECT_EQ(texts.text2, "granted");
  EXPECT_EQ(texts.text3, "denied");
  // The print flags are taken only while the print server is on.
  EXPECT_EQ(pKernInfo->bPrintFlags, 0);
  config.print_server = 1;
  SaveUpdateableParams(config);
  EXPECT_EQ(pKernInfo->bPrintFlags, kPrintShowLocalJobs);
}

TEST_F(KernelInfoTest, ShutdownMessageIsCutToItsField) {
  SetShutdownMessage(std::string(100, 'x'));
  EXPECT_EQ(ShutdownMessage(), std::string(kShutdownMsgMax, 'x'));
  SetShutdownMessage("going down");
  EXPECT_EQ(ShutdownMessage(), "going down");
  ResetKernelInfo();
  EXPECT_EQ(ShutdownMessage(), "");
}

}  // namespace
}  // namespace qm::core
