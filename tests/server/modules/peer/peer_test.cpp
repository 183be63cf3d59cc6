// The server-to-server module as the loader and the core use it: loaded by name, told the
// account-server list, and asked through the entry that it installs. It talks to a real server
// of a test machine, and to a stand-in server on the same machine that answers what a test
// gives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/api/records.h"
#include "formats/password.h"
#include "formats/server_config.h"
#include "platform/netbios/engine.h"
#include "platform/netbios/ncb.h"
#include "platform/os2/machine.h"
#include "platform/os2/modules.h"
#include "server/core/admin/admin_records.h"
#include "server/core/dbase/dbase.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/objects.h"
#include "server/core/security/security.h"
#include "tests/support/machine_rig.h"

namespace qm::peer {
namespace {

using Bytes = std::vector<uint8_t>;
using List = std::array<AccountServerEntry, kAccountServerCount>;

constexpr uint32_t kNoAnswer = ERROR_NETWORK_ACCESS_DENIED;

List Servers(std::initializer_list<std::pair<const char*, uint8_t>> entries) {
  List list{};
  size_t i = 0;
  for (const auto& [name, adapter] : entries) {
    list[i].name.AssignBlankPadded(name);
    list[i++].adapter = adapter;
  }
  return list;
}

// NSPEER as the loader binds it; freed at the end.
class Module {
 public:
  Module() {
    ::setenv("BEGINLIBPATH", test::LibDirectory().c_str(), 1);
    Result<os2::HMODULE> handle = os2::DosLoadModule("NSPEER");
    if (!handle.ok()) return;
    handle_ = *handle;
    Result<void*> entry = os2::DosQueryProcAddr(handle_, 2);
    if (entry.ok()) entry_ = reinterpret_cast<uint32_t (*)(void*, uint32_t)>(*entry);
  }
  ~Module() { Free(); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool loaded() const { return entry_ != nullptr; }
  uint32_t operator()(void* block, uint32_t type) const { return entry_(block, type); }
  // Types 1 and 2.
  void Check(List list) const {
    ASSERT_EQ((*this)(list.data(), 1), 0u);
    ASSERT_EQ((*this)(nullptr, 2), 0u);
  }
  void Free() {
    if (handle_ != 0) Ignore(os2::DosFreeModule(handle_));
    handle_ = 0;
    entry_ = nullptr;
  }

 private:
  os2::HMODULE handle_ = 0;
  uint32_t (*entry_)(void*, uint32_t) = nullptr;
};

// The passwords as a client sends them: upper case, encoded.
EncodedPassword Encoded(std::string_view password) { return EncodePassword(password, {}); }

// One request through the entry that the module installed.
struct Asked {
  uint32_t result = 0;
  uint32_t server = 0;
  uint32_t minutes = 0xFFFF;
  uint32_t index = 0;
  std::array<uint8_t, 256> reply{};

