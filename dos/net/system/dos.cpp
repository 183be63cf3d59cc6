/*
 * Turns typed calls into DOS interrupts: each wrapper loads the registers, places its strings in a
 * scratch block of DOS memory, runs the interrupt and converts the registers back into a value and
 * an error code. The constructor allocates that block once, with the transfer area of the searches
 * behind it, and the wrappers share both. A wrapper's strings therefore last only until the next
 * one writes there, and results are copied out before returning. The environment and command tail
 * functions instead read memory directly, starting from the program's segment prefix.
 */
#include "dos/net/system/dos.h"

#include <algorithm>

#include "platform/dos/session.h"

namespace qm::net {
namespace {

// The transfer area lies behind these bytes, at 4096 + 128 = 4224, so paths written to the scratch
// area between two searches leave the search state intact.
constexpr uint32_t kScratchSize = 4096;
// The disk transfer area of the program's searches: 43 bytes as DOS fills them.
constexpr uint16_t kTransferArea = 0x0080;  // in the scratch block's last paragraphs
// What a search leaves there: the attribute at 21, then time, date, size and the name at 30.
constexpr uint16_t kFoundAttributes = 21, kFoundName = 30;

uint16_t High(uint32_t value) { return static_cast<uint16_t>(value >> 16); }
uint16_t Low(uint32_t value) { return static_cast<uint16_t>(value); }

}  // namespace

FarPointer DosBlock::operator+(uint32_t offset) const {
  // Blocks start at offset 0 of their segment, so every byte of one is reached by moving the
  // segment and keeping the offset within a paragraph.
  const uint32_t linear = at.linear() + offset;
  // The offset comes first in a FarPointer. For a block at segment 0x2000, offset 0x123 gives
  // linear 0x20123, hence segment 0x2012 and offset 3.
  return {static_cast<uint16_t>(linear & 0x0F), static_cast<uint16_t>(linear >> 4)};
}

Dos::Dos(dos::Session& session) : session_(session) {
  // The scratch area and, behind it, the disk transfer area of the searches.
  std::optional<DosBlock> block = Allocate(kScratchSize + 256);
  if (block) {
    // The recorded size leaves out the extra 256 bytes, which belong to the transfer area.
    scratch_ = {block->at, kScratchSize};
    Registers registers;
    // DOS starts a program with its transfer area at offset 80h of the prefix, where CommandTail
    // reads; without this call a search would overwrite the command tail.
    registers.set_ah(0x1A);
    const FarPointer transfer = *block + kScratchSize + kTransferArea;
    registers.ds = transfer.segment;
    registers.dx = transfer.offset;
    Int(0x21, registers);
  }
}

dos::Memory& Dos::memory() { return session_.memory(); }

void Dos::Int(uint8_t number, Registers& registers) { session_.Interrupt(number, registers); }

DosError Dos::Call21(Registers& registers) {
  Int(0x21, registers);
  // Carry with AX = 0 is turned into a general failure, since passing the 0 on would read as
  // kNoDosError. Results stay in `registers` for the caller.
  return registers.carry() ? (registers.ax != 0 ? registers.ax : dos::kDosGeneralFailure)
                           : kNoDosError;
}

std::optional<DosBlock> Dos::Allocate(uint32_t bytes) {
  // Rounds up to whole paragraphs: 17 bytes take 2 and give a block of 32. A request for 0 bytes
  // is refused, as is a count that does not fit BX.
  const uint32_t paragraphs = (bytes + 15) / 16;
  if (paragraphs == 0 || paragraphs > 0xFFFF) return std::nullopt;
  Registers registers;
  registers.set_ah(0x48);
  registers.bx = static_cast<uint16_t>(paragraphs);
  if (Call21(registers) != kNoDosError) return std::nullopt;
  // DOS returns just a segment, so the block begins at offset 0, which DosBlock::operator+ relies
  // on.
  DosBlock block{{0, registers.ax}, paragraphs * 16};
  if (std::optional<MutableBytes> area = memory().At(block.at, block.size)) {
    std::fill(area->begin(), area->end(), 0);
  }
  return block;
}

bool Dos::PutString(FarPointer at, std::string_view text) {
  // The range is checked for text and NUL together, so a string that does not fit leaves the
  // memory unchanged.
  std::optional<MutableBytes> area = memory().At(at, static_cast<uint32_t>(text.size() + 1));
  if (!area) return false;
  CopyBytes(AsBytes(text), *area);
  (*area)[text.size()] = 0;
  return true;
}

std::string Dos::String(FarPointer at, uint32_t limit) const {
  std::string text;
  const dos::Memory& memory = session_.memory();
  for (uint32_t i = 0; i < limit; ++i) {
    // Asking for one byte at a time lets a short string near the end of memory be read although
    // `limit` bytes from there would not be available. An unreadable byte ends the text like a
    // NUL.
    std::optional<Bytes> byte = memory.At(at + static_cast<uint16_t>(i), 1);
    if (!byte || (*byte)[0] == 0) break;
    text.push_back(static_cast<char>((*byte)[0]));
  }
  return text;
}

std::optional<MutableBytes> Dos::At(FarPointer at, uint32_t length) {
  return memory().At(at, length);
}

namespace {

// Puts `path` at the start of the scratch area and points DS:DX at it.
bool PathArgument(Dos& dos, std::string_view path, Registers& registers) {
  const FarPointer at = dos.scratch().at;
  // At most 127 characters and the NUL fit in the first 128 bytes, which keeps the path clear of
  // the second string that Rename and TrueName place at 128.
  if (path.size() >= 128 || !dos.PutString(at, path)) return false;
  registers.ds = at.segment;
  registers.dx = at.offset;
  return true;
}

// DOS's "path not found"; the wrappers also return it themselves, without calling DOS, when a path
// does not fit.
constexpr DosError kBadPath = 3;

}  // namespace

DosResult<uint16_t> Dos::Open(std::string_view path, uint8_t mode) {
  Registers registers;
  registers.ax = static_cast<uint16_t>(0x3D00 | mode);
  if (!PathArgument(*this, path, registers)) return {.error = kBadPath};
  const DosError error = Call21(registers);
  // After a failure the value is merely what AX held, the error code, so callers must test ok()
  // before using it as a handle. The other wrappers that return AX behave the same way.
  return {registers.ax, error};
}

DosResult<uint16_t> Dos::Create(std::string_view path, uint16_t attributes) {
  Registers registers;
  registers.set_ah(0x3C);
  registers.cx = attributes;
  if (!PathArgument(*this, path, registers)) return {.error = kBadPath};
  const DosError error = Call21(registers);
  return {registers.ax, error};
}

// Fails when the file already exists, whereas Create empties an existing file.
DosResult<uint16_t> Dos::CreateNew(std::string_view path, uint16_t attributes) {
  Registers registers;
  registers.set_ah(0x5B);
  registers.cx = attributes;
  if (!PathArgument(*this, path, registers)) return {.error = kBadPath};
  const DosError error = Call21(registers);
  return {registers.ax, error};
}

DosResult<uint16_t> Dos::CreateUnique(std::string_view directory, std::string* path) {
  // DOS writes the name behind the directory, in the caller's buffer: 13 bytes more.
  Registers registers;
  registers.set_ah(0x5A);
  registers.cx = 0;
  // A directory of 114 characters is the longest accepted: 114 + 14 = 128. The check comes before
  // the call because DOS appends the name in place.
  if (directory.size() + 14 > 128 || !PathArgument(*this, directory, registers)) {
    return {.error = kBadPath};
  }
  const DosError error = Call21(registers);
  if (error == kNoDosError && path) *path = String(scratch().at, 128);
  return {registers.ax, error};
}

DosError Dos::Close(uint16_t handle) {
  Registers registers;
  registers.set_ah(0x3E);
  registers.bx = handle;
  return Call21(registers);
}

// The value is the number of bytes read. Fewer than `count`, or 0 at the end of the file, is not
// an error.
DosResult<uint16_t> Dos::Read(uint16_t handle, FarPointer buffer, uint16_t count) {
  Registers registers;
  registers.set_ah(0x3F);
  registers.bx = handle;
  registers.cx = count;
  registers.ds = buffer.segment;
  registers.dx = buffer.offset;
  const DosError error = Call21(registers);
  return {registers.ax, error};
}

// A full disk shows up as a value below `count` with no error, so callers have to compare the two.
// A count of 0 cuts or extends the file to the current position.
DosResult<uint16_t> Dos::Write(uint16_t handle, FarPointer buffer, uint16_t count) {
  Registers registers;
  registers.set_ah(0x40);
  registers.bx = handle;
  registers.cx = count;
  registers.ds = buffer.segment;
  registers.dx = buffer.offset;
  const DosError error = Call21(registers);
  return {registers.ax, error};
}

DosResult<uint32_t> Dos::Seek(uint16_t handle, int32_t distance, uint8_t origin) {
  Registers registers;
  registers.ax = static_cast<uint16_t>(0x4200 | origin);
  registers.bx = handle;
  // The signed distance is split by its bit pattern: -1 becomes CX = DX = 0xFFFF.
  const auto raw = static_cast<uint32_t>(distance);
  registers.cx = High(raw);
  registers.dx = Low(raw);
  const DosError error = Call21(registers);
  // The position comes back in DX:AX; DX = 1 and AX = 0x0200 give 0x10200.
  return {uint32_t{registers.dx} << 16 | registers.ax, error};
}

DosError Dos::Delete(std::string_view path) {
  Registers registers;
  registers.set_ah(0x41);
  if (!PathArgument(*this, path, registers)) return kBadPath;
  return Call21(registers);
}

DosError Dos::Rename(std::string_view from, std::string_view to) {
  Registers registers;
  registers.set_ah(0x56);
  if (!PathArgument(*this, from, registers)) return kBadPath;
  // Both names must be in memory during the one call, so the second goes behind the 128 bytes of
  // the first.
  const FarPointer target = scratch() + 128;
  if (to.size() >= 128 || !PutString(target, to)) return kBadPath;
  registers.es = target.segment;
  registers.di = target.offset;
  return Call21(registers);
}

DosResult<uint16_t> Dos::GetAttributes(std::string_view path) {
  Registers registers;
  registers.ax = 0x4300;
  if (!PathArgument(*this, path, registers)) return {.error = kBadPath};
  const DosError error = Call21(registers);
  // This call answers in CX, not in AX.
  return {registers.cx, error};
}

DosError Dos::SetAttributes(std::string_view path, uint16_t attributes) {
  Registers registers;
  registers.ax = 0x4301;
  registers.cx = attributes;
  if (!PathArgument(*this, path, registers)) return kBadPath;
  return Call21(registers);
}

DosResult<uint16_t> Dos::DeviceInformation(uint16_t handle) {
  Registers registers;
  registers.ax = 0x4400;
  registers.bx = handle;
  const DosError error = Call21(registers);
  return {registers.dx, error};
}

DosError Dos::SetRawMode(uint16_t handle) {
  const DosResult<uint16_t> information = DeviceInformation(handle);
  if (!information.ok()) return information.error;
  // Bit 0x80 marks a device; for a file this is a success with nothing done.
  if ((information.value & 0x80) == 0) return kNoDosError;  // a file
  Registers registers;
  registers.ax = 0x4401;
  registers.bx = handle;
  // DOS wants DH zero when it sets the information, so the high byte read before is dropped:
  // 0x80D3 becomes 0xF3.
  registers.dx = static_cast<uint16_t>((information.value | 0x20) & 0x00FF);
  return Call21(registers);
}

namespace {

// Copies the shared transfer area into a FoundFile, or passes the error on without reading it.
DosResult<FoundFile> Found(Dos& dos, DosError error) {
  if (error != kNoDosError) return {.error = error};
  const FarPointer transfer = dos.scratch() + kScratchSize + kTransferArea;
  std::optional<MutableBytes> area = dos.At(transfer, 43);
  if (!area) return {.error = kBadPath};
  ByteReader reader(*area);
  // The fields after the skipped 21 bytes end at 21 + 1 + 2 + 2 + 4 = 30, where the name begins;
  // its 13 bytes complete the 43.
  reader.Skip(kFoundAttributes);
  FoundFile found;
  found.attributes = reader.U8();
  found.time = reader.U16();
  found.date = reader.U16();
  found.size = reader.U32();
  found.name = dos.String(transfer + kFoundName, 13);
  return {std::move(found), kNoDosError};
}

}  // namespace

// DOS keeps the state of the search in the transfer area, so a new FindFirst replaces an
// unfinished search and FindNext then continues the new one.
DosResult<FoundFile> Dos::FindFirst(std::string_view pattern, uint16_t attributes) {
  Registers registers;
  registers.set_ah(0x4E);
  registers.cx = attributes;
  if (!PathArgument(*this, pattern, registers)) return {.error = kBadPath};
  return Found(*this, Call21(registers));
}

DosResult<FoundFile> Dos::FindNext() {
  Registers registers;
  registers.set_ah(0x4F);
  return Found(*this, Call21(registers));
}

DosResult<std::string> Dos::TrueName(std::string_view path) {
  Registers registers;
  registers.set_ah(0x60);
  if (!PathArgument(*this, path, registers)) return {.error = kBadPath};
  const FarPointer result = scratch() + 128;
  // This function takes its path in DS:SI, while PathArgument sets DS:DX.
  registers.si = registers.dx;
  registers.es = result.segment;
  registers.di = result.offset;
  const DosError error = Call21(registers);
  if (error != kNoDosError) return {.error = error};
  return {String(result, 128), kNoDosError};
}

uint8_t Dos::CurrentDrive() {
  Registers registers;
  registers.set_ah(0x19);
  // Plain Int, because this function reports no error and its carry flag means nothing.
  Int(0x21, registers);
  return registers.al();
}

// The result does not tell whether the change took place; comparing CurrentDrive() afterwards
// does.
uint8_t Dos::SelectDrive(uint8_t drive) {
  Registers registers;
  registers.set_ah(0x0E);
  registers.set_dl(drive);
  Int(0x21, registers);
  return registers.al();
}

DosResult<std::string> Dos::CurrentDirectory(uint8_t drive) {
  Registers registers;
  registers.set_ah(0x47);
  // DOS counts 0 as the current drive and 1 as A: here, while CurrentDrive() gives 0 for A:. The
  // root directory comes back as an empty string.
  registers.set_dl(static_cast<uint8_t>(drive + 1));
  const FarPointer result = scratch().at;
  registers.ds = result.segment;
  registers.si = result.offset;
  const DosError error = Call21(registers);
  if (error != kNoDosError) return {.error = error};
  return {String(result, 64), kNoDosError};
}

DosError Dos::ChangeDirectory(std::string_view path) {
  Registers registers;
  registers.set_ah(0x3B);
  if (!PathArgument(*this, path, registers)) return kBadPath;
  return Call21(registers);
}

namespace {

constexpr uint16_t kParentOffset = 0x16;
constexpr uint16_t kEnvironmentOffset = 0x2C;
constexpr uint16_t kTailOffset = 0x80;
// Bounds the walks through the environment in case its closing empty entry is not found.
constexpr uint32_t kEnvironmentLimit = 0x8000;

// Reads a little-endian word: bytes 34h 12h give 0x1234. An unreadable address gives 0, which the
// callers below treat as no segment.
uint16_t WordAt(const dos::Memory& memory, FarPointer at) {
  std::optional<Bytes> bytes = memory.At(at, 2);
  return bytes ? static_cast<uint16_t>((*bytes)[0] | (*bytes)[1] << 8) : 0;
}

}  // namespace

uint16_t Dos::ProgramSegment() {
  Registers registers;
  registers.set_ah(0x62);
  Int(0x21, registers);
  return registers.bx;
}

uint16_t Dos::EnvironmentSegment(bool master) {
  uint16_t psp = ProgramSegment();
  // The master environment is the first command interpreter's: the prefix that is its own
  // parent. A chain that does not end there within a few steps is taken as it stands.
  for (int step = 0; master && step < 16; ++step) {
    const uint16_t parent = WordAt(memory(), {kParentOffset, psp});
    if (parent == 0 || parent == psp) break;
    psp = parent;
  }
  return WordAt(memory(), {kEnvironmentOffset, psp});
}

std::optional<std::string> Dos::Environment(std::string_view name) {
  // Searches the master environment, so a variable set only in the program's own copy is not
  // found.
  const uint16_t segment = EnvironmentSegment(true);
  if (segment == 0) return std::nullopt;
  uint32_t offset = 0;
  while (offset < kEnvironmentLimit) {
    std::string entry = String({static_cast<uint16_t>(offset), segment}, 1024);
    if (entry.empty()) break;
    // Steps past the text and its NUL: "PATH=C:\DOS" has 11 characters, so the next entry starts
    // 12 bytes on. This comes before the checks, so that an entry without "=" is passed as well.
    offset += static_cast<uint32_t>(entry.size() + 1);
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    std::string key = entry.substr(0, equals);
    // The sizes are compared first because std::equal reads as many characters from `name` as the
    // key has. Letter case is ignored for a to z.
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return (a >= 'a' && a <= 'z' ? a - 32 : a) == (b >= 'a' && b <= 'z' ? b - 32 : b);
        })) {
      return entry.substr(equals + 1);
    }
  }
  return std::nullopt;
}

