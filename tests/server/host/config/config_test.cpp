#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/os2/modules.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/host/config/config.h"
#include "tests/platform/os2/temp_drive.h"
#include "tests/server/host/config/calls.h"

namespace qm::config {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<std::string> Calls() {
  std::vector<std::string> calls;
  for (size_t i = 0; i < QmtCallCount(); ++i) calls.emplace_back(QmtCallAt(i));
  return calls;
}

// The stand-in modules of `directory` are found before any other.
class LoaderTest : public ::testing::Test {
 protected:
  explicit LoaderTest(const char* directory = QMT_GOOD_MODULES) {
    ::setenv("BEGINLIBPATH", directory, 1);
    core::ResetKernelInfo();
    // Drops what the previous test left: the free lines its destructor caused, its preset answers
    // and its dwell time, which would otherwise still apply here.
    QmtClear();
  }
  ~LoaderTest() override {
    // Free whatever a test left loaded, with every gate open.
    core::pKernInfo->dwOptions = ~0u;
    // Module state outlives the fixture object, so a module left loaded would cost the next test
    // its expected load line.
    Ignore(Status{config::DoAuditRequest(nullptr, core::kAuditUnload)});
    Ignore(Status{config::DoNotifyRequest(nullptr, core::kNotifyUnload)});
    Ignore(Status{config::DoPrintRequest(nullptr, 1)});
    Ignore(Status{config::DoRmtSvrRequest(nullptr, core::kRmtSvrUnload)});
    core::ResetKernelInfo();
    ::unsetenv("BEGINLIBPATH");
  }
  // Replaces the whole option word, so a gate that is not named is shut.
  static void Open(uint32_t options) { core::pKernInfo->dwOptions = options; }
  // Runs `call` with the output captured into `printed`.
  template <typename Call>
  uint32_t Printing(Call call) {
    ::testing::internal::CaptureStdout();
    const uint32_t result = call();
    printed = ::testing::internal::GetCapturedStdout();
    return result;
  }

