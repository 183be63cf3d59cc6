// The DOS session: its memory's bounds, interrupt vectors that chain, the kernel's file and
// memory functions on a drive of the machine, device drivers and the hooks of virtual drivers.

#include "platform/dos/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/virtual_driver.h"
#include "tests/platform/os2/temp_drive.h"

namespace qm::dos {
namespace {

std::unique_ptr<Session> NewSession() {
  Result<std::unique_ptr<Session>> session = Session::Create(false);
  EXPECT_TRUE(session.ok()) << session.status();
  return session.ok() ? std::move(*session) : nullptr;
}

TEST(DosMemory, RefusesEveryRangeThatLeavesTheMegabyte) {
  Memory memory;
  struct Case {
    FarPointer at;
    uint32_t length;
    bool inside;
  } cases[] = {
      {{0x000F, 0xFFFF}, 1, true},   // the last byte
      {{0x0010, 0xFFFF}, 0, true},   // nothing, at the end
      {{0x0010, 0xFFFF}, 1, false},  // one past the end
      {{0xFFFF, 0xF000}, 2, false},  // F000:FFFF is the last byte; two pass it
      {{0xFFFF, 0xFFFF}, 1, false},  // the highest address that segments reach
      {{0x0000, 0x0000}, kMemorySize, true}, {{0x0001, 0x0000}, kMemorySize, false},
      {{0x0000, 0x1000}, 0xFFFFFFFF, false},  // a length that wraps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(memory.At(c.at, c.length).has_value(), c.inside)
        << std::hex << c.at.segment << ":" << c.at.offset << " +" << c.length;
  }
  // A string whose NUL would lie beyond the end is no string.
  const uint8_t last = 'A';
  ASSERT_TRUE(memory.Put({0x000F, 0xFFFF}, BytesOf(last)));
  EXPECT_FALSE(memory.String({0x000F, 0xFFFF}).has_value());
  EXPECT_EQ(memory.String({0x000E, 0xFFFF}).value_or("?"), "");
}

TEST(DosVectors, HandlersChainToTheVectorTheySaved) {
  std::unique_ptr<Session> session = NewSession();
  ASSERT_TRUE(session);
  std::vector<std::string> order;
  // The first handler ends the chain; the second hooks over it and passes the call on.
  const FarPointer first{0x0000, 0x2000};
  const FarPointer second{0x0010, 0x2000};
  session->InstallCode(first, [&](Session&, Registers& r) {
    order.push_back("first");
    r.bx = static_cast<uint16_t>(r.bx + 1);
  });
  session->SetVector(0x60, first);
  const FarPointer saved = session->Vector(0x60);
  session->InstallCode(second, [&, saved](Session& s, Registers& r) {
    order.push_back("second");
    r.bx = static_cast<uint16_t>(r.bx * 10);
    ASSERT_EQ(s.Call(saved, r), NO_ERROR);
  });
  Registers r;
  session->SetVector(0x60, second);
  r.bx = 4;
  session->Interrupt(0x60, r);
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(r.bx, 41);

  // INT 21h's vector leads to the kernel, through whatever hooked it before.
  Registers get;
  get.ax = 0x3560;
  session->Interrupt(0x21, get);
  EXPECT_EQ((FarPointer{get.bx, get.es}), second);

  // An unhooked vector returns at once; one that points where no code stands fails the call.
  Registers untouched;
  untouched.ax = 0x1234;
  session->Interrupt(0x61, untouched);
  EXPECT_EQ(untouched.ax, 0x1234);
  EXPECT_FALSE(untouched.carry());
  session->SetVector(0x62, {0x0000, 0x3000});
  session->Interrupt(0x62, untouched);
  EXPECT_TRUE(untouched.carry());
  EXPECT_EQ(untouched.ax, kDosInvalidFunction);
}

class DosKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = NewSession();
    ASSERT_TRUE(session_);
    uint16_t largest = 0;
    Result<uint16_t> data =
        session_->AllocateParagraphs(0x100, session_->program_segment(), &largest);
    ASSERT_TRUE(data.ok());
    data_ = *data;
  }