  USER_ACCOUNT account() const {
    USER_ACCOUNT account;
    std::memcpy(&account, reply.data(), sizeof account);
    return account;
  }
};

Asked Ask(uint32_t kind, const char* account, std::string_view password = {},
          std::string_view new_password = {}, uint32_t server = 0, uint32_t index = 0) {
  const EncodedPassword old_one = Encoded(password);
  const EncodedPassword new_one = Encoded(new_password);
  Asked asked;
  core::RmtSvrRequest request;
  request.request = kind;
  request.server = server;
  request.account = account;
  request.password = old_one.bytes.data();
  request.newPassword = new_one.bytes.data();
  request.reply = asked.reply.data();
  request.minutes = &asked.minutes;
  request.index = index;
  const core::RmtSvrRequestFn entry = core::pKernInfo->pfnRmtSvrRequest.load();
  if (entry == nullptr) {
    ADD_FAILURE() << "no entry installed";
    return asked;
  }
  asked.result = entry(&request);
  asked.server = request.server;
  asked.index = request.index;
  return asked;
}

// The core as a server's: a login is counted among the connections.
void BecomeServer(std::string_view name) {
  core::ResetKernelInfo();
  ASSERT_EQ(core::ObjInitModule(core::ServerAccessControl(), 64), NO_ERROR);
  uint32_t directory = 0;
  ASSERT_EQ(core::ObjCreateObjectDirectory(&directory, "\\CONNECTIONS"), NO_ERROR);
  core::pKernInfo->szServerName.AssignTerminated(name);
  core::pKernInfo->dwOptions = core::option::kLoginSecurity;
  core::pKernInfo->dwRunFlags = core::run_flag::kAccountServerElsewhere;
}

// ---- The list, without a network

TEST(PeerModule, TheListLosesTheServerItselfAndTheRunFlagFollowsEachNewList) {
  // No NetBIOS answers this process: nothing here needs one.
  os2::SetMachineDirectory(::testing::TempDir() + "/no-machine");
  ::setenv("LAN_PEERS", "ACCT@127.0.0.9,FAR@127.0.0.10", 1);
  BecomeServer("ASKER");
  Module module;
  ASSERT_TRUE(module.loaded());

  module.Check(Servers({{"acct", 255}, {"ASKER", 255}, {"FAR", 2}}));
  EXPECT_NE(core::pKernInfo->dwRunFlags & core::run_flag::kIsAccountServer, 0u);
  EXPECT_NE(core::pKernInfo->pfnRmtSvrRequest.load(), nullptr);
  List listed{};
  ASSERT_EQ(module(listed.data(), 5), 0u);
  EXPECT_EQ(listed[0].name.view(), "acct           ");
  EXPECT_EQ(listed[0].adapter, 255);
  EXPECT_EQ(listed[1].name.view(), "FAR            ");
  EXPECT_TRUE(listed[2].IsFree());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(module(nullptr, 3), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Account servers:             acct  (255)\n"
            "                             FAR  (2)\n");

  // Taken off the list, the server no longer counts as an account server; checking the same
  // list twice keeps what the first check found.
  module.Check(Servers({{"FAR", 2}}));
  EXPECT_EQ(core::pKernInfo->dwRunFlags & core::run_flag::kIsAccountServer, 0u);
  module.Check(Servers({{"ASKER", 255}}));
  ASSERT_EQ(module(nullptr, 2), 0u);
  EXPECT_NE(core::pKernInfo->dwRunFlags & core::run_flag::kIsAccountServer, 0u);

  // Without a listed server nobody is asked; a kind that no command serves is refused.
  EXPECT_EQ(Ask(5, "ALICE", "PW").result, kNoAnswer);
  module.Check(Servers({{"FAR", 2}}));
  EXPECT_EQ(Ask(7, "ALICE").result, kNoAnswer);
  EXPECT_EQ(Ask(18, "ALICE").result, kNoAnswer);
  // A server that NetBIOS does not reach: no adapter carries the name.
  EXPECT_EQ(Ask(13, "ALICE").result, ERROR_REM_NOT_LIST);

  for (const uint32_t type : {0u, 4u, 8u}) EXPECT_EQ(module(nullptr, type), 0x8000001u) << type;

  // A freed module is no longer called.
  module.Free();
  EXPECT_EQ(core::pKernInfo->pfnRmtSvrRequest.load(), nullptr);
}

// ---- A real account server

// ACCT: a server with the accounts ADMIN and ALICE that trusts the machine's own address, from
// which this process calls it.
class AccountServer {
 public:
  AccountServer()
      : machine_(test::TestMachine::Options{
            .name = "ACCT",
            .init_arguments = {"--share", "ROOT=C:\\", "--user", "ADMIN"},
            .init_input = "SECRET\n"}) {
    if (!machine_.created()) {
      why_ = machine_.init_outcome().output;
      return;
    }
    const test::Outcome added = machine_.Run({"QMTSHARE", "user", "ALICE"}, "WONDER\n");
    if (added.output != "status 0\n") why_ = "QMTSHARE: " + added.output;
    machine_.RemoveConfigLine("RUN=SERVER");
    machine_.AddConfigLines("SET LAN_PEERS=ASKER@" + machine_.address() +
                            "\nRUN=SERVER /SKIP_IDLE\n");
    const test::Outcome up = machine_.Up();
    if (up.exit_code != 0) why_ += up.output + machine_.Log();
    os2::SetMachineDirectory(machine_.directory());
  }
  const std::string& why() const { return why_; }
  test::TestMachine& machine() { return machine_; }
  std::string address() const { return machine_.address(); }

