/*
 * Runs the NetBIOS engine end to end: tests submit Ncb command blocks to contexts on two machines
 * that share a port base, then check codes, data and timing. The machines start once and are
 * shared by the fixture's tests, while names and sessions belong to the contexts that a test
 * opens. Command fills a block, and Connect joins a listening and a calling context into a Pair of
 * session numbers for SendText and ReceiveText. A block submitted with kNoWait must stay alive,
 * with its buffers, until it completes, so tests wait for it, cancel it or reset.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/netbios/config.h"
#include "platform/netbios/engine.h"
#include "platform/netbios/ncb.h"
#include "platform/netbios/sockets.h"
#include "platform/netbios/wire.h"
#include "tests/support/machine_rig.h"

namespace qm::netbios {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Names of this test program, so that other programs of the host, which may share a port base,
// never hold the same.
std::string N(std::string_view base) {
  // Built once from the low 16 bits of the process id, as four hex digits: process 70000 (0x11170)
  // gives 1170. SetName keeps 15 characters, so a base of more than 11 would lose part of the tag.
  static const std::string tag = [] {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(::getpid()) & 0xFFFF);
    return std::string(text);
  }();
  return std::string(base) + tag;
}

// Two machines on loopback that hear each other: ALPHA and BETA share a port base.
struct Network {
  test::TestMachine alpha{test::TestMachine::Options{.name = N("ALPHA")}};
  std::unique_ptr<test::TestMachine> beta;
  // Gathers what went wrong while the machines were made and started. The fatal assertions cannot
  // be used in a constructor, so SetUp checks this text instead.
  std::string why;

  Network() {
    test::TestMachine::Options options;
    options.name = N("BETA");
    // Sharing the port base is what lets the two hear each other, so ALPHA has to exist before
    // BETA's options are filled.
    options.port_base = alpha.port_base();
    beta = std::make_unique<test::TestMachine>(options);
    for (test::TestMachine* machine : {&alpha, beta.get()}) {
      if (!machine->created()) why += machine->init_outcome().output;
      const test::Outcome up = machine->Up();
      if (up.exit_code != 0) why += up.output + machine->Log();
    }
  }
};

// Held for the whole program; the machines are removed at exit.
Network& Machines() {
  // The first SetUp builds the network and later tests reuse it, so a new test should pick names
  // that no other test adds.
  static Network network;
  return network;
}

std::unique_ptr<Context> Open(test::TestMachine& machine) {
  Result<std::unique_ptr<Context>> context = Context::Open(machine.directory());
  EXPECT_TRUE(context.ok()) << "error " << context.status() << "\n" << machine.Log();
  // Null after a recorded failure: EXPECT does not leave the function, so callers assert on the
  // pointer before they use it.
  return context.ok() ? std::move(*context) : nullptr;
}

void SetName(char (&field)[16], std::string_view text, char last = ' ') {
  // A name is exactly 16 bytes: up to 15 characters of text, padded with spaces, then `last`.
  // `ALPHA1170` becomes nine characters, six spaces and the closing byte.
  std::memset(field, ' ', 16);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 15));
  field[15] = last;
}

Ncb Command(uint8_t command, std::string_view name = {}, std::string_view callname = {}) {
  Ncb ncb;
  ncb.command = command;
  // A name that is left out keeps the field as Ncb initialises it; it is not filled with spaces.
  if (!name.empty()) SetName(ncb.name, name);
  if (!callname.empty()) SetName(ncb.callname, callname);
  return ncb;
}

uint8_t AddName(Context& context, std::string_view name, bool group = false) {
  // The block is dropped, and with it the number of the name. Tests that need `num`, for datagrams
  // or RECEIVE ANY, submit a block of their own.
  Ncb ncb = Command(group ? kAddGroupName : kAddName, name);
  return context.Submit(&ncb);
}

// An open session: `server` listened on `name`, `client` called it.
struct Pair {
  uint8_t server_lsn = 0;
  uint8_t client_lsn = 0;
};

// `rto` is the receive time-out of the server's side, in half seconds.
Pair Connect(Context& server, Context& client, std::string_view name,
             std::string_view caller = N("CALLER"), uint8_t rto = 0) {
  // LISTEN goes first and without waiting, so that the same thread can then submit the CALL that
  // completes it.
  Ncb listen = Command(kListen | kNoWait, name, "*");
  listen.callname[0] = '*';
  listen.rto = rto;
  EXPECT_EQ(server.Submit(&listen), kGood);
  Ncb call = Command(kCall, caller, name);
  if (client.Submit(&call) != kGood) {
    ADD_FAILURE() << "CALL " << name << ": " << int{call.retcode};
    // The LISTEN still points into this stack frame, and no CALL will complete it now. Cancelling
    // it lets the wait below end before the frame goes away.
    Ncb cancel = Command(kCancel);
    cancel.buffer = reinterpret_cast<uint8_t*>(&listen);
    Ignore(static_cast<Status>(server.Submit(&cancel)));
  }
  // The return of CALL does not say that the listener's block is finished, so its session number
  // is read after this wait.
  WaitForCompletion(listen);
  EXPECT_EQ(listen.retcode, kGood);
  return {listen.lsn, call.lsn};
}

uint8_t SendText(Context& context, uint8_t lsn, std::string_view text) {
  Ncb send = Command(kSend);
  send.lsn = lsn;
  // The block has one buffer type for both directions, hence the cast. The length has 16 bits, so
  // a text above 65535 bytes would wrap.
  send.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
  send.length = static_cast<uint16_t>(text.size());
  return context.Submit(&send);
}

struct Received {
  uint8_t code = 0;
  std::string text;
};

Received ReceiveText(Context& context, uint8_t lsn, uint16_t capacity = 1024) {
  std::vector<uint8_t> buffer(capacity);
  Ncb receive = Command(kReceive);
  receive.lsn = lsn;
  receive.buffer = buffer.data();
  receive.length = capacity;
  Received received;
  received.code = context.Submit(&receive);
  // Submit has replaced the capacity in `length` by the number of bytes delivered. The text is
  // kept with kMessageIncomplete too, so a caller can collect a long message piece by piece.
  received.text.assign(reinterpret_cast<char*>(buffer.data()), receive.length);
  return received;
}

class NetbiosEngine : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with machines that did
  // not come up.
  void SetUp() override { ASSERT_EQ(Machines().why, ""); }
  test::TestMachine& alpha() { return Machines().alpha; }
  test::TestMachine& beta() { return *Machines().beta; }
};

TEST_F(NetbiosEngine, ProbesAdaptersAndResets) {
  const std::unique_ptr<Context> context = Open(alpha());
  ASSERT_TRUE(context);
  // The invalid command serves as a probe: an adapter that exists answers kIllegalCommand, and one
  // that does not answers kInvalidAdapter.
  Ncb probe = Command(kInvalidCommand);
  EXPECT_EQ(context->Submit(&probe), kIllegalCommand);
  EXPECT_EQ(probe.cmd_cplt, kIllegalCommand);
  probe.lana_num = 5;
  EXPECT_EQ(context->Submit(&probe), kInvalidAdapter) << "no such adapter";
  Ncb unknown = Command(kReset);
  unknown.lana_num = 7;
  EXPECT_EQ(context->Submit(&unknown), kInvalidAdapter);
  Ncb reset = Command(kReset);
  // The rest of the test runs into these limits: the LISTEN and the broadcast RECEIVE take both
  // command slots, so the third block is refused at Submit.
  reset.reset.sessions = 1;
  reset.reset.commands = 2;
  EXPECT_EQ(context->Submit(&reset), kGood);
  // Two commands may be outstanding; a third is refused.
  Ncb first = Command(kListen | kNoWait, N("ALPHA"), "*"), second = first, third = first;
  first.callname[0] = second.callname[0] = third.callname[0] = '*';
  EXPECT_EQ(context->Submit(&first), kGood);
  Ncb listen_two = Command(kReceiveBroadcastDatagram | kNoWait);
  listen_two.num = 0xFF;
  EXPECT_EQ(context->Submit(&listen_two), kGood);
  EXPECT_EQ(context->Submit(&third), kTooManyCommands);
  // RESET ends what is pending.
  EXPECT_EQ(context->Submit(&reset), kGood);
  // Both blocks are locals, so the test waits until each has completed and does not rely on the
  // return of RESET alone.
  WaitForCompletion(first);
  WaitForCompletion(listen_two);
  EXPECT_EQ(first.retcode, kCommandCancelled);
}

TEST_F(NetbiosEngine, NamesAreDefendedAcrossTheNetwork) {
  const std::unique_ptr<Context> on_alpha = Open(alpha());
  const std::unique_ptr<Context> also_alpha = Open(alpha());
  const std::unique_ptr<Context> on_beta = Open(beta());
  ASSERT_TRUE(on_alpha && also_alpha && on_beta);
  // The code tells where the conflict is: kDuplicateName comes from the same machine, be it the
  // same context or another, and kNameInUse from a holder on the other machine.
  EXPECT_EQ(AddName(*on_alpha, N("UNIQUE1")), kGood);
  EXPECT_EQ(AddName(*on_alpha, N("UNIQUE1")), kDuplicateName);
  EXPECT_EQ(AddName(*also_alpha, N("UNIQUE1")), kDuplicateName);
  EXPECT_EQ(AddName(*on_beta, N("UNIQUE1")), kNameInUse);
  // A group has many members, but a unique name cannot join one.
  EXPECT_EQ(AddName(*on_alpha, N("TEAM"), true), kGood);
  EXPECT_EQ(AddName(*on_beta, N("TEAM"), true), kGood);
  EXPECT_EQ(AddName(*also_alpha, N("TEAM"), true), kGood);
  EXPECT_EQ(AddName(*on_beta, N("UNIQUE1"), true), kNameInUse);
  // The asterisk means any caller in a LISTEN, so it cannot be added as a name.
  Ncb star = Command(kAddName, "*");
  EXPECT_EQ(on_alpha->Submit(&star), kNameNotFound);

  // Deleting the name frees it for the other machine.
  Ncb remove = Command(kDeleteName, N("UNIQUE1"));
  EXPECT_EQ(on_alpha->Submit(&remove), kGood);
  EXPECT_EQ(on_alpha->Submit(&remove), kNameNotFound);
  EXPECT_EQ(AddName(*on_beta, N("UNIQUE1")), kGood);
  // A RESET in one context leaves the names of another.
  EXPECT_EQ(AddName(*also_alpha, N("KEEPME")), kGood);
  Ncb reset = Command(kReset);
  EXPECT_EQ(on_alpha->Submit(&reset), kGood);
  // The refusal shows that the other context's name survived the RESET and is still defended on
  // the network.
  EXPECT_EQ(AddName(*on_beta, N("KEEPME")), kNameInUse);
}

TEST_F(NetbiosEngine, MessagesKeepTheirBoundaries) {
  const std::unique_ptr<Context> server = Open(alpha());
  const std::unique_ptr<Context> client = Open(beta());
  ASSERT_TRUE(server && client);
  ASSERT_EQ(AddName(*server, N("MSGSRV")), kGood);
  ASSERT_EQ(AddName(*client, N("CALLER")), kGood);
  // The 1 gives the server's side a receive time-out of half a second, which the time-out checks
  // further down rely on. The server's receives before them ask for messages that were already
  // sent.
  const Pair pair = Connect(*server, *client, N("MSGSRV"), N("CALLER"), 1);
  ASSERT_NE(pair.server_lsn, 0);

  EXPECT_EQ(SendText(*client, pair.client_lsn, "hello"), kGood);
  EXPECT_EQ(SendText(*client, pair.client_lsn, ""), kGood);
  EXPECT_EQ(SendText(*client, pair.client_lsn, "0123456789abcdefghij"), kGood);
  // Two buffers go out as one message, and a single RECEIVE gets them joined as `onetwo`.
  Ncb chain = Command(kChainSend);
  chain.lsn = pair.client_lsn;
  uint8_t first[] = {'o', 'n', 'e'}, second[] = {'t', 'w', 'o'};
  chain.buffer = first;
  chain.length = sizeof first;
  chain.chain.buffer = second;
  chain.chain.length = sizeof second;
  EXPECT_EQ(client->Submit(&chain), kGood);

  Received got = ReceiveText(*server, pair.server_lsn);
  EXPECT_EQ(got.code, kGood);
  EXPECT_EQ(got.text, "hello");
  got = ReceiveText(*server, pair.server_lsn);
  EXPECT_EQ(got.code, kGood) << "an empty message is delivered";
  EXPECT_EQ(got.text, "");
  // Twenty bytes read eight at a time come as 8 + 8 + 4. The first two pieces carry
  // kMessageIncomplete, and the last carries kGood because nothing of the message is left.
  got = ReceiveText(*server, pair.server_lsn, 8);
  EXPECT_EQ(got.code, kMessageIncomplete);
  EXPECT_EQ(got.text, "01234567");
  got = ReceiveText(*server, pair.server_lsn, 8);
  EXPECT_EQ(got.code, kMessageIncomplete);
  EXPECT_EQ(got.text, "89abcdef");
  got = ReceiveText(*server, pair.server_lsn, 8);
  EXPECT_EQ(got.code, kGood);
  EXPECT_EQ(got.text, "ghij");
  got = ReceiveText(*server, pair.server_lsn);
  EXPECT_EQ(got.text, "onetwo");

  // A large message goes both ways whole.
  std::string large(60000, 'x');
  // The letters repeat every 26 bytes, so a shifted or swapped piece shows up in the comparison,
  // where a text of one letter would hide it.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  // 60000 bytes may be more than the sockets take at once, so the send has its own thread while
  // this one receives.
  std::thread sender([&] { EXPECT_EQ(SendText(*server, pair.server_lsn, large), kGood); });
  got = ReceiveText(*client, pair.client_lsn, 65535);
  sender.join();
  EXPECT_EQ(got.code, kGood);
  EXPECT_EQ(got.text, large);

  // The engine tells the peer's address.
  const Result<PeerAddress> peer = server->PeerOf(0, pair.server_lsn);
  ASSERT_TRUE(peer.ok());
  in_addr beta_address{};
  ::inet_pton(AF_INET, beta().address().c_str(), &beta_address);
  // The engine gives the address in host byte order, so the value from inet_pton is converted
  // before the comparison.
  EXPECT_EQ(peer->address, ntohl(beta_address.s_addr));

  // The LISTEN's receive time-out holds for the session, and leaves it open.
  const auto start = Clock::now();
  got = ReceiveText(*server, pair.server_lsn, 100);
  EXPECT_EQ(got.code, kCommandTimedOut);
  // The time-out is 500 ms, and the lower bound of 400 ms leaves some room for timing.
  EXPECT_GE(Clock::now() - start, 400ms);
  EXPECT_EQ(SendText(*client, pair.client_lsn, "still here"), kGood);
  EXPECT_EQ(ReceiveText(*server, pair.server_lsn).text, "still here");
  // A no-wait RECEIVE times out too, on the context's thread.
  uint8_t nothing[8];
  Ncb late = Command(kReceive | kNoWait);
  late.lsn = pair.server_lsn;
  late.buffer = nothing;
  late.length = sizeof nothing;
  const auto submitted = Clock::now();
  ASSERT_EQ(server->Submit(&late), kGood);
  WaitForCompletion(late);
  EXPECT_EQ(late.retcode, kCommandTimedOut);
  EXPECT_GE(Clock::now() - submitted, 400ms);
  EXPECT_LT(Clock::now() - submitted, 2s);

  // HANG UP ends the peer's pending RECEIVE with "session closed".
  Ncb pending = Command(kReceive | kNoWait);
  uint8_t room[16];
  pending.lsn = pair.server_lsn;
  pending.buffer = room;
  pending.length = sizeof room;
  ASSERT_EQ(server->Submit(&pending), kGood);
  Ncb hang_up = Command(kHangUp);
  // Each side has its own number for the session: the client hangs up with its number, while the
  // server's pending RECEIVE and its last SEND use the server's.
  hang_up.lsn = pair.client_lsn;
  EXPECT_EQ(client->Submit(&hang_up), kGood);
  WaitForCompletion(pending);
  EXPECT_EQ(pending.retcode, kSessionClosed);
  EXPECT_EQ(SendText(*server, pair.server_lsn, "gone"), kIllegalLocalSession);
}

// Separates three cases: an unknown name ends in kNoAnswer, a known name without a LISTEN in
// kSessionRejected, and a known name whose LISTEN comes half a second late in a session. The last
// one needs a CALL that does not give up at the first refusal.
TEST_F(NetbiosEngine, CallsFindListenersOrSayWhyNot) {
  const std::unique_ptr<Context> server = Open(alpha());
  const std::unique_ptr<Context> client = Open(beta());
  ASSERT_TRUE(server && client);
  ASSERT_EQ(AddName(*server, N("LATE")), kGood);
  ASSERT_EQ(AddName(*client, N("CALLER2")), kGood);

  // Nobody has the name.
  Ncb nowhere = Command(kCall, N("CALLER2"), N("NOBODYHERE"));
  EXPECT_EQ(client->Submit(&nowhere), kNoAnswer);
  // The name is there, but no LISTEN comes.
  Ncb refused = Command(kCall, N("CALLER2"), N("LATE"));
  EXPECT_EQ(client->Submit(&refused), kSessionRejected);
  // A call that comes between two LISTENs waits for the next.
  std::thread listener([&] {
    std::this_thread::sleep_for(500ms);
    Ncb listen = Command(kListen, N("LATE"), "*");
    listen.callname[0] = '*';
    EXPECT_EQ(server->Submit(&listen), kGood);
    // The LISTEN took any caller, and on completion its callname field holds the name of the one
    // that came.
    EXPECT_EQ(std::string(listen.callname, N("CALLER2").size()), N("CALLER2"));
  });
  Ncb call = Command(kCall, N("CALLER2"), N("LATE"));
  EXPECT_EQ(client->Submit(&call), kGood);
  listener.join();
}

TEST_F(NetbiosEngine, SeveralClientsListenOnTheMachineName) {
  const std::unique_ptr<Context> first = Open(alpha());
  const std::unique_ptr<Context> second = Open(alpha());
  const std::unique_ptr<Context> caller = Open(beta());
  ASSERT_TRUE(first && second && caller);
  Ncb listens[2] = {Command(kListen | kNoWait, N("ALPHA"), "*"),
                    Command(kListen | kNoWait, N("ALPHA"), "*")};
  for (Ncb& listen : listens) listen.callname[0] = '*';
  // The LISTENs belong to different contexts of one machine and use the machine's own name, which
  // neither context has added.
  ASSERT_EQ(first->Submit(&listens[0]), kGood);
  ASSERT_EQ(second->Submit(&listens[1]), kGood);
  // Two calls for two LISTENs: the second must reach the one that is still free.
  for (int i = 0; i < 2; ++i) {
    Ncb call = Command(kCall, N("BETA"), N("ALPHA"));
    EXPECT_EQ(caller->Submit(&call), kGood);
  }
  for (Ncb& listen : listens) {
    if (Completion(listen) == kReturnPending) {
      Ncb cancel = Command(kCancel);
      cancel.buffer = reinterpret_cast<uint8_t*>(&listen);
      // The loop does not track which context owns the block, so both are asked to cancel it; |
      // evaluates both sides, where || could stop after the first. The block must not be pending
      // when this frame ends.
      Ignore(static_cast<Status>(first->Submit(&cancel) | second->Submit(&cancel)));
    }
    EXPECT_EQ(listen.retcode, kGood) << alpha().Log();
    EXPECT_EQ(std::string(listen.callname, N("BETA").size()), N("BETA"));
  }
}

// Atomic because a post routine can run on a thread of the context while the test reads the count.
std::atomic<int> posted = 0;
void Posted(Ncb*) { ++posted; }

TEST_F(NetbiosEngine, NoWaitCommandsPostAndCanBeCancelled) {
  const std::unique_ptr<Context> server = Open(alpha());
  const std::unique_ptr<Context> client = Open(beta());
  ASSERT_TRUE(server && client);
  ASSERT_EQ(AddName(*server, N("POSTSRV")), kGood);
  ASSERT_EQ(AddName(*client, N("POSTCLI")), kGood);
  const Pair pair = Connect(*server, *client, N("POSTSRV"), N("POSTCLI"));

  uint8_t room[32];
  Ncb receive = Command(kReceive | kNoWait);
  receive.lsn = pair.server_lsn;
  receive.buffer = room;
  receive.length = sizeof room;
  receive.post = Posted;
  posted = 0;
  ASSERT_EQ(server->Submit(&receive), kGood);
  EXPECT_EQ(Completion(receive), kReturnPending);
  EXPECT_EQ(SendText(*client, pair.client_lsn, "posted"), kGood);
  WaitForCompletion(receive);
  EXPECT_EQ(receive.retcode, kGood);
  // A completed block does not mean that its post routine has run yet, so the count is polled for
  // up to a second, 100 times 10 ms.
  for (int i = 0; i < 100 && posted == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(posted, 1);

  // A cancelled RECEIVE leaves the session; a cancelled LISTEN ends.
  ASSERT_EQ(server->Submit(&receive), kGood);
  // CANCEL finds its target by the address of the block, not by a session or a command code.
  Ncb cancel = Command(kCancel);
  cancel.buffer = reinterpret_cast<uint8_t*>(&receive);
  EXPECT_EQ(server->Submit(&cancel), kGood);
  // No wait is needed here: when CANCEL returns, the cancelled block already has its code.
  EXPECT_EQ(receive.retcode, kCommandCancelled);
  EXPECT_EQ(SendText(*client, pair.client_lsn, "after"), kGood);
  EXPECT_EQ(ReceiveText(*server, pair.server_lsn).text, "after");

  Ncb listen = Command(kListen | kNoWait, N("POSTSRV"), "*");
  listen.callname[0] = '*';
  ASSERT_EQ(server->Submit(&listen), kGood);
  cancel.buffer = reinterpret_cast<uint8_t*>(&listen);
  EXPECT_EQ(server->Submit(&cancel), kGood);
  EXPECT_EQ(listen.retcode, kCommandCancelled);
  EXPECT_EQ(server->Submit(&cancel), kCompletedWhileCancelling) << "no longer pending";
  // A block that was never submitted gets the same answer as one that has already ended.
  Ncb add = Command(kAddName, "X");
  cancel.buffer = reinterpret_cast<uint8_t*>(&add);
  EXPECT_EQ(server->Submit(&cancel), kCompletedWhileCancelling);
}

// The threads of this process.
int Threads() {
  // Looks for the kernel's count of this process's threads. The result stays -1 if the file cannot
  // be opened or has no such entry.
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  int threads = -1;
  while (status && std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
  }
  if (status) std::fclose(status);
  return threads;
}

// Marks the test's own thread, so that PostedWhere can tell a post that runs inside Submit from
// one on a thread of the context.
thread_local bool in_test_thread = false;
std::atomic<int> posted_here = 0, posted_elsewhere = 0;
void PostedWhere(Ncb*) { ++(in_test_thread ? posted_here : posted_elsewhere); }

TEST_F(NetbiosEngine, NoWaitCommandsNeedNoThreadOfTheirOwn) {
  const std::unique_ptr<Context> server = Open(alpha());
  const std::unique_ptr<Context> client = Open(beta());
  ASSERT_TRUE(server && client);
  ASSERT_EQ(AddName(*server, N("MANYSRV")), kGood);
  ASSERT_EQ(AddName(*client, N("MANYCLI")), kGood);
  constexpr int kSessions = 12;
  std::vector<Pair> pairs;
  for (int i = 0; i < kSessions; ++i)
    pairs.push_back(Connect(*server, *client, N("MANYSRV"), N("MANYCLI")));
  in_test_thread = true;
  posted_here = posted_elsewhere = 0;

  // A message that is there already completes its RECEIVE before Submit returns, and the post
  // routine runs on the submitting thread.
  ASSERT_EQ(SendText(*client, pairs[0].client_lsn, "early"), kGood);
  // Gives the message time to cross, since the case at hand is a RECEIVE that finds it already
  // there.
  std::this_thread::sleep_for(100ms);
  uint8_t early[16];
  Ncb at_once = Command(kReceive | kNoWait);
  at_once.lsn = pairs[0].server_lsn;
  at_once.buffer = early;
  at_once.length = sizeof early;
  at_once.post = PostedWhere;
  ASSERT_EQ(server->Submit(&at_once), kGood);
  EXPECT_EQ(Completion(at_once), kGood);
  EXPECT_EQ(posted_here, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(early), at_once.length), "early");

  // RECEIVEs that wait, one on each session, share one thread of the context.
  const int before = Threads();
  // Sized once and not resized while commands are pending, because the engine works through
  // pointers to these blocks and to the buffers below.
  std::vector<Ncb> receives(kSessions);
  std::vector<std::array<uint8_t, 16>> rooms(kSessions);
  for (int i = 0; i < kSessions; ++i) {
    receives[i] = Command(kReceive | kNoWait);
    receives[i].lsn = pairs[i].server_lsn;
    receives[i].buffer = rooms[i].data();
    receives[i].length = 16;
    receives[i].post = PostedWhere;
    ASSERT_EQ(server->Submit(&receives[i]), kGood);
  }
  // Twelve waiting RECEIVEs may add one thread at most; a thread for each would add twelve.
  EXPECT_LE(Threads(), before + 1);
  // The messages are sent in the reverse of the order in which the RECEIVEs were submitted. Each
  // carries its index, so a message that completes the wrong block is noticed.
  for (int i = kSessions - 1; i >= 0; --i) {
    EXPECT_EQ(SendText(*client, pairs[i].client_lsn, std::to_string(i)), kGood);
  }
  for (int i = 0; i < kSessions; ++i) {
    WaitForCompletion(receives[i]);
    EXPECT_EQ(receives[i].retcode, kGood);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rooms[i].data()), receives[i].length),
              std::to_string(i));
  }
  for (int i = 0; i < 100 && posted_elsewhere < kSessions; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(posted_elsewhere, kSessions);
  EXPECT_EQ(posted_here, 1);
  in_test_thread = false;

  // A RECEIVE that waits on its own thread ends as soon as it is cancelled.
  const auto start = Clock::now();
  for (int i = 0; i < 10; ++i) {
    uint8_t room[16];
    Ncb receive = Command(kReceive);
    receive.lsn = pairs[1].server_lsn;
    receive.buffer = room;
    receive.length = sizeof room;
    // This RECEIVE blocks its thread inside Submit. The test spins until the block is pending,
    // because a CANCEL that came sooner would find nothing to cancel.
    std::thread receiver([&] { EXPECT_EQ(server->Submit(&receive), kCommandCancelled); });
    while (Completion(receive) != kReturnPending) std::this_thread::yield();
    Ncb cancel = Command(kCancel);
    cancel.buffer = reinterpret_cast<uint8_t*>(&receive);
    EXPECT_EQ(server->Submit(&cancel), kGood);
    receiver.join();
  }
  // Ten rounds in under 300 ms leave less than 30 ms each, so a waiting RECEIVE that looked for
  // its cancellation at long intervals would fail here.
  EXPECT_LT(Clock::now() - start, 300ms) << "ten cancels";
  EXPECT_EQ(SendText(*client, pairs[1].client_lsn, "after"), kGood);
  EXPECT_EQ(ReceiveText(*server, pairs[1].server_lsn).text, "after");
}

// A post routine that submits its RECEIVE again, as a program that reads a stream does.
struct Reader {
  Context* context = nullptr;
  Ncb receive;
  uint8_t room[16];
  std::atomic<int> messages = 0;
  std::atomic<bool> ended = false;
};
// A post routine gets nothing but the block, so it reaches its state through this pointer. The
// test sets it before the first Submit and clears it once the stream has ended.
Reader* reader = nullptr;
// How deep posts nest on each thread.
thread_local int post_depth = 0;
// Kept per thread, so the test reads the depth reached on its own thread, where the 300 posts are
// expected to run.
thread_local int deepest_post = 0;

// After a good message it submits the same block again, which may complete at once. The post for
// that has to wait until this call returns, or 300 waiting messages would nest 300 deep. A code
// other than kGood ends the stream and wakes the test.
void ReadAgain(Ncb* ncb) {
  Reader& r = *reader;
  deepest_post = std::max(deepest_post, ++post_depth);
  if (ncb->retcode == kGood) {
    ++r.messages;
    // The finished RECEIVE left the length of its message here, 1 for `m`, so the full size is put
    // back before the block is used again.
    ncb->length = sizeof r.room;
    // The outcome is seen in the block when it is posted again, so the code returned here is
    // dropped.
    static_cast<void>(r.context->Submit(ncb));
  } else {
    r.ended = true;
    r.ended.notify_all();
  }
  --post_depth;
}

TEST_F(NetbiosEngine, PostsThatSubmitAgainDoNotNest) {
  const std::unique_ptr<Context> server = Open(alpha());
  const std::unique_ptr<Context> client = Open(beta());
  ASSERT_TRUE(server && client);
  ASSERT_EQ(AddName(*server, N("STREAMS")), kGood);
  ASSERT_EQ(AddName(*client, N("STREAMC")), kGood);
  const Pair pair = Connect(*server, *client, N("STREAMS"), N("STREAMC"));
  constexpr int kMessages = 300;
  for (int i = 0; i < kMessages; ++i) ASSERT_EQ(SendText(*client, pair.client_lsn, "m"), kGood);
  std::this_thread::sleep_for(200ms);  // all of them are there before the first RECEIVE
  Reader state;
  state.context = server.get();
  reader = &state;
  state.receive = Command(kReceive | kNoWait);
  state.receive.lsn = pair.server_lsn;
  state.receive.buffer = state.room;
  state.receive.length = sizeof state.room;
  state.receive.post = ReadAgain;
  ASSERT_EQ(server->Submit(&state.receive), kGood);
  // Checked without a wait: the posts must have run before Submit returned. The 300th post leaves
  // one more RECEIVE pending, and the HANG UP below is what ends it.
  EXPECT_EQ(state.messages, kMessages) << "each completed at once";
  EXPECT_EQ(deepest_post, 1);
  Ncb hang_up = Command(kHangUp);
  hang_up.lsn = pair.client_lsn;
  EXPECT_EQ(client->Submit(&hang_up), kGood);
  // Blocks until the flag is no longer false. `state` and `reader` have to stay valid until then,
  // because the last post still uses both.
  state.ended.wait(false);
  EXPECT_EQ(state.receive.retcode, kSessionClosed);
  reader = nullptr;
}

Context* resetting = nullptr;
// -1 means that the RESET has not finished. The time is stored before the notify, so a thread that
// wakes sees the new value.
std::atomic<int64_t> reset_took_ms = -1;
// Resets the very context whose thread runs this routine. A RESET that waited for that thread to
// end would hang, so the time it takes is what the test looks at.
void ResetFromPost(Ncb*) {
  Ncb reset = Command(kReset);
  const auto start = Clock::now();
  EXPECT_EQ(resetting->Submit(&reset), kGood);
  reset_took_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  reset_took_ms.notify_all();
}

TEST_F(NetbiosEngine, APostRoutineMayResetItsContext) {
  const std::unique_ptr<Context> server = Open(alpha());
  const std::unique_ptr<Context> client = Open(beta());
  ASSERT_TRUE(server && client);
  ASSERT_EQ(AddName(*server, N("RESETS")), kGood);
  ASSERT_EQ(AddName(*client, N("RESETC")), kGood);
  const Pair first = Connect(*server, *client, N("RESETS"), N("RESETC"));
  const Pair second = Connect(*server, *client, N("RESETS"), N("RESETC"));
  uint8_t rooms[2][8];
  Ncb receives[2] = {Command(kReceive | kNoWait), Command(kReceive | kNoWait)};
  for (int i = 0; i < 2; ++i) {
    receives[i].lsn = i == 0 ? first.server_lsn : second.server_lsn;
    receives[i].buffer = rooms[i];
    receives[i].length = sizeof rooms[i];
  }
  receives[0].post = ResetFromPost;
  resetting = server.get();
  reset_took_ms = -1;
  ASSERT_EQ(server->Submit(&receives[0]), kGood);
  // This one has no post routine and gets no message, so the RESET alone can end it.
  ASSERT_EQ(server->Submit(&receives[1]), kGood);
  // The first completes on the context's thread, whose post routine resets: the second RECEIVE,
  // parked with that thread, ends too.
  EXPECT_EQ(SendText(*client, first.client_lsn, "go"), kGood);
  reset_took_ms.wait(-1);
  EXPECT_LT(reset_took_ms, 1000);
  WaitForCompletion(receives[1]);
  // Shows that it ended without a message, and leaves the exact code open.
  EXPECT_NE(receives[1].retcode, kGood);
  resetting = nullptr;
}

// A message of `size` bytes that says who sent it and which it is.
std::string Stamped(int sender, int number, size_t size) {
  // Stamped(1, 7, 10) gives `1:7:bbbbbb`. The head replaces the front of the filler, so the length
  // stays `size` as long as the head fits. The filler letter depends on the sender, so a foreign
  // piece shows up behind the head too.
  std::string text(size, static_cast<char>('a' + sender));
  const std::string head = std::to_string(sender) + ":" + std::to_string(number) + ":";
  text.replace(0, head.size(), head);
  return text;
}

TEST_F(NetbiosEngine, ThreadsShareSessionsWithoutMixingTheirMessages) {
  const std::unique_ptr<Context> server = Open(alpha());
  const std::unique_ptr<Context> client = Open(beta());
  ASSERT_TRUE(server && client);
  ASSERT_EQ(AddName(*server, N("BUSYSRV")), kGood);
  ASSERT_EQ(AddName(*client, N("BUSYCLI")), kGood);
  constexpr int kSessions = 8, kRounds = 100;
  std::vector<Pair> pairs;
  for (int i = 0; i < kSessions; ++i) {
    pairs.push_back(Connect(*server, *client, N("BUSYSRV"), N("BUSYCLI")));
  }
  // Each session has a thread on either side: the server's echoes what it receives.
  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0;
  for (int i = 0; i < kSessions; ++i) {
    // `i` is copied because the loop moves on while the threads run. The rest is used by reference
    // and stays valid until the joins below.
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        const Received got = ReceiveText(*server, pairs[i].server_lsn, 4096);
        if (got.code != kGood || SendText(*server, pairs[i].server_lsn, got.text) != kGood) {
          ++wrong;
          return;
        }
      }
    });
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        // Sizes run from 100 to 100 + 37 * 49 = 1913 bytes, below the 4096 that both sides receive
        // with, so one RECEIVE takes a whole message.
        const std::string text = Stamped(i, round, 100 + 37 * (round % 50));
        if (SendText(*client, pairs[i].client_lsn, text) != kGood ||
            ReceiveText(*client, pairs[i].client_lsn, 4096).text != text) {
          ++wrong;
          return;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);

  // Two threads send messages larger than the sockets hold on one session at once, while the
  // other side does not read yet: each arrives whole.
  constexpr int kEach = 60;  // more than the sockets of both sides hold
  constexpr size_t kHalf = 60000;
  std::thread senders[2];
  for (int sender = 0; sender < 2; ++sender) {
    senders[sender] = std::thread([&, sender] {
      for (int number = 0; number < kEach; ++number) {
        // 120000 bytes are more than a 16-bit length can state, so the message goes out as a
        // chained send of two halves of 60000.
        std::string text = Stamped(sender, number, 2 * kHalf);
        Ncb chain = Command(kChainSend);
        chain.lsn = pairs[0].client_lsn;
        chain.buffer = reinterpret_cast<uint8_t*>(text.data());
        chain.length = kHalf;
        chain.chain.buffer = reinterpret_cast<uint8_t*>(text.data()) + kHalf;
        chain.chain.length = kHalf;
        if (client->Submit(&chain) != kGood) ++wrong;
      }
    });
  }
  // Lets both senders run into full sockets before the first read, so that one may be stopped in
  // the middle of a message while the other wants to send.
  std::this_thread::sleep_for(300ms);
  int next[2] = {0, 0};
  for (int i = 0; i < 2 * kEach; ++i) {
    std::string message;
    Received got;
    // A message comes as 65535 bytes with kMessageIncomplete and then 54465 with kGood. If the
    // senders' pieces were mixed, the joined text would not match its stamp.
    do {
      got = ReceiveText(*server, pairs[0].server_lsn, 65535);
      message += got.text;
    } while (got.code == kMessageIncomplete);
    ASSERT_EQ(got.code, kGood);
    const int sender = message[0] - '0';
    ASSERT_TRUE(sender == 0 || sender == 1) << message.substr(0, 20);
    // A sender submits its messages one after the other, so they must arrive in that order and
    // `next` counts them per sender; how the two alternate is left open. EXPECT_TRUE with == keeps
    // a failure from printing 120000 bytes.
    EXPECT_TRUE(message == Stamped(sender, next[sender]++, 2 * kHalf)) << "message " << i;
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(wrong, 0);
}

// Sessions of one context hang up at once while other commands of theirs wait for a turn: each
// ending wakes the waiters of its session while the other HANG UP still works on its own.
TEST_F(NetbiosEngine, SessionsHangUpAtOnceWhileCommandsWaitForTheirTurn) {
  const std::unique_ptr<Context> server = Open(alpha());
  const std::unique_ptr<Context> client = Open(beta());
  ASSERT_TRUE(server && client);
  ASSERT_EQ(AddName(*server, N("HANGSRV")), kGood);
  ASSERT_EQ(AddName(*client, N("HANGCLI")), kGood);
  constexpr int kSessions = 2, kReceives = 2, kRounds = 20;
  // The clash depends on timing, so it is tried twenty times, each round with new sessions.
  for (int round = 0; round < kRounds; ++round) {
    Pair pairs[kSessions];
    for (Pair& pair : pairs) pair = Connect(*server, *client, N("HANGSRV"), N("HANGCLI"));
    // On each session one RECEIVE holds the receiving turn and the other waits for it.
    Ncb receives[kSessions][kReceives];
    uint8_t buffers[kSessions][kReceives][64];
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i) {
      for (int j = 0; j < kReceives; ++j) {
        Ncb& receive = receives[i][j];
        receive = Command(kReceive);
        receive.lsn = pairs[i].server_lsn;
        receive.buffer = buffers[i][j];
        receive.length = sizeof buffers[i][j];
        // Stores the address of the block in the closure, since `receive` is a reference that ends
        // with this pass of the loop.
        threads.emplace_back([&, ncb = &receive] { static_cast<void>(server->Submit(ncb)); });
      }
    }
    // Waits until each RECEIVE is pending. The short sleep after it gives the threads time to
    // settle, one with the turn and one waiting for it.
    for (auto& row : receives) {
      for (Ncb& receive : row) {
        while (Completion(receive) != kReturnPending) std::this_thread::yield();
      }
    }
    std::this_thread::sleep_for(5ms);
    // Holds both HANG UP threads at the gate, so that they submit as close together as they can.
    std::atomic<bool> go = false;
    uint8_t hung_up[kSessions] = {};
    for (int i = 0; i < kSessions; ++i) {
      threads.emplace_back([&, i] {
        Ncb hang_up = Command(kHangUp);
        hang_up.lsn = pairs[i].server_lsn;
        while (!go) std::this_thread::yield();
        // Each thread writes its own slot, and the slots are read after the joins, so they need no
        // lock.
        hung_up[i] = server->Submit(&hang_up);
      });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kSessions; ++i) {
      EXPECT_EQ(hung_up[i], kGood) << "round " << round;
      for (const Ncb& receive : receives[i]) {
        // The RECEIVE that held the turn and the one that waited for it must end with the same
        // code.
        EXPECT_EQ(receive.retcode, kSessionClosed) << "round " << round;
      }
      EXPECT_EQ(ReceiveText(*client, pairs[i].client_lsn).code, kSessionClosed);
    }
  }
}

TEST_F(NetbiosEngine, DatagramsReachTheirNames) {
  const std::unique_ptr<Context> sender = Open(alpha());
  const std::unique_ptr<Context> receiver = Open(beta());
  ASSERT_TRUE(sender && receiver);
  Ncb add = Command(kAddName, N("DGSEND"));
  ASSERT_EQ(sender->Submit(&add), kGood);
  // The datagram commands name their sender by the number from ADD NAME, so it is saved before the
  // block is reused.
  const uint8_t from = add.num;
  add = Command(kAddName, N("DGRECV"));
  ASSERT_EQ(receiver->Submit(&add), kGood);

  uint8_t room[600], broadcast_room[600];
  Ncb receive = Command(kReceiveDatagram | kNoWait);
  receive.num = add.num;
  receive.buffer = room;
  // Room for four bytes of a datagram of eight, so this RECEIVE has to end with kMessageIncomplete
  // and `data`.
  receive.length = 4;
  ASSERT_EQ(receiver->Submit(&receive), kGood);
  Ncb broadcast_receive = Command(kReceiveBroadcastDatagram | kNoWait);
  broadcast_receive.num = 0xFF;
  broadcast_receive.buffer = broadcast_room;
  broadcast_receive.length = sizeof broadcast_room;
  ASSERT_EQ(receiver->Submit(&broadcast_receive), kGood);
  uint8_t text[] = {'d', 'a', 't', 'a', 'g', 'r', 'a', 'm'};
  Ncb send = Command(kSendDatagram, {}, N("DGRECV"));
  send.num = from;
  send.buffer = text;
  send.length = sizeof text;
  // A datagram that comes before its RECEIVE reaches the name service is lost: send again.
  const auto deliver = [](Context& context, Ncb& datagram, const Ncb& wait) {
    // Sends up to 50 times, 100 ms apart, so for about five seconds, and stops once the receiving
    // block has completed.
    for (int i = 0; i < 50 && Completion(wait) == kReturnPending; ++i) {
      EXPECT_EQ(context.Submit(&datagram), kGood);
      std::this_thread::sleep_for(100ms);
    }
    return Completion(wait) != kReturnPending;
  };
  ASSERT_TRUE(deliver(*sender, send, receive));
  EXPECT_EQ(receive.retcode, kMessageIncomplete) << "four of eight bytes";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(room), receive.length), "data");
  EXPECT_EQ(std::string(receive.callname, N("DGSEND").size()), N("DGSEND"));

  Ncb broadcast = Command(kSendBroadcastDatagram);
  broadcast.num = from;
  broadcast.buffer = text;
  broadcast.length = sizeof text;
  ASSERT_TRUE(deliver(*sender, broadcast, broadcast_receive));
  EXPECT_EQ(broadcast_receive.retcode, kGood);
  EXPECT_EQ(broadcast_receive.length, sizeof text);

  // Once the name is found, its datagrams go to its owner alone: a node that hears the
  // subnet's broadcasts does not see them.
  Result<host::Fd> observer =
      BindUdp(0x7FFFFFFF, static_cast<uint16_t>(alpha().port_base() + 138), true);
  ASSERT_TRUE(observer.ok());
  // Empties the socket without blocking and tells whether anything was in it. One call can thus
  // discard old packets, and the next looks for new ones.
  const auto heard = [&] {
    uint8_t bytes[1500];
    bool any = false;
    while (::recv(observer->get(), bytes, sizeof bytes, MSG_DONTWAIT) > 0) any = true;
    return any;
  };
  // The first RECEIVE left 4 in the length, and all eight bytes need room for the block to end
  // with kGood.
  receive.length = sizeof room;
  ASSERT_EQ(receiver->Submit(&receive), kGood);
  std::this_thread::sleep_for(200ms);
  // Drops what has come in since the socket was bound, so that the next look concerns the datagram
  // sent below.
  static_cast<void>(heard());
  EXPECT_EQ(sender->Submit(&send), kGood);
  for (int i = 0; i < 100 && Completion(receive) == kReturnPending; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(Completion(receive), kGood);
  EXPECT_EQ(receive.length, sizeof text);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(heard()) << "a datagram to a unique name was broadcast";
  // A broadcast is heard there.
  EXPECT_EQ(sender->Submit(&broadcast), kGood);
  std::this_thread::sleep_for(100ms);
  // The counterpart of the check above: the observer does hear broadcasts, so its silence before
  // was no fault of the socket.
  EXPECT_TRUE(heard());

  // One byte over the 512 that a NetBIOS datagram may carry.
  uint8_t too_long[513] = {};
  send.buffer = too_long;
  send.length = sizeof too_long;
  EXPECT_EQ(sender->Submit(&send), kIllegalBufferLength);
  // No name here has the number 200. The length goes back into range, so that the number alone is
  // at fault.
  send.num = 200;
  send.length = 1;
  EXPECT_EQ(sender->Submit(&send), kIllegalNameNumber);
}

// The counters of frames sent (offset 20) and received (offset 24) of an adapter status.
uint32_t Counter(const uint8_t* status, size_t offset) {
  // Four bytes, lowest first: 2C 01 00 00 gives 300. The top byte is widened before its shift,
  // because 128 or more shifted by 24 does not fit an int.
  return status[offset] | status[offset + 1] << 8 | status[offset + 2] << 16 |
         static_cast<uint32_t>(status[offset + 3]) << 24;
}

TEST(NetbiosMachine, HoldsItsNameOnceItIsUp) {
  // A machine of its own, asked at once: the name is registered before `up` returns.
  test::TestMachine machine(test::TestMachine::Options{.name = N("FRESH")});
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  const test::Outcome up = machine.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << machine.Log();
  const std::unique_ptr<Context> context = Open(machine);
  ASSERT_TRUE(context);
  uint8_t status_buffer[600];
  Ncb status = Command(kAdapterStatus);
  status.callname[0] = '*';
  status.buffer = status_buffer;
  status.length = sizeof status_buffer;
  ASSERT_EQ(context->Submit(&status), kGood);
  // The status starts with 60 bytes, the last two of which hold the number of names, low byte
  // first. The names follow.
  const uint16_t names = static_cast<uint16_t>(status_buffer[58] | status_buffer[59] << 8);
  // No context has added a name yet, so the single entry has to be the machine's own.
  ASSERT_EQ(names, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(status_buffer + 60), N("FRESH").size()),
            N("FRESH"));
}

TEST_F(NetbiosEngine, AdapterStatusIsLiveLocallyAndRemotely) {
  const std::unique_ptr<Context> server = Open(alpha());
  const std::unique_ptr<Context> client = Open(beta());
  ASSERT_TRUE(server && client);
  ASSERT_EQ(AddName(*server, N("STATSRV")), kGood);
  ASSERT_EQ(AddName(*client, N("STATCLI")), kGood);

  uint8_t before[600], after[600];
  Ncb status = Command(kAdapterStatus);
  status.callname[0] = '*';
  status.buffer = before;
  status.length = sizeof before;
  ASSERT_EQ(server->Submit(&status), kGood);
  const uint16_t names = static_cast<uint16_t>(before[58] | before[59] << 8);
  EXPECT_GE(names, 2) << "ALPHA and STATSRV";
  // A name takes 18 bytes, so two names give 60 + 2 * 18 = 96.
  EXPECT_EQ(status.length, 60 + 18 * names);

  const Pair pair = Connect(*server, *client, N("STATSRV"), N("STATCLI"));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(SendText(*client, pair.client_lsn, "x"), kGood);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ReceiveText(*server, pair.server_lsn).text, "x");
  EXPECT_EQ(SendText(*server, pair.server_lsn, "y"), kGood);

  // Asked from the other machine, by name.
  Ncb remote = Command(kAdapterStatus, {}, N("STATSRV"));
  remote.callname[15] = ' ';
  remote.buffer = after;
  remote.length = sizeof after;
  ASSERT_EQ(client->Submit(&remote), kGood);
  // Other frames are counted as well, so the bounds are minimums: five messages received and one
  // sent since `before` was filled.
  EXPECT_GE(Counter(after, 24), Counter(before, 24) + 5);
  EXPECT_GE(Counter(after, 20), Counter(before, 20) + 1);
  bool listed = false;
  // Reads the low byte of the count, which is enough for up to 255 names, and steps through the
  // 18-byte entries.
  for (size_t i = 0; i < static_cast<size_t>(after[58]); ++i) {
    listed |= std::memcmp(after + 60 + 18 * i, N("STATSRV").data(), N("STATSRV").size()) == 0;
  }
  EXPECT_TRUE(listed);

  // A short buffer gets what fits and code 6.
  remote.length = 60;
  // 60 bytes end exactly where the list of names begins, so the header fits and no name does.
  EXPECT_EQ(client->Submit(&remote), kMessageIncomplete);
  EXPECT_EQ(remote.length, 60);
  Ncb absent = Command(kAdapterStatus, {}, N("NOSUCHNAME"));
  absent.buffer = after;
  absent.length = sizeof after;
  EXPECT_EQ(client->Submit(&absent), kCommandTimedOut);

  // Session status lists the session.
  Ncb sessions = Command(kSessionStatus, N("STATSRV"));
  sessions.buffer = after;
  sessions.length = sizeof after;
  ASSERT_EQ(server->Submit(&sessions), kGood);
  // Byte 1 holds the number of sessions. The first entry begins at byte 4 with the local session
  // number, and its partner's name is at byte 22.
  EXPECT_EQ(after[1], 1);
  EXPECT_EQ(after[4], pair.server_lsn);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(after) + 22, N("STATCLI").size()), N("STATCLI"));
}

TEST_F(NetbiosEngine, ResetInOneContextLeavesTheOthersSessions) {
  const std::unique_ptr<Context> one = Open(alpha());
  const std::unique_ptr<Context> other = Open(alpha());
  const std::unique_ptr<Context> peer = Open(beta());
  ASSERT_TRUE(one && other && peer);
  ASSERT_EQ(AddName(*one, N("ONE")), kGood);
  ASSERT_EQ(AddName(*other, N("OTHER")), kGood);
  ASSERT_EQ(AddName(*peer, N("PEER")), kGood);
  // One peer holds a session with each context, so it can see that the RESET closes the first and
  // leaves the second usable.
  const Pair first = Connect(*one, *peer, N("ONE"), N("PEER"));
  const Pair second = Connect(*other, *peer, N("OTHER"), N("PEER"));
  Ncb reset = Command(kReset);
  EXPECT_EQ(one->Submit(&reset), kGood);
  EXPECT_EQ(ReceiveText(*peer, first.client_lsn).code, kSessionClosed);
  EXPECT_EQ(SendText(*peer, second.client_lsn, "alive"), kGood);
  EXPECT_EQ(ReceiveText(*other, second.server_lsn).text, "alive");
}

// The helper program beside this test.
std::string Child() {
  // The link points to the running test program, so the helper is found from whatever directory
  // the test is started in.
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "QMTNBCHILD").string();
}

TEST_F(NetbiosEngine, SeveralProcessesListenOnTheMachineName) {
  const std::unique_ptr<Context> caller = Open(beta());
  ASSERT_TRUE(caller);
  test::Outcome outcomes[2];
  std::thread children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = std::thread([&, i] {
      // Needs a thread because RunCommand returns when the child has ended, and the child ends
      // after the exchange below.
      outcomes[i] = test::RunCommand({Child(), alpha().directory(), "listen", N("ALPHA")}, {}, 30);
    });
  }
  std::vector<std::string> answers;
  for (int i = 0; i < 2; ++i) {
    Ncb call = Command(kCall, N("BETA"), N("ALPHA"));
    // The processes take a moment to start and listen.
    const auto deadline = Clock::now() + 10s;
    // Fails and tries again until a child listens. A child serves one call and then ends, so the
    // two rounds need both of them.
    while (caller->Submit(&call) != kGood && Clock::now() < deadline) {
    }
    ASSERT_EQ(call.retcode, kGood);
    EXPECT_EQ(SendText(*caller, call.lsn, "hi"), kGood);
    answers.push_back(ReceiveText(*caller, call.lsn).text);
    // The child's last RECEIVE waits for this. It then prints code 10, session closed, which the
    // check of its output expects.
    Ncb hang_up = Command(kHangUp);
    hang_up.lsn = call.lsn;
    EXPECT_EQ(caller->Submit(&hang_up), kGood);
  }
  for (std::thread& child : children) child.join();
  for (const test::Outcome& outcome : outcomes) {
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_THAT(outcome.output, ::testing::HasSubstr("sent 0, then 10"));
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_THAT(answers[0], ::testing::EndsWith(":hi"));
  EXPECT_THAT(answers[1], ::testing::EndsWith(":hi"));
  // An answer begins with the process id of its child, so different texts mean that each process
  // took one call.
  EXPECT_NE(answers[0], answers[1]) << "two processes answered";
}

TEST_F(NetbiosEngine, AProcessThatEndsGivesUpItsNames) {
  const test::Outcome holder =
      test::RunCommand({Child(), alpha().directory(), "hold", N("HOLDER")}, {}, 30);
  // The child exits with the code of its ADD NAME, so 0 means that it held the name when it ended.
  ASSERT_EQ(holder.exit_code, 0) << holder.output;
  const std::unique_ptr<Context> other = Open(beta());
  ASSERT_TRUE(other);
  EXPECT_EQ(AddName(*other, N("HOLDER")), kGood);
}

uint32_t AddressOf(const test::TestMachine& machine) {
  in_addr address{};
  ::inet_pton(AF_INET, machine.address().c_str(), &address);
  // Host byte order, as SocketAddress takes it and as the address parsed from an answer is
  // compared.
  return ntohl(address.s_addr);
}

// What another node of the network sees: plain name service packets from a socket of its own.
TEST_F(NetbiosEngine, AnswersNameQueriesAndNodeStatusOnTheWire) {
  const std::unique_ptr<Context> holder = Open(alpha());
  ASSERT_TRUE(holder);
  ASSERT_EQ(AddName(*holder, N("WIRENAME")), kGood);
  Result<host::Fd> socket = BindUdp(0x7F000001, 0, false);
  ASSERT_TRUE(socket.ok());
  const sockaddr_in to =
      SocketAddress(AddressOf(alpha()), static_cast<uint16_t>(alpha().port_base() + 137));
  // Sends one packet and waits up to two seconds for one reply. Silence gives nullopt, while a
  // failed recv gives an empty answer and leaves it to the parser.
  const auto ask = [&](const wire::NamePacket& question) -> std::optional<ByteVector> {
    const ByteVector bytes = wire::EncodeNamePacket(question);
    ::sendto(socket->get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
    pollfd waiting{socket->get(), POLLIN, 0};
    if (::poll(&waiting, 1, 2000) != 1) return std::nullopt;
    ByteVector answer(1500);
    const ssize_t count = ::recv(socket->get(), answer.data(), answer.size(), 0);
    answer.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return answer;
  };

  wire::NamePacket query;
  // An arbitrary number that the answer must repeat, which ties the answer to this question.
  query.transaction = 0x4242;
  query.flags = wire::kRecursionDesired;
  query.name = MakeName(N("WIRENAME"));
  const std::optional<ByteVector> found = ask(query);
  ASSERT_TRUE(found);
  const std::optional<wire::NamePacket> answer = wire::ParseNamePacket(*found);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->response);
  EXPECT_EQ(answer->transaction, 0x4242);
  EXPECT_EQ(wire::ParseAddress(answer->rdata)->address, AddressOf(alpha()));

  query.type = wire::RecordType::kNbStat;
  query.name = wire::Name{'*'};
  const std::optional<ByteVector> status_bytes = ask(query);
  ASSERT_TRUE(status_bytes);
  const std::optional<wire::NamePacket> status_answer = wire::ParseNamePacket(*status_bytes);
  ASSERT_TRUE(status_answer);
  const std::optional<wire::NodeStatus> status = wire::ParseNodeStatus(status_answer->rdata);
  ASSERT_TRUE(status);
  bool listed = false;
  for (const wire::StatusName& name : status->names) listed |= name.name == MakeName(N("WIRENAME"));
  EXPECT_TRUE(listed);

  // A name that the machine does not have gets no answer.
  query.type = wire::RecordType::kNb;
  query.name = MakeName(N("NOTHERE"));
  // Takes the full two seconds, since silence is the expected result.
  EXPECT_FALSE(ask(query));
}

TEST_F(NetbiosEngine, ANameWithSessionsGoesWithTheLast) {
  const std::unique_ptr<Context> server = Open(alpha());
  const std::unique_ptr<Context> client = Open(beta());
  ASSERT_TRUE(server && client);
  ASSERT_EQ(AddName(*server, N("LEAVING")), kGood);
  ASSERT_EQ(AddName(*client, N("STAYING")), kGood);
  const Pair pair = Connect(*server, *client, N("LEAVING"), N("STAYING"));
  Ncb remove = Command(kDeleteName, N("LEAVING"));
  // The delete reports the open session but is remembered: the name stays defended while the
  // session lasts, and after the last HANG UP the other machine can take it without a second
  // delete.
  EXPECT_EQ(server->Submit(&remove), kNameHasSessions);
  EXPECT_EQ(SendText(*client, pair.client_lsn, "still"), kGood);
  EXPECT_EQ(ReceiveText(*server, pair.server_lsn).text, "still");
  EXPECT_EQ(AddName(*client, N("LEAVING")), kNameInUse);
  Ncb hang_up = Command(kHangUp);
  hang_up.lsn = pair.server_lsn;
  EXPECT_EQ(server->Submit(&hang_up), kGood);
  EXPECT_EQ(AddName(*client, N("LEAVING")), kGood);
}

TEST_F(NetbiosEngine, ReceiveAnyTakesTheSessionThatHasAMessage) {
  const std::unique_ptr<Context> server = Open(alpha());
  const std::unique_ptr<Context> client = Open(beta());
  ASSERT_TRUE(server && client);
  // Submitted as a block of its own because the RECEIVE ANY below needs the number of the name.
  Ncb add = Command(kAddName, N("ANYSRV"));
  ASSERT_EQ(server->Submit(&add), kGood);
  ASSERT_EQ(AddName(*client, N("ANYCLI")), kGood);
  const Pair first = Connect(*server, *client, N("ANYSRV"), N("ANYCLI"));
  const Pair second = Connect(*server, *client, N("ANYSRV"), N("ANYCLI"));
  uint8_t room[32];
  Ncb any = Command(kReceiveAny | kNoWait);
  any.num = add.num;
  any.buffer = room;
  any.length = sizeof room;
  ASSERT_EQ(server->Submit(&any), kGood);
  EXPECT_EQ(SendText(*client, second.client_lsn, "second"), kGood);
  WaitForCompletion(any);
  EXPECT_EQ(any.retcode, kGood);
  // The message went to the second session while the first stayed silent, and the block reports
  // the session that it took.
  EXPECT_EQ(any.lsn, second.server_lsn);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(room), any.length), "second");
  // A session that ends completes it too, with its number.
  any.lsn = 0;
  any.length = sizeof room;
  // 0xFF stands for sessions of all the context's names, where the number used before meant one
  // name.
  any.num = 0xFF;
  ASSERT_EQ(server->Submit(&any), kGood);
  Ncb hang_up = Command(kHangUp);
  hang_up.lsn = first.client_lsn;
  EXPECT_EQ(client->Submit(&hang_up), kGood);
  WaitForCompletion(any);
  EXPECT_EQ(any.retcode, kSessionClosed);
  EXPECT_EQ(any.lsn, first.server_lsn);
}

TEST_F(NetbiosEngine, ASendThatTimesOutEndsTheSession) {
  const std::unique_ptr<Context> server = Open(alpha());
  const std::unique_ptr<Context> client = Open(beta());
  ASSERT_TRUE(server && client);
  ASSERT_EQ(AddName(*server, N("SLOWSRV")), kGood);
  ASSERT_EQ(AddName(*client, N("FASTCLI")), kGood);
  Ncb listen = Command(kListen | kNoWait, N("SLOWSRV"), "*");
  listen.callname[0] = '*';
  ASSERT_EQ(server->Submit(&listen), kGood);
  Ncb call = Command(kCall, N("FASTCLI"), N("SLOWSRV"));
  call.sto = 1;  // half a second
  ASSERT_EQ(client->Submit(&call), kGood);
  WaitForCompletion(listen);
  // The server never receives, so the sends fill the sockets and then wait.
  std::vector<uint8_t> piece(65535, 1);
  uint8_t code = kGood;
  // Ends at the first code other than kGood. The bound of 10000 sends, about 655 MB, keeps the
  // test from running on if no time-out comes.
  for (int i = 0; i < 10000 && code == kGood; ++i) {
    Ncb send = Command(kSend);
    send.lsn = call.lsn;
    send.buffer = piece.data();
    send.length = static_cast<uint16_t>(piece.size());
    code = client->Submit(&send);
  }
  EXPECT_EQ(code, kCommandTimedOut);
  // Part of the message may already be with the peer when the time runs out, so the stream could
  // not go on at a message boundary.
  EXPECT_EQ(SendText(*client, call.lsn, "more"), kIllegalLocalSession) << "the session ended";
}

TEST_F(NetbiosEngine, CallsTheOwnMachineAndCancelsAWaitingCall) {
  const std::unique_ptr<Context> context = Open(alpha());
  ASSERT_TRUE(context);
  ASSERT_EQ(AddName(*context, N("SELF")), kGood);
  // A machine that calls itself reaches its own LISTEN.
  const Pair pair = Connect(*context, *context, N("SELF"), N("SELF"));
  EXPECT_EQ(SendText(*context, pair.client_lsn, "loop"), kGood);
  EXPECT_EQ(ReceiveText(*context, pair.server_lsn).text, "loop");

  // A call that waits for a LISTEN can be cancelled.
  Ncb call = Command(kCall | kNoWait, N("SELF"), N("SELF"));
  ASSERT_EQ(context->Submit(&call), kGood);
  std::this_thread::sleep_for(300ms);
  // Still pending after 300 ms: the name is there but no LISTEN is, so the CANCEL meets a CALL
  // that is waiting.
  ASSERT_EQ(Completion(call), kReturnPending);
  Ncb cancel = Command(kCancel);
  cancel.buffer = reinterpret_cast<uint8_t*>(&call);
  const auto start = Clock::now();
  EXPECT_EQ(context->Submit(&cancel), kGood);
  // CANCEL has to cut the CALL's wait short, not sit it out.
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(call.retcode, kCommandCancelled);

  // So can one whose name is still being asked for on the network, and the engine goes on.
  Ncb lost = Command(kCall | kNoWait, N("NOBODY"), N("SELF"));
  ASSERT_EQ(context->Submit(&lost), kGood);
  ASSERT_EQ(Completion(lost), kReturnPending);
  Ncb cancel_lost = Command(kCancel);
  cancel_lost.buffer = reinterpret_cast<uint8_t*>(&lost);
  EXPECT_EQ(context->Submit(&cancel_lost), kGood);
  EXPECT_EQ(lost.retcode, kCommandCancelled);
  // The session from the start of the test still carries data after both cancels.
  EXPECT_EQ(SendText(*context, pair.client_lsn, "on"), kGood);
  EXPECT_EQ(ReceiveText(*context, pair.server_lsn).text, "on");
}

}  // namespace
}  // namespace qm::netbios
