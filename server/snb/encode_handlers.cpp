/*
 * Lays out the reply of a command from what the core left in the request block and the session. An
 * encoder normally calls StartReply first, which clears and fills only the bare header, so data
 * that the core wrote behind it stays in place. It then writes its fields through At and sets
 * e.length, or sets e.handled and adds the parts to e.reply itself. Reads and writes of a stream
 * keep their progress in the session's Stream, so their encoders must run in the order of the
 * pieces.
 */
#include <algorithm>
#include <charconv>
#include <cstring>

#include "server/core/admin/admin_records.h"
#include "server/core/kernel/forwarders.h"
#include "server/snb/handlers.h"

// Each encoder builds its command's reply in the session's reply buffer, which the decoder
// zeroed up to the reply's full length before the core ran; what the core returned in the
// request block or wrote into its reply area is taken from there.
namespace qm::snb {
namespace {

// Views the bytes at the offset as a reply record, without a copy. The caller must make sure that
// the whole record fits behind the offset.
template <Record T>
T& At(MutableBytes out, size_t offset = 0) {
  return *reinterpret_cast<T*>(out.data() + offset);
}

SnbReplyHeader& Header(Encoding& e) { return At<SnbReplyHeader>(e.out); }

// A fresh message of a stream: no request bytes are echoed.
void StreamHeader(SnbReplyHeader& header, uint8_t command, uint8_t tag) {
  // Clearing the header also clears its error fields, which SetError leaves alone on success.
  header = {};
  header.signature = kSignature;
  header.echo[2] = tag;
  header.command = static_cast<uint8_t>(command | kReplyBit);
}

// Builds the record that both open replies carry for a file; the name comes from the pending
// request, the rest from the core's file block.
FileRecord FileRecordOf(const core::SXB& sxb, const Session::Pending& pending) {
  FileRecord record{};
  const auto& file = sxb.file;
  // The access bits and the sharing bits come from two different fields and are merged into one
  // word.
  record.mode = static_cast<uint16_t>((file.openMode & os2::kAccessMask) |
                                      (file.sharing & os2::kShareMask) | kFileRecordModeBit);
  record.attribute = static_cast<uint8_t>(file.attributes);
  record.word5 = kFileRecordWord;
  record.time = file.dosTime;
  record.date = file.dosDate;
  record.size = file.fileSize;
  record.name = pending.fileName;
  return record;
}

// The counterpart of FileRecordOf for a print job, whose name is made up from the job number.
FileRecord PrintJobRecordOf(uint32_t job) {
  FileRecord record{};
  record.mode = kPrintJobRecordMode;
  record.word5 = kPrintJobRecordWord;
  // The blanks must come first: to_chars writes no NUL and no padding. Job 42 becomes "42", six
  // blanks and "_SP".
  record.name.fill(' ');
  std::to_chars(record.name.data(), record.name.data() + 8, job);
  std::memcpy(record.name.data() + 8, "_SP", 3);
  return record;
}

// Limits instead of cutting off the high bits: 70000 becomes 65535, where a plain cast would give
// 4464.
uint16_t Clip16(uint32_t value) { return static_cast<uint16_t>(std::min<uint32_t>(value, 0xFFFF)); }

}  // namespace

void EncodeStatus(Encoding& e) { StartReply(e); }

void EncodeLogin(Encoding& e) {
  StartReply(e);
  if (e.result != NO_ERROR) return;
  // The session counts as logged in only from here, after the core has accepted the login.
  e.session.SetLoggedIn();
  auto& reply = At<ExtendedLoginReply>(e.out);
  reply.base.version = kLoginVersion;
  reply.base.one = 1;
  reply.base.two = 2;
  reply.base.all_ones = 0xFFFF;
  if (e.session.pending().extendedLogin) {
    reply.value1 = kLoginValue1;
    reply.value2 = kLoginValue2;
    reply.longest_path = kLoginLongestPath;
    reply.os_major = e.session.settings().osMajor;
    reply.os_minor = e.session.settings().osMinor;
    // One encoder serves both login forms, so the length is set here; the extended fields lie
    // behind the basic reply.
    e.length = sizeof(ExtendedLoginReply);
  } else {
    e.length = sizeof(LoginReply);
  }
}

void EncodeChangeUsername(Encoding& e) {
  StartReply(e);
  if (e.result != NO_ERROR) return;
  // A successful change of user also leaves the session logged in, as EncodeLogin does.
  e.session.SetLoggedIn();
  At<WordReply>(e.out).value = 0xFFFF;
}

void EncodeAdminWord(Encoding& e) {
  StartReply(e);
  At<WordReply>(e.out).value = static_cast<uint16_t>(e.sxb.admin.count);
}

// Fills the record for a file or a print job, as the decoder noted in pending.printJob. Only a
// file reply stores an action.
void EncodeOpen(Encoding& e) {
  StartReply(e);
  auto& reply = At<OpenReply>(e.out);
  const Session::Pending& pending = e.session.pending();
  if (pending.printJob) {
    // The job number serves as the handle, with kPrintJobHandleBit set in it.
    reply.handle = static_cast<uint16_t>(e.sxb.print.hJob | kPrintJobHandleBit);
    reply.record = PrintJobRecordOf(e.sxb.print.hJob);
  } else {
    reply.handle = static_cast<uint16_t>(e.sxb.file.hFile);
    reply.record = FileRecordOf(e.sxb, pending);
    reply.action = static_cast<uint16_t>(pending.action);
  }
}

// Sends one piece of a read. With a total of 60000 read as 40000 and 20000, the first call sends
// the header with count 60000 and 40000 bytes, and the second sends 20000 bytes alone. If the
// second read gets only 5000, those bytes are followed by an empty message and a trailer with
// count 45000.
void EncodeRead(Encoding& e) {
  Session::Stream& stream = e.session.streamState();
  const bool failed = e.result != NO_ERROR;
  const uint32_t done = stream.printJob ? e.sxb.print.done : e.sxb.file.done;
  // A failed read counts as no bytes, and the core's count can't exceed what was asked for this
  // piece.
  const uint32_t got = failed ? 0 : std::min(done, stream.asked);
  stream.done += got;
  const bool first = stream.firstPiece;
  stream.firstPiece = false;
  e.handled = true;
  const Bytes out = e.out;
  // More pieces follow only while the total is not reached and this piece came in full.
  if (stream.done < stream.total && got == stream.asked && !failed) {
    if (first) {
      StartReply(e);
      // The header promises the whole total before the later pieces are read, which is why an
      // early end needs a trailer.
      At<ReadReply>(e.out).count = static_cast<uint16_t>(stream.total);
      e.reply.Add(out.first(sizeof(ReadReply) + got));
    } else {
      e.reply.Add(out.first(got));
    }
    e.reply.anotherPiece = true;
    return;
  }
  stream.kind = StreamKind::kNone;
  // The first piece is also the last, so the header can still carry the real count and any error,
  // and no trailer is needed.
  if (first) {
    StartReply(e);
    At<ReadReply>(e.out).count = static_cast<uint16_t>(got);
    e.reply.Add(out.first(sizeof(ReadReply) + got));
    return;
  }
  // A piece is never empty: an empty message is the client's sign that the stream ended early.
  if (got > 0) e.reply.Add(out.first(got));
  if (got < stream.asked || failed) {
    e.reply.Add(out.first(0));
    // The trailer has a buffer of its own, since e.out holds the data of this piece.
    const MutableBytes trailer = e.session.trailer();
    auto& header = At<ReadTrailer>(trailer);
    StreamHeader(header.header, SNB_FILE_READ, stream.tag);
    SetError(header.header, e.result, static_cast<uint8_t>(e.sxb.dwErrorExtra));
    // The bytes of all the pieces together, not just of this one.
    header.count = static_cast<uint16_t>(stream.done);
    e.reply.Add(Bytes(trailer).first(sizeof(ReadTrailer)));
  }
}

// Runs after each piece of a write but replies only once, when nothing remains. Until then it
// returns with e.handled set and no parts, so nothing is sent.
void EncodeWrite(Encoding& e) {
  Session::Stream& stream = e.session.streamState();
  e.handled = true;
  if (e.sxb.dwClass != 0) {  // a write was made
    const uint32_t written = stream.printJob ? e.sxb.print.done : e.sxb.file.done;
    const uint32_t counted = e.result != NO_ERROR ? 0 : std::min(written, stream.asked);
    stream.done += counted;
    // Only the first failure is saved; later pieces don't replace it. If 4096 bytes were asked and
    // 1000 written without an error, 1000 are counted and kShortWriteError is saved.
    if (!stream.failed && (e.result != NO_ERROR || counted < stream.asked)) {
      stream.failed = true;
      stream.savedError = e.result != NO_ERROR ? e.result : static_cast<Status>(kShortWriteError);
    }
  }
  if (stream.remaining > 0) return;  // the reply comes after the last byte
  stream.kind = StreamKind::kNone;
  const uint8_t command = stream.commit ? SNB_WRITE_W_COMMIT : SNB_FILE_WRITE;
  auto& reply = At<LongReply>(e.out);
  StreamHeader(reply.header, command, stream.tag);
  // A short write has no error from the core behind it, so its class, action and locus are fixed
  // values and DosErrClass is not asked.
  if (stream.savedError == kShortWriteError && e.result == NO_ERROR) {
    reply.header.error = kShortWriteError;
    reply.header.error_class = kShortWriteClass;
    reply.header.action = kShortWriteAction;
    reply.header.locus = kShortWriteLocus;
  } else {
    SetError(reply.header, stream.savedError, static_cast<uint8_t>(e.sxb.dwErrorExtra));
  }
  reply.value = stream.done;
  e.reply.Add(Bytes(e.out).first(sizeof(LongReply)));
}

namespace {

// Fills the search state in front of each of `count` records at `records`. The last record's
// resume key is the core's; the earlier ones go back from it, one entry each.
void FillSearchStates(Encoding& e, uint8_t* records, uint32_t count, uint8_t drive) {
  const Session::Pending& pending = e.session.pending();
  const uint32_t key = e.sxb.file.hSearch;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* record = records + size_t{i} * pending.findRecord;
    SearchState state{};
    state.drive = drive;
    state.search_template = pending.findTemplate;
    state.attribute = pending.findAttribute;
    // A found name that starts with '@' gets the print job flag added to the attribute of the
    // search.
    if (record[kFoundNameOffset] == '@') state.attribute |= kFoundPrintJob;
    // The key has the position in its high 16 bits and the handle in its low 16. With three
    // records and the key 0x00070002, the records get 0x00050002, 0x00060002 and 0x00070002, each
    // with search handle 2.
    const uint32_t back = count - 1 - i;
    const uint32_t own = key - (back << 16);
    state.position = own;
    state.search_handle = own & 0xFFFF;
    std::memcpy(record, &state, sizeof state);
  }
}

}  // namespace

