// The link driver in a running machine, as its callers use it: programs that open FSLINK$ and
// submit NCBs through its I/O control category, calls to a second machine, the memory functions
// and the selector pool, the stand-in redirector's callback and NCBs, and the rendezvous with a
// test daemon. Built twice: over the Tarnbus adapters, and with "USEDD" over NETBIOS$.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "formats/fslink.h"
#include "platform/netbios/engine.h"
#include "platform/netbios/ncb.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "tests/support/machine_rig.h"
#include "workstation/drivers/fslink/functions.h"

extern char** environ;

namespace qm::fslink {
namespace {

using namespace std::chrono_literals;
using netbios::Ncb;

#ifdef FSLINK_USEDD
constexpr bool kThroughNetbiosDriver = true;
constexpr const char* kDeviceLine = "DEVICE=FSLINK.SYS /USEDD\nDEVICE=QMTESTRDR.SYS\n";
#else
constexpr bool kThroughNetbiosDriver = false;
constexpr const char* kDeviceLine = "DEVICE=FSLINK.SYS\nDEVICE=QMTESTRDR.SYS\n";
#endif

std::string N(std::string_view base) {
  static const std::string tag = Format("%04X", static_cast<unsigned>(::getpid()) & 0xFFFF);
  return std::string(base) + tag;
}

void SetName(char (&field)[16], std::string_view text) {
  std::memset(field, ' ', 16);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 15));
}

struct Network {
  test::TestMachine alpha{test::TestMachine::Options{.name = N("LALPHA")}};
  std::unique_ptr<test::TestMachine> beta;
  std::unique_ptr<netbios::Context> far;
  std::string why;

  Network() {
    // The test's own redirector takes the machine redirector's place at the link, and the test
    // is the daemon.
    alpha.RemoveConfigLine("IFS=QUILLMES.IFS");
    alpha.RemoveConfigLine("DEVICE=FSLINK.SYS");
    alpha.RemoveDosNetworkLines();
    alpha.AddConfigLines(kDeviceLine);
    beta = std::make_unique<test::TestMachine>(
        test::TestMachine::Options{.name = N("LBETA"), .port_base = alpha.port_base()});
    beta->RemoveConfigLine("IFS=QUILLMES.IFS");
    beta->RemoveConfigLine("DEVICE=FSLINK.SYS");
    beta->RemoveDosNetworkLines();
    beta->AddConfigLines(kDeviceLine);
    for (test::TestMachine* machine : {&alpha, beta.get()}) {
      if (!machine->created()) why += machine->init_outcome().output;
      const test::Outcome up = machine->Up();
      if (up.exit_code != 0) why += up.output + machine->Log();
    }
    os2::SetMachineDirectory(alpha.directory());
    Result<std::unique_ptr<netbios::Context>> context = netbios::Context::Open(beta->directory());
    if (!context.ok()) {
      why += "no context on LBETA";
      return;
    }
    far = std::move(*context);
    Ncb add;
    add.command = netbios::kAddName;
    SetName(add.name, N("FAR"));
    if (far->Submit(&add) != netbios::kGood) why += "no name on LBETA";
  }
};

Network& Machines() {
  static Network network;
  return network;
}

class Link {
 public:
  explicit Link(uint32_t share = os2::kShareDenyReadWrite) {
    Result<os2::Opened> opened =
        os2::DosOpen(kDeviceName, os2::kOpenIfExists, os2::kAccessReadWrite | share);
    status_ = opened.status();
    if (opened.ok()) handle_ = opened->handle;
  }
  ~Link() {
    if (handle_ != os2::kNoHandle) Ignore(os2::DosClose(handle_));
  }
  Status status() const { return status_; }

