// The bridge in a DOS session of a real machine: its link driver, a stand-in redirector that
// records what reaches it (test_redirector.cpp) and DEVICE=VDMRDIR.SYS /3. The test program is
// the DOS program: its session loads the bridge from CONFIG.SYS as any DOS session does.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/api/nos.h"
#include "formats/fslink.h"
#include "platform/dos/multiplex.h"
#include "platform/dos/session.h"
#include "platform/dos/virtual_driver.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "platform/os2/semaphores.h"
#include "tests/client/redirector/hex.h"
#include "tests/support/machine_rig.h"
#include "workstation/drivers/vdmrdir/bridge.h"

namespace qm::dos {
namespace {

using testing::FromHex;

struct Logged {
  std::string kind;  // "dos" or "ctl"
  uint16_t code = 0;
  ByteVector bytes;
};

std::unique_ptr<test::TestMachine> machine;
bool machine_up = false;

// A workstation daemon of the test's own, in this process: it takes the requests that the link
// driver hands over, keeps them, and answers each with the next reply of its list (result 0).
class TestDaemon {
 public:
  explicit TestDaemon(std::vector<ByteVector> replies) : replies_(std::move(replies)) {
    Result<os2::Opened> link =
        os2::DosOpen("FSLINK$", os2::kOpenIfExists, os2::kAccessRead | os2::kShareDenyNone);
    if (!link.ok()) return;
    link_ = link->handle;
    thread_ = std::thread([this] { Serve(); });
    // The link driver hands a request over only while the daemon waits in its exchange.
    for (int i = 0; i < 200 && !waiting_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The thread waits in the link driver until the machine goes down.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  std::vector<std::pair<uint16_t, ByteVector>> requests() {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    fslink::RequestParm parm;
    parm.code = 0;
    parm.parameter_length = 8;
    parm.data_length = 300;
    ByteVector data(300, 0);
    for (size_t answered = 0;; ++answered) {
      uint32_t parm_length = sizeof parm;
      uint32_t data_length = 300;
      waiting_ = true;
      if (os2::DosDevIOCtl(link_, fslink::kIoctlCategory, fslink::kDaemonExchange,
                           MutableBytesOf(parm), &parm_length, data, &data_length) != NO_ERROR) {
        return;
      }
      {
        const std::lock_guard lock(mutex_);
        requests_.emplace_back(static_cast<uint16_t>(parm.code & ~fslink::kDaemonBit), data);
      }
      std::fill(data.begin(), data.end(), 0);
      if (answered < replies_.size()) CopyBytes(replies_[answered], data);
      parm.code = 1;
      parm.result = 0;
    }
  }

  std::vector<ByteVector> replies_;
  os2::HFILE link_ = os2::kNoHandle;
  std::thread thread_;
  std::atomic<bool> waiting_{false};
  std::mutex mutex_;
  std::vector<std::pair<uint16_t, ByteVector>> requests_;
};
std::unique_ptr<TestDaemon> daemon;

class Bridge : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    machine = std::make_unique<test::TestMachine>();
    ASSERT_TRUE(machine->created()) << machine->init_outcome().output;
    machine->RemoveConfigLine("IFS=QUILLMES.IFS");
    // The test's own redirector stands in front of the bridge, and nothing else serves DOS calls.
    machine->RemoveDosNetworkLines();
    machine->AddConfigLines("DEVICE=QMTVRDR.SYS\nDEVICE=VDMRDIR.SYS /3\n");
    const test::Outcome up = machine->Up();
    ASSERT_EQ(up.exit_code, 0) << up.output << machine->Log();
    ::setenv("QMESH_MACHINE", machine->directory().c_str(), 1);
    os2::SetMachineDirectory(machine->directory());
    machine_up = true;
  }
  static void TearDownTestSuite() {
    machine.reset();
    machine_up = false;
    if (daemon) daemon->Join();
    daemon.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(machine_up) << "the machine did not start";
    Result<std::unique_ptr<Session>> session = Session::Create();
    ASSERT_TRUE(session.ok()) << session.status();
    session_ = std::move(*session);
    Registers block = Int21({.ax = 0x4800, .bx = 0x100});
    ASSERT_FALSE(block.carry());
    data_ = block.ax;
    Reset();
  }