void EncodeFindFirst(Encoding& e) {
  StartReply(e);
  if (e.result != NO_ERROR) return;
  // This command returns one record at most, whatever the core counted.
  const uint32_t found = std::min<uint32_t>(e.sxb.file.searchCount, 1);
  if (found == 0) {
    // A search that succeeded without a record is reported as the end of the search; the header
    // was filled as a success, so the error is set afterwards.
    if (e.result == NO_ERROR) SetError(Header(e), ERROR_NO_MORE_FILES, 0);
    return;
  }
  FillSearchStates(e, e.out.data() + kBareReplySize, 1,
                   static_cast<uint8_t>(e.sxb.file.driveNumber));
  e.length = kBareReplySize + e.session.pending().findRecord;
}

// Sends the count and the records as two parts. Without records only the count goes out, with the
// error in its header if there was one.
void EncodeFindNext(Encoding& e) {
  StartReply(e);
  const Session::Pending& pending = e.session.pending();
  // The number of whole records that fit behind the count. It bounds the core's count, so neither
  // the search states nor the sent part run past the buffer.
  const size_t room = (e.out.size() - sizeof(WordReply)) / pending.findRecord;
  // Records come with a success, or with the end of the search.
  const bool records = e.result == NO_ERROR || e.result == ERROR_NO_MORE_FILES;
  const uint32_t found =
      records ? std::min<uint32_t>(e.sxb.file.searchCount, static_cast<uint32_t>(room)) : 0;
  At<WordReply>(e.out).value = static_cast<uint16_t>(found);
  e.handled = true;
  e.reply.Add(Bytes(e.out).first(sizeof(WordReply)));
  if (found == 0) return;
  FillSearchStates(e, e.out.data() + sizeof(WordReply), found, pending.findDrive);
  e.reply.Add(Bytes(e.out).subspan(sizeof(WordReply), size_t{found} * pending.findRecord));
}