  Status Call(uint32_t function, MutableBytes parameters, MutableBytes data,
              uint32_t category = kIoctlCategory) {
    uint32_t parameter_length = static_cast<uint32_t>(parameters.size());
    uint32_t data_length = static_cast<uint32_t>(data.size());
    return os2::DosDevIOCtl(handle_, category, function, parameters, &parameter_length, data,
                            &data_length);
  }
  // Submits an NCB as the SNB module does; the NCB's return code is the outcome, which for a
  // no-wait command still under way is "pending".
  uint8_t Submit(NcbBlock& block) {
    NcbBlock* pointer = &block;
    EXPECT_EQ(Call(kSubmitNcb, {reinterpret_cast<uint8_t*>(&pointer), sizeof pointer}, {}),
              NO_ERROR);
    return block.ncb.retcode;
  }
  // A no-wait command: kGood while it is under way or once it has succeeded.
  uint8_t Start(NcbBlock& block) {
    const uint8_t code = Submit(block);
    return code == netbios::kReturnPending ? netbios::kGood : code;
  }
  uint8_t Reset(Ncb& ncb) {
    Ncb* pointer = &ncb;
    EXPECT_EQ(Call(kResetAdapter, {reinterpret_cast<uint8_t*>(&pointer), sizeof pointer}, {}),
              NO_ERROR);
    return ncb.retcode;
  }
  uint16_t Word(uint32_t function) {
    Le16 word;
    EXPECT_EQ(Call(function, {}, MutableBytesOf(word)), NO_ERROR);
    return word;
  }

 private:
  os2::HFILE handle_ = os2::kNoHandle;
  Status status_ = NO_ERROR;
};

// The native bytes of a record of this process (a pointer, a memory block).
template <typename T>
MutableBytes RawBytes(T& value) {
  return {reinterpret_cast<uint8_t*>(&value), sizeof value};
}

NcbBlock Command(uint8_t command, uint8_t lana = 0) {
  NcbBlock block;
  block.ncb.command = command;
  block.ncb.lana_num = lana;
  return block;
}

uint8_t ClaimAdapter(Link& link, uint8_t lana = 0, uint8_t commands = 0) {
  Ncb reset;
  reset.command = netbios::kReset;
  reset.lana_num = lana;
  reset.reset.commands = commands;
  return link.Reset(reset);
}
uint8_t ReleaseAdapter(Link& link, uint8_t lana = 0) {
  Ncb reset;
  reset.command = netbios::kReset;
  reset.lsn = 1;
  reset.lana_num = lana;
  return link.Reset(reset);
}

class LinkDriver : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Machines().why, ""); }
  netbios::Context& far() { return *Machines().far; }
};

TEST_F(LinkDriver, AnyNumberOfProgramsOpenItWhateverSharingTheyAsk) {
  Link first(os2::kShareDenyReadWrite);
  Link second(os2::kShareDenyReadWrite);
  Link third(os2::kShareDenyNone);
  for (Link* link : {&first, &second, &third}) {
    ASSERT_EQ(link->status(), NO_ERROR);
    Le32 present;
    EXPECT_EQ(link->Call(kQueryPresent, {}, MutableBytesOf(present)), NO_ERROR);
    EXPECT_EQ(present.value(), 1u);
  }
}

TEST_F(LinkDriver, UnknownFunctionsAndOtherCategories) {
  Link link;
  uint8_t buffer[16] = {};
  EXPECT_EQ(link.Call(0x11, buffer, buffer), ERROR_BAD_COMMAND);
  EXPECT_EQ(link.Call(0x7F, buffer, buffer), ERROR_BAD_COMMAND);
  EXPECT_EQ(link.Call(0x11, buffer, buffer, 0x80), NO_ERROR);  // other categories do nothing
  // Reads and writes succeed and move nothing.
  Result<os2::Opened> opened =
      os2::DosOpen(kDeviceName, os2::kOpenIfExists, os2::kAccessReadWrite | os2::kShareDenyNone);
  ASSERT_TRUE(opened.ok());
  uint32_t count = 99;
  EXPECT_EQ(os2::DosRead(opened->handle, buffer, &count), NO_ERROR);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(os2::DosWrite(opened->handle, AsBytes("abc"), &count), NO_ERROR);
  EXPECT_EQ(count, 3u);
  Ignore(os2::DosClose(opened->handle));
}

std::atomic<int> listen_posts = 0;
void ListenPosted(Ncb*) {
  ++listen_posts;
  listen_posts.notify_all();
}
std::atomic<int> receive_posts = 0;
void ReceivePosted(Ncb*) {
  ++receive_posts;
  receive_posts.notify_all();
}