  Registers Call(uint16_t ax, Registers r = {}) {
    r.ax = ax;
    session_->Interrupt(0x21, r);
    return r;
  }
  void PutString(uint16_t offset, std::string_view text) {
    std::string with_nul(text);
    with_nul.push_back('\0');
    ASSERT_TRUE(session_->memory().Put({offset, data_}, AsBytes(with_nul)));
  }
  Registers WithName(std::string_view name) {
    PutString(0, name);
    Registers r;
    r.ds = data_;
    r.dx = 0;
    return r;
  }
  Registers Transfer(uint16_t ax, uint16_t handle, uint16_t offset, uint16_t count,
                     uint16_t segment = 0) {
    Registers r;
    r.bx = handle;
    r.cx = count;
    r.ds = segment != 0 ? segment : data_;
    r.dx = offset;
    return Call(ax, r);
  }

  os2::TempDrive drive_;
  std::unique_ptr<Session> session_;
  uint16_t data_ = 0;
};

TEST_F(DosKernel, CreatesWritesSeeksReadsAndClosesAFileOfTheMachine) {
  const Registers created = Call(0x3C00, WithName(drive_("NOTE.TXT")));
  ASSERT_FALSE(created.carry()) << created.ax;
  const uint16_t handle = created.ax;
  EXPECT_GE(handle, 3);  // behind the standard handles
  ASSERT_TRUE(session_->memory().Put({0x100, data_}, AsBytes(std::string_view("hello, DOS"))));
  Registers wrote = Transfer(0x4000, handle, 0x100, 10);
  ASSERT_FALSE(wrote.carry());
  EXPECT_EQ(wrote.ax, 10);

  Registers seek;
  seek.bx = handle;
  seek.cx = 0xFFFF;  // -3 from the end, as CX:DX
  seek.dx = 0xFFFD;
  seek = Call(0x4202, seek);
  ASSERT_FALSE(seek.carry());
  EXPECT_EQ(seek.ax, 7);
  EXPECT_EQ(seek.dx, 0);
  Registers read = Transfer(0x3F00, handle, 0x200, 100);
  ASSERT_FALSE(read.carry());
  EXPECT_EQ(read.ax, 3);
  EXPECT_EQ(session_->memory().String({0x200, data_}, 4).value_or("?"), "DOS");

  EXPECT_FALSE(Call(0x3E00, Registers{.bx = handle}).carry());
  EXPECT_EQ(drive_.Read("NOTE.TXT"), "hello, DOS");
  // Closed: the number names nothing now.
  const Registers again = Transfer(0x3F00, handle, 0x200, 1);
  EXPECT_TRUE(again.carry());
  EXPECT_EQ(again.ax, kDosInvalidHandle);

  // Opened again read-only: a write is refused, the file is as it was.
  const Registers opened = Call(0x3D40, WithName(drive_("note.txt")));
  ASSERT_FALSE(opened.carry()) << opened.ax;
  const Registers refused = Transfer(0x4000, opened.ax, 0x100, 5);
  EXPECT_TRUE(refused.carry());
  EXPECT_EQ(refused.ax, kDosAccessDenied);
  EXPECT_EQ(drive_.Read("NOTE.TXT"), "hello, DOS");
}

TEST_F(DosKernel, GivesDosErrorsWithCarry) {
  drive_.Write("HERE.TXT", "x");
  struct Case {
    const char* what;
    uint16_t ax;
    std::string name;  // put at DS:DX when given
    Registers registers;
    uint16_t error;
  } cases[] = {
      {"a missing file", 0x3D00, drive_("MISSING.TXT"), {}, kDosFileNotFound},
      {"a missing directory", 0x3D00, drive_("NO\\HERE.TXT"), {}, kDosPathNotFound},
      {"an access code of 3", 0x3D03, drive_("HERE.TXT"), {}, kDosInvalidAccess},
      {"a handle never opened", 0x3F00, "", {.bx = 12, .cx = 1, .ds = data_}, kDosInvalidHandle},
      {"a handle beyond the table", 0x3E00, "", {.bx = 300}, kDosInvalidHandle},
      {"an unknown function", 0x6C00, "", {}, kDosInvalidFunction},
  };
  for (const Case& c : cases) {
    const Registers r = Call(c.ax, c.name.empty() ? c.registers : WithName(c.name));
    EXPECT_TRUE(r.carry()) << c.what;
    EXPECT_EQ(r.ax, c.error) << c.what;
  }
}