// The core's values are 32 bits wide and the reply's fields are narrower, so large values are
// limited to the field's maximum and do not wrap.
void EncodeDiskSpace(Encoding& e) {
  StartReply(e);
  const core::SxbDiskInfo& disk = e.sxb.file.disk;
  auto& reply = At<DiskSpaceReply>(e.out);
  reply.free_units = Clip16(disk.freeUnits);
  reply.bytes_per_sector = Clip16(disk.bytesPerSector);
  reply.total_units = Clip16(disk.totalUnits);
  reply.sectors_per_unit = static_cast<uint8_t>(std::min<uint32_t>(disk.sectorsPerUnit, 255));
  reply.file_system = static_cast<uint8_t>(disk.fileSystemId);
}

void EncodeFilePosition(Encoding& e) {
  StartReply(e);
  At<LongReply>(e.out).value = e.sxb.file.position;
}

void EncodeCopy(Encoding& e) {
  StartReply(e);
  // The core's byte count is stored after a failure too, if the encoder is called for one.
  At<LongReply>(e.out).value = e.sxb.file.done;
}

void EncodeQueueEntry(Encoding& e) { StartReply(e); }

void EncodeUserStatus(Encoding& e) {
  StartReply(e);
  uint8_t* record = e.out.data() + kBareReplySize;
  record[kUserStatusCommandOffset] = e.session.lastCommand();
  // The machine name blank-padded, with a NUL as its last byte.
  char* machine = reinterpret_cast<char*>(record + kUserStatusMachineOffset);
  // The search stops before the last byte, so a name that fills the field is cut there to make
  // room for the NUL.
  const size_t length = strnlen(machine, kNameSize - 1);
  std::fill(machine + length, machine + kNameSize - 1, ' ');
  machine[kNameSize - 1] = '\0';
}

