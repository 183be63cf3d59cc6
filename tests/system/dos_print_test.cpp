// A DOS program of a workstation prints on the server's printer through a port that it
// redirected itself (INT 21h AX=5F03h, through the bridge and the workstation daemon): what it
// writes to LPT1, or to PRN, and a file that it copies there, become jobs of the server's queue
// and print, and no critical error is raised on the way.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "base/text.h"
#include "platform/dos/session.h"
#include "platform/os2/machine.h"
#include "tests/system/network_rig.h"

namespace qm::test {
namespace {

using dos::Registers;
using dos::Session;

constexpr uint16_t kLogin = 0x0000;
constexpr uint16_t kPath = 0x0100;
constexpr uint16_t kDevice = 0x0180;
constexpr uint16_t kText = 0x0200;
constexpr uint16_t kBuffer = 0x1000;

std::string ReadHostFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

class DosPrinting : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    network = new Network({.workstations = 1});
    if (!network->failure().empty()) return;
    TestMachine& workstation = network->workstation(0);
    if (workstation.Down().exit_code != 0) return;
    workstation.AddConfigLines("DEVICE=VDMRDIR.SYS\nRUN=QMDAEMON\n");
    if (workstation.Up().exit_code != 0) return;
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
    // Every critical error is counted and failed.
    Result<dos::FarPointer> handler = session_->AddBreakpoint([this](Session&, Registers& r) {
      ++critical_errors_;
      r.set_al(3);
    });
    ASSERT_TRUE(handler.ok());
    session_->SetVector(0x24, *handler);
    // A redirection goes to the workstation daemon, which the link driver reaches only while it
    // waits for a request (90 otherwise): just started, or busy with the last one, it may not.
    for (int i = 0; i < 100; ++i) {
      if (Call({.ax = 0x5F02, .bx = 0, .si = kDevice, .di = kPath}).ax != 90) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    Put(kLogin, "\\\\SRV\\ADMIN");
    Put(kLogin + 12, network->password());
    const Registers login = Call({.ax = 0x5F81, .bx = 0xFF, .di = kLogin});
    ASSERT_FALSE(login.carry()) << "login error " << login.ax;
  }
  void TearDown() override {
    if (!session_) return;
    Put(kPath, "\\\\SRV");
    static_cast<void>(Call({.ax = 0x5F82, .di = kPath}));
  }

  Registers Int21(Registers r) {
    session_->Interrupt(0x21, r);
    return r;
  }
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

  // 5F03h: the port to the server's printer, with an empty password behind the path.
  void RedirectPort(std::string_view port) {
    Put(kPath, "\\\\SRV\\@LASER");
    Put(kPath + 13, "");
    Put(kDevice, port);
    const Registers r = Call({.ax = 0x5F03, .bx = 3, .si = kDevice, .di = kPath});
    ASSERT_FALSE(r.carry()) << "redirect error " << r.ax;
  }
  void CancelPort(std::string_view port) {
    Put(kDevice, port);
    const Registers r = Call({.ax = 0x5F04, .si = kDevice});
    EXPECT_FALSE(r.carry()) << "cancel error " << r.ax;
    // The port is the machine's own again: no printer, so a write is a critical error.
    const int before = critical_errors_;
    EXPECT_EQ(WriteTo(0x3D01, "LPT1", "x", false), 83);
    EXPECT_EQ(WriteTo(0x3D01, "LPT2", "x", false), 83);
    EXPECT_EQ(critical_errors_, before + 2);
  }

  // Opens `name` for writing with the call `open` (3D01h, or a create: 3C00h, 5B00h), switches
  // it to raw mode when asked, writes `text` and closes it; the first DOS error on the way, or 0.
  uint16_t WriteTo(uint16_t open, std::string_view name, std::string_view text, bool raw) {
    Put(kText, name);
    const Registers opened = Call({.ax = open, .cx = 0, .dx = kText});
    if (opened.carry()) return opened.ax;
    if (raw) {
      const Registers info = Int21({.ax = 0x4400, .bx = opened.ax});
      if (info.carry()) return info.ax;
      const Registers set = Int21(
          {.ax = 0x4401, .bx = opened.ax, .dx = static_cast<uint16_t>((info.dx & 0xFF) | 0x20)});
      if (set.carry()) return set.ax;
    }
    EXPECT_TRUE(session_->memory().Put({kBuffer, data_}, AsBytes(text)));
    const Registers written = Call(
        {.ax = 0x4000, .bx = opened.ax, .cx = static_cast<uint16_t>(text.size()), .dx = kBuffer});
    if (written.carry()) return written.ax;
    EXPECT_EQ(written.ax, text.size());
    const Registers closed = Int21({.ax = 0x3E00, .bx = opened.ax});
    return closed.carry() ? closed.ax : 0;
  }