  void Reset() {
    std::ofstream(machine->Path("vdmrdir.log"), std::ios::trunc);
    std::ofstream(machine->Path("vdmrdir.script"), std::ios::trunc);
  }
  void Script(uint16_t code, uint32_t result, const ByteVector& reply = {}) {
    std::ofstream(machine->Path("vdmrdir.script"), std::ios::app)
        << Format("%04X %u %s\n", code, result, testing::Hex(reply).c_str());
  }
  std::vector<Logged> Log() {
    std::vector<Logged> calls;
    std::ifstream in(machine->Path("vdmrdir.log"));
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      Logged call;
      std::string code;
      std::string hex;
      words >> call.kind >> code >> hex;
      call.code = static_cast<uint16_t>(ParseUnsigned(code, 16).value_or(0));
      call.bytes = FromHex(hex);
      calls.push_back(std::move(call));
    }
    return calls;
  }

  Registers Int21(Registers r) {
    session_->Interrupt(0x21, r);
    return r;
  }
  Registers Int(uint8_t number, Registers r) {
    session_->Interrupt(number, r);
    return r;
  }
  // Text with its NUL at DATA:offset; returns the offset.
  uint16_t Put(uint16_t offset, std::string_view text) {
    std::string with_nul(text);
    with_nul.push_back('\0');
    EXPECT_TRUE(session_->memory().Put({offset, data_}, AsBytes(with_nul)));
    return offset;
  }
  uint16_t PutBytes(uint16_t offset, Bytes bytes) {
    EXPECT_TRUE(session_->memory().Put({offset, data_}, bytes));
    return offset;
  }
  std::string StringAt(uint16_t offset) {
    return std::string(session_->memory().String({offset, data_}).value_or("<none>"));
  }
  ByteVector BytesAt(uint16_t offset, uint32_t count) {
    const std::optional<Bytes> bytes = session_->memory().At({offset, data_}, count);
    return bytes ? ByteVector(bytes->begin(), bytes->end()) : ByteVector{};
  }
  // Registers whose DS and ES are the data block.
  Registers At(Registers r) {
    r.ds = data_;
    r.es = data_;
    return r;
  }