  std::string printed;
};

TEST_F(LoaderTest, EachModuleIsLoadedOnItsFirstRequestOnly) {
  Open(core::option::kAuditing | core::option::kNotification);
  core::pKernInfo->dwRunFlags = core::run_flag::kAccountServerElsewhere;
  // Only one request type per module gets an answer here, so 1002 from type 2 and 0 from type 3
  // show that the type reaches the module and its answer comes back unchanged.
  QmtSetAnswer("NSAUDIT", 2, 1002);
  QmtSetAnswer("NSNOTIFY", 1, 2001);
  QmtSetAnswer("NSPEER", 5, 3005);
  EXPECT_THAT(Calls(), IsEmpty());

  EXPECT_EQ(config::DoAuditRequest(nullptr, 2), 1002u);
  EXPECT_EQ(config::DoAuditRequest(nullptr, 3), 0u);
  EXPECT_EQ(config::DoNotifyRequest(nullptr, 1), 2001u);
  EXPECT_EQ(config::DoRmtSvrRequest(nullptr, 5), 3005u);
  EXPECT_EQ(config::DoRmtSvrRequest(nullptr, 2), 0u);
  EXPECT_THAT(Calls(), ElementsAre("NSAUDIT load", "NSAUDIT 2 type 2", "NSAUDIT 2 type 3",
                                   "NSNOTIFY load", "NSNOTIFY 2 type 1", "NSPEER load",
                                   "NSPEER 2 type 5", "NSPEER 2 type 2"));
}

TEST_F(LoaderTest, TheCoresForwardersReachTheLibrary) {
  Open(core::option::kAuditing | core::option::kPrintServer);
  core::ModuleRequest request;
  EXPECT_EQ(core::DoAuditRequest(&request, core::kAuditLogin), 0u);
  core::SXB sxb{};
  sxb.dwFunction = 7;
  EXPECT_EQ(core::DoPrintRequest(&sxb, 0), 0u);
  EXPECT_EQ(core::DoNotifyRequest(nullptr, core::kNotifyLogin), ERROR_FEATURE_OFF);
  // The test never asks for function 1: loading the print module sends it kPrintStart first, and
  // the waiting request 7 follows.
  EXPECT_THAT(Calls(), ElementsAre("NSAUDIT load", "NSAUDIT 2 type 2", "NSPRINT load",
                                   "NSPRINT 2 function 1", "NSPRINT 2 function 7"));
}

TEST_F(LoaderTest, AGateThatIsOffAnswers90AndLoadsNothing) {
  // Every option except these three is on, so an audit, notify or print request can only be
  // refused for its own missing bit. The server-to-server gate hangs on dwRunFlags instead, which
  // this test leaves as reset.
  Open(~(core::option::kAuditing | core::option::kNotification | core::option::kPrintServer));
  core::SXB sxb{};
  EXPECT_EQ(config::DoAuditRequest(nullptr, 2), 90u);
  EXPECT_EQ(config::DoAuditRequest(nullptr, core::kAuditUnload), 90u);
  EXPECT_EQ(config::DoNotifyRequest(nullptr, 1), 90u);
  EXPECT_EQ(config::DoPrintRequest(&sxb, 0), 90u);
  EXPECT_EQ(config::DoPrintRequest(nullptr, 1), 90u);
  for (const uint32_t type : {1u, 2u, 5u}) EXPECT_EQ(config::DoRmtSvrRequest(nullptr, type), 90u);
  EXPECT_EQ(Printing([] { return config::DoRmtSvrRequest(nullptr, core::kRmtSvrListServers); }),
            90u);
  EXPECT_EQ(printed, "No account servers are configured.\n");
  EXPECT_THAT(Calls(), IsEmpty());

  // Resetting the adapters and stopping pass the server-to-server gate; the reset frees it.
  EXPECT_EQ(config::DoRmtSvrRequest(nullptr, core::kRmtSvrStop), 0u);
  EXPECT_EQ(config::DoRmtSvrRequest(nullptr, core::kRmtSvrResetAdapters), 0u);
  EXPECT_THAT(Calls(),
              ElementsAre("NSPEER load", "NSPEER 2 type 7", "NSPEER 2 type 6", "NSPEER free"));
}

TEST_F(LoaderTest, AnUnloadFreesTheModuleAndTheNextRequestLoadsItAgain) {
  Open(~0u);
  core::pKernInfo->dwRunFlags = core::run_flag::kAccountServerElsewhere;
  // Not loaded: nothing to free.
  EXPECT_EQ(config::DoAuditRequest(nullptr, core::kAuditUnload), 0u);
  EXPECT_EQ(config::DoNotifyRequest(nullptr, core::kNotifyUnload), 0u);
  EXPECT_EQ(config::DoPrintRequest(nullptr, 1), 0u);
  // Unlike the other three, this unload answers 90 while the module is not loaded, even with its
  // gate open.
  EXPECT_EQ(config::DoRmtSvrRequest(nullptr, core::kRmtSvrUnload), 90u);
  EXPECT_THAT(Calls(), IsEmpty());

  core::SXB sxb{};
  sxb.dwFunction = 4;
  EXPECT_EQ(config::DoAuditRequest(nullptr, 1), 0u);
  EXPECT_EQ(config::DoAuditRequest(nullptr, core::kAuditUnload), 0u);
  EXPECT_EQ(config::DoAuditRequest(nullptr, 1), 0u);
  EXPECT_EQ(config::DoNotifyRequest(nullptr, 2), 0u);
  EXPECT_EQ(config::DoNotifyRequest(nullptr, core::kNotifyUnload), 0u);
  EXPECT_EQ(config::DoPrintRequest(&sxb, 0), 0u);
  EXPECT_EQ(config::DoPrintRequest(&sxb, 0), 0u);
  // The print module gets function 2 before it is freed, while the block's own function 4 is not
  // sent a third time.
  EXPECT_EQ(config::DoPrintRequest(&sxb, 1), 0u);
  EXPECT_EQ(config::DoRmtSvrRequest(nullptr, 2), 0u);
  EXPECT_EQ(config::DoRmtSvrRequest(nullptr, core::kRmtSvrUnload), 0u);
  EXPECT_THAT(Calls(),
              ElementsAre("NSAUDIT load", "NSAUDIT 2 type 1", "NSAUDIT free", "NSAUDIT load",
                          "NSAUDIT 2 type 1", "NSNOTIFY load", "NSNOTIFY 2 type 2", "NSNOTIFY free",
                          "NSPRINT load", "NSPRINT 2 function 1", "NSPRINT 2 function 4",
                          "NSPRINT 2 function 4", "NSPRINT 2 function 2", "NSPRINT free",
                          "NSPEER load", "NSPEER 2 type 2", "NSPEER free"));
}

TEST_F(LoaderTest, APrintModuleThatFailsToStartStaysLoadedButUnstarted) {
  Open(core::option::kPrintServer);
  // The failed start's 5 comes back in place of an answer to function 9, which is not sent. The
  // second request finds the module loaded, so it neither loads nor starts it again and sends 9
  // straight away.
  QmtSetAnswer("NSPRINT", kPrintStart, 5);
  core::SXB sxb{};
  sxb.dwFunction = 9;
  EXPECT_EQ(Printing([&] { return config::DoPrintRequest(&sxb, 0); }), 5u);
  EXPECT_EQ(printed, "The module NSPRINT cannot be loaded (error 5).\n");
  EXPECT_EQ(config::DoPrintRequest(&sxb, 0), 0u);
  EXPECT_THAT(Calls(), ElementsAre("NSPRINT load", "NSPRINT 2 function 1", "NSPRINT 2 function 9"));
}

TEST_F(LoaderTest, TheProtocolModuleTakesCompletionsAndSessionQueries) {
  QmtSetAnswer("NSSNB", 100, 77);
  QmtSetAnswer("NSSNB", core::kSnbStart, 0xFFFE);
  core::SXB sxb{};
  sxb.dwFunction = 12;
  core::SnbStartRecord start;
  EXPECT_EQ(config::DoSNBRequest(nullptr, &start, core::kSnbStart), 0xFFFEu);
  EXPECT_EQ(config::DoSNBRequest(&sxb, nullptr, core::kSnbCompletion), 77u);
  uint32_t state = 0;
  uint32_t last = 0;
  EXPECT_EQ(config::GetUserInfo(0, 5, &state, &last), 0u);
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(last, 0x2Eu);
  state = last = 9;
  EXPECT_EQ(core::GetUserInfo(0, 6, &state, &last), 0xFFFFFFFFu);
  EXPECT_EQ(state, 9u);
  EXPECT_THAT(Calls(), ElementsAre("NSSNB load", "NSSNB 2 type 1", "NSSNB 3 function 12",
                                   "NSSNB 2 type 9", "NSSNB 2 type 9"));
}

TEST_F(LoaderTest, TheConfigurationFileIsReadWhole) {
  const os2::TempDrive drive('T');
  const struct {
    size_t size;
    uint32_t result;
    const char* says;
  } cases[] = {
      {314, 0, ""},
      {229, 0,
       "The server configuration has the older, shorter form: every option is taken as on.\n"},
      {300, 0xFFFFFFFF,
       "The server configuration file holds 300 bytes, which no configuration has.\n"},
  };
  for (const auto& c : cases) {
    // Every byte is 2, which tells file content from defaults: a 314-byte file gives 2 in both
    // fields checked below, while after a 229-byte file they hold 0 and 1.
    drive.Write("CTRL/SYSTEM.NET/CONFIG", std::string(c.size, '\x02'));
    ServerConfigRecord record;
    EXPECT_EQ(Printing([&] { return config::ReadConfigFile(&record, "T:\\CTRL\\"); }), c.result);
    EXPECT_EQ(printed, c.says);
    if (c.result != 0) continue;
    EXPECT_EQ(record.reserved_313, c.size == 314 ? 2 : 0);
    EXPECT_EQ(record.option_312, c.size == 314 ? 2 : 1);
  }
}

TEST_F(LoaderTest, EveryExportIsBoundByItsOrdinal) {
  const std::pair<uint32_t, void*> expected[] = {
      {1, reinterpret_cast<void*>(&config::GetUserInfo)},
      {2, reinterpret_cast<void*>(&config::DoSNBRequest)},
      {3, reinterpret_cast<void*>(&config::ReadConfigFile)},
      {4, reinterpret_cast<void*>(&config::DoAuditRequest)},
      {5, reinterpret_cast<void*>(&config::DoPrintRequest)},
      {6, reinterpret_cast<void*>(&config::DoNotifyRequest)},
      {7, reinterpret_cast<void*>(&config::DoRmtSvrRequest)},
      {8, reinterpret_cast<void*>(&config::LogError)},
  };
  ::unsetenv("BEGINLIBPATH");
  Result<os2::HMODULE> library = os2::DosLoadModule("NSCONFIG");
  ASSERT_TRUE(library.ok()) << library.status();
  for (const auto& [ordinal, address] : expected) {
    EXPECT_EQ(os2::DosQueryProcAddr(*library, ordinal).value_or(nullptr), address) << ordinal;
  }
  EXPECT_EQ(os2::DosFreeModule(*library), NO_ERROR);
}

// While threads use a module, others unload and reload it: it is loaded once for those who ask
// at once, and never freed under a thread that is inside it.
TEST_F(LoaderTest, AModuleInUseIsFreedOnlyWhenItsLastCallReturns) {
  Open(core::option::kAuditing);
  // Each request stays 2 ms inside the module, so that unloads arrive during calls. A thread needs
  // at least 20 x 2 = 40 ms, and the 20 unloads with their 3 ms pauses spread over at least 60 ms.
  QmtSetDwell(2);
  constexpr int kThreads = 16;
  std::atomic<int> ready{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int n = 0; n < 20; ++n) {
        if (config::DoAuditRequest(nullptr, 2) != 0) failed = true;
      }
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  for (int n = 0; n < 20; ++n) {
    if (config::DoAuditRequest(nullptr, core::kAuditUnload) != 0) failed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(failed);
  // A request after the loop's last unload may have loaded the module again; this final unload
  // makes the record end in a free, as the check below requires.
  EXPECT_EQ(config::DoAuditRequest(nullptr, core::kAuditUnload), 0u);

  // Each load is followed by its free before the next load, and every call lies in between.
  bool loaded = false;
  int calls = 0;
  // The record is replayed with two states: a load is allowed only when freed, a free or a request
  // line only when loaded. The requests must add up to 16 x 20 = 320, so none is lost to an
  // unload.
  for (const std::string& call : Calls()) {
    if (call == "NSAUDIT load") {
      EXPECT_FALSE(loaded);
      loaded = true;
    } else if (call == "NSAUDIT free") {
      EXPECT_TRUE(loaded);
      loaded = false;
    } else {
      EXPECT_TRUE(loaded) << call;
      ++calls;
    }
  }
  EXPECT_FALSE(loaded);
  EXPECT_EQ(calls, kThreads * 20);
}

class BrokenModuleTest : public LoaderTest {
 protected:
  BrokenModuleTest() : LoaderTest(QMT_BROKEN_MODULES) {}
};

// A module without an entry is freed again and loaded afresh by the next request.
TEST_F(BrokenModuleTest, AMissingEntrySaysSoAndTheModuleIsNotKept) {
  Open(core::option::kAuditing);
  // The second round proves the module was dropped: if it had been kept, the record would lack its
  // second load and free.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Printing([] { return config::DoAuditRequest(nullptr, 2); }), ERROR_INVALID_ORDINAL);
    EXPECT_EQ(printed, "The module NSAUDIT cannot be loaded (error 182).\n");
  }
  EXPECT_EQ(Printing([] { return config::DoSNBRequest(nullptr, nullptr, core::kSnbStart); }),
            ERROR_INVALID_ORDINAL);
  EXPECT_EQ(printed, "The module NSSNB cannot be loaded (error 182).\n");
  EXPECT_THAT(Calls(), ElementsAre("NSAUDIT load", "NSAUDIT free", "NSAUDIT load", "NSAUDIT free",
                                   "NSSNB load", "NSSNB free"));
}

TEST_F(BrokenModuleTest, AMissingLibraryIsNamed) {
  // This flag opens the server-to-server gate; otherwise the answer would be 90 and no library
  // would be looked for.
  core::pKernInfo->dwRunFlags = core::run_flag::kAccountServerElsewhere;
  EXPECT_EQ(Printing([] { return config::DoRmtSvrRequest(nullptr, 2); }), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(printed, "The module QMTLOST cannot be loaded (error 126).\n");
  EXPECT_THAT(Calls(), IsEmpty());
}

}  // namespace
}  // namespace qm::config