void EncodeGetUsername(Encoding& e) {
  StartReply(e);
  At<WordReply>(e.out).value = static_cast<uint16_t>(e.sxb.admin.index);
  // The core ends the name with a NUL behind the reply; nothing else of it is sent.
}

namespace {

// The account as the core fills it for its administration function, behind the header.
struct AccountReply {
  SnbReplyHeader header;
  core::OwnAccountReply body;  // its password field always zero
};
// The struct is laid over the reply bytes, so a change in the size of the core's record must stop
// the build.
static_assert(sizeof(AccountReply) == 144);

}  // namespace

void EncodeGetAccount(Encoding& e) {
  StartReply(e);
  // The core's record goes out as it stands, behind the header.
  auto& reply = At<AccountReply>(e.out);
  std::memcpy(&reply.body, e.session.coreOutput().data(), sizeof reply.body);
  // Has to follow the copy, which would bring the field back.
  reply.body.account.UA_internal.fill(0);  // the password never leaves the server this way
}

// The core's record already lies behind the header, where StartReply does not reach; only the
// password field may have to be cleared.
void EncodeFullAccount(Encoding& e) {
  StartReply(e);
  if (e.session.trusted()) return;
  // Only a server that keeps the accounts of this one gets the password.
  auto* account = reinterpret_cast<USER_ACCOUNT*>(e.out.data() + kBareReplySize);
  account->UA_internal.fill(0);
}

