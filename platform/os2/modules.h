#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "base/export.h"
#include "base/status.h"

// Dynamic link modules, loaded by name and bound by ordinal or by name.
//
// A module "NAME" (or "NAME.DLL", in any case) is the shared library libNAME.so in the first
// of these directories that has it: the host directories that the environment variable
// BEGINLIBPATH lists (separated by ";"), which go before all others as the system's extended
// library path does; the program's ../lib directory (the build tree and an installed tree have
// the same shape); the directory of this layer's own library (for programs outside bin/, such as
// tests); else the host's library path. A module that is bound by ordinal exports one table of
// its entry points:
//
//   QM_ORDINAL_TABLE(kEntries);
//
// Thread-safe. Loading a module twice gives the same handle and counts a reference.
namespace qm::os2 {

struct OrdinalEntry {
  uint32_t ordinal;
  const char* name;
  void* address;
};
struct OrdinalTable {
  uint32_t count;
  const OrdinalEntry* entries;
};
constexpr const char* kOrdinalTableName = "QmOrdinals";

// Defines the table of a module from an array of OrdinalEntry. Every module names its table
// alike and a process holds many, each found in its own module: the definitions are weak, so
// that they are not taken for one object defined twice.
#define QM_ORDINAL_TABLE(entries) \
  QM_EXPORT __attribute__((weak)) \
  const qm::os2::OrdinalTable QmOrdinals = {static_cast<uint32_t>(std::size(entries)), entries}

using HMODULE = uintptr_t;

// ERROR_MOD_NOT_FOUND when there is no such module; `failed_name` then receives the name that
// could not be loaded (the module itself, or one it needs: "libNAME.so" as NAME). A module that is
// there but does not load gives ERROR_PROC_NOT_FOUND (it imports what nothing exports) or
// ERROR_BAD_FORMAT.
Result<HMODULE> DosLoadModule(std::string_view name, std::string* failed_name = nullptr);
Status DosFreeModule(HMODULE module);
// By ordinal when `ordinal` is not 0, else by name. ERROR_INVALID_ORDINAL or
// ERROR_PROC_NOT_FOUND when the module has no such entry.
Result<void*> DosQueryProcAddr(HMODULE module, uint32_t ordinal, std::string_view name = {});
template <typename Function>
Result<Function> QueryProc(HMODULE module, uint32_t ordinal, std::string_view name = {}) {
  Result<void*> address = DosQueryProcAddr(module, ordinal, name);
  if (!address.ok()) return address.status();
  return reinterpret_cast<Function>(*address);
}
// The host path of a loaded module.
Result<std::string> DosQueryModuleName(HMODULE module);

}  // namespace qm::os2
