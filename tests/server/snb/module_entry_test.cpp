// The module's request entry as the configuration library calls it, in a process of its own
// without a network: what it logs, and what it answers for sessions that it does not have.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os2/modules.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/request_block.h"

namespace qm::test {
namespace {

struct Logged {
  uint32_t code;
  std::string module;
  uint32_t line;
};
std::mutex logged_mutex;
std::vector<Logged> logged;

uint32_t RecordLogError(uint32_t code, const char* module, uint32_t line, uint32_t) {
  std::lock_guard lock(logged_mutex);
  logged.push_back({code, module, line});
  return code;
}

using DoSNBRqFn = uint32_t (*)(void* block, void* parameter, uint32_t type);

class ModuleEntry : public testing::Test {
 protected:
  void SetUp() override {
    const core::Forwarders table{.logError = &RecordLogError};
    core::InstallForwarders(&table);
    ::unsetenv("BEGINLIBPATH");
    Result<os2::HMODULE> library = os2::DosLoadModule("NSSNB");
    ASSERT_TRUE(library.ok()) << library.status();
    library_ = *library;
    Result<DoSNBRqFn> entry = os2::QueryProc<DoSNBRqFn>(library_, 2);
    ASSERT_TRUE(entry.ok());
    entry_ = *entry;
    std::lock_guard lock(logged_mutex);
    logged.clear();
  }
  // The module stays loaded: its state outlives every thread that it starts, as in a server.
  void TearDown() override { core::InstallForwarders(nullptr); }

  os2::HMODULE library_ = 0;
  DoSNBRqFn entry_ = nullptr;
};

TEST_F(ModuleEntry, AnUnknownTypeIsLoggedAndItsCodeReturned) {
  EXPECT_EQ(entry_(nullptr, nullptr, 10), 0x7000001u);
  std::lock_guard lock(logged_mutex);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].code, 0x7000001u);
  EXPECT_EQ(logged[0].module, "SNB_OS2");
  EXPECT_EQ(logged[0].line, 1775u);
}

TEST_F(ModuleEntry, SessionsThatAreNotThereAreNeitherFoundNorHungUp) {
  core::SnbSessionQuery query{.adapter = 0, .session = 7};
  EXPECT_EQ(entry_(nullptr, &query, core::kSnbUserInfo), 0xFFFFFFFFu);
  // A hang-up of a session that the module does not hold changes nothing, and answers 0.
  core::SXB sxb{};
  sxb.dwClass = core::kSxbService;
  sxb.dwFunction = core::kServiceTerminateConnection;
  sxb.service.secondSessionId = 0;
  sxb.service.firstSessionId = 7;
  EXPECT_EQ(entry_(&sxb, nullptr, core::kSnbService), 0u);
  // No session thread starts without a session.
  EXPECT_EQ(entry_(nullptr, nullptr, 3), 0xFFFFFFFFu);
  std::lock_guard lock(logged_mutex);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].module, "SNB_OS2");
  EXPECT_EQ(logged[0].line, 1679u);
}

}  // namespace
}  // namespace qm::test