namespace {

// The 32-bit word at `offset` of the statistics block.
uint32_t S(const std::array<uint8_t, 512>& block, size_t offset) {
  // Copied, not cast, so the offset needs no alignment.
  Le32 value;
  std::memcpy(&value, block.data() + offset, sizeof value);
  return value;
}

// The server statistics as the client reads them, from the core's statistics block.
void BuildStatistics(const std::array<uint8_t, 512>& block, const CodecSettings& settings,
                     size_t length, MutableBytes into) {
  // Keeps the low 16 bits of the value. Many target offsets are odd, so the bytes are copied and
  // not assigned through a pointer.
  auto put16 = [&](size_t at, uint32_t value) {
    const Le16 v(static_cast<uint16_t>(value));
    std::memcpy(into.data() + at, &v, sizeof v);
  };
  auto put32 = [&](size_t at, uint32_t value) {
    const Le32 v(value);
    std::memcpy(into.data() + at, &v, sizeof v);
  };
  // The flag word from which the bytes at 2 to 5 are put together, bit by bit.
  const uint32_t s8 = S(block, 8);
  const auto bit = [&](uint32_t word, uint32_t mask, uint8_t value) -> uint8_t {
    return (word & mask) ? value : 0;
  };
  put16(0, 1);
  // Bit 0x04 chooses between two base values and the other bits are added. For s8 = 0x05 the
  // result is 0x90 | 0x40 = 0xD0.
  into[2] = static_cast<uint8_t>(((s8 & 0x04) ? 0x90 : 0x80) | bit(s8, 0x02, 0x20) |
                                 bit(s8, 0x01, 0x40) | bit(s8, 0x10, 0x04) | bit(s8, 0x20, 0x01) |
                                 bit(s8, 0x08, 0x08) | bit(s8, 0x1000, 0x02));
  into[3] = static_cast<uint8_t>(bit(s8, 0x40, 0xE0) | bit(s8, 0x4000, 0x04) |
                                 bit(s8, 0x100, 0x02) | bit(s8, 0x30, 0x01));
  into[4] = static_cast<uint8_t>(((s8 & 0x200) ? 0x26 : 0x22) | bit(s8, 0x400, 0x01) |
                                 bit(s8, 0x2000, 0x80));
  into[5] = static_cast<uint8_t>(bit(s8, 0x800, 0x40) | bit(S(block, 4), 0x02, 0x80));
  put16(10, static_cast<uint32_t>(length));
  put16(12, 0x0300);
  // The major version goes into the high byte: 20 and 40 give 0x1428.
  put16(18, settings.osMajor * 256u + settings.osMinor);
  const uint32_t s12 = S(block, 12);
  // Bit 0x01 wins when both bits are set.
  into[21] = (s12 & 0x01) ? 2 : (s12 & 0x08) ? 4 : 0;
  into[22] = 1;
  // When the block's first word is zero or the client asked for no more than 23 bytes, the rest
  // stays zero as the caller cleared it.
  if (S(block, 0) == 0 || length <= 23) return;
  put16(23, settings.adaptersInUse);
  put16(25, settings.bufferSize);
  // Pairs of reply offset and block offset: {33, 20} stores the low half of the block's word at 20
  // in the reply at 33.
  constexpr std::pair<uint8_t, uint8_t> kWords[] = {
      {33, 20},   {35, 24},   {37, 28},   {39, 32},   {41, 36},  {45, 124}, {55, 44},
      {57, 40},   {61, 40},   {67, 48},   {69, 52},   {71, 80},  {81, 84},  {83, 88},
      {85, 92},   {110, 56},  {112, 60},  {114, 64},  {116, 68}, {118, 72}, {120, 76},
      {136, 128}, {138, 132}, {140, 136}, {142, 140},
  };
  for (const auto& [at, from] : kWords) put16(at, S(block, from));
  constexpr std::pair<uint8_t, uint8_t> kLongs[] = {
      {47, 120}, {87, 96}, {92, 112}, {96, 116}, {100, 104}, {104, 108}, {144, 144},
  };
  for (const auto& [at, from] : kLongs) put32(at, S(block, from));
  into[108] = static_cast<uint8_t>(S(block, 100));
  // Fields not set here stay zero.
  TIME_BLOCK started{};
  started.TB_hour = block[152];
  started.TB_minutes = block[153];
  started.TB_seconds = block[154];
  started.TB_hundredths = block[155];
  started.TB_day = block[156];
  started.TB_month = block[157];
  // The year is stored low byte first: 0xD0 and 0x07 give 2000.
  started.TB_year = static_cast<uint16_t>(block[158] | (block[159] << 8));
  std::memcpy(into.data() + 73, &started, sizeof started);
}

}  // namespace