  std::unique_ptr<Session> session_;
  uint16_t data_ = 0;
};

// The same call made by a DOS program and through the programming interface: the bridge's
// request must be the interface's packet, and zero behind it.
struct Same {
  const char* what;
  std::function<Registers(Bridge&)> dos;
  std::function<void()> client;
  size_t compare = 0;  // the bytes that mean something, when not the whole packet
};

void Check(Bridge& b, const Same& c) {
  b.Reset();
  c.client();
  static_cast<void>(c.dos(b));
  const std::vector<Logged> log = b.Log();
  ASSERT_EQ(log.size(), 2u) << c.what;
  const Logged& client = log[0];
  const Logged& dos = log[1];
  EXPECT_EQ(client.kind, "ctl") << c.what;
  EXPECT_EQ(dos.kind, "dos") << c.what;
  EXPECT_EQ(dos.code, client.code) << c.what;
  ASSERT_EQ(dos.bytes.size(), 300u) << c.what;
  const size_t count = c.compare != 0 ? c.compare : client.bytes.size();
  ASSERT_LE(count, client.bytes.size()) << c.what;
  EXPECT_EQ(testing::Hex(Bytes(dos.bytes).first(count)),
            testing::Hex(Bytes(client.bytes).first(count)))
      << c.what;
  if (c.compare == 0) {
    EXPECT_EQ(testing::Hex(Bytes(dos.bytes).subspan(count)),
              testing::Hex(ByteVector(300 - count, 0)))
        << c.what << ": the request's buffer holds more than the request";
  }
}

template <typename T>
T Filled(uint8_t first) {
  T record{};
  auto bytes = MutableBytesOf(record);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return record;
}

TEST_F(Bridge, EveryCallOfTheRedirectorPacksThePacketOfTheProgrammingInterface) {
  const auto message = Filled<message_block>(1);
  const auto stream = Filled<STREAM_INFO>(3);
  char text[300];
  uint16_t word = 0;
  uint16_t index = 0;
  const std::string sixty(60, 'M');
  const Same cases[] = {
      {"5E00h machine name", [](Bridge& b) { return b.Int21(b.At({.ax = 0x5E00, .dx = 0x200})); },
       [&] { Ignore(NOSGetMachineName(text, sizeof text, nullptr, nullptr)); }},
      {"5F80h login entry",
       [](Bridge& b) { return b.Int21(b.At({.ax = 0x5F80, .bx = 2, .di = 0x200})); },
       [&] { Ignore(NOSGetLogin(2, text, sizeof text, &word)); }},
      {"5F81h login",
       [](Bridge& b) {
         b.Put(0, "\\\\SRV\\USER");
         b.Put(11, "PW");
         return b.Int21(b.At({.ax = 0x5F81, .bx = 0xFF, .di = 0}));
       },
       [] { Ignore(NOSLogin("\\\\SRV\\USER", "PW", 255)); }},
      {"5F81h default login: the server path gets its backslash",
       [](Bridge& b) {
         b.Put(0, "\\\\SRV");
         b.Put(6, "");
         return b.Int21(b.At({.ax = 0x5F81, .bx = 0x01, .di = 0}));
       },
       [] { Ignore(NOSLogin("\\\\SRV\\", "", 1)); }},
      {"5F83h user name",
       [](Bridge& b) { return b.Int21(b.At({.ax = 0x5F83, .bx = 1, .di = 0x200})); },
       [&] { Ignore(NOSGetUserName(1, text, sizeof text, &word)); }},
      {"5F84h server",
       [](Bridge& b) { return b.Int21(b.At({.ax = 0x5F84, .bx = 3, .di = 0x200})); },
       [&] { Ignore(NOSGetServer(3, text, sizeof text, &word)); }},
      {"5F85h change password",
       [](Bridge& b) {
         b.Put(0, "\\\\SRV\\OLD");
         b.Put(10, "NEW");
         return b.Int21(b.At({.ax = 0x5F85, .di = 0}));
       },
       [] { Ignore(NOSChangePassword("\\\\SRV\\OLD\\", "\\NEW\\")); }, 16},
      {"5F86h disable",
       [](Bridge& b) { return b.Int21(b.At({.ax = 0x5F86, .di = b.Put(0, "\\\\SRV\\PW")})); },
       [] { Ignore(NOSDisable("\\\\SRV\\PW")); }},
      {"5F87h account",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5F87, .si = 0x200, .di = b.Put(0, "\\\\SRV\\")}));
       },
       [] {
         USER_ACCOUNT account;
         Ignore(NOSGetAccount(&account, "\\\\SRV\\"));
       }},
      {"5F98h send message",
       [&](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5F98, .si = b.PutBytes(0x10, BytesOf(message))}));
       },
       [&] { Ignore(NOSSendMsg(&message)); }},
      {"5F99h get message", [](Bridge& b) { return b.Int21(b.At({.ax = 0x5F99, .si = 0x200})); },
       [] {
         message_block got;
         Ignore(NOSGetMsg(&got));
       }},
      {"5F9Ah message flag", [](Bridge& b) { return b.Int21({.ax = 0x5F9A}); },
       [&] { Ignore(NOSGetMsgFlag(&word)); }},
      {"5F9Bh set message flag", [](Bridge& b) { return b.Int21({.ax = 0x5F9B, .dx = 0x1207}); },
       [] { Ignore(NOSSetMsgFlag(7)); }},
      {"5F9Dh control word", [](Bridge& b) { return b.Int21({.ax = 0x5F9D}); },
       [&] { Ignore(NOSGetRedirCtrlWord(&word)); }},
      {"5F9Eh set control word", [](Bridge& b) { return b.Int21({.ax = 0x5F9E, .dx = 0x0009}); },
       [] { Ignore(NOSSetRedirCtrlWord(9)); }},
      {"5FA0h queue entry",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FA0, .bx = 3, .si = 0x200, .di = b.Put(0, "\\\\SRV\\Q")}));
       },
       [&] {
         index = 3;
         QUEUE_ENTRY got;
         Ignore(NOSGetQueue(&index, &got, "\\\\SRV\\Q"));
       }},
      {"5FA2h control queue",
       [](Bridge& b) {
         return b.Int21(
             b.At({.ax = 0x5FA2, .bx = 6, .cx = 2, .dx = 5, .di = b.Put(0, "\\\\SRV\\Q")}));
       },
       [] { Ignore(NOSControlQueue(5, 6, "\\\\SRV\\Q", 0x00020005)); }},
      {"5FA3h printer status",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FA3, .bx = 4, .si = 0x200, .di = b.Put(0, "\\\\SRV\\P")}));
       },
       [&] {
         index = 4;
         PRINTER_STATUS got;
         Ignore(NOSGetStatus(&index, &got, "\\\\SRV\\P"));
       }},
      {"5FA4h stream",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FA4, .bx = 1, .si = 0x200, .di = b.Put(0, "\\\\SRV\\")}));
       },
       [&] {
         index = 1;
         STREAM_INFO got;
         Ignore(NOSGetStreamInfo(&index, &got, "\\\\SRV\\"));
       }},
      {"5FA5h set stream",
       [&](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FA5,
                              .bx = 2,
                              .si = b.PutBytes(0x40, BytesOf(stream)),
                              .di = b.Put(0, "\\\\SRV\\")}));
       },
       [&] { Ignore(NOSSetStreamInfo(2, &stream, "\\\\SRV\\")); }},
      {"5FA7h audit",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FA7,
                              .dx = b.Put(0x40, "TWO"),
                              .si = b.Put(0x20, "one"),
                              .di = b.Put(0, "\\\\SRV\\")}));
       },
       [] { Ignore(NOSCreateAudit("one", "TWO", "\\\\SRV\\")); }},
      {"5FA8h resource information",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FA8, .bx = 40, .si = 0x200, .di = b.Put(0, "\\\\SRV\\R")}));
       },
       [&] {
         uint8_t buffer[40];
         Ignore(NOSGetResourceInfo(buffer, "\\\\SRV\\R", sizeof buffer, &word));
       }},
      {"5FB1h directory information",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FB1, .si = 0x200, .di = b.Put(0, "\\\\SRV\\R")}));
       },
       [&] {
         RESOURCE_DESCRIPTION got;
         Ignore(NOSGetDirInfo(&got, "\\\\SRV\\R", &word));
       }},
      {"5FB2h account names",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FB2, .bx = 5, .si = 0x200, .di = b.Put(0, "\\\\SRV\\")}));
       },
       [&] {
         index = 5;
         Ignore(NOSGetUserAcct(&index, text, sizeof text, "\\\\SRV\\"));
       }},
      {"5FB3h translate a path",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FB3, .dx = 2, .si = 0x200, .di = b.Put(0, "\\\\SRV\\R")}));
       },
       [&] { Ignore(NOSTranslatePath(text, sizeof text, "\\\\SRV\\R", 2)); }},
      {"5FB4h make an indirection",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FB4, .si = b.Put(0x40, "first"), .di = b.Put(0, "SECOND")}));
       },
       [] { Ignore(NOSCreateIndir("first", "SECOND")); }},
      {"5FB5h read an indirection",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FB5, .si = 0x200, .di = b.Put(0, "\\\\SRV\\I")}));
       },
       [&] { Ignore(NOSGetIndir(text, sizeof text, "\\\\SRV\\I")); }},
      {"5FB6h default login: the password behind the user name",
       [](Bridge& b) {
         b.Put(0, "USER");
         b.Put(5, "SECRET");
         return b.Int21(b.At({.ax = 0x5FB6, .bx = 0xFF, .di = 0}));
       },
       [] { Ignore(NOSSetAutoLogin("USER", "SECRET", 0xFF)); }},
      {"5FB7h default user", [](Bridge& b) { return b.Int21(b.At({.ax = 0x5FB7, .di = 0x200})); },
       [&] { Ignore(NOSGetAutoLogin(text, sizeof text, &word)); }},
      {"5FB8h connections",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FB8, .bx = 7, .si = 0x200, .di = b.Put(0, "\\\\SRV\\")}));
       },
       [&] {
         index = 7;
         USER_INFO got;
         Ignore(NOSGetUserInfo(&index, &got, "\\\\SRV\\"));
       }},
      {"5FC0h server time",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FC0, .si = 0x200, .di = b.Put(0, "\\\\SRV\\")}));
       },
       [] {
         TIME_BLOCK got;
         Ignore(NOSGetTime(&got, "\\\\SRV\\"));
       }},
      {"5FC3h printer details",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FC3, .bx = 2, .si = 0x200, .di = b.Put(0, "\\\\SRV\\P")}));
       },
       [&] {
         EXT_PRINTER_STATUS got;
         Ignore(NOSGetExtPrinterStatus(&got, "\\\\SRV\\P", 2, &word));
       }},
      {"5FC8h shutdown with a message of 60 characters",
       [&](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FC8,
                              .cx = 10,
                              .dx = 3,
                              .si = b.Put(0x40, sixty),
                              .di = b.Put(0, "\\\\SRV")}));
       },
       [&] { Ignore(NOSShutdown(sixty.c_str(), "\\\\SRV", 10, 3)); }},
      {"5FC9h cancel the shutdown",
       [](Bridge& b) { return b.Int21(b.At({.ax = 0x5FC9, .di = b.Put(0, "\\\\SRV")})); },
       [] { Ignore(NOSCancelShutdown("\\\\SRV")); }},
      {"5FCAh stuff the server's buffer",
       [](Bridge& b) {
         return b.Int21(
             b.At({.ax = 0x5FCA, .si = b.Put(0x40, "dir c:"), .di = b.Put(0, "\\\\SRV")}));
       },
       [] { Ignore(NOSStuffServerBuffer("dir c:", "\\\\SRV")); }},
      {"5FCBh end a user",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FCB,
                              .cx = 15,
                              .dx = b.Put(0x60, "PC1"),
                              .si = b.Put(0x40, "JOE"),
                              .di = b.Put(0, "\\\\SRV")}));
       },
       [] { Ignore(NOSTerminateUser(15, "JOE", "PC1", "\\\\SRV")); }},
      {"5FCCh server control",
       [](Bridge& b) {
         return b.Int21(b.At({.ax = 0x5FCC, .cx = 2, .dx = 1, .di = b.Put(0, "\\\\SRV")}));
       },
       [&] { Ignore(NOSServerControl(1, 2, &word, "\\\\SRV")); }},
      {"5FCDh flush",
       [](Bridge& b) { return b.Int21(b.At({.ax = 0x5FCD, .di = b.Put(0, "\\\\SRV")})); },
       [] { Ignore(NOSFlush("\\\\SRV")); }},
      {"5FD0h printer time-out", [](Bridge& b) { return b.Int21({.ax = 0x5FD0}); },
       [&] { Ignore(NOSGetLPTTimeout(&word)); }},
      {"5FD1h set the printer time-out",
       [](Bridge& b) { return b.Int21({.ax = 0x5FD1, .cx = 45}); },
       [] { Ignore(NOSSetLPTTimeout(45)); }},
  };
  for (const Same& c : cases) Check(*this, c);
}

