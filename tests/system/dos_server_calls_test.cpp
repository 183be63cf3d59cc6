// The DOS network calls that VDMNET serves in front of the bridge, in a DOS session of this test
// process as a program of a workstation, against a real SERVER: a server's detailed information
// (5FD4h), the network's names (5FD6h), a queue entry by its sequence number (5FD7h) and a
// server's clock (5FD9h).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "client/api/records.h"
#include "platform/dos/session.h"
#include "platform/os2/machine.h"
#include "tests/system/network_rig.h"
#include "workstation/drivers/vdmnet/server_calls.h"

namespace qm::test {
namespace {

using dos::FarPointer;
using dos::Registers;
using dos::Session;

// Where the test keeps its strings and buffers, in its block of DOS memory.
constexpr uint16_t kServerPath = 0x0000;
constexpr uint16_t kLogin = 0x0040;
constexpr uint16_t kBlock = 0x0100;
constexpr uint16_t kReply = 0x0200;
constexpr uint16_t kOther = 0x0400;
constexpr uint16_t kNames = 0x1000;

class DosServerCalls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    network = new Network({.workstations = 1, .read_only_share = true});
    if (!network->failure().empty()) return;
    // The workstation's DOS sessions have the bridge and the server calls, as init made it.
    TestMachine& workstation = network->workstation(0);
    ::setenv("QMESH_MACHINE", workstation.directory().c_str(), 1);
    os2::SetMachineDirectory(workstation.directory());
    up = true;
  }
  static void TearDownTestSuite() {
    delete network;
    network = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(up) << (network ? network->failure() : "") << " the network did not start";
    Result<std::unique_ptr<Session>> made = Session::Create();
    ASSERT_TRUE(made.ok()) << made.status();
    session_ = std::move(*made);
    const Registers block = Int21({.ax = 0x4800, .bx = 0x1000});
    ASSERT_FALSE(block.carry());
    data_ = block.ax;
    Put(kServerPath, "\\\\SRV");
  }
  void TearDown() override {
    if (session_) Logout();
  }

  Registers Int21(Registers r) {
    session_->Interrupt(0x21, r);
    return r;
  }
  // A call with DS and ES at the test's block.
  Registers Call(Registers r) {
    r.ds = data_;
    r.es = data_;
    return Int21(r);
  }
  void Put(uint16_t offset, std::string_view text) {
    std::string with_nul(text);
    with_nul.push_back('\0');
    ASSERT_TRUE(session_->memory().Put({offset, data_}, AsBytes(with_nul)));
  }
  template <typename T>
  T Read(uint16_t offset) {
    T record{};
    EXPECT_TRUE(session_->memory().Read({offset, data_}, &record));
    return record;
  }
  template <typename T>
  void Write(uint16_t offset, const T& record) {
    ASSERT_TRUE(session_->memory().Write({offset, data_}, record));
  }

  void Login(std::string_view user) {
    Put(kLogin, Concat("\\\\SRV\\", user));
    Put(static_cast<uint16_t>(kLogin + 6 + user.size() + 1), network->password());
    const Registers r = Call({.ax = 0x5F81, .bx = 0xFF, .di = kLogin});
    ASSERT_FALSE(r.carry()) << "login error " << r.ax;
  }
  void Logout() { static_cast<void>(Call({.ax = 0x5F82, .di = kServerPath})); }

  // 5FD4h for `length` bytes; the reply at kReply, which is first filled with 0xEE.
  Registers ServerInfo(uint16_t length, uint16_t path = kServerPath) {
    std::vector<uint8_t> filler(length + 16, 0xEE);
    static_cast<void>(session_->memory().Put({kReply, data_}, filler));
    vdmnet::ServerInfoBlock block;
    block.server_path = FarPointer{path, data_};
    block.length = length;
    block.reply = FarPointer{kReply, data_};
    Write(kBlock, block);
    return Call({.ax = 0x5FD4, .si = kBlock});
  }
  uint8_t Byte(uint16_t offset) { return Read<uint8_t>(offset); }
  uint16_t Word(uint16_t offset) { return Read<Le16>(offset); }

  TIME_BLOCK ServerTime() {
    const Registers r = Call({.ax = 0x5FC0, .si = kOther, .di = kServerPath});
    EXPECT_FALSE(r.carry()) << "5FC0h error " << r.ax;
    return Read<TIME_BLOCK>(kOther);
  }

  static inline Network* network = nullptr;
  static inline bool up = false;
  std::unique_ptr<Session> session_;
  uint16_t data_ = 0;
};

