#pragma once

#include <cstdint>

#include "base/export.h"

// NSERRLOG, the error log of the server process, which the configuration library loads on the
// first LogError. Each failure is printed on the console and appended to the machine's
// "C:\SrvError.Log" behind a line with the date and time:
//
//   ------------------------ 3/9/2041 14:5:7 ---->>
//   Error in PRINT - Line# 589, error:5 (0x00000005)
//
// Thread-safe: the writes of all threads are kept apart by the core's critical section, which is
// never held while the file is opened or closed.
namespace qm::errlog {

constexpr const char* kLogFile = "C:\\SrvError.Log";

// Ordinal 2: logs the failure and answers `code`.
QM_EXPORT uint32_t LogErc(uint32_t code, const char* module, uint32_t line);
// Ordinal 3: logs the failure as fatal and removes the server (the shutdown starts at once and
// ends the server; this call returns `code` meanwhile).
QM_EXPORT uint32_t FatalError(uint32_t code, const char* module, uint32_t line);

}  // namespace qm::errlog