// A program listens, with a post routine, for a call from the other machine; then messages go
// both ways with wait commands, and a pending RECEIVE is cancelled.
TEST_F(LinkDriver, ProgramsHoldSessionsWithTheOtherMachine) {
  Link link;
  ASSERT_EQ(ClaimAdapter(link), netbios::kGood);
  NcbBlock add = Command(netbios::kAddName);
  SetName(add.ncb.name, N("PROGRAM"));
  ASSERT_EQ(link.Submit(add), netbios::kGood);
  EXPECT_EQ(add.wait, 0);
  EXPECT_EQ(add.ncb.command, netbios::kAddName);  // given back as it came
  EXPECT_EQ(add.ncb.lana_num, 0);

  NcbBlock listen = Command(netbios::kListen | netbios::kNoWait);
  SetName(listen.ncb.name, N("PROGRAM"));
  SetName(listen.ncb.callname, "*");
  listen.ncb.post = ListenPosted;
  const int posts = listen_posts;
  ASSERT_EQ(link.Start(listen), netbios::kGood);

  std::string heard;
  std::thread caller([&] {
    Ncb call;
    call.command = netbios::kCall;
    SetName(call.name, N("FAR"));
    SetName(call.callname, N("PROGRAM"));
    for (int i = 0; i < 50 && far().Submit(&call) != netbios::kGood; ++i) {
      std::this_thread::sleep_for(100ms);
    }
    if (call.retcode != netbios::kGood) return;
    std::string hello = "hello";
    Ncb send;
    send.command = netbios::kSend;
    send.lsn = call.lsn;
    send.buffer = reinterpret_cast<uint8_t*>(hello.data());
    send.length = static_cast<uint16_t>(hello.size());
    if (far().Submit(&send) != netbios::kGood) return;
    uint8_t room[32];
    Ncb receive;
    receive.command = netbios::kReceive;
    receive.lsn = call.lsn;
    receive.buffer = room;
    receive.length = sizeof room;
    if (far().Submit(&receive) == netbios::kGood) {
      heard.assign(reinterpret_cast<char*>(room), receive.length);
    }
    // Keeps the session until the program has hung up.
    receive.length = sizeof room;
    static_cast<void>(far().Submit(&receive));
  });

  listen_posts.wait(posts);
  ASSERT_EQ(listen.ncb.retcode, netbios::kGood);
  EXPECT_EQ(listen.ncb.post, &ListenPosted);
  const uint8_t lsn = listen.ncb.lsn;

  uint8_t room[32];
  NcbBlock receive = Command(netbios::kReceive);
  receive.ncb.lsn = lsn;
  receive.ncb.buffer = room;
  receive.ncb.length = sizeof room;
  ASSERT_EQ(link.Submit(receive), netbios::kGood);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(room), receive.ncb.length), "hello");

  std::string world = "world";
  NcbBlock send = Command(netbios::kSend);
  send.ncb.lsn = lsn;
  send.ncb.buffer = reinterpret_cast<uint8_t*>(world.data());
  send.ncb.length = static_cast<uint16_t>(world.size());
  ASSERT_EQ(link.Submit(send), netbios::kGood);

  // A RECEIVE that waits for a message which never comes, cancelled.
  NcbBlock pending = Command(netbios::kReceive | netbios::kNoWait);
  pending.ncb.lsn = lsn;
  pending.ncb.buffer = room;
  pending.ncb.length = sizeof room;
  pending.ncb.post = ReceivePosted;
  const int received = receive_posts;
  ASSERT_EQ(link.Start(pending), netbios::kGood);
  NcbBlock cancel = Command(netbios::kCancel);
  cancel.ncb.buffer = reinterpret_cast<uint8_t*>(&pending.ncb);
  EXPECT_EQ(link.Submit(cancel), netbios::kGood);
  receive_posts.wait(received);
  EXPECT_EQ(pending.ncb.retcode, netbios::kCommandCancelled);
  EXPECT_EQ(netbios::Completion(pending.ncb), netbios::kCommandCancelled);

  NcbBlock hang_up = Command(netbios::kHangUp);
  hang_up.ncb.lsn = lsn;
  EXPECT_EQ(link.Submit(hang_up), netbios::kGood);
  caller.join();  // its last RECEIVE ends with the session
  EXPECT_EQ(heard, "world");
  NcbBlock remove = Command(netbios::kDeleteName);
  SetName(remove.ncb.name, N("PROGRAM"));
  EXPECT_EQ(link.Submit(remove), netbios::kGood);
  EXPECT_EQ(ReleaseAdapter(link), netbios::kGood);
}

