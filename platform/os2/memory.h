#pragma once

#include <cstdint>
#include <string_view>

#include "base/status.h"

// Memory objects: private ones, and shared segments that the processes of one machine reach by
// name ("\SHAREMEM\..."). A named segment lives while any process has it; one left by a killed
// process goes to the next that allocates its name.
//
// A segment may lie at a different address in each process, so what is kept in it refers to
// its own parts by offset, not by pointer. Unnamed shared memory (giveable or gettable) is
// shared with the children that the process forks, at the same address, and with no other
// process. A forked child may use what it inherited but frees none of it.
//
// An object is committed whole when it is allocated, whatever PAG_COMMIT says. Every call is
// thread-safe.
namespace qm::os2 {

enum MemoryFlags : uint32_t {
  PAG_READ = 0x0001,
  PAG_WRITE = 0x0002,
  PAG_EXECUTE = 0x0004,
  PAG_GUARD = 0x0008,
  PAG_COMMIT = 0x0010,
  OBJ_TILE = 0x0040,
  OBJ_GETTABLE = 0x0100,
  OBJ_GIVEABLE = 0x0200,
};

// Private memory, zero-filled. ERROR_INVALID_PARAMETER for a size of 0 or no access flag.
Status DosAllocMem(void** base, uint32_t size, uint32_t flags);
// `name` empty: unnamed shared memory. ERROR_ALREADY_EXISTS when a process of the machine has
// a segment of that name; ERROR_INVALID_NAME for a name not under "\SHAREMEM\".
Status DosAllocSharedMem(void** base, std::string_view name, uint32_t size, uint32_t flags);
// Maps a named segment with the access of `flags`; ERROR_FILE_NOT_FOUND when no process has
// it. Getting one that the process has already gives the same address and counts.
Status DosGetNamedSharedMem(void** base, std::string_view name, uint32_t flags);
// Frees what DosAllocMem, DosAllocSharedMem or DosGetNamedSharedMem gave, by its base
// address; ERROR_INVALID_ADDRESS for any other address.
Status DosFreeMem(void* base);
// The size of an object and the flags it was given or gotten with.
Status DosQueryMem(void* base, uint32_t* size, uint32_t* flags);

}  // namespace qm::os2