TEST_F(DosKernel, ABufferThatLeavesTheMemoryIsRefusedAndNothingMoves) {
  drive_.Write("DATA.BIN", "0123456789");
  const Registers opened = Call(0x3D02, WithName(drive_("DATA.BIN")));
  ASSERT_FALSE(opened.carry());
  // FFFF:FFF0 holds 32 bytes before the end; 33 leave it.
  Registers read = Transfer(0x3F00, opened.ax, 0xFFF0, 33, 0xFFFF);
  EXPECT_TRUE(read.carry());
  EXPECT_EQ(read.ax, kDosInvalidBlock);
  Registers write = Transfer(0x4000, opened.ax, 0xFFF0, 0x40, 0xFFFF);
  EXPECT_TRUE(write.carry());
  EXPECT_EQ(write.ax, kDosInvalidBlock);
  EXPECT_EQ(drive_.Read("DATA.BIN"), "0123456789");
  // The same handle still reads where it stood.
  read = Transfer(0x3F00, opened.ax, 0x100, 4);
  ASSERT_FALSE(read.carry());
  EXPECT_EQ(read.ax, 4);
}

TEST_F(DosKernel, RunsOutOfHandlesAtTwenty) {
  drive_.Write("MANY.TXT", "m");
  std::vector<uint16_t> handles;
  for (;;) {
    const Registers r = Call(0x3D40, WithName(drive_("MANY.TXT")));
    if (r.carry()) {
      EXPECT_EQ(r.ax, kDosTooManyFiles);
      break;
    }
    handles.push_back(r.ax);
    ASSERT_LT(handles.size(), 30u);
  }
  EXPECT_EQ(handles.size(), kHandleCount - 3);  // 0, 1 and 2 are taken
  ASSERT_FALSE(Call(0x3E00, Registers{.bx = handles[4]}).carry());
  const Registers reused = Call(0x3D40, WithName(drive_("MANY.TXT")));
  ASSERT_FALSE(reused.carry());
  EXPECT_EQ(reused.ax, handles[4]);  // the lowest free number
}

TEST_F(DosKernel, AllocatesResizesAndFreesParagraphs) {
  Registers too_big = Call(0x4800, Registers{.bx = 0xFFFF});
  ASSERT_TRUE(too_big.carry());
  EXPECT_EQ(too_big.ax, kDosNoMemory);
  const uint16_t largest = too_big.bx;
  EXPECT_GT(largest, 0x8000);

  const Registers block = Call(0x4800, Registers{.bx = 0x20});
  ASSERT_FALSE(block.carry());
  const uint16_t segment = block.ax;
  EXPECT_EQ(Call(0x4800, Registers{.bx = 0xFFFF}).bx, largest - 0x21);

  // Grows into the free space behind it, and shrinks back.
  EXPECT_FALSE(Call(0x4A00, Registers{.bx = 0x200, .es = segment}).carry());
  EXPECT_FALSE(Call(0x4A00, Registers{.bx = 0x10, .es = segment}).carry());
  EXPECT_FALSE(Call(0x4900, Registers{.es = segment}).carry());
  // All is one free block again.
  EXPECT_EQ(Call(0x4800, Registers{.bx = 0xFFFF}).bx, largest);
  const Registers twice = Call(0x4900, Registers{.es = segment});
  EXPECT_TRUE(twice.carry());
  EXPECT_EQ(twice.ax, kDosInvalidBlock);
  EXPECT_EQ(Call(0x4900, Registers{.es = 0x0050}).ax, kDosInvalidBlock);
}

