// Sixteen clients that log in, open, search and close while the control directory is reloaded
// over and over: each request waits while the server is paused, as the session threads do, and
// none of them fails or sees a share half rebuilt.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/resource_record.h"
#include "server/core/daemon/daemon.h"
#include "server/core/files/files.h"
#include "server/core/resources/resources.h"
#include "tests/server/core/admin/admin_fixture.h"
#include "tools/netadmin/store/resources.h"

namespace qm::core {
namespace {

using testing::Account;
using testing::kCtrl;

constexpr int kClients = 16;
constexpr int kRounds = 5;
constexpr int kReloads = 30;

class ReloadStressTest : public testing::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    std::vector<USER_ACCOUNT> accounts;
    for (int i = 0; i < kClients; ++i) accounts.push_back(Account(User(i), "PW", 0));
    WriteAccounts(accounts);
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) WriteHost(Concat("DATA/", name), {'x'});
    ResourceRecord record;
    record.path_length = 7;
    std::memcpy(record.path.name.data(), "C:\\DATA", 7);
    ASSERT_EQ(
        WriteAclEntries(AclEntries{{}, kRightRead | kRightLookUp}, MutableBytesOf(record.acl)),
        NO_ERROR);
    ASSERT_EQ(netadmin::CreateResourceFiles(kCtrl, "DATA", record, false), NO_ERROR);
    KernelInfo& k = *pKernInfo;
    k.dwOptions = k.dwOptions.load() | option::kResourceAcls;
    k.dwMaxLogins = 2 * kClients;
    k.dwDirHandles = 64;
    ASSERT_EQ(InitFileModule(k), NO_ERROR);
    ASSERT_EQ(InitResourceModule(), NO_ERROR);
    static_cast<void>(DbaseGetStatus(""));
  }

  static std::string User(int i) { return Concat("U", std::to_string(i)); }

  // One request of a session thread: it waits while the server is paused, and counts itself
  // busy first, so that a pause either sees it or it sees the pause.
  template <typename Body>
  static void Request(Body&& body) {
    KernelInfo& k = *pKernInfo;
    for (;;) {
      ++k.dwBusyThreads;
      if ((k.dwRunFlags.load() & run_flag::kPaused) == 0) break;
      --k.dwBusyThreads;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    body();
    --k.dwBusyThreads;
  }

  // A share's or the configuration's file rewritten, so that the next reload takes it over.
  void Touch(const std::string& relative, int stamp) {
    std::filesystem::last_write_time(Host(relative), std::filesystem::file_time_type::clock::now() +
                                                         std::chrono::seconds(stamp));
  }
};

TEST_F(ReloadStressTest, ClientsRunCleanWhileTheControlDirectoryIsReloaded) {
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  const auto fail = [&](std::string what, uint32_t code) {
    const std::lock_guard lock(failures_mutex);
    failures.push_back(Concat(what, " ", std::to_string(code)));
  };
  std::atomic<int> reloads{0};

  std::thread reloader([&] {
    for (int stamp = 1; stamp <= kReloads; ++stamp) {
      Touch("QUILLMES.NET/DATA/LINKACL", stamp);
      if (stamp % 2 == 0) Touch("QUILLMES.NET/SYSTEM.NET/CONFIG", stamp);
      Request([] { DbaseProcessChange(0); });
      ++reloads;
    }
  });

  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      const std::string machine = Concat("WS", std::to_string(i));
      const std::string user = User(i);
      // Until the reloads are over, and at least a few rounds.
      for (int round = 0; round < kRounds || reloads.load() < kReloads; ++round) {
        uint32_t connection = 0;
        Request([&] { connection = OpenConnection(machine.c_str(), i + 1); });
        Request([&] {
          if (Status status = Login(connection, user.c_str(), "PW")) fail("login", status);
        });
        uint32_t handle = 0;
        ObjectRef file;
        Request([&] {
          if (Status status =
                  NewResourceObject("DATA\\A.TXT", kRightRead, connection, &handle, &file, false)) {
            fail("open", status);
          }
        });
        Request([&] {
          if (!file) return;
          const auto* body = file.as<FileBody>();
          ByteVector entries(3 * 43);
          SXB sxb{};
          sxb.hConnection = connection;
          sxb.dwFlags = sxb_flag::kRequest;
          sxb.file.nameLength = 12;
          sxb.file.entryExtra = 21;
          sxb.file.searchCount = 3;
          const Status status = FindFirstForSxb(sxb, os2::PathIn(body->root, "*.TXT"), entries);
          if (status != NO_ERROR || sxb.file.searchCount != 3) {
            fail("search", status != NO_ERROR ? status : sxb.file.searchCount);
          }
        });
        Request([&] {
          file.reset();
          if (handle != 0) {
            if (Status status = ObjCloseObject(handle)) fail("close file", status);
          }
          if (Status status = Close(connection)) fail("close", status);
        });
      }
    });
  }
  for (std::thread& client : clients) client.join();
  reloader.join();

  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();

  EXPECT_EQ(Logins(), 0u);
  EXPECT_EQ(pKernInfo->dwRunFlags.load() & run_flag::kPaused, 0u);
}

}  // namespace
}  // namespace qm::core
