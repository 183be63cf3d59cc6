#include "workstation/drivers/vdmrdir/stub.h"

#include <algorithm>

namespace qm::vdmrdir {
namespace {

using dos::FarPointer;
using dos::Registers;
using dos::Session;

constexpr uint8_t kNop = 0x90;

FarPointer Field(FarPointer stub, size_t offset) { return stub + OffsetIn(offset); }

FarPointer Saved(Session& session, FarPointer stub, size_t offset) {
  dos::StoredFarPointer pointer;
  static_cast<void>(session.memory().Read(Field(stub, offset), &pointer));
  return pointer.value();
}

// Passes a call on to the handler that the stub hooked, as its JMP FAR would.
void PassOn(Session& session, FarPointer stub, size_t saved, Registers& r) {
  if (session.Call(Saved(session, stub, saved), r) != NO_ERROR) r.Fail(dos::kDosInvalidFunction);
}

// The trap site's far call; a trap site that leads nowhere fails the call.
void CallTrap(Session& session, FarPointer stub, Trap trap, Registers& r) {
  const FarPointer site = Field(stub, offsetof(StubImage, traps) + trap * sizeof(TrapSite));
  TrapSite bytes;
  if (!session.memory().Read(site, &bytes) || session.Call(bytes.target.value(), r) != NO_ERROR) {
    r.Fail(dos::kDosInvalidFunction);
  }
}

void Int21(Session& session, FarPointer stub, Registers& r) {
  if (r.ah() != 0x5E && r.ah() != 0x5F)
    return PassOn(session, stub, offsetof(StubImage, saved_int21), r);
  if (r.ax == 0x5FE2) {
    const FarPointer pointer = Saved(session, stub, offsetof(StubImage, saved_pointer));
    r.es = pointer.segment;
    r.bx = pointer.offset;
    return r.Succeed();
  }
  if (r.ax == 0x5FE3) {
    static_cast<void>(session.memory().Write(Field(stub, offsetof(StubImage, saved_pointer)),
                                             dos::StoredFarPointer(FarPointer{r.bx, r.es})));
    return r.Succeed();
  }
  CallTrap(session, stub, kTrapInt21, r);
  if (r.zero()) PassOn(session, stub, offsetof(StubImage, saved_int21), r);
}

void Int2f(Session& session, FarPointer stub, Registers& r) {
  if (r.ax == 0xB800 || r.ax == 0xB809) {
    CallTrap(session, stub, kTrapInt2f, r);
    if (!r.zero()) return;
  }
  PassOn(session, stub, offsetof(StubImage, saved_int2f), r);
}

void Int2a(Session& session, FarPointer stub, Registers& r) {
  if (r.ah() == 0x00) {
    CallTrap(session, stub, kTrapInt2a, r);
    if (!r.zero()) return;
  }
  PassOn(session, stub, offsetof(StubImage, saved_int2a), r);
}

void Strategy(Session& session, FarPointer stub, Registers& r) {
  static_cast<void>(session.memory().Write(Field(stub, offsetof(StubImage, request)),
                                           dos::StoredFarPointer(FarPointer{r.bx, r.es})));
}

// INIT hooks the three vectors and gives up the INIT part; every later request is refused.
void Interrupt(Session& session, FarPointer stub, Registers&) {
  const FarPointer request_at = Saved(session, stub, offsetof(StubImage, request));
  dos::DeviceRequest request;
  if (!session.memory().Read(request_at, &request)) return;
  Le16 initialised;
  static_cast<void>(
      session.memory().Read(Field(stub, offsetof(StubImage, initialised)), &initialised));
  if (request.command != dos::kDeviceInit || initialised != 0) {
    request.status = dos::kUnknownCommand;
    static_cast<void>(session.memory().Write(request_at, request));
    return;
  }
  const struct {
    uint8_t vector;
    size_t saved;
    size_t code;
  } hooks[] = {{0x21, offsetof(StubImage, saved_int21), offsetof(StubImage, int21_code)},
               {0x2F, offsetof(StubImage, saved_int2f), offsetof(StubImage, int2f_code)},
               {0x2A, offsetof(StubImage, saved_int2a), offsetof(StubImage, int2a_code)}};
  for (const auto& hook : hooks) {
    static_cast<void>(session.memory().Write(Field(stub, hook.saved),
                                             dos::StoredFarPointer(session.Vector(hook.vector))));
    session.SetVector(hook.vector, Field(stub, hook.code));
  }
  static_cast<void>(
      session.memory().Write(Field(stub, offsetof(StubImage, saved_pointer)),
                             dos::StoredFarPointer(Field(stub, offsetof(StubImage, iret)))));
  static_cast<void>(session.memory().Write(Field(stub, offsetof(StubImage, initialised)), Le16(1)));
  request.end_of_driver = Field(stub, offsetof(StubImage, init_code));
  request.status = dos::kDeviceDone;
  static_cast<void>(session.memory().Write(request_at, request));
}

}  // namespace

StubImage MakeStub() {
  StubImage stub{};
  stub.header.next = dos::kEndOfChain;
  stub.header.attributes = dos::kCharacterDevice;
  stub.header.strategy = OffsetIn(offsetof(StubImage, strategy_code));
  stub.header.interrupt = OffsetIn(offsetof(StubImage, interrupt_code));
  stub.header.name.AssignBlankPadded("VDMRDIR$");
  // The code areas hold no instructions of their own: native routines stand at their starts.
  for (auto* code : {stub.strategy_code, stub.interrupt_code}) {
    std::fill(code, code + 7, kNop);
    code[7] = dos::kRetfOpcode;
  }
  for (auto* code : {stub.int21_code, stub.int2f_code, stub.int2a_code}) {
    std::fill(code, code + 15, kNop);
    code[15] = dos::kIretOpcode;
  }
  stub.iret = dos::kIretOpcode;
  std::fill(std::begin(stub.init_code), std::end(stub.init_code), kNop);
  return stub;
}

Status InstallStub(Session& session, FarPointer at, const FarPointer traps[3]) {
  StubImage stub = MakeStub();
  for (int i = 0; i < 3; ++i) stub.traps[i].target = traps[i];
  if (!session.memory().Write(at, stub)) return ERROR_INVALID_ADDRESS;
  const auto install = [&](size_t offset, void (*routine)(Session&, FarPointer, Registers&)) {
    session.InstallCode(Field(at, offset),
                        [at, routine](Session& s, Registers& r) { routine(s, at, r); });
  };
  install(offsetof(StubImage, strategy_code), Strategy);
  install(offsetof(StubImage, interrupt_code), Interrupt);
  install(offsetof(StubImage, int21_code), Int21);
  install(offsetof(StubImage, int2f_code), Int2f);
  install(offsetof(StubImage, int2a_code), Int2a);
  return NO_ERROR;
}

}  // namespace qm::vdmrdir
