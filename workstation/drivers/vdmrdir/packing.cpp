#include "workstation/drivers/vdmrdir/packing.h"

#include <optional>
#include <string_view>

#include "base/text.h"
#include "platform/dos/session.h"
#include "platform/os2/files.h"

namespace qm::vdmrdir {
namespace {

using dos::FarPointer;

// Writes the request, remembering the first failure.
class Packer {
 public:
  Packer(const dos::Memory& memory, MutableBytes request) : memory_(memory), writer_(request) {}

  uint16_t error() const {
    if (error_ != 0) return error_;
    return writer_.ok() ? 0 : kTooLong;
  }
  void Fail(uint16_t error) {
    if (error_ == 0) error_ = error;
  }

  void Word(uint16_t value) { writer_.U16(value); }
  void Byte(uint8_t value) { writer_.U8(value); }
  void DoubleWord(uint32_t value) { writer_.U32(value); }
  void Text(std::string_view text) { writer_.Text(text); }

  // The string at `where`, whole: its NUL must lie inside the memory and the request's room.
  std::optional<std::string_view> StringAt(FarPointer where) {
    if (where.linear() >= dos::kMemorySize) {
      Fail(kBadAddress);
      return std::nullopt;
    }
    std::optional<std::string_view> text =
        memory_.String(where, static_cast<uint32_t>(writer_.remaining()));
    if (!text) {
      Fail(memory_.String(where) ? kTooLong : kBadAddress);
      return std::nullopt;
    }
    return text;
  }

  void String(FarPointer where) {
    if (std::optional<std::string_view> text = StringAt(where)) writer_.CString(*text);
  }

  void Block(FarPointer where, uint16_t length) {
    const std::optional<Bytes> bytes = memory_.At(where, length);
    if (!bytes) return Fail(kBadAddress);
    writer_.Put(*bytes);
  }

  // A string, or the request's first fixed-length block.
  void Item(FarPointer where, uint16_t fixed_length) {
    if (fixed_length != 0 && first_) {
      Block(where, fixed_length);
    } else {
      String(where);
    }
    first_ = false;
  }