TEST_F(DosServerCalls, DetailedInformationIsTheServersStatistics) {
  Login("ADMIN");
  // The features that the server list reads: 12 bytes.
  const Registers features = ServerInfo(12);
  ASSERT_FALSE(features.carry()) << "error " << features.ax;
  EXPECT_EQ(features.cx, 12);
  EXPECT_EQ(Word(kReply + 0), 1);
  EXPECT_EQ(Byte(kReply + 2) & 0x80, 0x80);
  EXPECT_EQ(Byte(kReply + 3) & 0x80, 0x80) << "SRV spools for @LASER";
  EXPECT_EQ(Word(kReply + 10), 12);
  EXPECT_EQ(Byte(kReply + 12), 0xEE) << "nothing beyond the length asked for";
  std::vector<uint8_t> first(12);
  for (uint16_t i = 0; i < 12; ++i) first[i] = Byte(kReply + i);

  // The print job list asks for 14: its word 12 tells our server.
  ASSERT_FALSE(ServerInfo(14).carry());
  EXPECT_EQ(Word(kReply + 12), 0x0300);

  // The detailed window's 160 bytes, for an administrator: the same features, and the rest.
  const Registers all = ServerInfo(160);
  ASSERT_FALSE(all.carry()) << "error " << all.ax;
  EXPECT_EQ(all.cx, 160);
  for (uint16_t i = 0; i < 12; ++i) {
    if (i != 10) {
      EXPECT_EQ(Byte(kReply + i), first[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(Word(kReply + 10), 160);
  EXPECT_EQ(Byte(kReply + 22), 1);
  EXPECT_GE(Word(kReply + 23), 1) << "adapters in use";
  EXPECT_GE(Word(kReply + 33), 1) << "the logins now: this one at least";
  const auto started = Read<TIME_BLOCK>(kReply + 73);
  const TIME_BLOCK now = ServerTime();
  EXPECT_EQ(started.TB_year, now.TB_year);
  EXPECT_GE(started.TB_month, 1);
  EXPECT_LE(started.TB_month, 12);
  // More than the server gives: the rest is cleared, not left as it was.
  const Registers more = ServerInfo(200);
  ASSERT_FALSE(more.carry());
  EXPECT_EQ(more.cx, 160);
  EXPECT_EQ(Byte(kReply + 199), 0);
  EXPECT_EQ(Byte(kReply + 200), 0xEE);
}

TEST_F(DosServerCalls, DetailedInformationFailsClearly) {
  // No login and no default login: the server cannot be asked.
  EXPECT_TRUE(ServerInfo(12).carry());
  // Not a server path; a block or a reply outside the memory.
  Put(kOther, "SRV");
  const Registers bad_path = ServerInfo(12, kOther);
  EXPECT_TRUE(bad_path.carry());
  EXPECT_NE(bad_path.ax, 0);
  const Registers outside = Int21({.ax = 0x5FD4, .si = 0xFFF8, .ds = 0xFFFF});
  EXPECT_TRUE(outside.carry());
  EXPECT_EQ(outside.ax, 9);
  vdmnet::ServerInfoBlock block;
  block.server_path = FarPointer{kServerPath, data_};
  block.length = 160;
  block.reply = FarPointer{0xFFF0, 0xFFFF};
  Write(kBlock, block);
  EXPECT_EQ(Call({.ax = 0x5FD4, .si = kBlock}).ax, 9);
}

TEST_F(DosServerCalls, SettingTheServersClockNeedsThePrivilege) {
  Login("ADMIN");
  TIME_BLOCK wanted = ServerTime();
  wanted.TB_year = static_cast<uint16_t>(wanted.TB_year + 1);
  wanted.TB_day = 1;  // a day that every month has
  Write(kOther + 0x40, wanted);
  const Registers set = Call({.ax = 0x5FD9, .si = kOther + 0x40, .di = kServerPath});
  ASSERT_FALSE(set.carry()) << "error " << set.ax;
  const TIME_BLOCK after = ServerTime();
  EXPECT_EQ(after.TB_year, wanted.TB_year);
  EXPECT_EQ(after.TB_month, wanted.TB_month);
  EXPECT_EQ(after.TB_day, 1);
  // Back to the year it was, for the other tests.
  wanted.TB_year = static_cast<uint16_t>(wanted.TB_year - 1);
  Write(kOther + 0x40, wanted);
  ASSERT_FALSE(Call({.ax = 0x5FD9, .si = kOther + 0x40, .di = kServerPath}).carry());
  Logout();

  // A user without privileges is refused, and the clock stays.
  Login("READER");
  TIME_BLOCK other = ServerTime();
  other.TB_year = static_cast<uint16_t>(other.TB_year + 2);
  Write(kOther + 0x40, other);
  const Registers refused = Call({.ax = 0x5FD9, .si = kOther + 0x40, .di = kServerPath});
  EXPECT_TRUE(refused.carry());
  EXPECT_EQ(refused.ax, 65) << "network access denied";
  EXPECT_EQ(ServerTime().TB_year, wanted.TB_year);
}

TEST_F(DosServerCalls, AQueueEntryIsReadByItsSequenceNumberOnTheServerOfTheLastQueueCall) {
  Login("ADMIN");
  // Before any queue call no server is named.
  const Registers unnamed = Call({.ax = 0x5FD7, .bx = 0, .cx = 0, .dx = 1, .si = kReply});
  EXPECT_TRUE(unnamed.carry());
  EXPECT_EQ(unnamed.ax, 53);

  // A job that stays in the queue while it is open.
  Put(kOther, "\\\\SRV\\@LASER");
  const Registers job = Call({.ax = 0x3C00, .cx = 0, .dx = kOther});
  ASSERT_FALSE(job.carry()) << "error " << job.ax;
  Put(kOther + 0x40, "a job of the DOS session\r\n");
  ASSERT_FALSE(Call({.ax = 0x4000, .bx = job.ax, .cx = 26, .dx = kOther + 0x40}).carry());

  // The queue in order finds it, with its sequence number.
  uint32_t sequence = 0;
  QUEUE_ENTRY listed{};
  for (uint16_t index = 0; index < 100;) {
    const Registers r = Call({.ax = 0x5FAA, .bx = index, .si = kReply, .di = kServerPath});
    if (r.carry()) break;
    listed = Read<QUEUE_ENTRY>(kReply);
    if (listed.QE_user.trimmed() == "ADMIN") {
      sequence = listed.QE_sequence;
      break;
    }
    if (r.bx <= index) break;
    index = r.bx;
  }
  ASSERT_NE(sequence, 0u) << "the job is not in the queue";

  std::vector<uint8_t> filler(sizeof(QUEUE_ENTRY), 0xEE);
  static_cast<void>(session_->memory().Put({kReply, data_}, filler));
  const Registers found = Call({.ax = 0x5FD7,
                                .bx = 0,
                                .cx = static_cast<uint16_t>(sequence >> 16),
                                .dx = static_cast<uint16_t>(sequence),
                                .si = kReply});
  ASSERT_FALSE(found.carry()) << "error " << found.ax;
  const auto entry = Read<QUEUE_ENTRY>(kReply);
  EXPECT_EQ(uint32_t{entry.QE_sequence}, sequence);
  EXPECT_EQ(entry.QE_user.trimmed(), "ADMIN");
  EXPECT_EQ(entry.QE_spooled_file.view(), listed.QE_spooled_file.view());
  EXPECT_EQ(entry.QE_destination.view(), listed.QE_destination.view());

  // A sequence number that no job has.
  const Registers missing = Call({.ax = 0x5FD7, .bx = 0, .cx = 0x7FFF, .dx = 0x1234, .si = kReply});
  EXPECT_TRUE(missing.carry());
  static_cast<void>(Call({.ax = 0x3E00, .bx = job.ax}));
}

TEST_F(DosServerCalls, TheNetworksNamesAreTheServersAndThisWorkstation) {
  Login("ADMIN");
  const auto names = [&](uint16_t entries, uint16_t size) {
    vdmnet::NamesBlock block;
    block.zero_word = FarPointer{kOther, data_};
    block.kind = 0xFF;
    block.size = 16;
    block.entries = entries;
    block.buffer_size = size;
    block.buffer = FarPointer{kNames, data_};
    Write(kBlock, block);
    return Call({.ax = 0x5FD6, .si = kBlock});
  };
  const Registers all = names(0x7FF, 0x8000);
  ASSERT_FALSE(all.carry()) << "error " << all.ax;
  std::vector<std::pair<std::string, uint16_t>> seen;
  for (uint16_t i = 0; i < all.cx; ++i) {
    const auto entry = Read<vdmnet::NameEntry>(static_cast<uint16_t>(kNames + i * 32));
    EXPECT_EQ(entry.unused, 0);
    seen.emplace_back(std::string(TrimRight({entry.name.data(), entry.name.size()}, " ")),
                      entry.flags);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, uint16_t>>{{"SRV", 0x40}, {"WS1", 0}}));
  EXPECT_EQ(all.bx, 2);
  // A buffer for one entry gets one; the count of all is still given.
  const Registers one = names(0x7FF, 40);
  ASSERT_FALSE(one.carry());
  EXPECT_EQ(one.cx, 1);
  EXPECT_EQ(one.bx, 2);
}

}  // namespace
}  // namespace qm::test
