#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/dos/memory.h"
#include "platform/dos/registers.h"

namespace qm::dos {
class Session;
}

// NET reaches the system only through the software interrupts of its DOS session. `Dos` hides
// the registers: each call names its arguments, places the strings and records that the
// interrupt takes in the session's memory, and gives back a DOS error code on failure (the AX
// of a call that returned with carry set).
//
// The buffers that screens fill from the network (queue entries, server replies, file lists)
// lie in the session's memory as well, so that display programs read them where the calls
// left them. Not thread-safe: NET runs on the one thread of its session.
namespace qm::net {

using dos::FarPointer;
using dos::Registers;

// A DOS error code, as INT 21h leaves it in AX with carry set.
using DosError = uint16_t;
constexpr DosError kNoDosError = 0;
// The outcome of a DOS call: a value, or the DOS error code.
template <typename T>
struct DosResult {
  T value{};
  DosError error = kNoDosError;
  bool ok() const { return error == kNoDosError; }
};

// A block of the session's memory that the program owns for the whole run.
struct DosBlock {
  FarPointer at;
  uint32_t size = 0;
  FarPointer operator+(uint32_t offset) const;
};

// What a find-first or find-next leaves in the disk transfer area.
struct FoundFile {
  uint8_t attributes = 0;
  uint16_t time = 0, date = 0;  // packed DOS time and date
  uint32_t size = 0;
  std::string name;  // "NAME.EXT"
};

class Dos {
 public:
  explicit Dos(dos::Session& session);
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  dos::Session& session() { return session_; }
  dos::Memory& memory();

  // The interrupt itself, for the few calls that have no wrapper.
  void Int(uint8_t number, Registers& registers);
  // INT 21h with the registers given; the error when carry came back set.
  DosError Call21(Registers& registers);

  // A zeroed block of DOS memory of at least `bytes` bytes (INT 21h AH=48h), or nothing when
  // DOS has no more.
  std::optional<DosBlock> Allocate(uint32_t bytes);
  // The scratch area where wrappers put the strings and small records of one call (4 KiB);
  // its contents last until the next wrapper call.
  DosBlock scratch() const { return scratch_; }
  // Copies `text` and a NUL to `at`; false when it does not fit the memory.
  bool PutString(FarPointer at, std::string_view text);
  // The NUL-terminated string at `at`, at most `limit` bytes.
  std::string String(FarPointer at, uint32_t limit = 256) const;
  std::optional<MutableBytes> At(FarPointer at, uint32_t length);

  // Files (INT 21h). Modes and attributes are DOS's: AL of 3Dh, CX of 3Ch.
  DosResult<uint16_t> Open(std::string_view path, uint8_t mode);
  DosResult<uint16_t> Create(std::string_view path, uint16_t attributes = 0);     // 3Ch
  DosResult<uint16_t> CreateNew(std::string_view path, uint16_t attributes = 0);  // 5Bh
  // 5Ah: a file of a unique name in `directory` (which ends in "\"); the name comes back.
  DosResult<uint16_t> CreateUnique(std::string_view directory, std::string* path);
  DosError Close(uint16_t handle);
  DosResult<uint16_t> Read(uint16_t handle, FarPointer buffer, uint16_t count);
  DosResult<uint16_t> Write(uint16_t handle, FarPointer buffer, uint16_t count);
  // 42h: the new position.
  DosResult<uint32_t> Seek(uint16_t handle, int32_t distance, uint8_t origin);
  DosError Delete(std::string_view path);                              // 41h
  DosError Rename(std::string_view from, std::string_view to);         // 56h
  DosResult<uint16_t> GetAttributes(std::string_view path);            // 4300h
  DosError SetAttributes(std::string_view path, uint16_t attributes);  // 4301h
  // 4400h/4401h: a character device's handle switched to raw mode (bit 0x20); files are left
  // as they are.
  DosError SetRawMode(uint16_t handle);
  DosResult<uint16_t> DeviceInformation(uint16_t handle);  // 4400h: DX
  // 4Eh/4Fh through the program's disk transfer area (1Ah).
  DosResult<FoundFile> FindFirst(std::string_view pattern, uint16_t attributes);
  DosResult<FoundFile> FindNext();
  // 60h: the full name of `path`.
  DosResult<std::string> TrueName(std::string_view path);

  // Drives and directories.
  uint8_t CurrentDrive();                                  // 19h: 0 = A:
  uint8_t SelectDrive(uint8_t drive);                      // 0Eh: the number of drive letters
  DosResult<std::string> CurrentDirectory(uint8_t drive);  // 47h, without the drive and "\"
  DosError ChangeDirectory(std::string_view path);         // 3Bh

  // The program's environment and its own path (behind the environment's strings).
  std::optional<std::string> Environment(std::string_view name);
  std::string ProgramPath();
  // The bytes of the program's command tail (PSP offset 80h: the count, then the text).
  std::string CommandTail();

 private:
  uint16_t ProgramSegment();  // 62h
  uint16_t EnvironmentSegment(bool master);

  dos::Session& session_;
  DosBlock scratch_;
};

}  // namespace qm::net