 private:
  const dos::Memory& memory_;
  ByteWriter writer_;
  uint16_t error_ = 0;
  bool first_ = true;
};

// 5F81h: the login string and the password behind it. The default login (no password, and a
// server path without the backslash that ends it) gets that backslash.
void PackLogin(Packer& packer, const dos::Registers& r) {
  const FarPointer first_at{r.di, r.es};
  const std::optional<std::string_view> first = packer.StringAt(first_at);
  if (!first) return;
  const std::optional<std::string_view> second =
      packer.StringAt(first_at + static_cast<uint16_t>(first->size() + 1));
  if (!second) return;
  packer.Text(*first);
  if (second->empty() && !first->ends_with('\\')) packer.Text("\\");
  packer.Byte(0);
  packer.Text(*second);
  packer.Byte(0);
  packer.Byte(r.bl());
}

// 5F85h: the server path with the old password, and the new password, in the form that the
// programming interface sends: "PATH\OLD\" NUL "\NEW\" NUL.
void PackChangePassword(Packer& packer, const dos::Registers& r) {
  const FarPointer first_at{r.di, r.es};
  const std::optional<std::string_view> first = packer.StringAt(first_at);
  if (!first) return;
  const std::optional<std::string_view> second =
      packer.StringAt(first_at + static_cast<uint16_t>(first->size() + 1));
  if (!second) return;
  packer.Text(*first);
  packer.Text("\\");
  packer.Byte(0);
  packer.Text("\\");
  packer.Text(*second);
  packer.Text("\\");
  packer.Byte(0);
  packer.Text("\\");
}

// A file of a copy request or a print job: the machine's number of the remote file that a DOS
// handle stands for in the session's own table, and the handle's position.
struct CopiedFile {
  uint32_t number = 0;
  uint32_t position = 0;
};
std::optional<CopiedFile> CopiedFileOf(const dos::Session& session, uint16_t dos_handle) {
  const Result<os2::HFILE> file = session.FileOf(dos_handle);
  if (!file.ok()) return std::nullopt;
  const Result<uint32_t> number = os2::RemoteFileNumber(*file);
  if (!number.ok()) return std::nullopt;
  CopiedFile copied{.number = *number};
  if (os2::DosSetFilePtr(*file, 0, 1, &copied.position) != NO_ERROR) return std::nullopt;
  return copied;
}

}  // namespace

uint16_t PackRequest(const BridgeCall& call, const dos::Registers& r, const dos::Session& session,
                     MutableBytes request) {
  Packer packer(session.memory(), request);
  const uint32_t flags = call.flags;
  std::optional<CopiedFile> source;
  std::optional<CopiedFile> target;
  if (call.special == Special::kCopyFiles) {
    // The handles are the session's own: a number that it has not open names nothing.
    source = CopiedFileOf(session, r.si);
    target = CopiedFileOf(session, r.di);
    if (!source || !target) return kBadHandle;
  }
  uint16_t bx = r.bx;
  if (call.special == Special::kPrintJob) {
    // The redirector knows the job by the machine's number of its file, never by a handle
    // number of the session.
    const std::optional<CopiedFile> job = CopiedFileOf(session, r.bx);
    if (!job || job->number > UINT16_MAX) return kBadHandle;
    bx = static_cast<uint16_t>(job->number);
    packer.Word(0);
  }
  if (call.special == Special::kDxFirst) packer.Word(r.dx);
  if (flags & kBlAsWord) packer.Word(r.bl());
  if (flags & kBx) packer.Word(bx);
  if (flags & kDxThenCx) {
    packer.Word(r.dx);
    packer.Word(r.cx);
  }
  if (flags & kCx) packer.Word(r.cx);
  if (flags & kDlAsWord) packer.Word(r.dl());
  if (flags & kDx) packer.Word(r.dx);
  if (flags & kSi) packer.Word(r.si);
  if (flags & kDi) packer.Word(r.di);
  if (flags & kEs) packer.Word(r.es);
  if (source && target) {
    // Behind the DOS program's count and handles: the files they stand for, which the daemon
    // is lent while it serves the request.
    for (const CopiedFile& file : {*source, *target}) {
      packer.DoubleWord(file.number);
      packer.DoubleWord(file.position);
    }
  }
  if (call.special == Special::kLogin) PackLogin(packer, r);
  if (call.special == Special::kChangePassword) PackChangePassword(packer, r);
  if (call.special == Special::kLengthInBx && r.bx > kMaxReplyBlock) return kBadLength;
  if (flags & kFromDsSi) packer.Item({r.si, r.ds}, call.request_length);
  if (flags & kFromDsDx) packer.Item({r.dx, r.ds}, call.request_length);
  if (flags & kZeroByte) packer.Byte(0);
  if (flags & kFromEsDi) {
    const FarPointer at{r.di, r.es};
    // The password that the DOS interface puts behind the first string's NUL, measured before
    // the first string takes its room.
    std::optional<std::string_view> first;
    if (call.special == Special::kSecondString) first = packer.StringAt(at);
    packer.Item(at, call.request_length);
    if (first && packer.error() == 0) packer.String(at + static_cast<uint16_t>(first->size() + 1));
  }
  return packer.error();
}

namespace {

// Reads the reply in the order of the flags; with `apply` false it only checks that every copy
// fits its place, so that a failure changes nothing.
uint16_t Unpack(const BridgeCall& call, MutableBytes reply, dos::Registers& r, dos::Memory& memory,
                bool apply) {
  const uint32_t flags = call.flags;
  ByteReader reader(reply);
  if (flags & kMachineNameByte) {
    if (reply.size() < 16) return kTooLong;
    if (apply) {
      r.set_ch(1);
      r.set_cl(reply[15]);
      reply[15] = 0;
    }
  }
  dos::Registers out = r;
  if (flags & kAxOut) out.ax = reader.U16();
  if (flags & kBxOut) out.bx = reader.U16();
  if (flags & kCxOut) out.cx = reader.U16();
  if (flags & kDlOut) {
    out.set_dl(reader.U8());
    reader.Skip(1);
  }
  if (flags & kDxOut) out.dx = reader.U16();
  if (flags & kEsOut) out.es = reader.U16();
  bool first = true;
  const auto copy = [&](FarPointer to) -> uint16_t {
    uint32_t length = 0;
    if (call.special == Special::kLengthInBx) {
      length = r.bx;
    } else if (first && call.reply_length != 0) {
      length = call.reply_length;
    } else {
      const Bytes rest = reply.subspan(reader.position());
      const std::string_view text = UpToNul(AsText(rest));
      if (text.size() == rest.size()) return kTooLong;  // no NUL: nothing to end it with
      length = static_cast<uint32_t>(text.size() + 1);
    }
    first = false;
    const Bytes from = reader.Take(length);
    if (!reader.ok()) return kTooLong;
    const std::optional<MutableBytes> place = memory.At(to, length);
    if (!place) return kBadAddress;
    if (apply) CopyBytes(from, *place);
    return 0;
  };
  if (flags & kToDsDx) {
    if (uint16_t error = copy({r.dx, r.ds})) return error;
  }
  if (flags & kToDsSi) {
    if (uint16_t error = copy({r.si, r.ds})) return error;
  }
  if (flags & kToEsDi) {
    if (uint16_t error = copy({r.di, r.es})) return error;
  }
  if (!reader.ok()) return kTooLong;
  if (apply) {
    out.flags = r.flags;
    r = out;
  }
  return 0;
}

}  // namespace

uint16_t UnpackReply(const BridgeCall& call, MutableBytes reply, dos::Registers& registers,
                     dos::Memory& memory) {
  if (uint16_t error = Unpack(call, reply, registers, memory, false)) return error;
  return Unpack(call, reply, registers, memory, true);
}

}  // namespace qm::vdmrdir