TEST_F(LinkDriver, AdaptersThatAreNotThere) {
  Link link;
  NcbBlock add = Command(netbios::kAddName, 9);
  SetName(add.ncb.name, N("NOWHERE"));
  EXPECT_EQ(link.Submit(add), netbios::kInvalidAdapter);
  EXPECT_EQ(add.ncb.cmd_cplt, netbios::kInvalidAdapter);
  EXPECT_EQ(add.ncb.lana_num, 9);  // without the mark of a program's claim
  Ncb reset;
  reset.command = netbios::kReset;
  reset.lana_num = 9;
  EXPECT_EQ(link.Reset(reset), netbios::kInvalidAdapter);
}

TEST_F(LinkDriver, SelectorPoolLendsItsOneSelector) {
  Link link;
  EXPECT_EQ(link.Word(kQueryFreeSelectors), 1);
  Le16 selector;
  ASSERT_EQ(link.Call(kAllocSelector, {}, MutableBytesOf(selector)), NO_ERROR);
  EXPECT_NE(selector.value(), 0);
  EXPECT_EQ(link.Word(kQueryFreeSelectors), 0);
  Le16 none;
  EXPECT_EQ(link.Call(kAllocSelector, {}, MutableBytesOf(none)), ERROR_BAD_COMMAND);
  Le16 stranger = static_cast<uint16_t>(selector + 8);
  EXPECT_EQ(link.Call(kFreeSelector, {}, MutableBytesOf(stranger)), ERROR_BAD_COMMAND);
  EXPECT_EQ(link.Call(kFreeSelector, {}, MutableBytesOf(selector)), NO_ERROR);
  EXPECT_EQ(link.Call(kFreeSelector, {}, MutableBytesOf(selector)), ERROR_BAD_COMMAND);
  EXPECT_EQ(link.Word(kQueryFreeSelectors), 1);
}

// Lock, map and unlock as the SNB module does for its buffers, and the refusals of ranges that
// were never locked or mapped.
TEST_F(LinkDriver, MemoryFunctionsOnTheProgramsOwnBuffers) {
  Link link;
  std::vector<uint8_t> buffer(10000);
  std::vector<uintptr_t> pages(PagesOf(buffer.data(), buffer.size()));
  MemoryBlock block{.length = static_cast<uint16_t>(buffer.size()), .page_list = pages.data()};
  ASSERT_EQ(link.Call(kLockMemory, RawBytes(block), buffer), NO_ERROR);
  EXPECT_EQ(block.linear, buffer.data());
  EXPECT_NE(block.lock.serial, 0u);
  EXPECT_EQ(pages.front(), reinterpret_cast<uintptr_t>(buffer.data()) & ~(kPageSize - 1));
  EXPECT_EQ(pages.back() - pages.front(), (pages.size() - 1) * kPageSize);

  Le64 global;
  ASSERT_EQ(link.Call(kMapGlobal, RawBytes(block), MutableBytesOf(global)), NO_ERROR);
  EXPECT_EQ(global.value(), reinterpret_cast<uintptr_t>(buffer.data()));
  block.selector = 0x0F88;
  EXPECT_EQ(link.Call(kMapGdtSelector, RawBytes(block), {}), NO_ERROR);
  Le16 address[4];
  uint8_t* inside = buffer.data() + 77;
  EXPECT_EQ(link.Call(kQueryPhysicalAddress, RawBytes(inside),
                      {reinterpret_cast<uint8_t*>(address), sizeof address}),
            NO_ERROR);
  EXPECT_EQ(address[0] | uint64_t{address[1]} << 16 | uint64_t{address[2]} << 32 |
                uint64_t{address[3]} << 48,
            reinterpret_cast<uintptr_t>(inside));

  uint64_t mapped = global;
  EXPECT_EQ(link.Call(kFreeGlobal, RawBytes(mapped), {}), NO_ERROR);
  EXPECT_EQ(link.Call(kFreeGlobal, RawBytes(mapped), {}), ERROR_BAD_COMMAND);
  EXPECT_EQ(link.Call(kUnlockMemory, RawBytes(block), {}), NO_ERROR);
  EXPECT_EQ(link.Call(kUnlockMemory, RawBytes(block), {}), ERROR_BAD_COMMAND);
  // Nothing is locked there any more, so it cannot be mapped.
  EXPECT_EQ(link.Call(kMapGlobal, RawBytes(block), MutableBytesOf(global)), ERROR_BAD_COMMAND);
  // A lock longer than the buffer given with it is refused.
  MemoryBlock too_long{.length = 200};
  uint8_t small[100];
  EXPECT_EQ(link.Call(kLockMemory, RawBytes(too_long), small), ERROR_BAD_COMMAND);
}