 private:
  test::TestMachine machine_;
  std::string why_;
};

TEST(PeerModule, AnAccountServerAnswersEachKindOfRequest) {
  AccountServer acct;
  ASSERT_EQ(acct.why(), "");
  ::setenv("LAN_PEERS", ("GHOST@127.0.0.9, ACCT@" + acct.address()).c_str(), 1);
  BecomeServer("ASKER");
  Module module;
  ASSERT_TRUE(module.loaded());
  // GHOST holds no name anywhere; ACCT on any adapter.
  module.Check(Servers({{"GHOST", 0}, {"ACCT", 255}}));

  // Logins: checked here, with the record that the account server sent.
  Asked login = Ask(5, "ALICE", "WONDER");
  ASSERT_EQ(login.result, 0u) << acct.machine().Log();
  EXPECT_EQ(login.server, 2u);
  EXPECT_EQ(login.account().UA_name.view(), "ALICE");
  EXPECT_EQ(login.minutes, 0u);
  EXPECT_EQ(Ask(5, "ALICE", "WRONG").result, ERROR_INVALID_PASSWORD);
  EXPECT_EQ(Ask(5, "NOBODY", "WONDER").result, ERROR_INVALID_PASSWORD);
  // Only the chosen server: the first is not reachable.
  EXPECT_EQ(Ask(5, "ALICE", "WONDER", {}, 1).result, ERROR_REM_NOT_LIST);
  EXPECT_EQ(Ask(5, "ALICE", "WONDER", {}, 2).result, 0u);

  // The account records, the one for its owner without the password.
  Asked own = Ask(13, "ALICE");
  ASSERT_EQ(own.result, 0u);
  EXPECT_EQ(own.account().UA_name.view(), "ALICE");
  EXPECT_EQ(own.account().UA_internal, (std::array<uint8_t, 16>{}));
  EXPECT_EQ(Ask(13, "NOBODY").result, ERROR_INVALID_PASSWORD);
  Asked full = Ask(16, "ALICE");
  ASSERT_EQ(full.result, 0u);
  EXPECT_EQ(full.account().UA_internal, Encoded("WONDER").bytes);

  // The enumeration, from the start.
  Asked first = Ask(12, nullptr);
  ASSERT_EQ(first.result, 0u);
  EXPECT_EQ(first.index, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.reply.data())), "ADMIN");
  Asked second = Ask(12, nullptr, {}, {}, 0, first.index);
  ASSERT_EQ(second.result, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.reply.data())), "ALICE");

  // The last login, stamped on the account server.
  ASSERT_EQ(Ask(17, "ALICE").result, 0u);
  EXPECT_EQ(Ask(16, "ALICE").account().UA_last_login_time, core::DbaseToday());

  // A new password, then a disabled account.
  EXPECT_EQ(Ask(10, "ALICE", "WRONG", "LOOKING").result, ERROR_NETWORK_ACCESS_DENIED);
  ASSERT_EQ(Ask(10, "ALICE", "WONDER", "LOOKING").result, 0u);
  EXPECT_EQ(Ask(5, "ALICE", "WONDER").result, ERROR_INVALID_PASSWORD);
  EXPECT_EQ(Ask(5, "ALICE", "LOOKING").result, 0u);
  ASSERT_EQ(Ask(11, "ALICE", "LOOKING").result, 0u);
  EXPECT_EQ(Ask(5, "ALICE", "LOOKING").result, ERROR_OUT_OF_STRUCTURES);

  // An adapter that the machine does not have is never reached; adapter 0 is.
  module.Check(Servers({{"ACCT", 3}}));
  EXPECT_EQ(Ask(16, "ADMIN").result, ERROR_REM_NOT_LIST);
  module.Check(Servers({{"ACCT", 0}}));
  EXPECT_EQ(Ask(16, "ADMIN").result, 0u);

  // Only the address that LAN_PEERS gives: a server of that name anywhere else is not asked,
  // and neither is one that LAN_PEERS does not name.
  ::setenv("LAN_PEERS", "ACCT@127.0.0.9", 1);
  EXPECT_EQ(Ask(16, "ADMIN").result, ERROR_REM_NOT_LIST);
  ::setenv("LAN_PEERS", "OTHER@127.0.0.9", 1);
  EXPECT_EQ(Ask(16, "ADMIN").result, kNoAnswer);
}

