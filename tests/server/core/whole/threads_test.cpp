// Sixteen sessions that log in, open, search and close at once, while the control directory is
// changed and taken over again and again.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "server/core/daemon/daemon.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/kernel/request_block.h"
#include "tests/server/core/whole/core_rig.h"
#include "tools/netadmin/store/server_setup.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using namespace core;

constexpr int kSessions = 16;
constexpr int kRounds = 40;

// As a protocol module's session thread: no new request while the server is paused, and busy
// while one runs. Busy first, then the pause is looked at, so that a pause that begins meanwhile
// waits for the request.
Status Carry(SXB& sxb) {
  for (;;) {
    pKernInfo->dwBusyThreads.fetch_add(1);
    if ((pKernInfo->dwRunFlags.load() & run_flag::kPaused) == 0) break;
    pKernInfo->dwBusyThreads.fetch_sub(1);
    while (pKernInfo->dwRunFlags.load() & run_flag::kPaused) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  const Status status = WholeCore::Send(sxb);
  pKernInfo->dwBusyThreads.fetch_sub(1);
  return status;
}

struct Failure {
  std::atomic<int> count{0};
  std::atomic<uint32_t> last{0};
  void Note(const char* step, Status status) {
    if (status == NO_ERROR) return;
    if (count.fetch_add(1) < 10) {
      ADD_FAILURE() << step << " " << static_cast<uint32_t>(status);
    }
    last = status;
  }
};

void Session(int number, Failure& failure) {
  const std::string machine = "WS" + std::to_string(number);
  const std::string user = "USER" + std::to_string(number);
  const std::string password = kCorePassword;
  std::array<uint8_t, 2048> entries{};
  for (int round = 0; round < kRounds; ++round) {
    SXB open_connection = WholeCore::Request(kSxbAdmin, 3, 0);
    open_connection.admin.name = machine.c_str();
    open_connection.admin.firstSessionId = static_cast<uint32_t>(number);
    failure.Note("connect", Carry(open_connection));
    const uint32_t connection = open_connection.hConnection;

    SXB login = WholeCore::Request(kSxbAdmin, 5, connection);
    login.dwFlags |= sxb_flag::kClearPassword;
    login.admin.name = user.c_str();
    login.admin.password = password.c_str();
    failure.Note("login", Carry(login));

    SXB open = WholeCore::Request(kSxbFile, 1, connection);
    open.file.path = "DATA\\COMMON.TXT";
    open.file.openMode = 0;
    open.file.sharing = 0x40;
    failure.Note("open", Carry(open));

    SXB read = WholeCore::Request(kSxbFile, 7, connection);
    read.file.hFile = open.file.hFile;
    read.file.data = entries.data();
    read.file.length = 16;
    failure.Note("read", Carry(read));

    SXB find = WholeCore::Request(kSxbFile, 16, connection);
    find.file.path = "DATA\\*";
    find.file.searchAttributes = 0x16;
    find.file.data = entries.data();
    find.file.length = entries.size();
    find.file.searchCount = 4;
    find.file.hSearch = 0xFFFF;
    failure.Note("find", Carry(find));

    SXB close = WholeCore::Request(kSxbFile, 2, connection);
    close.file.hFile = open.file.hFile;
    failure.Note("close", Carry(close));

    // Every other round logs out first; the others leave it to the connection's end.
    if (round % 2 == 0) {
      SXB logout = WholeCore::Request(kSxbAdmin, 6, connection);
      failure.Note("logout", Carry(logout));
    }
    SXB end = WholeCore::Request(kSxbAdmin, 4, connection);
    failure.Note("disconnect", Carry(end));
  }
}

CoreSetup SessionSetup() {
  CoreSetup setup;
  for (int i = 0; i < kSessions; ++i) {
    setup.accounts.push_back({"USER" + std::to_string(i), kRightRead | kRightLookUp});
  }
  return setup;
}

TEST(WholeCoreThreads, SessionsRunWhileTheControlDirectoryIsTakenOver) {
  WholeCore::Start(SessionSetup());
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  for (int i = 0; i < 20; ++i) {
    std::ofstream(WholeCore::DataPath("F" + std::to_string(i) + ".TXT")) << i;
  }
  std::ofstream(WholeCore::DataPath("COMMON.TXT")) << "what every session reads";

  Failure failure;
  std::atomic<bool> done{false};
  std::atomic<int> reloads{0};
  std::thread reloader([&] {
    const std::string config = WholeCore::HostRoot() + "/c/QUILLMES.NET/SYSTEM.NET/CONFIG";
    const std::string resources = WholeCore::HostRoot() + "/c/QUILLMES.NET/LINKACL";
    bool flip = false;
    while (!done) {
      flip = !flip;
      static_cast<void>(netadmin::EditServerConfig(
          kCoreCtrlDir, [&](ServerConfigRecord& c) { c.remote_control = flip ? 1 : 0; }));
      // The change detection looks at modification times, which may fall in one second.
      for (const std::string& path : {config, resources}) {
        std::error_code ignored;
        fs::last_write_time(
            path, fs::file_time_type::clock::now() + std::chrono::seconds(2 * (reloads + 1)),
            ignored);
      }
      // As the server's timer loop, which counts itself busy while it reloads.
      pKernInfo->dwBusyThreads.fetch_add(1);
      static_cast<void>(DbaseProcessChange(0));
      pKernInfo->dwBusyThreads.fetch_sub(1);
      reloads.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<std::thread> sessions;
  for (int i = 0; i < kSessions; ++i) sessions.emplace_back(Session, i, std::ref(failure));
  for (std::thread& session : sessions) session.join();
  done = true;
  reloader.join();

  // The reloads took effect: the last configuration is the one in force.
  for (const uint8_t remote_control : {1, 0, 1}) {
    ASSERT_EQ(netadmin::EditServerConfig(
                  kCoreCtrlDir, [&](ServerConfigRecord& c) { c.remote_control = remote_control; }),
              NO_ERROR);
    const std::string config = WholeCore::HostRoot() + "/c/QUILLMES.NET/SYSTEM.NET/CONFIG";
    fs::last_write_time(config, fs::file_time_type::clock::now() +
                                    std::chrono::seconds(2 * (reloads.fetch_add(1) + 2)));
    static_cast<void>(DbaseProcessChange(0));
    EXPECT_EQ((pKernInfo->dwOptions.load() & option::kRemoteControl) != 0, remote_control == 1);
  }
  EXPECT_EQ(failure.count.load(), 0) << "last failure " << failure.last.load();
  EXPECT_GT(reloads.load(), 3);
  EXPECT_EQ(pKernInfo->dwCurrNumLogins.load(), 0u);
  EXPECT_EQ(pKernInfo->dwOpenFiles.load(), 0u);
}

}  // namespace
}  // namespace qm::test