void EncodeTransaction(Encoding& e) {
  StartReply(e);
  const Session::Pending& pending = e.session.pending();
  auto& first = At<TransactionReply>(e.out);
  first.echo = pending.echo;
  e.handled = true;
  e.reply.Add(Bytes(e.out).first(sizeof(TransactionReply)));
  const size_t length = std::min<size_t>(kStatisticsReplyMax, pending.statisticsSize);
  // The area has the full size whatever the client asked, because BuildStatistics writes at fixed
  // offsets beyond a short length. Only the first `length` bytes are sent.
  const MutableBytes statistics = e.out.subspan(sizeof(TransactionReply), kStatisticsReplyMax);
  std::fill(statistics.begin(), statistics.end(), 0);
  BuildStatistics(e.session.coreOutput(), e.session.settings(), length, statistics);
  e.reply.Add(Bytes(statistics).first(length));
}

// ---- extended replies: the fixed part, then what the core returned behind it

void EncodeExtendedValue(Encoding& e) {
  StartReply(e);
  At<ExtendedReply>(e.out).value = e.sxb.file.eaErrorOffset;
}

void EncodeExtendedResult(Encoding& e) {
  StartReply(e);
  // The whole 32-bit result; the header's error field holds just 16 bits of it.
  At<ExtendedReply>(e.out).value = e.sxb.dwResult;
}

void EncodeOpenEa(Encoding& e) {
  StartReply(e);
  auto& reply = At<OpenEaReply>(e.out);
  // Stored before the result is checked, so a failed open also reports the offset of the EA error.
  reply.base.value = e.sxb.file.eaErrorOffset;
  if (e.result != NO_ERROR) return;
  const Session::Pending& pending = e.session.pending();
  reply.record_length = sizeof(FileRecord);
  if (pending.printJob) {
    reply.handle = static_cast<uint16_t>(e.sxb.print.hJob | kPrintJobHandleBit);
    reply.record = PrintJobRecordOf(e.sxb.print.hJob);
  } else {
    reply.handle = static_cast<uint16_t>(e.sxb.file.hFile);
    reply.action = static_cast<uint16_t>(pending.action);
    reply.record = FileRecordOf(e.sxb, pending);
  }
}