  // Waits until the printer's file has grown by `text`.
  bool Printed(size_t before, std::string_view text) {
    for (int i = 0; i < 200; ++i) {
      const std::string printed = ReadHostFile(network->printed());
      if (printed.size() >= before + text.size()) return printed.substr(before) == text;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  static inline Network* network = nullptr;
  static inline bool up = false;
  std::unique_ptr<Session> session_;
  uint16_t data_ = 0;
  int critical_errors_ = 0;
};

TEST_F(DosPrinting, WritesToARedirectedPortPrintOnTheServer) {
  RedirectPort("LPT1");
  // The device under its names: LPT1, with a colon, and PRN, which is LPT1.
  const struct {
    uint16_t open;
    const char* name;
    bool raw;
    const char* text;
  } cases[] = {
      {0x3D01, "LPT1", false, "opened as LPT1\r\n"},
      {0x3D01, "LPT1:", false, "opened as LPT1:\r\n"},
      {0x3D01, "PRN", false, "opened as PRN\r\n"},
      {0x3C00, "LPT1", true, "created as LPT1, raw\r\n"},
      {0x5B00, "LPT1", true, "created new as LPT1, raw\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t before = ReadHostFile(network->printed()).size();
    EXPECT_EQ(WriteTo(c.open, c.name, c.text, c.raw), 0);
    EXPECT_TRUE(Printed(before, c.text)) << ReadHostFile(network->printed());
  }
  EXPECT_EQ(critical_errors_, 0);
  CancelPort("LPT1:");
}

TEST_F(DosPrinting, AFileCopiedToARedirectedPortPrintsWhole) {
  // The port named as many DOS programs name it, with a colon: the same port as without.
  RedirectPort("LPT2:");
  // A file of the workstation larger than one request of the redirector, copied as COPY does:
  // read in pieces, each written to the port.
  std::string contents;
  for (int line = 0; contents.size() < 40'000; ++line) contents += Format("line %d\r\n", line);
  std::ofstream(network->workstation(0).Path("c/REPORT.TXT"), std::ios::binary) << contents;
  const size_t before = ReadHostFile(network->printed()).size();

  Put(kText, "C:\\REPORT.TXT");
  const Registers source = Call({.ax = 0x3D00, .dx = kText});
  ASSERT_FALSE(source.carry()) << "open error " << source.ax;
  Put(kText, "LPT2");
  const Registers port = Call({.ax = 0x3D01, .dx = kText});
  ASSERT_FALSE(port.carry()) << "open error " << port.ax;
  size_t copied = 0;
  for (;;) {
    const Registers read = Call({.ax = 0x3F00, .bx = source.ax, .cx = 40960, .dx = kBuffer});
    ASSERT_FALSE(read.carry()) << "read error " << read.ax;
    if (read.ax == 0) break;
    const Registers written = Call({.ax = 0x4000, .bx = port.ax, .cx = read.ax, .dx = kBuffer});
    ASSERT_FALSE(written.carry()) << "write error " << written.ax << " after " << copied;
    ASSERT_EQ(written.ax, read.ax);
    copied += written.ax;
  }
  EXPECT_FALSE(Int21({.ax = 0x3E00, .bx = source.ax}).carry());
  EXPECT_FALSE(Int21({.ax = 0x3E00, .bx = port.ax}).carry());
  EXPECT_EQ(copied, contents.size());
  EXPECT_TRUE(Printed(before, contents));
  EXPECT_EQ(critical_errors_, 0);
  CancelPort("LPT2");
}

}  // namespace
}  // namespace qm::test