// A small character device: INIT answers with `init_status`.
Status AddDriver(Session& session, const char* name, uint16_t init_status, FarPointer* at,
                 std::string_view arguments = "/X") {
  Result<FarPointer> place = session.AllocateSystemMemory(64);
  if (!place.ok()) return place.status();
  *at = *place;
  DeviceHeader header;
  header.next = kEndOfChain;
  header.attributes = kCharacterDevice;
  header.strategy = 0x20;
  header.interrupt = 0x30;
  header.name.AssignBlankPadded(name);
  EXPECT_TRUE(session.memory().Write(*at, header));
  auto request = std::make_shared<FarPointer>();
  session.InstallCode(*at + 0x20, [request](Session&, Registers& r) { *request = {r.bx, r.es}; });
  session.InstallCode(*at + 0x30, [request, init_status](Session& s, Registers&) {
    DeviceRequest packet;
    ASSERT_TRUE(s.memory().Read(*request, &packet));
    packet.status = packet.command == kDeviceInit ? init_status : kUnknownCommand;
    ASSERT_TRUE(s.memory().Write(*request, packet));
  });
  return session.RegisterDeviceDriver(*at, arguments);
}

TEST(DosDevices, ADriverJoinsTheChainWhenItsInitSucceeds) {
  std::unique_ptr<Session> session = NewSession();
  ASSERT_TRUE(session);
  FarPointer good;
  FarPointer bad;
  ASSERT_EQ(AddDriver(*session, "GOOD$", kDeviceDone, &good), NO_ERROR);
  EXPECT_EQ(AddDriver(*session, "BAD$", kDeviceError | kDeviceDone | 0x0C, &bad),
            ERROR_GEN_FAILURE);
  EXPECT_EQ(session->FindDevice("GOOD$"), good);
  EXPECT_EQ(session->FindDevice("BAD$"), kEndOfChain);
  EXPECT_EQ(session->FindDevice("NUL"), kNullDevice);
}

TEST(DosDevices, ALongCommandLineLeavesTheUnhookedVectorsWorking) {
  std::unique_ptr<Session> session = NewSession();
  ASSERT_TRUE(session);
  FarPointer at;
  ASSERT_EQ(AddDriver(*session, "LONG$", kDeviceDone, &at, std::string(40, 'x')), NO_ERROR);
  Registers registers;
  registers.ax = 0x1234;
  session->Interrupt(0x99, registers);
  EXPECT_FALSE(registers.carry());
  EXPECT_EQ(registers.ax, 0x1234);
}

// The hooks of virtual drivers are the process's, so they act only while a test arms them.
struct Hooks {
  bool armed = false;
  Status fail_with = NO_ERROR;
  std::vector<std::string> seen;
};
Hooks& hooks() {
  static Hooks instance;
  return instance;
}

Status TestDriverEntry(VirtualDriverHost& host, const std::vector<std::string>& arguments) {
  const std::string name = arguments.at(0);
  host.AddSessionHooks(
      [name](Session&) {
        if (!hooks().armed) return NO_ERROR;
        hooks().seen.push_back("create " + name);
        return name == "second" ? hooks().fail_with : NO_ERROR;
      },
      [name](Session&) {
        if (hooks().armed) hooks().seen.push_back("end " + name);
      });
  return NO_ERROR;
}

TEST(DosVirtualDrivers, AFailingCreationHookFailsTheSessionAndEndsTheOthers) {
  static const bool started = StartVirtualDriver(TestDriverEntry, {"first"}) == NO_ERROR &&
                              StartVirtualDriver(TestDriverEntry, {"second"}) == NO_ERROR;
  ASSERT_TRUE(started);
  hooks() = {.armed = true};
  {
    std::unique_ptr<Session> session = NewSession();
    ASSERT_TRUE(session);
  }
  EXPECT_EQ(hooks().seen,
            (std::vector<std::string>{"create first", "create second", "end second", "end first"}));
  hooks() = {.armed = true, .fail_with = ERROR_DEV_NOT_EXIST};
  EXPECT_EQ(Session::Create(false).status(), ERROR_DEV_NOT_EXIST);
  EXPECT_EQ(hooks().seen, (std::vector<std::string>{"create first", "create second", "end first"}));
  hooks() = {};
}

}  // namespace
}  // namespace qm::dos