// The stand-in redirector's callback gets the DOS session's request; a result whose low byte
// is 0 is still a failure.
TEST_F(LinkDriver, RequestsGoToTheRedirectorsCallback) {
  Link link;
  struct Case {
    uint16_t result;
    Status expected;
  };
  for (const Case& test : {Case{0, NO_ERROR}, Case{0x41, DeviceError(0x41)},
                           Case{0x100, DeviceError(ERROR_GEN_FAILURE)}}) {
    RequestParm parm{.code = 0x8001, .parameter_length = 8, .data_length = 300, .result = 0};
    uint8_t data[kRequestDataSize] = {static_cast<uint8_t>(test.result),
                                      static_cast<uint8_t>(test.result >> 8)};
    EXPECT_EQ(link.Call(kRedirectorRequest, MutableBytesOf(parm), data), test.expected)
        << test.result;
    EXPECT_STREQ(reinterpret_cast<char*>(data), "REDIR 8001");
  }
  Le64 registered;
  ASSERT_EQ(link.Call(kQueryRedirector, {}, MutableBytesOf(registered)), NO_ERROR);
  EXPECT_NE(registered.value(), 0u);
}

// The redirector's RESET through the inter-driver entry, and what it records.
TEST_F(LinkDriver, TheRedirectorsNcbsAndItsResetLimits) {
  Result<os2::Opened> opened =
      os2::DosOpen("QMTRDR$", os2::kOpenIfExists, os2::kAccessReadWrite | os2::kShareDenyNone);
  ASSERT_TRUE(opened.ok());
  const auto call = [&](uint32_t function, std::vector<uint8_t> parameters, std::string name) {
    uint8_t data[16];
    SetName(reinterpret_cast<char(&)[16]>(data), name);
    uint32_t parameter_length = static_cast<uint32_t>(parameters.size());
    uint32_t data_length = sizeof data;
    EXPECT_EQ(os2::DosDevIOCtl(opened->handle, 0x80, function, parameters, &parameter_length, data,
                               &data_length),
              NO_ERROR);
    return data[0];
  };
  EXPECT_EQ(call(1, {0, 10, 20}, ""), netbios::kGood);
  EXPECT_EQ(call(2, {0}, N("REDIRECTOR")), netbios::kGood);
  Link link;
  if (kThroughNetbiosDriver) {
    EXPECT_EQ(link.Word(kQueryResetLimits), 20 << 8 | 16);
    // A program's claim of the same adapter is its own: its RESET leaves the redirector's name.
    ASSERT_EQ(ClaimAdapter(link), netbios::kGood);
    EXPECT_EQ(ReleaseAdapter(link), netbios::kGood);
    ASSERT_EQ(ClaimAdapter(link), netbios::kGood);
  } else {
    EXPECT_EQ(link.Word(kQueryResetLimits), 16 << 8 | 16);
  }
  NcbBlock add = Command(netbios::kAddName);
  SetName(add.ncb.name, N("REDIRECTOR"));
  EXPECT_EQ(link.Submit(add), netbios::kDuplicateName);  // the redirector holds it
  EXPECT_EQ(ReleaseAdapter(link), netbios::kGood);
  Ignore(os2::DosClose(opened->handle));
}

#ifdef FSLINK_USEDD
std::atomic<int> datagram_posts = 0;
void DatagramPosted(Ncb*) {
  ++datagram_posts;
  datagram_posts.notify_all();
}

