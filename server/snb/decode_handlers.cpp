#include <algorithm>
#include <cstring>

#include "server/core/kernel/forwarders.h"
#include "server/snb/handlers.h"

// Each decoder reads its command's fields, bounded by the message, into the request block. The
// strings that the core is given live in the session's text areas or, when the core takes them
// as they are, in the received message, which stays untouched until the reply has been sent.
namespace qm::snb {
namespace {

using core::SXB;
namespace flag = core::sxb_flag;

using Pending = Session::Pending;

// Reports an inconsistency of the stream and goes on.
void LogError(Status code, std::string_view module, uint32_t line) {
  static_cast<void>(core::LogError(code, module, line));
}

// Flags of single requests.
constexpr uint32_t kBySequence = 0x1;     // queue entry: by its sequence number
constexpr uint32_t kUserPrefix = 0x4;     // terminate users: the user pattern is a prefix
constexpr uint32_t kMachinePrefix = 0x8;  // and the machine pattern
// The attributes that a delete of a client may touch: hidden and system files.
constexpr uint32_t kDeleteMask = 6;

// Text areas of the session.
constexpr size_t kFirst = 0;
constexpr size_t kSecond = 1;
constexpr size_t kThird = 2;

// The fields of a request as far as it goes; the table's minimum length covers those that the
// command needs, and fields beyond the message read as zero.
template <Record T>
T Fields(const Request& r) {
  T fields{};
  ByteReader reader(r.message);
  CopyBytes(reader.Take(std::min(sizeof(T), reader.remaining())), MutableBytesOf(fields));
  return fields;
}

uint8_t SharingOf(uint32_t mode) {
  const uint8_t sharing = mode & os2::kShareMask;
  return sharing == os2::kShareMask ? 0 : sharing;
}

// A path whose second character is '@' opens a print job of the resource named from there on.
// The name lives in the spare area, which holds 15 characters and the NUL.
Status OpenPrintJob(Request& r, const char* path) {
  const std::string_view name(path + 1);
  if (name.size() >= kSpareSize) return ERROR_BAD_FORMAT;
  char* spare = r.session.Text(kThird);
  std::memcpy(spare, name.data(), name.size());
  spare[name.size()] = '\0';
  SXB& sxb = r.sxb;
  sxb.dwClass = core::kSxbPrint;
  sxb.dwFunction = 4;
  sxb.dwFlags |= flag::kPrintJobHandle;
  sxb.print.copies = 1;
  sxb.print.resourceName = spare;
  sxb.print.comment = "";  // an open names no document
  r.session.pending().printJob = true;
  return NO_ERROR;
}

// The path of an open or create: a file, or a print job.
Status OpenPath(Request& r, size_t offset, bool translate) {
  std::string_view raw;
  if (Status status = r.String(offset, &raw)) return status;
  if (raw.size() >= 2 && raw[1] == '@') return OpenPrintJob(r, raw.data());
  const char* path = nullptr;
  if (Status status = r.Path(offset, kFirst, translate, &path)) return status;
  r.session.pending().fileName = EightDotThree(path);
  r.sxb.file.path = path;
  return NO_ERROR;
}

// A handle with the print-job bit is addressed to the print module.
bool PrintJob(uint16_t handle) { return (handle & kPrintJobHandleBit) != 0; }
uint32_t JobOf(uint16_t handle) { return handle & ~kPrintJobHandleBit; }

// The flags word of an extended request: one of its form bits must be set.
Status CheckFlags(Request& r, uint32_t flags) {
  if ((flags & (request_flag::kForm16 | request_flag::kPresent)) == 0) return ERROR_BAD_FORMAT;
  const bool form16 = (flags & request_flag::kForm16) != 0;
  r.sxb.file.callForm16 = form16 ? 1 : 0;
  r.session.pending().form16 = form16;
  return NO_ERROR;
}

// The parameters and data of an extended request: `sentP` and `sentD` bytes behind the fixed
// part of `fixed` bytes, and room for `wantedP` and `wantedD` bytes returned behind the reply's
// fixed part of `reply` bytes.
struct Parts {
  Bytes parameters;  // as sent
  Bytes data;
  MutableBytes parameterRoom;  // in the reply
  MutableBytes dataRoom;
};

Status Extract(Request& r, size_t fixed, size_t reply, uint32_t sentP, uint32_t wantedP,
               uint32_t sentD, uint32_t wantedD, Parts* parts) {
  const uint32_t largest = kLargestBlock - static_cast<uint32_t>(reply);
  if (sentP > largest || sentD > largest) return ERROR_NOT_ENOUGH_MEMORY;
  wantedP = std::min(wantedP, largest);
  wantedD = std::min(wantedD, largest);
  const size_t roomP = std::max(sentP, wantedP);
  const size_t roomD = std::max(sentD, wantedD);
  const size_t sent = fixed + sentP + sentD;
  // The parameters and the data returned each have a block of their own at most.
  if (fixed + sentP > kLargestBlock) return ERROR_NOT_ENOUGH_MEMORY;
  size_t received = r.message.size();
  bool incomplete = r.incomplete;
  if (received < sent &&
      !r.session.ReceiveWhole(sent, &received, &incomplete, incomplete ? r.rest : nullptr)) {
    return ERROR_BAD_FORMAT;
  }
  r.message = r.session.message();
  r.incomplete = incomplete;
  if (r.message.size() < sent) return ERROR_BAD_FORMAT;
  const MutableBytes out = r.session.ReplyRoom(reply + roomP + roomD);
  std::fill(out.begin(), out.begin() + static_cast<ptrdiff_t>(reply + roomP + roomD), 0);
  parts->parameters = r.message.subspan(fixed, sentP);
  parts->data = r.message.subspan(fixed + sentP, sentD);
  parts->parameterRoom = out.subspan(reply, roomP);
  parts->dataRoom = out.subspan(reply + roomP, roomD);
  Pending& pending = r.session.pending();
  pending.fixedReply = static_cast<uint32_t>(reply);
  pending.parameterRoom = static_cast<uint32_t>(roomP);
  pending.dataRoom = static_cast<uint32_t>(roomD);
  return NO_ERROR;
}

// Level 3 asks for the EAs that a list names; it needs the list.
constexpr uint32_t kLevelEasFromList = 3;

void* Mutable(Bytes bytes) { return const_cast<uint8_t*>(bytes.data()); }

// An EA list as the core reads it: its own 32-bit size first, which must lie within the bytes
// that were sent, so that the core never reads past them into what an earlier request left in
// the buffer. None when nothing was sent.
Status ListOf(Bytes sent, void** list) {
  *list = nullptr;
  if (sent.empty()) return NO_ERROR;
  ByteReader reader(sent);
  const uint32_t size = reader.U32();
  if (!reader.ok() || size < sizeof(Le32) || size > sent.size()) return ERROR_BAD_FORMAT;
  *list = Mutable(sent);
  return NO_ERROR;
}

// Splits a 16-byte time block into the print module's date and time.
core::SxbDateTime PrintTimeOf(const TIME_BLOCK& time) {
  core::SxbDateTime result{};
  result.hours = time.TB_hour;
  result.minutes = time.TB_minutes;
  result.day = time.TB_day;
  result.month = time.TB_month;
  result.year = time.TB_year;
  return result;
}

}  // namespace

// ---- file commands

Status DecodeOpen(Request& r) {
  const auto fields = Fields<OpenRequest>(r);
  SXB& sxb = r.sxb;
  sxb.dwProcessID = fields.process_id;
  sxb.file.openMode = fields.mode & os2::kAccessMask;
  sxb.file.sharing = SharingOf(fields.mode);
  sxb.file.attributes = fields.attribute;
  return OpenPath(r, sizeof(OpenRequest), true);
}

Status DecodeCreate(Request& r) {
  const auto fields = Fields<CreateRequest>(r);
  SXB& sxb = r.sxb;
  sxb.dwProcessID = fields.process_id;
  sxb.file.attributes = fields.attribute;
  sxb.file.openMode =
      (fields.attribute & os2::kAttrReadOnly) ? os2::kAccessRead : os2::kAccessReadWrite;
  sxb.file.sharing = 0;
  return OpenPath(r, sizeof(CreateRequest), false);
}

Status DecodeMultiModeOpen(Request& r) {
  const auto fields = Fields<MultiModeOpenRequest>(r);
  SXB& sxb = r.sxb;
  sxb.dwProcessID = fields.process_id;
  sxb.file.openMode = fields.mode & os2::kAccessMask;
  sxb.file.sharing = SharingOf(fields.mode);
  sxb.file.attributes = fields.attribute;
  sxb.file.openFlags = fields.open_flags;
  sxb.file.action = &r.session.pending().action;
  return OpenPath(r, sizeof(MultiModeOpenRequest), true);
}

Status DecodeClose(Request& r) {
  const auto fields = Fields<CloseRequest>(r);  // a short close has no stamp: zeros
  SXB& sxb = r.sxb;
  if (PrintJob(fields.handle)) {
    sxb.dwClass = core::kSxbPrint;
    sxb.dwFunction = 5;
    sxb.print.hJob = JobOf(fields.handle);
    r.session.pending().printJob = true;
    return NO_ERROR;
  }
  sxb.file.hFile = fields.handle;
  if (r.message.size() >= sizeof(CloseRequest) && (fields.stamp_flags & kCloseStamp) &&
      !(fields.stamp_flags & kCloseNoStamp)) {
    sxb.file.dosTime = fields.time;
    sxb.file.dosDate = fields.date;
    sxb.dwFlags |= flag::kDosDateTime | flag::kSetDateTime;
  }
  return NO_ERROR;
}

Status DecodeCommit(Request& r) {
  const auto fields = Fields<HandleRequest>(r);
  // A print job has nothing to commit.
  if (fields.handle != kAllFilesHandle && PrintJob(fields.handle)) {
    r.next = Next::kReply;
    return NO_ERROR;
  }
  r.sxb.file.hFile = fields.handle;
  return NO_ERROR;
}

// The request block of the next piece of the read stream.
void ReadPiece(Session& session, SXB& sxb) {
  Session::Stream& stream = session.streamState();
  const uint32_t piece = std::min(session.settings().bufferSize, stream.remaining);
  uint8_t* data = session.out().data() + (stream.firstPiece ? sizeof(ReadReply) : 0);
  stream.asked = piece;
  if (stream.printJob) {
    sxb.dwClass = core::kSxbPrint;
    sxb.dwFunction = 7;
    sxb.dwFlags |= flag::kPrintJobHandle;
    sxb.print.hJob = stream.handle;
    sxb.print.data = data;
    sxb.print.length = piece;
  } else {
    sxb.dwClass = core::kSxbFile;
    sxb.dwFunction = 7;
    sxb.file.hFile = stream.handle;
    sxb.file.data = data;
    sxb.file.length = piece;
    sxb.file.position = stream.position;
  }
  stream.position += piece;
  stream.remaining -= piece;
}

Status DecodeRead(Request& r) {
  const auto fields = Fields<TransferRequest>(r);
  if (uint64_t{fields.position} + fields.count > UINT32_MAX + uint64_t{1}) return ERROR_BAD_FORMAT;
  Session::Stream& stream = r.session.streamState();
  stream = {};
  stream.kind = StreamKind::kRead;
  stream.printJob = PrintJob(fields.handle);
  stream.handle = stream.printJob ? JobOf(fields.handle) : uint16_t{fields.handle};
  stream.position = fields.position;
  stream.total = stream.remaining = fields.count;
  stream.tag = fields.header.stream_tag;
  ReadPiece(r.session, r.sxb);
  return NO_ERROR;
}

// The request block of one write of the write stream, for the `count` bytes at `data`.
void WritePiece(Session& session, SXB& sxb, const uint8_t* data, uint32_t count) {
  Session::Stream& stream = session.streamState();
  stream.asked = count;
  if (stream.printJob) {
    sxb.dwClass = core::kSxbPrint;
    sxb.dwFunction = 6;
    sxb.dwFlags |= flag::kPrintJobHandle;
    sxb.print.hJob = stream.handle;
    sxb.print.data = data;
    sxb.print.length = count;
  } else {
    sxb.dwClass = core::kSxbFile;
    sxb.dwFunction = 8;
    if (stream.commit) sxb.dwFlags |= flag::kCommit;
    sxb.file.hFile = stream.handle;
    sxb.file.data = const_cast<uint8_t*>(data);
    sxb.file.length = count;
    sxb.file.position = stream.position;
  }
  stream.position += count;
}

Status DecodeWrite(Request& r) {
  const auto fields = Fields<TransferRequest>(r);
  if (uint64_t{fields.position} + fields.count > UINT32_MAX + uint64_t{1}) return ERROR_BAD_FORMAT;
  Session::Stream& stream = r.session.streamState();
  stream = {};
  stream.kind = StreamKind::kWrite;
  stream.printJob = PrintJob(fields.handle);
  stream.handle = stream.printJob ? JobOf(fields.handle) : uint16_t{fields.handle};
  stream.commit = fields.header.command == SNB_WRITE_W_COMMIT;
  stream.position = fields.position;
  stream.total = stream.remaining = fields.count;
  stream.tag = fields.header.stream_tag;
  uint32_t count = static_cast<uint32_t>(r.message.size() - sizeof(TransferRequest));
  if (count > stream.remaining) {
    LogError(ERROR_BAD_LENGTH, "SNBTOSXB", 412);
    count = stream.remaining;
  }
  // The data may all follow as messages of their own.
  if (count == 0 && stream.total != 0) {
    r.next = Next::kReceive;
    return NO_ERROR;
  }
  stream.remaining -= count;
  WritePiece(r.session, r.sxb, r.message.data() + sizeof(TransferRequest), count);
  return NO_ERROR;
}

Status DecodeDelete(Request& r) {
  SXB& sxb = r.sxb;
  sxb.file.attributes = kDeleteMask;
  sxb.file.nameLength = kLongFindName + 1;
  sxb.dwFlags |= flag::kDeleteWithMask;
  return r.Path(sizeof(PathRequest), kFirst, true, &sxb.file.path);
}

Status DecodeDirectory(Request& r) {
  return r.Path(sizeof(PathRequest), kFirst, true, &r.sxb.file.path);
}

Status DecodeSetAttribute(Request& r) {
  r.sxb.file.attributes = Fields<AttributePathRequest>(r).attribute;
  return r.Path(sizeof(AttributePathRequest), kFirst, true, &r.sxb.file.path);
}

Status DecodeRange(Request& r) {
  const auto fields = Fields<RangeRequest>(r);
  r.sxb.file.hFile = fields.handle;
  r.sxb.file.lockOffset = fields.offset;
  r.sxb.file.lockLength = fields.length;
  return NO_ERROR;
}

Status DecodeRename(Request& r) {
  SXB& sxb = r.sxb;
  sxb.file.attributes = Fields<AttributePathRequest>(r).attribute;
  sxb.file.nameLength = kLongFindName + 1;
  size_t end = 0;
  if (Status status = r.Path(sizeof(AttributePathRequest), kFirst, true, &sxb.file.path, &end)) {
    return status;
  }
  return r.Path(end, kSecond, true, &sxb.file.targetPath);
}

Status DecodeFindFirst(Request& r) {
  SXB& sxb = r.sxb;
  Pending& pending = r.session.pending();
  const uint8_t attribute = Fields<AttributePathRequest>(r).attribute;
  const char* pattern = nullptr;
  if (Status status = r.Path(sizeof(AttributePathRequest), kFirst, true, &pattern)) return status;
  const std::string_view text(pattern);
  const size_t cut = text.find_last_of("\\:");
  const std::string_view last = cut == std::string_view::npos ? text : text.substr(cut + 1);
  r.session.longFind = last.size() > kShortFindName;
  pending.findRecord = r.session.longFind ? kLongFindRecord : kShortFindRecord;
  pending.findTemplate = EightDotThree(text);
  pending.findAttribute = attribute;
  sxb.file.path = pattern;
  sxb.file.searchAttributes = attribute;
  sxb.file.nameLength = r.session.longFind ? kLongFindName : kShortFindName;
  sxb.file.entryExtra = sizeof(SearchState);
  sxb.file.searchCount = 1;
  sxb.file.data = r.session.out().data() + kBareReplySize;
  std::fill_n(r.session.out().data(), kBareReplySize + pending.findRecord, 0);
  return NO_ERROR;
}

Status DecodeFindNext(Request& r) {
  const auto fields = Fields<FindNextRequest>(r);
  SXB& sxb = r.sxb;
  Pending& pending = r.session.pending();
  pending.findRecord = r.session.longFind ? kLongFindRecord : kShortFindRecord;
  pending.findTemplate = fields.state.search_template;
  pending.findDrive = fields.state.drive;
  pending.findAttribute = fields.state.attribute & ~kFoundPrintJob;
  char* text = r.session.Text(kFirst);
  std::memcpy(text, fields.state.search_template.data(), fields.state.search_template.size());
  text[fields.state.search_template.size()] = '\0';
  sxb.file.driveNumber = fields.state.drive;
  sxb.file.path = text;
  sxb.file.searchAttributes = pending.findAttribute;
  sxb.file.hSearch = fields.state.position;
  sxb.file.level = fields.state.search_handle;
  sxb.file.nameLength = r.session.longFind ? kLongFindName : kShortFindName;
  sxb.file.entryExtra = sizeof(SearchState);
  const uint32_t room = r.session.settings().bufferSize - sizeof(WordReply);
  sxb.file.searchCount = std::clamp<uint32_t>(room / pending.findRecord, 1, kFindNextBatch);
  sxb.file.data = r.session.out().data() + sizeof(WordReply);
  std::fill_n(r.session.out().data(),
              sizeof(WordReply) + size_t{sxb.file.searchCount} * pending.findRecord, 0);
  return NO_ERROR;
}

Status DecodeDiskSpace(Request& r) {
  const char* path = nullptr;
  if (Status status = r.Path(sizeof(PathRequest), kFirst, true, &path)) return status;
  char* text = r.session.Text(kFirst);
  const size_t length = std::strlen(text);
  std::memcpy(text + length, "\\.", 3);
  r.sxb.file.path = text;
  return NO_ERROR;
}

Status DecodeSeek(Request& r) {
  const auto fields = Fields<SeekRequest>(r);
  r.sxb.file.hFile = fields.handle;
  r.sxb.file.seekOrigin = fields.origin;
  r.sxb.file.position = fields.offset;
  return NO_ERROR;
}

Status DecodeCopy(Request& r) {
  const auto fields = Fields<CopyRequest>(r);
  if (uint64_t{fields.source_position} + fields.count > UINT32_MAX + uint64_t{1} ||
      uint64_t{fields.target_position} + fields.count > UINT32_MAX + uint64_t{1}) {
    return ERROR_BAD_FORMAT;
  }
  auto& file = r.sxb.file;
  file.hFile = fields.source;
  file.hTarget = fields.target;
  file.position = fields.source_position;
  file.targetPosition = fields.target_position;
  file.length = fields.count;
  return NO_ERROR;
}

Status DecodeCreateIndirect(Request& r) {
  const auto fields = Fields<CreateIndirectRequest>(r);
  // The record is the path that the file stands for; it must end in it.
  if (std::find(fields.record.begin(), fields.record.end(), 0) == fields.record.end()) {
    return ERROR_BAD_FORMAT;
  }
  r.sxb.file.data = Mutable(r.message.subspan(sizeof(SnbRequestHeader), kIndirectSize));
  r.sxb.file.length = kIndirectSize;
  return r.Path(sizeof(CreateIndirectRequest), kFirst, true, &r.sxb.file.path);
}

Status DecodeGetIndirect(Request& r) {
  r.sxb.file.data = r.session.out().data() + kBareReplySize;
  r.sxb.file.length = kIndirectSize;
  return r.Path(sizeof(PathRequest), kFirst, true, &r.sxb.file.path);
}

Status DecodeLockTimeout(Request& r) {
  const auto fields = Fields<LockTimeoutRequest>(r);
  auto& file = r.sxb.file;
  file.hFile = fields.handle;
  file.timeoutMs = fields.timeout_ms;
  file.lockFlags = fields.flags;
  file.unlockOffset = fields.unlock_offset;
  file.unlockLength = fields.unlock_length;
  file.lockOffset = fields.lock_offset;
  file.lockLength = fields.lock_length;
  return NO_ERROR;
}

Status DecodeCancelLock(Request& r) {
  const auto fields = Fields<CancelLockRequest>(r);
  r.sxb.file.hFile = fields.handle;
  r.sxb.file.lockOffset = fields.offset;
  r.sxb.file.lockLength = fields.length;
  return NO_ERROR;
}

// ---- extended file commands

Status DecodeCreateDirEa(Request& r) {
  const auto fields = Fields<CreateDirEaRequest>(r);
  if (Status status = CheckFlags(r, fields.flags)) return status;
  Parts parts;
  if (Status status =
          Extract(r, kCreateDirEaFixed, sizeof(ExtendedReply), fields.ea_length, 0, 0, 0, &parts)) {
    return status;
  }
  if (Status status = ListOf(parts.parameters, &r.sxb.file.eaList)) return status;
  return r.Path(sizeof(CreateDirEaRequest), kFirst, true, &r.sxb.file.path);
}

Status DecodeRenameEx(Request& r) {
  const auto fields = Fields<RenameExRequest>(r);
  auto& file = r.sxb.file;
  file.attributes = fields.attribute == 0 ? 0x37 : uint32_t{fields.attribute};
  file.nameLength = kLongFindName + 1;
  if (Status status = r.Path(sizeof(RenameExRequest), kFirst, true, &file.path)) return status;
  return r.Path(kRenameExTargetOffset, kSecond, true, &file.targetPath);
}

Status DecodeOpenEa(Request& r) {
  const auto fields = Fields<OpenEaRequest>(r);
  if (Status status = CheckFlags(r, fields.flags)) return status;
  Parts parts;
  if (Status status =
          Extract(r, kPathFixed314, sizeof(OpenEaReply), fields.ea_length, 0, 0, 0, &parts)) {
    return status;
  }
  auto& file = r.sxb.file;
  r.sxb.dwProcessID = fields.process_id;
  file.openMode = fields.mode;
  file.sharing = SharingOf(fields.mode);
  file.attributes = fields.attribute;
  file.openFlags = fields.open_flags;
  if (Status status = ListOf(parts.parameters, &file.eaList)) return status;
  file.action = &r.session.pending().action;
  return OpenPath(r, sizeof(OpenEaRequest), true);
}

namespace {

Status FindEa(Request& r, size_t fixed, size_t reply, uint32_t flags, uint32_t ea_length,
              uint32_t buffer_size, uint32_t level, uint32_t wanted, uint32_t offset_form) {
  if (Status status = CheckFlags(r, flags)) return status;
  if (level == kLevelEasFromList && ea_length == 0) return ERROR_BAD_FORMAT;
  Parts parts;
  if (Status status = Extract(r, fixed, reply, ea_length, 0, 0, buffer_size, &parts)) {
    return status;
  }
  Pending& pending = r.session.pending();
  pending.level = level;
  pending.offsetForm = offset_form != 0;
  auto& file = r.sxb.file;
  if (pending.offsetForm) r.sxb.dwFlags |= core::sxb_flag::kSearchWithEas;
  file.level = level;
  file.searchCount = wanted;
  if (Status status = ListOf(parts.parameters, &file.eaList)) return status;
  file.ioBuffer = parts.dataRoom.data();
  file.done = static_cast<uint32_t>(parts.dataRoom.size());
  return NO_ERROR;
}

}  // namespace

Status DecodeFindFirstEa(Request& r) {
  const auto fields = Fields<FindFirstEaRequest>(r);
  r.sxb.file.searchAttributes = fields.attribute;
  if (Status status =
          FindEa(r, kPathFixed314, sizeof(FindFirstEaReply), fields.flags, fields.ea_length,
                 fields.buffer_size, fields.level, fields.wanted, fields.offset_form)) {
    return status;
  }
  return r.Path(sizeof(FindFirstEaRequest), kFirst, true, &r.sxb.file.path);
}

Status DecodeFindNextEa(Request& r) {
  const auto fields = Fields<FindNextEaRequest>(r);
  r.sxb.file.hFile = fields.search_handle;
  return FindEa(r, sizeof(FindNextEaRequest), sizeof(FindNextEaReply), fields.flags,
                fields.ea_length, fields.buffer_size, fields.level, fields.wanted,
                fields.offset_form);
}

Status DecodeFindClose(Request& r) {
  const auto fields = Fields<FindCloseRequest>(r);
  if (Status status = CheckFlags(r, fields.flags)) return status;
  r.sxb.file.hFile = fields.search_handle;
  return NO_ERROR;
}

namespace {

// A handle of an extended request: a print job's stays in the file class, marked.
void ExtendedHandle(Request& r, uint16_t handle) {
  if (PrintJob(handle)) {
    r.sxb.dwFlags |= core::sxb_flag::kPrintJobHandle;
    r.sxb.file.hFile = JobOf(handle);
  } else {
    r.sxb.file.hFile = handle;
  }
}

}  // namespace

Status DecodeDevIoctl(Request& r) {
  const auto fields = Fields<DevIoctlRequest>(r);
  if (Status status = CheckFlags(r, fields.flags)) return status;
  Parts parts;
  if (Status status =
          Extract(r, kDevIoctlFixed, sizeof(DevIoctlReply), fields.parameter_length,
                  fields.parameter_size, fields.data_length, fields.data_size, &parts)) {
    return status;
  }
  ExtendedHandle(r, fields.handle);
  auto& file = r.sxb.file;
  file.ioctlCategory = fields.category;
  file.ioctlFunction = fields.function;
  // Parameters and data go back in the same places: they start as sent.
  CopyBytes(parts.parameters, parts.parameterRoom);
  CopyBytes(parts.data, parts.dataRoom);
  file.ioctlParams = parts.parameterRoom.data();
  file.lockLength = fields.parameter_length;
  file.ioctlParamLength = static_cast<uint32_t>(parts.parameterRoom.size());
  file.ioBuffer = parts.dataRoom.data();
  file.done = fields.data_length;
  file.position = static_cast<uint32_t>(parts.dataRoom.size());
  return NO_ERROR;
}

Status DecodeQueryFileInfo(Request& r) {
  const auto fields = Fields<QueryFileInfoRequest>(r);
  if (Status status = CheckFlags(r, fields.flags)) return status;
  if (fields.level == kLevelEasFromList && fields.ea_length == 0) return ERROR_BAD_FORMAT;
  Parts parts;
  if (Status status = Extract(r, kQueryFileInfoFixed, sizeof(ExtendedLengthReply), fields.ea_length,
                              0, 0, fields.buffer_size, &parts)) {
    return status;
  }
  ExtendedHandle(r, fields.handle);
  auto& file = r.sxb.file;
  file.level = fields.level;
  if (Status status = ListOf(parts.parameters, &file.eaList)) return status;
  file.ioBuffer = parts.dataRoom.data();
  file.done = static_cast<uint32_t>(parts.dataRoom.size());
  return NO_ERROR;
}

Status DecodeSetFileInfo(Request& r) {
  const auto fields = Fields<SetFileInfoRequest>(r);
  if (Status status = CheckFlags(r, fields.flags)) return status;
  if (fields.data_length == 0) return ERROR_BAD_FORMAT;
  Parts parts;
  if (Status status = Extract(r, kSetFileInfoFixed, sizeof(ExtendedReply), 0, 0, fields.data_length,
                              0, &parts)) {
    return status;
  }
  ExtendedHandle(r, fields.handle);
  auto& file = r.sxb.file;
  file.level = fields.level;
  file.eaList = Mutable(parts.data);
  file.length = fields.data_length;
  return NO_ERROR;
}

Status DecodeQueryPathInfo(Request& r) {
  const auto fields = Fields<QueryPathInfoRequest>(r);
  if (Status status = CheckFlags(r, fields.flags)) return status;
  if (fields.level == kLevelEasFromList && fields.ea_length == 0) return ERROR_BAD_FORMAT;
  Parts parts;
  if (Status status = Extract(r, kQueryPathInfoFixed, sizeof(ExtendedLengthReply), fields.ea_length,
                              0, 0, fields.buffer_size, &parts)) {
    return status;
  }
  auto& file = r.sxb.file;
  file.level = fields.level;
  if (Status status = ListOf(parts.parameters, &file.eaList)) return status;
  file.ioBuffer = parts.dataRoom.data();
  file.done = static_cast<uint32_t>(parts.dataRoom.size());
  return r.Path(sizeof(QueryPathInfoRequest), kFirst, true, &file.path);
}

Status DecodeSetPathInfo(Request& r) {
  const auto fields = Fields<SetPathInfoRequest>(r);
  if (Status status = CheckFlags(r, fields.flags)) return status;
  if (fields.data_length == 0) return ERROR_BAD_FORMAT;
  Parts parts;
  if (Status status = Extract(r, kSetPathInfoFixed, sizeof(ExtendedReply), 0, 0, fields.data_length,
                              0, &parts)) {
    return status;
  }
  auto& file = r.sxb.file;
  file.level = fields.level;
  file.eaList = Mutable(parts.data);
  file.length = fields.data_length;
  return r.Path(sizeof(SetPathInfoRequest), kFirst, true, &file.path);
}

Status DecodeQueryFsInfo(Request& r) {
  const auto fields = Fields<QueryFsInfoRequest>(r);
  if (Status status = CheckFlags(r, fields.flags)) return status;
  size_t end = 0;
  const char* path = nullptr;
  if (Status status = r.Path(sizeof(QueryFsInfoRequest), kFirst, true, &path, &end)) {
    return status;
  }
  Parts parts;
  if (Status status =
          Extract(r, end, sizeof(ExtendedLengthReply), 0, 0, 0, fields.buffer_size, &parts)) {
    return status;
  }
  auto& file = r.sxb.file;
  file.path = path;
  file.level = fields.level;
  file.ioBuffer = parts.dataRoom.data();
  file.done = static_cast<uint32_t>(parts.dataRoom.size());
  return NO_ERROR;
}

Status DecodePipe(Request& r) {
  const auto fields = Fields<PipeRequest>(r);
  if (Status status = CheckFlags(r, fields.flags)) return status;
  const uint32_t operation = fields.operation;
  if (operation >= kPipeOperationCount) return ERROR_BAD_FORMAT;
  SXB& sxb = r.sxb;
  auto& file = sxb.file;
  sxb.dwFunction = 38 + operation;
  sxb.dwSubFunction = operation;
  r.session.pending().pipeOperation = operation;
  file.hFile = fields.pipe;
  Parts parts;
  switch (operation) {
    case kPipeCall: {
      if (r.message.size() < kPipeCallNameOffset + 1) return ERROR_BAD_FORMAT;
      file.timeoutMs = r.At(sizeof(PipeRequest)).U32();
      size_t end = 0;
      if (Status status = r.Path(kPipeCallNameOffset, kFirst, true, &file.path, &end)) {
        return status;
      }
      if (Status status = Extract(r, end, sizeof(PipeWordReply), 0, 0, fields.length,
                                  fields.output_size, &parts)) {
        return status;
      }
      break;
    }
    case kPipeTransact:
      if (r.message.size() < sizeof(PipeRequest)) return ERROR_BAD_FORMAT;
      if (Status status = Extract(r, sizeof(PipeRequest), sizeof(PipeWordReply), 0, 0,
                                  fields.length, fields.output_size, &parts)) {
        return status;
      }
      break;
    case kPipePeek:
      if (r.message.size() < offsetof(PipeRequest, word44)) return ERROR_BAD_FORMAT;
      if (Status status = Extract(r, 0, sizeof(PipePeekReply), 0, 0, 0, fields.length, &parts)) {
        return status;
      }
      file.outputSize = static_cast<uint32_t>(parts.dataRoom.size());
      file.ioBuffer = parts.dataRoom.data();
      return NO_ERROR;
    case kPipeQueryInfo:
      if (r.message.size() < offsetof(PipeRequest, reserved4)) return ERROR_BAD_FORMAT;
      if (Status status = Extract(r, 0, sizeof(ExtendedReply), 0, 0, 0, fields.length, &parts)) {
        return status;
      }
      file.level = fields.word44;
      file.done = static_cast<uint32_t>(parts.dataRoom.size());
      file.ioBuffer = parts.dataRoom.data();
      return NO_ERROR;
    case kPipeSetState:
      if (r.message.size() < offsetof(PipeRequest, reserved4)) return ERROR_BAD_FORMAT;
      file.handleState = fields.word44;
      break;
    case kPipeWait:
      if (r.message.size() < kPipeWaitNameOffset + 1) return ERROR_BAD_FORMAT;
      file.timeoutMs = r.At(offsetof(PipeRequest, word44)).U32();
      return r.Path(kPipeWaitNameOffset, kFirst, true, &file.path);
    case kPipeCreate:
      // The request names no pipe to create.
      return ERROR_INVALID_PARAMETER;
    default:
      break;
  }
  if (operation == kPipeCall || operation == kPipeTransact) {
    CopyBytes(parts.data, parts.dataRoom);
    file.ioBuffer = parts.dataRoom.data();
    file.length = static_cast<uint32_t>(parts.data.size());
    file.outputSize = static_cast<uint32_t>(parts.dataRoom.size());
  } else {
    std::fill_n(r.session.out().data(), sizeof(PipeWordReply), 0);
    r.session.pending().fixedReply = sizeof(ExtendedReply);
  }
  return NO_ERROR;
}

// ---- print commands

Status DecodeQueueIndex(Request& r) {
  r.sxb.print.index = Fields<IndexRequest>(r).index;
  r.sxb.print.reply = r.session.out().data() + kBareReplySize;
  return NO_ERROR;
}

Status DecodeQueueSequence(Request& r) {
  const auto fields = Fields<QueueSequenceRequest>(r);
  r.sxb.dwFlags |= kBySequence;
  r.sxb.print.index = fields.index;
  r.sxb.print.sequence = fields.sequence;
  r.sxb.print.reply = r.session.out().data() + kBareReplySize;
  return NO_ERROR;
}

Status DecodeSetQueue(Request& r) {
  const auto fields = Fields<SetQueueRequest>(r);
  SXB& sxb = r.sxb;
  sxb.print.hJob = JobOf(fields.job);
  sxb.print.copies = fields.entry.QE_copies;
  char* comment = r.session.Text(kFirst);
  const std::string_view text = fields.entry.QE_comment.view();
  std::memcpy(comment, text.data(), text.size());
  comment[text.size()] = '\0';
  sxb.print.comment = comment;
  if (fields.entry.QE_output_control & kQueuePrintAtTime) {
    TIME_BLOCK time{};
    std::memcpy(&time, fields.entry.QE_comment.chars.data() + kQueueCommentTimeOffset, sizeof time);
    sxb.print.printTime = PrintTimeOf(time);
    sxb.dwFlags |= core::sxb_flag::kSecondsDate;
  }
  if (fields.header.command == SNB_X_SET_QUEUE) {
    const std::string_view file = fields.entry.QE_spooled_file.view();
    const size_t length = std::min(file.size(), sxb.print.spooledFile.size() - 1);
    std::memcpy(sxb.print.spooledFile.data(), file.data(), length);
  }
  return NO_ERROR;
}

Status DecodeQueueControl(Request& r) {
  const auto fields = Fields<QueueControlRequest>(r);
  r.sxb.print.control = fields.control;
  r.sxb.print.number = fields.argument;
  return NO_ERROR;
}

Status DecodePrinter(Request& r) {
  r.sxb.print.printer = Fields<IndexRequest>(r).index;
  r.sxb.print.reply = r.session.out().data() + kBareReplySize;
  return NO_ERROR;
}

Status DecodeSetStream(Request& r) {
  const auto fields = Fields<SetStreamRequest>(r);
  r.sxb.print.stream = fields.stream;
  r.sxb.print.enable = fields.enable;
  std::memcpy(r.sxb.print.spooledFile.data(), fields.pattern.data(), fields.pattern.size());
  return NO_ERROR;
}

Status DecodeDespoolerRegister(Request& r) {
  const auto fields = Fields<DespoolerRegisterRequest>(r);
  std::memcpy(r.sxb.print.spooledFile.data(), fields.name.data(), fields.name.size());
  r.sxb.print.reply = r.session.out().data() + kBareReplySize;
  return NO_ERROR;
}

Status DecodeSlot(Request& r) {
  r.sxb.print.slot = Fields<IndexRequest>(r).index;
  return NO_ERROR;
}

Status DecodeRemoteBlock(Request& r) {
  const auto fields = Fields<RemoteBlockRequest>(r);
  auto& print = r.sxb.print;
  print.slot = fields.slot;
  print.state = fields.state;
  std::memcpy(print.spooledFile.data(), fields.printer.data(), fields.printer.size());
  print.blockValues = {fields.value1, fields.value2, fields.value3, fields.value4};
  return NO_ERROR;
}

Status DecodeDespoolIndex(Request& r) {
  const auto fields = Fields<DespoolIndexRequest>(r);
  r.sxb.print.slot = fields.slot;
  r.sxb.print.index = fields.index;
  return NO_ERROR;
}

// ---- resource commands

Status DecodeNamedResource(Request& r) {
  const auto fields = Fields<NamedResourceRequest>(r);
  char* name = r.session.Text(kFirst);
  if (fields.name_given == 0) {
    std::memcpy(name, ".", 2);
  } else {
    std::string_view text;
    if (Status status = r.String(sizeof(NamedResourceRequest), &text)) return status;
    if (text.size() > kLongestPath) return ERROR_BAD_FORMAT;
    std::memcpy(name, text.data(), text.size());
    name[text.size()] = '\0';
  }
  r.sxb.resource.networkPath = name;
  r.sxb.resource.reply = r.session.out().data() + kBareReplySize;
  return NO_ERROR;
}

Status DecodeTranslatePath(Request& r) {
  const auto fields = Fields<TranslatePathRequest>(r);
  std::string_view text;
  if (Status status = r.String(sizeof(TranslatePathRequest), &text)) return status;
  if (text.size() > kLongestPath) return ERROR_BAD_FORMAT;
  if (text == "\\?") text = "\\.\\?";
  char* path = r.session.Text(kFirst);
  std::memcpy(path, text.data(), text.size());
  path[text.size()] = '\0';
  SXB& sxb = r.sxb;
  if (fields.flags & kTranslateLocalForm) sxb.dwFlags |= core::sxb_flag::kLocalPathForm;
  if (fields.flags & kTranslateFollowIndirect) sxb.dwFlags |= core::sxb_flag::kFollowIndirect;
  sxb.resource.networkPath = path;
  sxb.resource.pathText = reinterpret_cast<char*>(r.session.out().data() + kBareReplySize);
  return NO_ERROR;
}

// ---- administration commands

Status DecodeLogin(Request& r) {
  const auto fields = Fields<LoginRequest>(r);
  SXB& sxb = r.sxb;
  if (Status status = r.Name(offsetof(LoginRequest, user), kFirst, &sxb.admin.name)) {
    return status;
  }
  sxb.admin.password = r.message.data() + offsetof(LoginRequest, password);
  const bool has_flags = r.message.size() >= sizeof(LoginRequest);
  const uint8_t client_flags = has_flags ? fields.client_flags : 0;
  const bool os2_client = fields.level > 1 && fields.capabilities != 0 && (client_flags & 0x0C);
  const uint32_t type = os2_client ? 0 : 1;
  sxb.dwClientType = type;
  r.session.SetClientType(type);
  r.session.pending().extendedLogin = fields.level >= 2 && fields.capabilities != 0;
  return NO_ERROR;
}

Status DecodeChangeUsername(Request& r) {
  SXB& sxb = r.sxb;
  if (Status status = r.Name(offsetof(ChangeUserRequest, user), kFirst, &sxb.admin.name)) {
    return status;
  }
  sxb.admin.password = r.message.data() + offsetof(ChangeUserRequest, password);
  return NO_ERROR;
}

Status DecodeTerminate(Request& r) {
  r.sxb.dwProcessID = Fields<ProcessRequest>(r).process_id;
  return NO_ERROR;
}

Status DecodeUserStatus(Request& r) {
  r.sxb.admin.index = Fields<IndexRequest>(r).index;
  r.sxb.admin.reply = r.session.out().data() + kBareReplySize;
  return NO_ERROR;
}

Status DecodeReplyOnly(Request& r) {
  r.sxb.admin.reply = r.session.out().data() + kBareReplySize;
  return NO_ERROR;
}

Status DecodeNothing(Request&) { return NO_ERROR; }

Status DecodeAuditEntry(Request& r) {
  const auto fields = Fields<AuditEntryRequest>(r);
  char* kind = r.session.Text(kFirst);
  const std::string_view text = UpToNul({fields.kind.data(), fields.kind.size()});
  std::memcpy(kind, text.data(), text.size());
  kind[text.size()] = '\0';
  std::string_view audit;
  if (Status status = r.String(sizeof(AuditEntryRequest), &audit)) return status;
  r.sxb.admin.message = kind;
  r.sxb.admin.secondText = audit.data();
  return NO_ERROR;
}

Status DecodeChangePassword(Request& r) {
  SXB& sxb = r.sxb;
  sxb.admin.password = r.message.data() + offsetof(PasswordChangeRequest, old_password);
  sxb.admin.newPassword = r.message.data() + offsetof(PasswordChangeRequest, new_password);
  if (r.message.size() >= sizeof(PasswordChangeRequest) + kNameSize) {
    return r.Name(sizeof(PasswordChangeRequest), kFirst, &sxb.admin.name);
  }
  return NO_ERROR;
}

Status DecodeDisableAccount(Request& r) {
  SXB& sxb = r.sxb;
  sxb.admin.password = r.message.data() + sizeof(SnbRequestHeader);
  if (r.message.size() >= sizeof(NameRequest) + kNameSize) {
    return r.Name(sizeof(NameRequest), kFirst, &sxb.admin.name);
  }
  return NO_ERROR;
}

Status DecodeGetUsername(Request& r) {
  r.sxb.admin.index = Fields<IndexRequest>(r).index;
  r.sxb.admin.reply = r.session.out().data() + sizeof(WordReply);
  return NO_ERROR;
}

Status DecodeGetAccount(Request& r) {
  if (r.message.size() >= sizeof(NameRequest)) {
    if (Status status = r.Name(offsetof(NameRequest, name), kFirst, &r.sxb.admin.name)) {
      return status;
    }
  }
  r.session.coreOutput().fill(0);
  r.sxb.admin.reply = r.session.coreOutput().data();
  return NO_ERROR;
}

Status DecodeShutdown(Request& r) {
  const auto fields = Fields<ShutdownRequest>(r);
  SXB& sxb = r.sxb;
  sxb.admin.minutes = fields.minutes;
  if (!(fields.flags & kShutdownQuiet)) sxb.dwFlags |= core::sxb_flag::kShutdownMessage;
  if (fields.flags & kShutdownPowerOff) sxb.dwFlags |= core::sxb_flag::kPowerOff;
  std::string_view text;
  if (Status status = r.String(sizeof(ShutdownRequest), &text)) return status;
  sxb.admin.message = text.data();
  return NO_ERROR;
}

Status DecodeRunCommand(Request& r) {
  std::string_view text;
  if (Status status = r.String(sizeof(SnbRequestHeader), &text)) return status;
  r.sxb.admin.program = text.data();
  return NO_ERROR;
}

Status DecodeTerminateUser(Request& r) {
  const auto fields = Fields<TerminateUserRequest>(r);
  SXB& sxb = r.sxb;
  bool blank = false;
  if (Status status =
          r.Name(offsetof(TerminateUserRequest, user_pattern), kFirst, &sxb.admin.name, &blank)) {
    return status;
  }
  if (!blank) sxb.dwFlags |= kUserPrefix;
  if (Status status = r.Name(offsetof(TerminateUserRequest, machine_pattern), kSecond,
                             &sxb.admin.machinePattern, &blank)) {
    return status;
  }
  if (!blank) sxb.dwFlags |= kMachinePrefix;
  sxb.admin.minutes = fields.minutes;
  return NO_ERROR;
}

Status DecodeServerControl(Request& r) {
  const auto fields = Fields<ServerControlRequest>(r);
  r.sxb.admin.stateMask = fields.mask;
  r.sxb.admin.stateBits = fields.bits;
  return NO_ERROR;
}

Status DecodeFullAccount(Request& r) {
  r.sxb.admin.reply = r.session.out().data() + kBareReplySize;
  return r.Name(offsetof(NameRequest, name), kFirst, &r.sxb.admin.name);
}

Status DecodeUpdateLogin(Request& r) {
  return r.Name(offsetof(NameRequest, name), kFirst, &r.sxb.admin.name);
}

Status DecodeTransaction(Request& r) {
  const auto fields = Fields<TransactionRequest>(r);
  if (fields.sub_code != 0) {
    r.Refuse(ERROR_INVALID_FUNCTION);
    return NO_ERROR;
  }
  Pending& pending = r.session.pending();
  pending.statisticsSize = fields.statistics_size;
  std::memcpy(pending.echo.data(), r.message.data() + sizeof(SnbRequestHeader),
              pending.echo.size());
  r.sxb.dwSubFunction = 0;
  r.session.coreOutput().fill(0);
  r.sxb.admin.reply = r.session.coreOutput().data();
  return NO_ERROR;
}

Status DecodeSetTime(Request& r) {
  r.sxb.admin.time =
      reinterpret_cast<const TIME_BLOCK*>(r.message.data() + sizeof(SnbRequestHeader));
  return NO_ERROR;
}

}  // namespace qm::snb
