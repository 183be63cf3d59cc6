#pragma once

#include <cstddef>
#include <cstdint>

#include "base/endian.h"
#include "platform/dos/memory.h"
#include "platform/dos/session.h"

// The bridge's DOS device driver, the stub: 401 bytes copied into each DOS session. It takes
// the DOS network calls (INT 21h AH=5Eh and 5Fh, INT 2Fh AX=B800h and B809h, INT 2Ah AH=00h)
// and calls the bridge through its three trap sites; its routines are native code that the
// bridge installs at their places in the copy. A trap hook that returns with ZF set asks the
// stub to pass the call on to the handler that it hooked.
namespace qm::vdmrdir {

#pragma pack(push, 1)
// A far call whose target the bridge fills in: CALL FAR ptr16:16.
struct TrapSite {
  uint8_t opcode = 0x9A;
  dos::StoredFarPointer target;
  uint8_t ret = dos::kRetfOpcode;
};
static_assert(sizeof(TrapSite) == 6);

struct StubImage {
  dos::DeviceHeader header;
  uint8_t strategy_code[8];
  uint8_t interrupt_code[8];
  dos::StoredFarPointer request;  // recorded by the strategy routine
  dos::StoredFarPointer saved_int21;
  dos::StoredFarPointer saved_int2f;
  dos::StoredFarPointer saved_int2a;
  dos::StoredFarPointer saved_pointer;  // what AX=5FE2h returns and 5FE3h sets
  Le16 initialised;                     // a scratch word: INIT has run
  Le16 scratch[3];
  uint8_t iret;
  uint8_t int21_code[16];
  uint8_t int2f_code[16];
  uint8_t int2a_code[16];
  TrapSite traps[3];  // INT 21h, INT 2Fh, INT 2Ah
  // The INIT part, discarded once INIT has run.
  uint8_t init_code[272];
};
#pragma pack(pop)
static_assert(sizeof(StubImage) == 401);

enum Trap : uint8_t { kTrapInt21 = 0, kTrapInt2f = 1, kTrapInt2a = 2 };

// The stub as it is copied: next = FFFF:FFFF, attributes 0x8000, name "VDMRDIR$".
StubImage MakeStub();

// Copies the stub to `at` (paragraph-aligned, offset 0) in the session, installs its routines
// and points its trap sites at `traps`.
Status InstallStub(dos::Session& session, dos::FarPointer at, const dos::FarPointer traps[3]);

constexpr uint16_t OffsetIn(size_t offset) { return static_cast<uint16_t>(offset); }

}  // namespace qm::vdmrdir