// NETBIOS$ mode: a program's commands need its claim, and the driver's table holds 40 of them.
TEST_F(LinkDriver, ThroughNetbiosDriverTheCommandTableHoldsForty) {
  Link link;
  NcbBlock unclaimed = Command(netbios::kAddName, 1);
  SetName(unclaimed.ncb.name, N("UNCLAIMED"));
  EXPECT_EQ(link.Submit(unclaimed), netbios::kInvalidAdapter);
  EXPECT_EQ(unclaimed.ncb.lana_num, 1);

  ASSERT_EQ(ClaimAdapter(link, 0, 64), netbios::kGood);
  NcbBlock add = Command(netbios::kAddName);
  SetName(add.ncb.name, N("TABLE"));
  ASSERT_EQ(link.Submit(add), netbios::kGood);
  std::vector<std::unique_ptr<NcbBlock>> pending;
  uint8_t room[64];
  const int posts = datagram_posts;
  for (int i = 0; i < 40; ++i) {
    auto block = std::make_unique<NcbBlock>(Command(netbios::kReceiveDatagram | netbios::kNoWait));
    block->ncb.num = add.ncb.num;
    block->ncb.buffer = room;
    block->ncb.length = sizeof room;
    block->ncb.post = DatagramPosted;
    ASSERT_EQ(link.Start(*block), netbios::kGood) << i;
    pending.push_back(std::move(block));
  }
  NcbBlock one_more = Command(netbios::kReceiveDatagram | netbios::kNoWait);
  one_more.ncb.num = add.ncb.num;
  one_more.ncb.buffer = room;
  one_more.ncb.length = sizeof room;
  EXPECT_EQ(link.Submit(one_more), netbios::kTooManyCommands);
  EXPECT_EQ(one_more.ncb.cmd_cplt, netbios::kTooManyCommands);
  EXPECT_EQ(one_more.ncb.lana_num, 0);

  // The program's RESET ends its commands; each is posted and its entry freed.
  EXPECT_EQ(ReleaseAdapter(link), netbios::kGood);
  for (int seen = datagram_posts; seen < posts + 40; seen = datagram_posts) {
    datagram_posts.wait(seen);
  }
  for (const auto& block : pending) EXPECT_NE(netbios::Completion(block->ncb), 0xFF);
  ASSERT_EQ(ClaimAdapter(link), netbios::kGood);
  one_more = Command(netbios::kAddName);
  SetName(one_more.ncb.name, N("TABLE2"));
  EXPECT_EQ(link.Submit(one_more), netbios::kGood);
  EXPECT_EQ(ReleaseAdapter(link), netbios::kGood);
}
#endif

// --- The daemon's rendezvous ---

// A program of bin/ in the machine, with its output in a file.
class Child {
 public:
  Child(const std::vector<std::string>& arguments, std::string output,
        const test::TestMachine& machine = Machines().alpha)
      : output_(output) {
    std::vector<std::string> words = {test::BinDirectory() + "/QMTFSLCL"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"QMESH_MACHINE=" + machine.directory()};
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { Kill(); }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  std::string Output() const {
    std::string text;
    if (FILE* file = std::fopen(output_.c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, file)) text += line;
      std::fclose(file);
    }
    return text;
  }

 private:
  std::string output_;
  pid_t pid_ = 0;
};

struct Reply {
  Status status = NO_ERROR;
  RequestParm parm;
  std::string text;
};
Reply AskDaemon(Link& link, uint16_t result, std::string_view text) {
  Reply reply;
  reply.parm = {
      .code = 0x8037 | kDaemonBit, .parameter_length = 8, .data_length = 300, .result = 0};
  uint8_t data[kRequestDataSize] = {static_cast<uint8_t>(result),
                                    static_cast<uint8_t>(result >> 8)};
  CopyBytes(AsBytes(text), MutableBytes(data).subspan(2));
  reply.status = link.Call(kRedirectorRequest, MutableBytesOf(reply.parm), data);
  reply.text.assign(reinterpret_cast<char*>(data));
  return reply;
}

// Asks until the daemon waits in the slot (it may not have come yet).
Reply AskWaitingDaemon(Link& link, uint16_t result, std::string_view text) {
  Reply reply;
  for (int i = 0; i < 100; ++i) {
    reply = AskDaemon(link, result, text);
    if (reply.status != kNotTaken) break;
    std::this_thread::sleep_for(50ms);
  }
  return reply;
}