TEST_F(Bridge, RepliesReachTheRegistersAndTheProgramsBuffers) {
  // 5E00h: the name with its number in byte 15, which the program gets as CL.
  Script(
      0x8002, 0,
      ByteVector{'W', 'S', '1', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x03});
  Registers name = Int21(At({.ax = 0x5E00, .dx = 0x200}));
  ASSERT_FALSE(name.carry());
  EXPECT_EQ(name.ch(), 1);
  EXPECT_EQ(name.cl(), 3);
  EXPECT_EQ(BytesAt(0x200 + 15, 1), ByteVector{0});
  EXPECT_EQ(StringAt(0x200), "WS1            ");

  // 5FA0h: the next index in BX, the 162-byte entry at DS:SI.
  ByteVector reply = {0x09, 0x00};
  for (int i = 0; i < 162; ++i) reply.push_back(static_cast<uint8_t>(i));
  Script(0x8013, 0, reply);
  Registers queue = Int21(At({.ax = 0x5FA0, .bx = 0, .si = 0x300, .di = Put(0, "\\\\SRV\\Q")}));
  ASSERT_FALSE(queue.carry());
  EXPECT_EQ(queue.bx, 9);
  EXPECT_EQ(BytesAt(0x300, 162), ByteVector(reply.begin() + 2, reply.end()));
  EXPECT_EQ(BytesAt(0x300 + 162, 1), ByteVector{0});  // exactly 162 bytes

  // 5F80h: DL and 16 bytes at ES:DI behind the skipped byte.
  Script(0x8003, 0, ByteVector{0x02, 0xEE, 'S', 'R', 'V', 0});
  Registers login = Int21(At({.ax = 0x5F80, .bx = 0, .dx = 0xAB00, .di = 0x400}));
  ASSERT_FALSE(login.carry());
  EXPECT_EQ(login.dl(), 2);
  EXPECT_EQ(login.dh(), 0xAB);
  EXPECT_EQ(StringAt(0x400), "SRV");

  // 5FA8h: CX, and exactly BX bytes at DS:SI.
  Script(0x8032, 0, ByteVector{0x34, 0x12, 'a', 'b', 'c', 'd', 'e'});
  PutBytes(0x500, AsBytes(std::string_view("zzzzzz")));
  Registers resource = Int21(At({.ax = 0x5FA8, .bx = 4, .si = 0x500, .di = Put(0, "\\\\SRV\\R")}));
  ASSERT_FALSE(resource.carry());
  EXPECT_EQ(resource.cx, 0x1234);
  EXPECT_EQ(std::string(AsText(BytesAt(0x500, 6))), "abcdzz");
}

