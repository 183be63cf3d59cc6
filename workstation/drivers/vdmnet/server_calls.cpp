/*
 * Each DOS session gets a state of its own and a hook on INT 21h, and Serve decides by AX whether
 * a call is answered here or goes to the vector that stood there before. Three of the four
 * answered calls share one path: check the program's memory, pack the state's buffer, send it
 * through Request, and read the reply out of the same buffer. Names instead puts its questions to
 * the saved vector and merges the answers. QueueEntry depends on an earlier call, because Serve
 * remembers the server path of a queue call that succeeded.
 */
#include "workstation/drivers/vdmnet/server_calls.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/endian.h"
#include "base/text.h"
#include "client/api/nos.h"
#include "client/api/records.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"
#include "workstation/drivers/vdmrdir/bridge.h"

namespace qm::vdmnet {
namespace {

using dos::FarPointer;
using dos::Registers;
using dos::Session;

constexpr uint16_t kBadAddress = 9;  // a block or string that leaves the session's memory
constexpr uint16_t kTooLong = 11;    // a string that does not fit the request
constexpr uint16_t kNoServer = 53;   // 5FD7h before any queue call named a server
constexpr uint32_t kPathLimit = 128;
// The most bytes that 5FD4h asks the server for: a program length of 512 goes out as 160, one of
// 64 stays 64.
constexpr uint16_t kLongestStatistics = 160;

// The hook's block: its code, the vector that it saved, and a scratch area for the names that
// it asks the bridge for.
constexpr uint16_t kSavedVector = 16;
// The block holds the code at 0, the four-byte vector at 16 and a name field at 32 to 47. These
// ranges must stay apart and within kBlockSize, as the bridge writes names here while the vector
// is still needed.
constexpr uint16_t kScratch = 32;
constexpr uint32_t kBlockSize = 64;
constexpr uint16_t kNameField = 16;

// The queue calls whose server path 5FD7h, which names none, takes.
constexpr uint16_t kQueueCalls[] = {0x5FA0, 0x5FAA, 0x5FA2};

// The NUL-terminated string at `where`, or the DOS error.
Result<std::string> StringAt(const Session& session, FarPointer where) {
  std::optional<std::string_view> text = session.memory().String(where, kPathLimit);
  if (text) return std::string(*text);
  // String gives nothing for both kinds of failure, so one byte at the start tells them apart: if
  // it can be reached the answer is 11, otherwise 9.
  return session.memory().At(where, 1) ? Status(kTooLong) : Status(kBadAddress);
}

// A name of a list reply: up to its NUL, trailing blanks cut.
std::string NameAt(const Session& session, FarPointer where) {
  std::optional<Bytes> bytes = session.memory().At(where, kNameField);
  // An unreadable field becomes an empty name, which Names leaves out of its list.
  if (!bytes) return {};
  const std::string_view text =
      UpToNul({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
  return std::string(TrimRight(text, " "));
}

// The request buffer is clear before and after each request, as the bridge keeps it.
class Clear {
 public:
  explicit Clear(MutableBytes buffer) : buffer_(buffer) { Wipe(buffer_); }
  // Wiping in the destructor covers every early return of a handler. Whatever the reply holds must
  // therefore be copied out before the handler's scope ends.
  ~Clear() { Wipe(buffer_); }
  Clear(const Clear&) = delete;
  Clear& operator=(const Clear&) = delete;

 private:
  MutableBytes buffer_;
};

}  // namespace

Result<std::unique_ptr<ServerCalls>> ServerCalls::Start(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) return ERROR_INVALID_PARAMETER;
  return std::unique_ptr<ServerCalls>(new ServerCalls());
}

ServerCalls::SessionState* ServerCalls::Find(const Session& session) {
  const std::lock_guard lock(mutex_);
  const auto found = sessions_.find(session.id());
  // The lock ends here but the pointer is used after it. The state lives on the heap behind the
  // map, so sessions that come and go on other threads do not move it; it is valid until this
  // session's own entry goes.
  return found == sessions_.end() ? nullptr : found->second.get();
}

Status ServerCalls::CreateSession(Session& session) {
  auto state = std::make_unique<SessionState>();
  Result<os2::Opened> link =
      os2::DosOpen(fslink::kDeviceName, os2::kOpenIfExists, os2::kAccessRead | os2::kShareDenyNone);
  if (!link.ok()) return link.status();
  state->link = link->handle;
  Result<FarPointer> block = session.AllocateSystemMemory(kBlockSize);
  if (!block.ok()) {
    // SessionState does not close its handle itself, so a failure after the open has to do it
    // here.
    Ignore(os2::DosClose(state->link));
    return block.status();
  }
  state->hook = *block;
  const uint8_t iret = dos::kIretOpcode;
  static_cast<void>(session.memory().Put(state->hook, BytesOf(iret)));
  // The old vector must be stored before SetVector replaces it. Read afterwards, it would be the
  // hook's own address, and PassOn would lead back into Serve without end.
  static_cast<void>(session.memory().Write(state->hook + kSavedVector,
                                           dos::StoredFarPointer(session.Vector(0x21))));
  session.InstallCode(state->hook, [this](Session& s, Registers& r) { Serve(s, r); });
  session.SetVector(0x21, state->hook);
  const std::lock_guard lock(mutex_);
  sessions_[session.id()] = std::move(state);
  return NO_ERROR;
}

void ServerCalls::EndSession(Session& session) {
  std::unique_ptr<SessionState> state;
  {
    const std::lock_guard lock(mutex_);
    const auto found = sessions_.find(session.id());
    if (found == sessions_.end()) return;
    // The state is taken out of the map under the lock, and the wipe and the close follow outside
    // it. A second call for the same session finds no entry and returns, so the handle is closed
    // once.
    state = std::move(found->second);
    sessions_.erase(found);
  }
  Wipe(state->buffer);
  Ignore(os2::DosClose(state->link));
}

// Runs the handler that stood at INT 21h before the hook, with its address read from the session's
// block on each call. The registers go in and come back through `r`; if the address cannot be read
// or the call cannot be made, the program sees an invalid function.
void ServerCalls::PassOn(Session& session, const SessionState& state, Registers& r) {
  dos::StoredFarPointer saved;
  if (!session.memory().Read(state.hook + kSavedVector, &saved) ||
      session.Call(saved.value(), r) != NO_ERROR) {
    r.Fail(dos::kDosInvalidFunction);
  }
}

void ServerCalls::Serve(Session& session, Registers& r) {
  SessionState* state = Find(session);
  if (state == nullptr) return r.Fail(dos::kDosInvalidFunction);
  switch (r.ax) {
    case 0x5FD4:
      return ServerInfo(session, *state, r);
    case 0x5FD6:
      return Names(session, *state, r);
    case 0x5FD7:
      return QueueEntry(session, *state, r);
    case 0x5FD9:
      return SetTime(session, *state, r);
    default:
      break;
  }
  const bool queue_call = std::ranges::find(kQueueCalls, r.ax) != std::end(kQueueCalls);
  // The path is read before the call goes on, since the handler behind may change ES:DI or the
  // memory there. A path that cannot be read does not stop the call; it is just not remembered.
  Result<std::string> path = queue_call ? StringAt(session, {r.di, r.es}) : std::string();
  PassOn(session, *state, r);
  // A queue call that failed leaves the server of the last successful one in place for 5FD7h.
  if (queue_call && !r.carry() && path.ok()) state->queue_server = std::move(*path);
}

// The whole buffer goes out as the packet and comes back as the reply, so the caller must have
// packed it first and finds its request overwritten. The caller also owns the wiping, through
// Clear.
uint16_t ServerCalls::Request(SessionState& state, uint16_t code) {
  fslink::RequestParm parm;
  parm.code = code;
  parm.parameter_length = sizeof(fslink::RequestParm);
  parm.data_length = fslink::kRequestDataSize;
  parm.result = 0;
  uint32_t parm_length = sizeof parm;
  uint32_t data_length = fslink::kRequestDataSize;
  const Status status = os2::DosDevIOCtl(state.link, fslink::kIoctlCategory,
                                         fslink::kRedirectorRequest, MutableBytesOf(parm),
                                         &parm_length, MutableBytes(state.buffer), &data_length);
  return status == NO_ERROR ? 0 : vdmrdir::DosErrorOfRequest(status);
}

void ServerCalls::ServerInfo(Session& session, SessionState& state, Registers& r) {
  ServerInfoBlock block;
  if (!session.memory().Read({r.si, r.ds}, &block)) return r.Fail(kBadAddress);
  Result<std::string> path = StringAt(session, block.server_path.value());
  if (!path.ok()) return r.Fail(static_cast<uint16_t>(path.status()));
  const uint16_t length = block.length;
  // The full reply area is checked before the request is sent, so a bad address costs no trip to
  // the server.
  std::optional<MutableBytes> reply = session.memory().At(block.reply.value(), length);
  if (!reply) return r.Fail(kBadAddress);

  const Clear clear(state.buffer);
  ByteWriter out(state.buffer);
  out.U16(std::min(length, kLongestStatistics));
  out.CString(*path);
  if (!out.ok()) return r.Fail(kTooLong);
  if (uint16_t error = Request(state, nos::kGetServerStatistics)) return r.Fail(error);
  ByteReader in(state.buffer);
  // The reply starts with its own byte count, which is cut to the program's length: a count of 160
  // for a length of 64 copies 64 bytes. A count that runs past the request buffer fails the reader
  // and becomes a general failure.
  const uint16_t given = std::min<uint16_t>(in.U16(), length);
  const Bytes statistics = in.Take(given);
  if (!in.ok()) return r.Fail(dos::kDosGeneralFailure);
  // What the server did not fill in reads as zero, never as what the buffer held before.
  std::ranges::fill(*reply, uint8_t{0});
  // The program's memory is changed only once the reply has passed its check, so a failed request
  // leaves it as it was.
  CopyBytes(statistics, reply->first(given));
  r.cx = given;
  r.Succeed();
}

void ServerCalls::QueueEntry(Session& session, SessionState& state, Registers& r) {
  if (state.queue_server.empty()) return r.Fail(kNoServer);
  std::optional<MutableBytes> entry = session.memory().At({r.si, r.ds}, sizeof(QUEUE_ENTRY));
  if (!entry) return r.Fail(kBadAddress);
  const Clear clear(state.buffer);
  ByteWriter out(state.buffer);
  // CX is the high half of the sequence number and DX the low half: CX=1 and DX=2 make 00010002h.
  out.U32(uint32_t{r.cx} << 16 | r.dx);
  out.CString(state.queue_server);
  if (uint16_t error = Request(state, nos::kGetQueueBySequence)) return r.Fail(error);
  ByteReader in(state.buffer);
  // The word in front of the entry goes back in BX; it must be read first, as the reader moves
  // through the reply in order.
  const uint16_t next = in.U16();
  CopyBytes(in.Take(sizeof(QUEUE_ENTRY)), *entry);
  r.bx = next;
  r.Succeed();
}

void ServerCalls::SetTime(Session& session, SessionState& state, Registers& r) {
  TIME_BLOCK time;
  if (!session.memory().Read({r.si, r.ds}, &time)) return r.Fail(kBadAddress);
  Result<std::string> path = StringAt(session, {r.di, r.es});
  if (!path.ok()) return r.Fail(static_cast<uint16_t>(path.status()));
  const Clear clear(state.buffer);
  ByteWriter out(state.buffer);
  // The time block goes into the packet just as the program laid it out, with the server path
  // behind it.
  out.Write(time);
  out.CString(*path);
  if (!out.ok()) return r.Fail(kTooLong);
  if (uint16_t error = Request(state, nos::kSetServerTime)) return r.Fail(error);
  r.Succeed();
}

// The names come from the bridge's own lists: the servers logged into (5F80h), those known
// (5F84h) and this workstation's name (5E00h), one entry for each name and adapter.
void ServerCalls::Names(Session& session, SessionState& state, Registers& r) {
  NamesBlock block;
  if (!session.memory().Read({r.si, r.ds}, &block)) return r.Fail(kBadAddress);
  // The smaller of two limits counts: 10 entries asked for with a buffer of 200 bytes give 200 /
  // 32 = 6.
  const uint32_t capacity =
      std::min<uint32_t>(block.entries, uint32_t{block.buffer_size} / sizeof(NameEntry));
  std::optional<MutableBytes> buffer = session.memory().At(
      block.buffer.value(), capacity * static_cast<uint32_t>(sizeof(NameEntry)));
  if (!buffer) return r.Fail(kBadAddress);

  std::vector<NameEntry> names;
  // Names are cut to 15 characters and padded with blanks, so whole fields can be compared. A name
  // found again on the same adapter adds its flags to the first entry, so a server in both lists
  // appears once; on another adapter it gets an entry of its own.
  const auto add = [&names](std::string_view name, uint8_t adapter, uint16_t flags) {
    if (name.empty()) return;
    NameEntry entry;
    entry.name.fill(' ');
    std::copy_n(name.begin(), std::min(name.size(), entry.name.size()), entry.name.begin());
    entry.adapter = adapter;
    entry.flags = flags;
    for (NameEntry& known : names) {
      if (known.name == entry.name && known.adapter == adapter) {
        known.flags = static_cast<uint16_t>(known.flags | flags);
        return;
      }
    }
    names.push_back(entry);
  };
  const FarPointer scratch = state.hook + kScratch;
  for (const uint16_t list : {uint16_t{0x5F80}, uint16_t{0x5F84}}) {
    // A list normally ends when the call sets carry; the bound of 256 ends it even if that never
    // happens.
    for (uint16_t index = 0; index < 0x100; ++index) {
      // The registers are built anew for each index because the call returns its answer in them.
      // The name lands in the scratch area, which the next call overwrites, so it is copied out at
      // once.
      Registers call{.ax = list, .bx = index, .di = scratch.offset, .es = scratch.segment};
      PassOn(session, state, call);
      if (call.carry()) break;
      add(NameAt(session, scratch), call.dl(), kNameIsServer);
    }
  }
  Registers own{.ax = 0x5E00, .dx = scratch.offset, .ds = scratch.segment};
  PassOn(session, state, own);
  // The workstation's own name carries no server flag; if it is already listed for adapter 0, that
  // entry keeps its flags.
  if (!own.carry()) add(NameAt(session, scratch), 0, 0);

  const size_t given = std::min<size_t>(names.size(), capacity);
  for (size_t i = 0; i < given; ++i) {
    CopyBytes(BytesOf(names[i]), buffer->subspan(i * sizeof(NameEntry), sizeof(NameEntry)));
  }
  r.cx = static_cast<uint16_t>(given);
  // CX counts the entries copied and BX all those found, so a program with room for 6 of 10 names
  // sees 6 and 10. The total is at most 2 x 256 + 1 = 513 and fits the register.
  r.bx = static_cast<uint16_t>(names.size());
  r.Succeed();
}

}  // namespace qm::vdmnet
