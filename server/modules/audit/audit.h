#pragma once

#include <cstdint>

#include "base/export.h"

// NSAUDIT, the audit module, which the configuration library loads while auditing is on and
// frees when it is switched off. Each request appends one line per event to the control
// directory's SYSTEM.NET\LOGS (the line's layout is in audit_line.h).
//
// Thread safety: any thread may call it; the disk and processor-load checks (types 7 and 8),
// which keep marks between calls, come from the timer loop alone.
namespace qm::audit {

// Ordinal 2. `block` is the core's ModuleRequest, the configuration record for the server start
// (type 1), and is not read for types 7 and 8. 0 also when the event's audit bit is off; else
// the error, which is logged.
QM_EXPORT uint32_t DoAuditRq(const void* block, uint32_t type);

}  // namespace qm::audit