TEST_F(Bridge, EveryFailedRequestSetsCarryWithANonzeroError) {
  struct Case {
    uint32_t result;
    uint16_t ax;
  } cases[] = {
      {5, 5},    {86, 86},
      {256, 31},  // the low byte alone would read as success: general failure
      {512, 31}, {0x1234, 0x34},
  };
  for (const Case& c : cases) {
    Script(0x800E, c.result);
    const Registers r = Int21({.ax = 0x5F9A, .dx = 0x0077});
    EXPECT_TRUE(r.carry()) << c.result;
    EXPECT_EQ(r.ax, c.ax) << c.result;
    EXPECT_EQ(r.dx, 0x0077) << c.result << ": a failure unpacks nothing";
  }
  // A workstation that is not started: carry, and CH = 0 for "no name".
  Script(0x8002, 0x0B);
  const Registers name = Int21(At({.ax = 0x5E00, .cx = 0xFFFF, .dx = 0x200}));
  EXPECT_TRUE(name.carry());
  EXPECT_EQ(name.ch(), 0);
  // The control: a result of 0 is success, and the reply is unpacked.
  Script(0x800E, 0, ByteVector{0x05, 0x00});
  const Registers ok = Int21({.ax = 0x5F9A, .dx = 0x0077});
  EXPECT_FALSE(ok.carry());
  EXPECT_EQ(ok.dl(), 5);
}