namespace {

// The length of `count` entries of a level search at the start of `entries`, in the 1.x form
// (fixed part, EAs at level 3, the name's length, the name and a NUL) or, when `form16` is
// clear, chained by their offsets. Entries that do not lie wholly inside are not counted.
struct EntryWalk {
  // Bytes taken by the counted entries, which is also the offset just behind the last of them.
  size_t length = 0;
  uint32_t count = 0;
};

// Stops at the first entry that doesn't fit and keeps the totals up to there. With `spans` given,
// it also records the offset and size of each counted entry.
EntryWalk WalkEntries(Bytes entries, uint32_t count, uint32_t level, bool form16,
                      std::vector<std::pair<size_t, size_t>>* spans) {
  EntryWalk walk;
  size_t offset = 0;
  for (uint32_t i = 0; i < count && offset < entries.size(); ++i) {
    ByteReader reader(entries.subspan(offset));
    size_t size = 0;
    if (form16) {
      reader.Skip(level == 2 ? 26 : 22);
      if (level == 3) {
        const uint32_t list = reader.U32();
        // The list's length includes its own four bytes. A smaller value would make the
        // subtraction below wrap around.
        if (list < sizeof(Le32)) break;
        reader.Skip(list - sizeof(Le32));
      }
      const uint8_t name = reader.U8();
      // The name and its NUL. At level 1 a name of 5 characters makes an entry of 22 + 1 + 5 + 1 =
      // 29 bytes.
      reader.Skip(size_t{name} + 1);
      if (!reader.ok()) break;
      size = reader.position();
    } else {
      const uint32_t next = reader.U32();
      if (!reader.ok()) break;
      // A zero offset marks the last entry, which then takes the rest of the area and so ends the
      // loop.
      size = next != 0 ? next : entries.size() - offset;
      if (size > entries.size() - offset) break;
    }
    if (spans != nullptr) spans->emplace_back(offset, size);
    offset += size;
    walk.length = offset;
    walk.count = i + 1;
  }
  return walk;
}

}  // namespace

// Serves both the first and the next search, whose fixed parts differ. The count sent is the one
// from WalkEntries, not the core's, so it matches the entries that are really there.
void EncodeFindEa(Encoding& e) {
  StartReply(e);
  const Session::Pending& pending = e.session.pending();
  const bool first = pending.command == SNB_FIND_FIRST_EA;
  auto& base = At<ExtendedReply>(e.out);
  base.value = e.sxb.file.eaErrorOffset;
  const uint32_t fixed = pending.fixedReply;
  if (first) {
    At<FindFirstEaReply>(e.out).search_handle = e.sxb.file.hFile;
  }
  e.length = fixed;
  // The end of the search may still bring entries, so it goes on like a success.
  if (e.result != NO_ERROR && e.result != ERROR_NO_MORE_FILES) return;
  const Bytes entries = Bytes(e.out).subspan(fixed, pending.dataRoom);
  std::vector<std::pair<size_t, size_t>> spans;
  const EntryWalk walk = WalkEntries(entries, e.sxb.file.searchCount, pending.level, pending.form16,
                                     pending.offsetForm ? &spans : nullptr);
  if (first) {
    At<FindFirstEaReply>(e.out).count = walk.count;
  } else {
    At<FindNextEaReply>(e.out).count = static_cast<uint16_t>(walk.count);
  }
  if (!pending.offsetForm) {
    e.length = fixed + walk.length;
    return;
  }
  // Each entry behind a zero 32-bit word: rebuilt behind the entries as the core wrote them.
  const size_t converted = walk.length + sizeof(Le32) * walk.count;
  const size_t total = fixed + walk.length + converted;
  if (converted > kLargestBlock - fixed) {
    StartReply(e);
    SetError(Header(e), ERROR_NOT_ENOUGH_MEMORY, 0);
    e.length = fixed;
    return;
  }
  // The entries are read from the new room below, so it must still hold the bytes written so far.
  // References into the earlier e.out are not used after this.
  MutableBytes out = e.session.ReplyRoom(total);
  e.out = out;
  size_t at = fixed + walk.length;
  for (const auto& [offset, size] : spans) {
    std::fill_n(out.begin() + static_cast<ptrdiff_t>(at), sizeof(Le32), 0);
    std::memmove(out.data() + at + sizeof(Le32), out.data() + fixed + offset, size);
    at += sizeof(Le32) + size;
  }
  // Moves the converted entries down over the core's form. They are longer than the gap, so the
  // ranges overlap and memmove is needed.
  std::memmove(out.data() + fixed, out.data() + fixed + walk.length, converted);
  e.length = fixed + converted;
}