TEST_F(LinkDriver, DaemonBoundRequestsWithoutADaemonAreRefusedUntouched) {
  Link link;
  const Reply reply = AskDaemon(link, 0, "nobody");
  EXPECT_EQ(reply.status, kNotTaken);
  EXPECT_EQ(reply.status & 0xFF, kNoTaker);
  EXPECT_EQ(reply.parm.code.value(), 0x8037 | kDaemonBit);
  EXPECT_EQ(reply.text, "");  // the result bytes 0 0, then the text, as they went
}

// The daemon answers; then a requester gives up while the daemon works on its request (another
// that comes meanwhile is refused), and the daemon goes on to the next request instead of
// taking its own answer for one.
TEST_F(LinkDriver, TheDaemonAnswersAndOutlivesARequesterThatGivesUp) {
  const std::string output = Machines().alpha.Path("run/daemon.out");
  Child daemon({"daemon"}, output);
  Link link;
  Reply reply = AskWaitingDaemon(link, 0, "FIRST");
  EXPECT_EQ(reply.status, NO_ERROR) << daemon.Output();
  EXPECT_EQ(reply.text, "ANSWER:FIRST#1");
  EXPECT_EQ(reply.parm.code.value(), 0x8037 | 1);  // the daemon's answer, bit cleared
  reply = AskDaemon(link, 0x53, "SECOND");
  EXPECT_EQ(reply.status, DeviceError(0x53));
  EXPECT_EQ(reply.text, "ANSWER:SECOND#2");
  reply = AskDaemon(link, 0x200, "THIRD");
  EXPECT_EQ(reply.status, DeviceError(ERROR_GEN_FAILURE));

  {
    Child requester({"request", "8037", "SLOW"}, Machines().alpha.Path("run/requester.out"));
    std::this_thread::sleep_for(700ms);  // the daemon has the request and sleeps on it
    const Reply busy = AskDaemon(link, 0, "BUSY");
    EXPECT_EQ(busy.status, kNotTaken);
    EXPECT_EQ(busy.text, "");
    requester.Kill();
  }
  reply = AskWaitingDaemon(link, 0, "NEXT");
  EXPECT_EQ(reply.status, NO_ERROR) << daemon.Output();
  EXPECT_EQ(reply.text, "ANSWER:NEXT#5");
  EXPECT_EQ(daemon.Output(), "");  // no exchange failed
}