TEST_F(Bridge, NoPasswordOfOneRequestRidesAlongInTheNext) {
  Put(0, "\\\\SRV\\USER");
  Put(11, "HUNTER2");
  ASSERT_FALSE(Int21(At({.ax = 0x5F81, .bx = 0xFF, .di = 0})).carry());
  ASSERT_FALSE(Int21(At({.ax = 0x5FC9, .di = Put(0x100, "\\\\SRV")})).carry());
  const std::vector<Logged> log = Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(std::string(AsText(log[0].bytes)).find("HUNTER2"), std::string::npos);
  const ByteVector expected = [] {
    ByteVector bytes(300, 0);
    std::string_view path = "\\\\SRV";
    std::copy(path.begin(), path.end(), bytes.begin());
    return bytes;
  }();
  EXPECT_EQ(testing::Hex(log[1].bytes), testing::Hex(expected));
}

TEST_F(Bridge, StringsTooLongForTheRequestAndAddressesBeyondTheMemoryFailTheCall) {
  const std::string long_path = "\\\\" + std::string(297, 'S');  // 299 bytes and its NUL: fits
  struct Case {
    const char* what;
    Registers registers;
    std::string text;  // put at DATA:0 when given
    uint16_t error;    // 0: the call goes out
  } cases[] = {
      {"a path of 299 characters", At({.ax = 0x5FC9, .di = 0}), long_path, 0},
      {"one of 300", At({.ax = 0x5FC9, .di = 0}), long_path + "S", 11},
      {"a path behind the request's other items", At({.ax = 0x5FA0, .di = 0}), long_path, 11},
      {"a string that runs off the end of the memory",
       {.ax = 0x5FC9, .di = 0xFFFF, .es = 0xFFFF},
       "",
       9},
      {"a buffer that leaves the memory", {.ax = 0x5F98, .si = 0xFF80, .ds = 0xFFFF}, "", 9},
      {"5FA8h with BX of 299", At({.ax = 0x5FA8, .bx = 299, .di = 0}), "\\\\SRV\\R", 24},
      {"5FB6h with a long user name and its password", At({.ax = 0x5FB6, .bx = 0xFF, .di = 0}),
       std::string(200, 'U') + '\0' + "PW", 0},
      {"5FB6h whose password does not fit", At({.ax = 0x5FB6, .bx = 0xFF, .di = 0}),
       std::string(200, 'U') + '\0' + std::string(97, 'P'), 11},
  };
  for (const Case& c : cases) {
    Reset();
    if (!c.text.empty()) Put(0, c.text);
    // The last byte of the memory is no NUL, so the string at FFFF:FFFF has none inside it.
    const uint8_t filler = 'X';
    ASSERT_TRUE(session_->memory().Put({0x000F, 0xFFFF}, BytesOf(filler)));
    const Registers r = Int21(c.registers);
    if (c.error == 0) {
      EXPECT_FALSE(r.carry()) << c.what;
      EXPECT_EQ(Log().size(), 1u) << c.what;
    } else {
      EXPECT_TRUE(r.carry()) << c.what;
      EXPECT_EQ(r.ax, c.error) << c.what;
      EXPECT_TRUE(Log().empty()) << c.what << ": nothing is sent";
    }
  }
  // 5FA8h with BX of 298 goes out, and a reply copy that would leave the memory changes nothing.
  Script(0x8032, 0, ByteVector{0x01, 0x00});
  const Registers far =
      Int21({.ax = 0x5FA8, .bx = 298, .cx = 0x5555, .si = 0xFF00, .ds = 0xFFFF, .es = data_});
  EXPECT_TRUE(far.carry());
  EXPECT_EQ(far.ax, 9);
}

