#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

// Where tests make the host's disk fail. The file layer asks here before each read and write
// of a host file; nothing else in the product knows about faults.
//
// A fault is armed for a host path (or, ending in '*', every path that starts with what comes
// before it) and fires on the next `times` reads or writes of it. A process also arms the faults
// that $QMESH_FAULTS names when it starts, so a test can make a program that it runs fail:
//
//   QMESH_FAULTS="write diskfull 1 /srv/c/DATA.DAT;read ioerror 2 /srv/c/LOGS/*"
//
// Thread-safe.
namespace qm::os2 {

enum class FaultOn : uint32_t { kRead, kWrite };

enum class FaultKind : uint32_t {
  kDiskFull,    // the write fails as on a full disk and writes nothing
  kIoError,     // the read or write fails as the hardware failed
  kShortWrite,  // the write stores only the first half of its bytes
};

constexpr uint32_t kEveryTime = 0xFFFFFFFF;

void InjectFault(FaultOn on, FaultKind kind, std::string host_path, uint32_t times = 1);
void ClearFaults();
// Arms the faults that a $QMESH_FAULTS text names; ERROR_INVALID_PARAMETER for a bad entry (the
// entries before it stay armed).
Status InjectFaults(std::string_view text);

// For the file layer: the fault that this read or write meets, which is then used up.
std::optional<FaultKind> NextFault(FaultOn on, std::string_view host_path);

}  // namespace qm::os2