std::string Dos::ProgramPath() {
  // Behind the environment's strings and their empty last entry: a count word and the path.
  const uint16_t segment = EnvironmentSegment(false);
  if (segment == 0) return {};
  uint32_t offset = 0;
  while (offset < kEnvironmentLimit) {
    const std::string entry = String({static_cast<uint16_t>(offset), segment}, 1024);
    // Advanced before the test, unlike in Environment, so that the closing NUL is counted. After
    // "A=1" and the empty entry the offset is 5, the count word lies there and the path starts at
    // 7.
    offset += static_cast<uint32_t>(entry.size() + 1);
    if (entry.empty()) break;
  }
  // An environment without strings may hold two NULs before the count.
  if (offset == 1 && WordAt(memory(), {1, segment}) != 1) offset = 2;
  return String({static_cast<uint16_t>(offset + 2), segment}, 128);
}

std::string Dos::CommandTail() {
  const FarPointer tail{kTailOffset, ProgramSegment()};
  std::optional<Bytes> bytes = memory().At(tail, 128);
  if (!bytes) return {};
  // The first byte is the count; the limit of 127 keeps the text within the 128 bytes read,
  // whatever the count says.
  const size_t count = std::min<size_t>((*bytes)[0], 127);
  return std::string(AsText(bytes->subspan(1, count)));
}

}  // namespace qm::net