TEST_F(Bridge, HandlesOfACallAreTheSessionsOwn) {
  // 5FA1h names its print job, 5F97h its two files, by DOS handles: a number that the session
  // has not open is refused, whatever the process or the machine has open under it.
  const auto entry = Filled<QUEUE_ENTRY>(7);
  const Registers job = Int21(At({.ax = 0x5FA1, .bx = 7, .si = PutBytes(0x10, BytesOf(entry))}));
  EXPECT_TRUE(job.carry());
  EXPECT_EQ(job.ax, 6);
  const Registers copy = Int21({.ax = 0x5F97, .cx = 0, .dx = 100, .si = 8, .di = 9});
  EXPECT_TRUE(copy.carry());
  EXPECT_EQ(copy.ax, 6);
  EXPECT_TRUE(Log().empty());
}

TEST_F(Bridge, UnknownSubFunctionsAreInvalidFunctions) {
  for (const uint16_t ax :
       {0x5E01, 0x5F8D, 0x5F8E, 0x5F8F, 0x5FB0, 0x5FD4, 0x5FD6, 0x5FD9, 0x5F00}) {
    const Registers r = Int21({.ax = ax, .bx = 0x1111});
    EXPECT_TRUE(r.carry()) << std::hex << ax;
    EXPECT_EQ(r.ax, 1) << std::hex << ax;
  }
  EXPECT_TRUE(Log().empty());
  // Other DOS calls still reach the kernel behind the stub.
  const Registers version = Int21({.ax = 0x3000});
  EXPECT_EQ(version.ax, 0x0005);
}

TEST_F(Bridge, KeepsAFarPointerForTheProgram) {
  const Registers first = Int21({.ax = 0x5FE2});
  EXPECT_FALSE(first.carry());
  const FarPointer initial{first.bx, first.es};
  // It starts at an IRET inside the stub.
  const FarPointer stub = session_->FindDevice("VDMRDIR$");
  ASSERT_NE(stub, kEndOfChain);
  EXPECT_EQ(initial.segment, stub.segment);
  EXPECT_EQ(session_->memory().At(initial, 1).value()[0], kIretOpcode);
  EXPECT_FALSE(Int21({.ax = 0x5FE3, .bx = 0x1234, .es = 0x5678}).carry());
  const Registers now = Int21({.ax = 0x5FE2});
  EXPECT_EQ(now.bx, 0x1234);
  EXPECT_EQ(now.es, 0x5678);
  EXPECT_TRUE(Log().empty());
}

TEST_F(Bridge, InstallationChecksAnswerWhileARedirectorIsRegistered) {
  // What stood behind the stub when it hooked the vectors: count what is passed on to it.
  int passed_on = 0;
  for (const FarPointer behind : {kKernelIret, kMultiplexHandler}) {
    session_->InstallCode(behind, [&passed_on](Session&, Registers&) { ++passed_on; });
  }

  const Registers check = Int(0x2F, {.ax = 0xB800, .bx = 0x0001});
  EXPECT_EQ(check.al(), 1);
  EXPECT_EQ(check.bl(), 0x89);
  EXPECT_EQ(passed_on, 1);
  const Registers version = Int(0x2F, {.ax = 0xB809});
  EXPECT_EQ(version.ax, 0x0300);  // DEVICE=VDMRDIR.SYS /3
  EXPECT_EQ(passed_on, 1);
  const Registers network = Int(0x2A, {.ax = 0x0000});
  EXPECT_EQ(network.ah(), 1);
  EXPECT_EQ(passed_on, 2);
  const Registers other = Int(0x2F, {.ax = 0x1600, .bx = 0x4242});
  EXPECT_EQ(other.ax, 0x1600);
  EXPECT_EQ(other.bx, 0x4242);
  EXPECT_EQ(passed_on, 3);
}

TEST_F(Bridge, TheVersionIsTheDigitOfTheDriversLineTimes256) {
  struct Case {
    std::vector<std::string> arguments;
    Status status;
    uint16_t version;
  } cases[] = {
      {{}, NO_ERROR, 0x0600},
      {{"/3"}, NO_ERROR, 0x0300},
      {{"/0"}, NO_ERROR, 0x0000},
      {{"/33"}, ERROR_INVALID_PARAMETER, 0},
      {{"3"}, ERROR_INVALID_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    Result<std::unique_ptr<vdmrdir::Bridge>> bridge = vdmrdir::Bridge::Start(c.arguments);
    EXPECT_EQ(bridge.status(), c.status) << ::testing::PrintToString(c.arguments);
    if (bridge.ok()) {
      EXPECT_EQ((*bridge)->version(), c.version);
    }
  }
}

TEST_F(Bridge, ADaemonBoundRequestWithoutADaemonFailsWith5A) {
  Put(0, "\\\\SRV");
  const Registers r = Int21(At({.ax = 0x5F82, .di = 0}));
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, 0x5A);
  EXPECT_TRUE(Log().empty());
}