// A program of the other machine answers a call through its own link driver.
TEST_F(LinkDriver, ProgramsOfTwoMachinesCallEachOther) {
  const std::string output = Machines().beta->Path("run/echo.out");
  Child echo({"echo", N("ECHO")}, output, *Machines().beta);
  for (int i = 0; i < 200 && echo.Output().empty(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(echo.Output(), "ready\n");

  Link link;
  ASSERT_EQ(ClaimAdapter(link), netbios::kGood);
  NcbBlock add = Command(netbios::kAddName);
  SetName(add.ncb.name, N("CALLER"));
  ASSERT_EQ(link.Submit(add), netbios::kGood);
  NcbBlock call = Command(netbios::kCall);
  for (int i = 0; i < 20; ++i) {
    call = Command(netbios::kCall);
    SetName(call.ncb.name, N("CALLER"));
    SetName(call.ncb.callname, N("ECHO"));
    if (link.Submit(call) == netbios::kGood) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(call.ncb.retcode, netbios::kGood);
  std::string ping = "ping";
  NcbBlock send = Command(netbios::kSend);
  send.ncb.lsn = call.ncb.lsn;
  send.ncb.buffer = reinterpret_cast<uint8_t*>(ping.data());
  send.ncb.length = static_cast<uint16_t>(ping.size());
  ASSERT_EQ(link.Submit(send), netbios::kGood);
  uint8_t room[16];
  NcbBlock receive = Command(netbios::kReceive);
  receive.ncb.lsn = call.ncb.lsn;
  receive.ncb.buffer = room;
  receive.ncb.length = sizeof room;
  ASSERT_EQ(link.Submit(receive), netbios::kGood);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(room), receive.ncb.length), "PING");
  NcbBlock hang_up = Command(netbios::kHangUp);
  hang_up.ncb.lsn = call.ncb.lsn;
  EXPECT_EQ(link.Submit(hang_up), netbios::kGood);
  for (int i = 0; i < 200 && echo.Output() == "ready\n"; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(echo.Output(), Format("ready\ndone %u\n", netbios::kSessionClosed));
  NcbBlock remove = Command(netbios::kDeleteName);
  SetName(remove.ncb.name, N("CALLER"));
  EXPECT_EQ(link.Submit(remove), netbios::kGood);
  EXPECT_EQ(ReleaseAdapter(link), netbios::kGood);
}

// A request shorter than the slot finds nothing of an earlier one there (a password), and a
// second daemon is refused also while the first works on a request.
TEST_F(LinkDriver, TheSlotKeepsNothingOfAnEarlierRequest) {
  Child daemon({"daemon"}, Machines().alpha.Path("run/daemon3.out"));
  Link link;
  ASSERT_EQ(AskWaitingDaemon(link, 0, "PASSWORD").status, NO_ERROR) << daemon.Output();
  RequestParm parm{
      .code = 0x8003 | kDaemonBit, .parameter_length = 8, .data_length = 2, .result = 0};
  uint8_t two[2] = {};
  EXPECT_EQ(link.Call(kRedirectorRequest, MutableBytesOf(parm), two), NO_ERROR);
  EXPECT_EQ(parm.result.value(), 0);

  std::future<Reply> slow = std::async(std::launch::async, [] {
    Link own;
    return AskDaemon(own, 0, "SLOW");
  });
  std::this_thread::sleep_for(700ms);  // the daemon sleeps on the request
  Link second;
  RequestParm exchange{.code = 0, .parameter_length = 8, .data_length = 300, .result = 0};
  uint8_t data[kRequestDataSize] = {};
  EXPECT_EQ(second.Call(kDaemonExchange, MutableBytesOf(exchange), data), ERROR_ACCESS_DENIED);
  ASSERT_EQ(slow.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(slow.get().status, NO_ERROR);
}

TEST_F(LinkDriver, ADaemonThatComesBackWithoutAnAnswerLetsItsRequesterGo) {
  Child daemon({"daemon"}, Machines().alpha.Path("run/daemon4.out"));
  Link link;
  ASSERT_EQ(AskWaitingDaemon(link, 0, "PING").status, NO_ERROR) << daemon.Output();
  const Reply forgotten = AskDaemon(link, 0, "FORGET");
  EXPECT_EQ(forgotten.status, kNotTaken);
  EXPECT_EQ(forgotten.text, "");  // the requester's buffers as they went
  const Reply after = AskWaitingDaemon(link, 0, "AFTER");
  EXPECT_EQ(after.status, NO_ERROR);
  EXPECT_EQ(after.text, "ANSWER:AFTER#3");
}

TEST_F(LinkDriver, ADaemonThatEndsLetsItsRequesterGo) {
  auto daemon = std::make_unique<Child>(std::vector<std::string>{"daemon"},
                                        Machines().alpha.Path("run/daemon2.out"));
  Link link;
  ASSERT_EQ(AskWaitingDaemon(link, 0, "PING").status, NO_ERROR);
  std::future<Reply> slow = std::async(std::launch::async, [&] {
    Link own;
    return AskDaemon(own, 0, "SLOW");
  });
  std::this_thread::sleep_for(700ms);
  daemon->Kill();
  ASSERT_EQ(slow.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(slow.get().status, kNotTaken);
  EXPECT_EQ(AskDaemon(link, 0, "AFTER").status, kNotTaken);
}

// The host's calls are the strategy requests OPEN, CLOSE, READ, WRITE and generic I/O control;
// the driver's table of codes answers every other one with "unknown command".
TEST(LinkStrategy, CodesBeyondThoseServedAreUnknownCommands) {
  for (unsigned code = 0; code <= 0xFF; ++code) {
    const bool served = code == 0x00 || (code >= 0x04 && code <= 0x0B) || code == 0x0D ||
                        code == 0x0E || code == 0x10;
    EXPECT_EQ(StrategyStatus(static_cast<uint8_t>(code)), served ? NO_ERROR : ERROR_BAD_COMMAND)
        << code;
  }
}

}  // namespace
}  // namespace qm::fslink