// The core leaves the parameters and the data in two areas of fixed room; the reply has them
// packed one behind the other.
void EncodeDevIoctl(Encoding& e) {
  StartReply(e);
  const Session::Pending& pending = e.session.pending();
  auto& reply = At<DevIoctlReply>(e.out);
  reply.base.value = e.sxb.dwResult;
  e.length = sizeof(DevIoctlReply);
  if (e.result != NO_ERROR) return;
  // For this command lockLength carries the length of the returned parameters and done that of the
  // data.
  const uint32_t parameters = std::min(e.sxb.file.lockLength, pending.parameterRoom);
  const uint32_t data = std::min(e.sxb.file.done, pending.dataRoom);
  reply.parameter_length = parameters;
  reply.data_length = data;
  uint8_t* base = e.out.data() + sizeof(DevIoctlReply);
  // With room for 100 parameter bytes and 10 returned, the data moves from 100 down to 10; the
  // ranges can overlap.
  std::memmove(base + parameters, base + pending.parameterRoom, data);
  e.length = sizeof(DevIoctlReply) + parameters + data;
}

// The core has already written the information behind the fixed part, so only its length is set
// here.
void EncodeInformation(Encoding& e) {
  StartReply(e);
  auto& reply = At<ExtendedLengthReply>(e.out);
  reply.base.value = e.sxb.file.eaErrorOffset;
  e.length = sizeof(ExtendedLengthReply);
  if (e.result != NO_ERROR) {
    reply.base.needed = e.sxb.file.done;  // the size that the query needed
    return;
  }
  // Never more than the room that the request set aside.
  const uint32_t length = std::min(e.sxb.file.done, e.session.pending().dataRoom);
  reply.length = length;
  e.length += length;
}

// The operation noted by the decoder chooses the fixed part. After a failure, or for an operation
// without a case here, only the plain extended reply is sent.
void EncodePipe(Encoding& e) {
  StartReply(e);
  const Session::Pending& pending = e.session.pending();
  const auto& file = e.sxb.file;
  e.length = sizeof(ExtendedReply);
  if (e.result != NO_ERROR) return;
  switch (pending.pipeOperation) {
    case kPipeCall:
    case kPipeTransact: {
      const uint32_t returned = std::min(file.done, pending.dataRoom);
      At<PipeWordReply>(e.out).value = static_cast<uint16_t>(returned);
      e.length = sizeof(PipeWordReply) + returned;
      break;
    }
    case kPipePeek: {
      const uint32_t read = std::min(file.done, pending.dataRoom);
      auto& reply = At<PipePeekReply>(e.out);
      reply.read = static_cast<uint16_t>(read);
      // One word carries both counts: 0x00100040 means 16 bytes in the message and 64 in the pipe.
      reply.in_message = static_cast<uint16_t>(file.available >> 16);
      reply.in_pipe = static_cast<uint16_t>(file.available);
      reply.state = static_cast<uint16_t>(file.pipeState);
      e.length = sizeof(PipePeekReply) + read;
      break;
    }
    case kPipeQueryInfo:
      e.length = sizeof(ExtendedReply) + std::min(file.done, pending.dataRoom);
      break;
    case kPipeQueryState:
      At<PipeWordReply>(e.out).value = static_cast<uint16_t>(file.handleState);
      e.length = sizeof(PipeWordReply);
      break;
    default:
      break;
  }
}

// Works like EncodeInformation, but a failure doesn't report the size needed.
void EncodeFsInfo(Encoding& e) {
  StartReply(e);
  auto& reply = At<ExtendedLengthReply>(e.out);
  e.length = sizeof(ExtendedLengthReply);
  if (e.result != NO_ERROR) return;
  const uint32_t length = std::min(e.sxb.file.done, e.session.pending().dataRoom);
  reply.length = length;
  e.length += length;
}

}  // namespace qm::snb
