#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "formats/resource_record.h"
#include "platform/os2/files.h"
#include "server/core/filereq/file_requests.h"
#include "server/core/files/files.h"
#include "server/core/resources/resources.h"
#include "tests/server/core/admin/admin_fixture.h"
#include "tools/netadmin/store/server_setup.h"

namespace qm::core::testing {
namespace {

// A request block as the protocol module fills it, with its scratch buffer.
struct Block {
  SXB sxb{};
  alignas(16) std::array<uint8_t, kScratchSize> scratch{};

  Block(uint32_t sxb_class, uint32_t function, uint32_t connection, uint32_t module) {
    sxb.dwClass = sxb_class;
    sxb.dwFunction = function;
    sxb.dwFlags = sxb_flag::kRequest;
    sxb.hConnection = connection;
    sxb.hModuleObj = module;
    sxb.pScratch = scratch.data();
    sxb.cbScratch = kScratchSize;
  }
  // Through the dispatcher, as a session thread of the protocol module sends it: busy while
  // it runs, and held back while the server is paused.
  uint32_t Run() {
    KernelInfo& k = *pKernInfo;
    for (;;) {
      k.dwBusyThreads.fetch_add(1);
      if ((k.dwRunFlags.load() & run_flag::kPaused) == 0) break;
      k.dwBusyThreads.fetch_sub(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Dispatch(&sxb), 0);
    k.dwBusyThreads.fetch_sub(1);
    return sxb.dwResult;
  }
};

// The whole road of requests through the dispatcher: connections come and go, log in and out,
// make, write, search and remove files on a share, all at once, while an administrator makes
// the server take over a changed share again and again.
class ServerAtWorkTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    std::filesystem::create_directories(Host("DATA"));
    const AclEntries data{{{"PLAIN", true, kAllRights & ~kRightPhysical}}, 0};
    ASSERT_EQ(netadmin::AddDirectoryResource(kCtrl, "DATA", "C:\\DATA", data), NO_ERROR);
    pKernInfo->dwOptions = option::kLoginSecurity | option::kResourceAcls | option::kRemoteControl;
    pKernInfo->dwDirHandles = 10;
    ASSERT_EQ(InitAdminModule(), NO_ERROR);
    module_ = OpenModule("SNB_MOD");
    ASSERT_EQ(InitResourceModule(), NO_ERROR);
    ASSERT_EQ(InitFileModule(*pKernInfo), NO_ERROR);
  }
};

TEST_F(ServerAtWorkTest, ConnectionsWorkWhileTheControlDirectoryIsTakenOverAgain) {
  WriteAccounts({Account("ADMIN", "SECRET", kPrivS, 255), Account("PLAIN", "PLAIN", 0, 255)});
  const uint32_t admin = LoggedIn("ADMINWS", "ADMIN", "SECRET");
  constexpr int kThreads = 16;
  constexpr int kRounds = 15;
  std::atomic<int> failures{0};
  std::atomic<bool> working{true};
  std::atomic<int> reloads{0};

  std::thread reloader([&] {
    const auto record = std::filesystem::path(Host("QUILLMES.NET/DATA/LINKACL"));
    while (working) {
      // A newer resource record makes the reload build the shares afresh.
      std::filesystem::last_write_time(
          record, std::filesystem::last_write_time(record) + std::chrono::seconds(1));
      Block reload(kSxbAdmin, kAdminReloadConfig, admin, module_);
      if (reload.Run() != NO_ERROR) ++failures;
      ++reloads;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string machine = "WS" + std::to_string(t);
      const std::string path = "DATA\\T" + std::to_string(t) + ".TXT";
      const std::string pattern = "DATA\\T" + std::to_string(t) + ".*";
      const EncodedPassword password = Encoded("PLAIN");
      const auto check = [&](uint32_t result, int line = __builtin_LINE()) {
        if (result != 0 && failures++ < 5) ADD_FAILURE() << "line " << line << ": " << result;
      };
      for (int round = 0; round < kRounds; ++round) {
        Block open(kSxbAdmin, kAdminOpenConnection, 0, module_);
        open.sxb.admin.name = machine.c_str();
        check(open.Run());
        const uint32_t me = open.sxb.hConnection;
        Block login(kSxbAdmin, kAdminLogin, me, module_);
        login.sxb.admin.name = "PLAIN";
        login.sxb.admin.password = password.bytes.data();
        check(login.Run());

        Block create(kSxbFile, kFileCreate, me, module_);
        create.sxb.file.path = path.c_str();
        create.sxb.file.openMode = os2::kAccessReadWrite;
        check(create.Run());
        std::string text = std::to_string(round);
        Block write(kSxbFile, kFileWrite, me, module_);
        write.sxb.file.hFile = create.sxb.file.hFile;
        write.sxb.file.data = text.data();
        write.sxb.file.length = static_cast<uint32_t>(text.size());
        check(write.Run());
        std::array<uint8_t, 256> entries{};
        Block find(kSxbFile, kFileFindFirst, me, module_);
        find.sxb.file.path = pattern.c_str();
        find.sxb.file.data = entries.data();
        find.sxb.file.searchCount = 1;
        find.sxb.file.nameLength = 12;
        check(find.Run());
        Block close(kSxbFile, kFileClose, me, module_);
        close.sxb.file.hFile = create.sxb.file.hFile;
        check(close.Run());
        Block remove(kSxbFile, kFileDelete, me, module_);
        remove.sxb.file.path = path.c_str();
        remove.sxb.file.nameLength = 12;
        check(remove.Run());

        if (round % 2 == 0) {
          Block logout(kSxbAdmin, kAdminLogout, me, module_);
          check(logout.Run());
        }
        Block end(kSxbAdmin, kAdminCloseConnection, me, module_);
        check(end.Run());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  working = false;
  reloader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(reloads.load(), 0);
  EXPECT_EQ(Logins(), 1u);
  EXPECT_EQ(pKernInfo->dwOpenFiles.load(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(Host("DATA")));
}

}  // namespace
}  // namespace qm::core::testing