// ---- A stand-in server

Bytes Reply(uint8_t command, uint16_t error, const Bytes& body) {
  Bytes reply = body;
  const Bytes header = {'S',
                        'N',
                        'B',
                        0xFF,
                        0,
                        0,
                        0,
                        static_cast<uint8_t>(command | 0x80),
                        static_cast<uint8_t>(error),
                        static_cast<uint8_t>(error >> 8),
                        0,
                        0,
                        0,
                        0};
  reply.insert(reply.begin(), header.begin(), header.end());
  return reply;
}

Bytes FullAccount(std::string_view name, std::string_view password) {
  core::FullAccountReply record{};
  record.account.UA_name.Assign(name);
  record.account.UA_internal = Encoded(password).bytes;
  record.account.UA_concurrent = 4;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return Bytes(bytes, bytes + sizeof record);
}

// FAKE on the machine of this process, in a NetBIOS context of its own: it takes one call,
// greets, receives the request and sends the reply that it was given.
class FakeServer {
 public:
  explicit FakeServer(const std::string& machine_directory) {
    Result<std::unique_ptr<netbios::Context>> context = netbios::Context::Open(machine_directory);
    if (!context.ok()) return;
    context_ = std::move(*context);
    netbios::Ncb add = Command(netbios::kAddName);
    if (context_->Submit(&add) == netbios::kGood) number_ = add.num;
  }
  ~FakeServer() { Join(); }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  bool ready() const { return number_ != 0; }
  void AnswerOnce(Bytes reply) {
    Join();
    request_.clear();
    thread_ = std::thread([this, reply = std::move(reply)]() mutable {
      netbios::Ncb listen = Command(netbios::kListen);
      std::memset(listen.callname, ' ', sizeof listen.callname);
      listen.callname[0] = '*';
      if (context_->Submit(&listen) != netbios::kGood) return;
      const uint8_t lsn = listen.lsn;
      netbios::Ncb greet = Command(netbios::kSend, lsn);
      if (context_->Submit(&greet) != netbios::kGood) return;
      std::array<uint8_t, 512> received{};
      netbios::Ncb receive = Command(netbios::kReceive, lsn);
      receive.buffer = received.data();
      receive.length = received.size();
      if (context_->Submit(&receive) != netbios::kGood) return;
      request_.assign(received.begin(), received.begin() + receive.length);
      netbios::Ncb send = Command(netbios::kSend, lsn);
      send.buffer = reply.data();
      send.length = static_cast<uint16_t>(reply.size());
      if (context_->Submit(&send) != netbios::kGood) return;
      netbios::Ncb end = Command(netbios::kReceive, lsn);  // until the caller hangs up
      end.buffer = received.data();
      end.length = received.size();
      end.rto = 20;
      static_cast<void>(context_->Submit(&end));
      netbios::Ncb hang_up = Command(netbios::kHangUp, lsn);
      static_cast<void>(context_->Submit(&hang_up));
    });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  const Bytes& request() {
    Join();
    return request_;
  }

 private:
  static netbios::Ncb Command(uint8_t command, uint8_t lsn = 0) {
    netbios::Ncb ncb;
    ncb.command = command;
    ncb.lsn = lsn;
    std::memset(ncb.name, ' ', sizeof ncb.name);
    std::memcpy(ncb.name, "FAKE", 4);
    ncb.name[15] = 0x01;
    return ncb;
  }

  std::unique_ptr<netbios::Context> context_;
  uint8_t number_ = 0;
  std::thread thread_;
  Bytes request_;
};

TEST(PeerModule, AReplyCountsOnlyWhenItAnswersTheRequestForTheNameAsked) {
  test::TestMachine machine(test::TestMachine::Options{.name = "HOST"});
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  const test::Outcome up = machine.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << machine.Log();
  os2::SetMachineDirectory(machine.directory());
  ::setenv("LAN_PEERS", ("FAKE@" + machine.address()).c_str(), 1);
  FakeServer fake(machine.directory());
  ASSERT_TRUE(fake.ready());
  BecomeServer("ASKER");
  Module module;
  ASSERT_TRUE(module.loaded());
  module.Check(Servers({{"FAKE", 255}}));

  const Bytes alice = FullAccount("ALICE", "PW");
  struct Case {
    const char* what;
    Bytes reply;
    uint32_t result;
  };
  Bytes forged = Reply(0x32, 0, alice);
  forged[3] = 0x00;
  Bytes short_one = Reply(0x32, 0, alice);
  short_one.pop_back();
  const Case cases[] = {
      {"the record asked for", Reply(0x32, 0, alice), 0},
      {"a wildcard record", Reply(0x32, 0, FullAccount("ALI*", "PW")), 0},
      {"a record of another account", Reply(0x32, 0, FullAccount("BOB", "PW")), kNoAnswer},
      {"a record with another password", Reply(0x32, 0, FullAccount("ALICE", "XX")),
       ERROR_INVALID_PASSWORD},
      {"no such account", Reply(0x32, 65, {}), ERROR_INVALID_PASSWORD},
      {"another refusal", Reply(0x32, 84, {}), ERROR_OUT_OF_STRUCTURES},
      {"the answer to another command", Reply(0x27, 0, alice), kNoAnswer},
      {"a short reply", short_one, kNoAnswer},
      {"no signature", forged, kNoAnswer},
  };
  for (const Case& c : cases) {
    fake.AnswerOnce(c.reply);
    const Asked asked = Ask(5, "ALICE", "PW");
    EXPECT_EQ(asked.result, c.result) << c.what;
    // The request names the account and carries no password.
    const Bytes& request = fake.request();
    ASSERT_EQ(request.size(), 24u) << c.what;
    EXPECT_EQ(request[7], 0x32);
    EXPECT_EQ(std::string(request.begin() + 8, request.begin() + 13), "ALICE");
    EXPECT_EQ(Bytes(request.begin() + 13, request.end()), Bytes(11, 0));
  }

  // The stamp of the last login carries today's date.
  fake.AnswerOnce(Reply(0x33, 0, {}));
  ASSERT_EQ(Ask(17, "ALICE").result, 0u);
  const Bytes& stamp = fake.request();
  ASSERT_EQ(stamp.size(), 28u);
  const AccountDate today = core::DbaseToday();
  EXPECT_EQ(Bytes(stamp.begin() + 24, stamp.end()),
            (Bytes{static_cast<uint8_t>(today.year), static_cast<uint8_t>(today.year >> 8),
                   today.day, today.month}));

  // Resetting the module's adapters leaves every other NetBIOS client of the process alone:
  // FAKE still answers once the list is checked again.
  ASSERT_EQ(module(nullptr, 6), 0u);
  fake.AnswerOnce(Reply(0x32, 0, alice));
  ASSERT_EQ(module(nullptr, 2), 0u);
  EXPECT_EQ(Ask(5, "ALICE", "PW").result, 0u);
  ASSERT_EQ(module(nullptr, 7), 0u);
}

}  // namespace
}  // namespace qm::peer
