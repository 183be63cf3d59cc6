#include "platform/dos/kernel.h"

#include <optional>
#include <string>

#include "platform/dos/console.h"
#include "platform/dos/session.h"
#include "platform/os2/files.h"

namespace qm::dos {
namespace {

// The longest path that DOS takes, with its NUL.
constexpr uint32_t kPathLimit = 128;

void Answer(Registers& registers, Status status) {
  if (status == NO_ERROR) {
    registers.Succeed();
  } else {
    registers.Fail(DosErrorOf(status));
  }
}

std::optional<std::string> PathAt(const Session& session, FarPointer where) {
  std::optional<std::string_view> path = session.memory().String(where, kPathLimit);
  if (!path || path->empty()) return std::nullopt;
  return std::string(*path);
}

// The sharing bits of a DOS open mode; compatibility mode shares with everybody, as a DOS
// session's files do with the rest of the machine.
uint32_t SharingOf(uint8_t mode) {
  switch (mode & 0x70) {
    case 0x10:
      return os2::kShareDenyReadWrite;
    case 0x20:
      return os2::kShareDenyWrite;
    case 0x30:
      return os2::kShareDenyRead;
    default:
      return os2::kShareDenyNone;
  }
}

}  // namespace

class KernelCalls {
 public:
  KernelCalls(Session& session, Registers& registers) : s_(session), r_(registers) {}

  void Open(bool create) {
    const std::optional<std::string> path = PathAt(s_, {r_.dx, r_.ds});
    if (!path) return r_.Fail(kDosPathNotFound);
    uint32_t flags = os2::kOpenIfExists | os2::kFailIfNew;
    uint32_t mode = 0;
    uint32_t attributes = os2::kAttrNormal;
    if (create) {
      flags = os2::kReplaceIfExists | os2::kCreateIfNew;
      mode = os2::kAccessReadWrite | os2::kShareDenyNone;
      attributes = r_.cx & 0x27u;
    } else {
      const uint8_t access = r_.al() & 0x07;
      if (access > 2 || (r_.al() & 0x70) > 0x40) return r_.Fail(kDosInvalidAccess);
      mode = access | SharingOf(r_.al());
      if ((r_.al() & 0x80) != 0) mode |= os2::kNoInherit;
    }
    Result<os2::Opened> opened = os2::DosOpen(*path, flags, mode, attributes);
    if (!opened.ok()) return Answer(r_, opened.status());
    Result<uint16_t> handle = s_.AddFile(opened->handle);
    if (!handle.ok()) {
      Ignore(os2::DosClose(opened->handle));
      return r_.Fail(kDosTooManyFiles);
    }
    r_.ax = *handle;
    r_.Succeed();
  }

  void Close() { Answer(r_, s_.CloseFile(r_.bx)); }

  void Transfer(bool write) {
    Result<os2::HFILE> file = s_.FileOf(r_.bx);
    if (!file.ok()) return r_.Fail(kDosInvalidHandle);
    std::optional<MutableBytes> buffer = s_.memory().At({r_.dx, r_.ds}, r_.cx);
    if (!buffer) return r_.Fail(kDosInvalidBlock);
    uint32_t count = 0;
    Status status = NO_ERROR;
    if (write && r_.cx == 0) {
      // A write of nothing sets the file's end at the current position.
      uint32_t position = 0;
      status = os2::DosSetFilePtr(*file, 0, 1, &position);
      if (status == NO_ERROR) status = os2::DosSetFileSize(*file, position);
    } else if (write) {
      status = os2::DosWrite(*file, *buffer, &count);
      // A full disk is a short write, as DOS reports it.
      if (status == ERROR_DISK_FULL) status = NO_ERROR;
    } else {
      status = os2::DosRead(*file, *buffer, &count);
    }
    if (status != NO_ERROR) return Answer(r_, status);
    r_.ax = static_cast<uint16_t>(count);
    r_.Succeed();
  }

  void Seek() {
    Result<os2::HFILE> file = s_.FileOf(r_.bx);
    if (!file.ok()) return r_.Fail(kDosInvalidHandle);
    if (r_.al() > 2) return r_.Fail(kDosInvalidFunction);
    // CX:DX is signed from the current position and the end, and unsigned from the start.
    const uint32_t raw = uint32_t{r_.cx} << 16 | r_.dx;
    const int64_t distance = r_.al() == 0 ? int64_t{raw} : int64_t{static_cast<int32_t>(raw)};
    uint32_t position = 0;
    if (Status status = os2::DosSetFilePtr(*file, distance, r_.al(), &position)) {
      return Answer(r_, status);
    }
    r_.ax = static_cast<uint16_t>(position);
    r_.dx = static_cast<uint16_t>(position >> 16);
    r_.Succeed();
  }

  void Allocate() {
    uint16_t largest = 0;
    Result<uint16_t> segment = s_.AllocateParagraphs(r_.bx, s_.program_segment(), &largest);
    if (!segment.ok()) {
      if (segment.status() == ERROR_NOT_ENOUGH_MEMORY) r_.bx = largest;
      return Answer(r_, segment.status());
    }
    r_.ax = *segment;
    r_.Succeed();
  }

  void Free() { Answer(r_, s_.FreeParagraphs(r_.es)); }

  void Resize() {
    uint16_t largest = 0;
    const Status status = s_.ResizeParagraphs(r_.es, r_.bx, &largest);
    if (status == ERROR_NOT_ENOUGH_MEMORY) r_.bx = largest;
    Answer(r_, status);
  }

 private:
  Session& s_;
  Registers& r_;
};

void Kernel::Serve(Session& session, Registers& registers) {
  // A Ctrl-Break that came in since: DOS raises INT 23h, and a handler that returns lets the
  // call go on with the registers that it left.
  if (session.console().BreakDue(registers.ah())) session.Interrupt(0x23, registers);
  KernelCalls calls(session, registers);
  switch (registers.ah()) {
    case 0x25:  // set vector AL to DS:DX
      session.SetVector(registers.al(), {registers.dx, registers.ds});
      return;
    case 0x30:  // version: 5.0
      registers.ax = 0x0005;
      registers.bx = 0;
      registers.cx = 0;
      return;
    case 0x33:  // BREAK: AL 0 gets it into DL, 1 sets it from DL, 2 exchanges
      if (registers.al() > 2) {
        registers.set_al(0xFF);
        return;
      }
      {
        const bool was = session.console().break_checking();
        if (registers.al() != 0) session.console().set_break_checking((registers.dl() & 1) != 0);
        if (registers.al() != 1) registers.set_dl(was ? 1 : 0);
      }
      return;
    case 0x35: {  // get vector AL into ES:BX
      const FarPointer vector = session.Vector(registers.al());
      registers.es = vector.segment;
      registers.bx = vector.offset;
      return;
    }
    case 0x3C:
      return calls.Open(true);
    case 0x3D:
      return calls.Open(false);
    case 0x3E:
      return calls.Close();
    case 0x3F:
      return calls.Transfer(false);
    case 0x40:
      return calls.Transfer(true);
    case 0x42:
      return calls.Seek();
    case 0x48:
      return calls.Allocate();
    case 0x49:
      return calls.Free();
    case 0x4A:
      return calls.Resize();
    default:
      registers.Fail(kDosInvalidFunction);
  }
}

}  // namespace qm::dos