ByteVector Request(std::initializer_list<std::string_view> pieces, ByteVector head = {}) {
  for (const std::string_view piece : pieces) {
    head.insert(head.end(), piece.begin(), piece.end());
    head.push_back(0);
  }
  head.resize(300, 0);
  return head;
}

TEST_F(Bridge, DaemonBoundRequestsCarryWhatTheDaemonReads) {
  const ByteVector listed = Request({"Y:", "\\\\SRV\\DATA"}, {4, 0});
  daemon = std::make_unique<TestDaemon>(std::vector<ByteVector>{{}, listed, {}, {}});

  // 5F03h: the network path and, behind its NUL, the password that the program gave.
  Put(0x40, "Y:");
  Put(0, "\\\\SRV\\DATA");
  Put(11, "SECRET");
  EXPECT_FALSE(Int21(At({.ax = 0x5F03, .bx = 0x0304, .cx = 0, .si = 0x40, .di = 0})).carry());
  const Registers list = Int21(At({.ax = 0x5F02, .bx = 1, .si = 0x100, .di = 0x140}));
  EXPECT_FALSE(list.carry());
  EXPECT_EQ(list.bx, 4);
  EXPECT_EQ(StringAt(0x100), "Y:");
  EXPECT_EQ(StringAt(0x140), "\\\\SRV\\DATA");
  EXPECT_FALSE(Int21(At({.ax = 0x5F04, .si = 0x40})).carry());
  EXPECT_FALSE(Int21(At({.ax = 0x5F82, .di = Put(0x80, "\\\\SRV")})).carry());

  const std::vector<std::pair<uint16_t, ByteVector>> got = daemon->requests();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].first, 0x8037);
  EXPECT_EQ(testing::Hex(got[0].second),
            testing::Hex(Request({"Y:", "\\\\SRV\\DATA", "SECRET"}, {4, 0})));
  EXPECT_EQ(got[1].first, 0x802C);
  EXPECT_EQ(testing::Hex(got[1].second), testing::Hex(Request({}, {1, 0})));
  EXPECT_EQ(got[2].first, 0x802B);
  EXPECT_EQ(testing::Hex(got[2].second), testing::Hex(Request({"Y:"})));
  EXPECT_EQ(got[3].first, 0x8005);
  EXPECT_EQ(testing::Hex(got[3].second), testing::Hex(Request({"\\\\SRV"})));
}

TEST_F(Bridge, DaemonBoundRequestsOfTheMachineTakeTheirTurns) {
  if (!daemon) daemon = std::make_unique<TestDaemon>(std::vector<ByteVector>{});
  // Another session of the machine holds the turn.
  os2::HMTX mutex = 0;
  ASSERT_EQ(os2::DosOpenMutexSem(vdmrdir::kDaemonMutexName, &mutex), NO_ERROR);
  ASSERT_EQ(os2::DosRequestMutexSem(mutex, 1000), NO_ERROR);
  Put(0x80, "\\\\SRV");
  std::atomic<bool> done{false};
  Registers logout;
  std::thread program([&] {
    logout = Int21(At({.ax = 0x5F82, .di = 0x80}));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done) << "the request did not wait for its turn";
  ASSERT_EQ(os2::DosReleaseMutexSem(mutex), NO_ERROR);
  program.join();
  EXPECT_TRUE(done);
  EXPECT_FALSE(logout.carry()) << logout.ax;
  Ignore(os2::DosCloseMutexSem(mutex));
}

TEST_F(Bridge, TheStubIsTheSessionsDeviceDriver) {
  const FarPointer stub = session_->FindDevice("VDMRDIR$");
  ASSERT_NE(stub, kEndOfChain);
  DeviceHeader header;
  ASSERT_TRUE(session_->memory().Read(stub, &header));
  EXPECT_EQ(header.attributes, kCharacterDevice);
  // A later request to the driver is refused.
  DeviceRequest request;
  request.length = sizeof request;
  request.command = 0x04;  // read
  const FarPointer at{0x600, data_};
  ASSERT_TRUE(session_->memory().Write(at, request));
  Registers r{.bx = at.offset, .es = at.segment};
  ASSERT_EQ(session_->Call({header.strategy, stub.segment}, r), NO_ERROR);
  ASSERT_EQ(session_->Call({header.interrupt, stub.segment}, r), NO_ERROR);
  ASSERT_TRUE(session_->memory().Read(at, &request));
  EXPECT_EQ(request.status, kUnknownCommand);
}

}  // namespace
}  // namespace qm::dos
