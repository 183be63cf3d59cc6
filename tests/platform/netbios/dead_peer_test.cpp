// A peer that vanishes from the network without a word: its packets are dropped in a network
// namespace of this test's own, and both sides of the session must notice within a minute.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "platform/netbios/engine.h"
#include "platform/netbios/ncb.h"
#include "tests/support/machine_rig.h"

namespace qm::netbios {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void SetName(char (&field)[16], std::string_view text) {
  std::memset(field, ' ', 16);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 15));
}

// Why this process cannot have a network of its own, or empty once it has one.
std::string OwnNetwork() {
  if (::unshare(CLONE_NEWNET) != 0)
    return std::string("network namespaces: ") + std::strerror(errno);
  const test::Outcome up = test::RunCommand({"ip", "link", "set", "lo", "up"});
  if (up.exit_code != 0) return "the loopback device of a new network namespace: " + up.output;
  return {};
}

TEST(NetbiosDeadPeer, IsNoticedWithinAMinute) {
  QM_REQUIRE_HOST(OwnNetwork());
  test::TestMachine alpha(test::TestMachine::Options{.name = "DEADA"});
  test::TestMachine beta(
      test::TestMachine::Options{.name = "DEADB", .port_base = alpha.port_base()});
  ASSERT_TRUE(alpha.created() && beta.created()) << alpha.init_outcome().output;
  ASSERT_EQ(alpha.Up().exit_code, 0) << alpha.Log();
  ASSERT_EQ(beta.Up().exit_code, 0) << beta.Log();
  Result<std::unique_ptr<Context>> server = Context::Open(alpha.directory());
  Result<std::unique_ptr<Context>> client = Context::Open(beta.directory());
  ASSERT_TRUE(server.ok() && client.ok());

  Ncb listen;
  listen.command = kListen | kNoWait;
  SetName(listen.name, "DEADA");
  SetName(listen.callname, "*");
  ASSERT_EQ((*server)->Submit(&listen), kGood);
  Ncb call;
  call.command = kCall;
  SetName(call.name, "DEADB");
  SetName(call.callname, "DEADA");
  ASSERT_EQ((*client)->Submit(&call), kGood);
  WaitForCompletion(listen);
  ASSERT_EQ(listen.retcode, kGood);

  // From now on nothing passes between the two addresses, and nothing says so: no reset, no
  // error, only silence.
  for (const std::vector<std::string>& rule : std::vector<std::vector<std::string>>{
           {"ip", "rule", "add", "pref", "100", "lookup", "local"},
           {"ip", "rule", "del", "pref", "0"},
           {"ip", "rule", "add", "pref", "10", "from", alpha.address(), "to", beta.address(),
            "blackhole"},
           {"ip", "rule", "add", "pref", "11", "from", beta.address(), "to", alpha.address(),
            "blackhole"}}) {
    const test::Outcome done = test::RunCommand(rule);
    ASSERT_EQ(done.exit_code, 0) << done.output;
  }

  // The client waits with a no-wait RECEIVE, the server with a wait RECEIVE.
  uint8_t client_room[16], server_room[16];
  Ncb waiting;
  waiting.command = kReceive | kNoWait;
  waiting.lsn = call.lsn;
  waiting.buffer = client_room;
  waiting.length = sizeof client_room;
  ASSERT_EQ((*client)->Submit(&waiting), kGood);
  Ncb receive;
  receive.command = kReceive;
  receive.lsn = listen.lsn;
  receive.buffer = server_room;
  receive.length = sizeof server_room;
  const auto start = Clock::now();
  EXPECT_EQ((*server)->Submit(&receive), kSessionEndedAbnormally);
  EXPECT_LT(Clock::now() - start, 60s);
  WaitForCompletion(waiting);
  EXPECT_EQ(waiting.retcode, kSessionEndedAbnormally);
  EXPECT_LT(Clock::now() - start, 60s);
}

}  // namespace
}  // namespace qm::netbios
