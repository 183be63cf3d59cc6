/*
 * Turns a client's messages into core requests and keeps the buffers and the stream state between
 * them. The session thread receives into the input buffer and calls Decode, which carries on a
 * write stream or has DecodeRequest read a new command. The Decoded result tells the thread
 * whether to dispatch the SXB, send a finished reply, drain the message first or close. During a
 * read stream NextPiece supplies the next request without a new message. The SXB, both buffers and
 * the pending request are reused, so one request must be finished before the next is decoded.
 */
#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "server/core/kernel/forwarders.h"
#include "server/snb/commands.h"
#include "server/snb/handlers.h"

namespace qm::snb {

void ReadPiece(Session& session, core::SXB& sxb);
void WritePiece(Session& session, core::SXB& sxb, const uint8_t* data, uint32_t count);

namespace {

// The reply buffer: a stream piece, or a find-next batch, behind a reply header.
constexpr size_t kReplyHeadroom = 64;

// The commands that DecodeRequest lets through while part of their message is still to come.
bool IsWrite(uint8_t command) { return command == SNB_FILE_WRITE || command == SNB_WRITE_W_COMMIT; }

}  // namespace

Session::Session(const CodecSettings& settings)
    : settings_(settings),
      in_(std::max<size_t>(settings.bufferSize, sizeof(SnbRequestHeader))),
      out_(std::max<size_t>(settings.bufferSize, kMinSessionBuffer) + kReplyHeadroom) {}

bool Session::trusted() const {
  // The address stays empty when SessionMain finds no direct peer, and then no entry of the list
  // may match.
  if (peerAddress.empty()) return false;
  // A station address (12 hexadecimal digits) may be written in either case.
  return std::any_of(settings_.trustedPeers.begin(), settings_.trustedPeers.end(),
                     [&](const std::string& peer) { return EqualsIgnoreCase(peer, peerAddress); });
}

MutableBytes Session::ReplyRoom(size_t size) {
  // Growing can move the buffer, so pointers and views taken from it earlier no longer hold.
  if (out_.size() < size) out_.resize(size);
  return out_;
}

bool Session::ReceiveWhole(size_t size, size_t* received, bool* incomplete, MessageSource* rest) {
  if (in_.size() < size) in_.resize(size);
  // Asks only for what is missing: with a size of 100 and 40 bytes here, the first call has room
  // for 60. A message that ends short leaves the loop and gives false.
  while (received_ < size && *incomplete && rest != nullptr) {
    size_t got = 0;
    bool complete = false;
    if (rest->ReceiveRest(MutableBytes(in_).subspan(received_, size - received_), &got,
                          &complete) != NO_ERROR) {
      return false;
    }
    received_ += got;
    *incomplete = !complete;
  }
  *received = received_;
  // The resize above may have moved the input buffer, so the SXB is pointed at it again.
  sxb_.pRequest = in_.data();
  return received_ >= size;
}

// Starts from a blank SXB so that nothing of the previous request carries over. The
// close-on-failed-login flag goes out with the session's first request only.
void Session::Prepare() {
  sxb_ = core::SXB{};
  namespace flag = core::sxb_flag;
  sxb_.dwFlags = flag::kRequest | (firstRequest_ ? uint32_t{flag::kCloseOnFailedLogin} : 0u);
  sxb_.dwModuleID = settings_.moduleId;
  sxb_.hModuleObj = settings_.hModuleObj;
  sxb_.cbSessionBuffer = settings_.bufferSize;
  sxb_.dwClientType = clientType_;
  sxb_.hConnection = hConnection;
  sxb_.pRequest = in_.data();
  sxb_.pScratch = scratch_.data();
  sxb_.cbScratch = core::kScratchSize;
  // SendReply compares this pointer with its thread's session, and MarkClosing finds the node by
  // it.
  sxb_.pSession = this;
  firstRequest_ = false;
}

Decoded Session::Decode(size_t received, bool incomplete, MessageSource* rest) {
  received_ = std::min(received, in_.size());
  if (stream_.kind == StreamKind::kWrite) {
    // Another piece of the write stream: raw data, as many bytes as arrived.
    Prepare();
    Decoded decoded;
    uint32_t count = static_cast<uint32_t>(received_);
    // Bytes beyond the announced length are dropped: with 10 remaining and 15 received, 10 are
    // written.
    if (count > stream_.remaining) {
      static_cast<void>(core::LogError(ERROR_BAD_LENGTH, "SNBTOSXB", 412));
      count = stream_.remaining;
    }
    // The count goes down after a failed write too; otherwise the stream would never reach its end
    // and the client would get no reply.
    stream_.remaining -= count;
    if (stream_.failed || count == 0) {
      // Nothing more is written once a write failed; the reply waits for the last byte.
      if (stream_.remaining == 0) {
        decoded.next = Next::kReply;
        decoded.reply = Encode(sxb_);
      }
      return decoded;
    }
    WritePiece(*this, sxb_, in_.data(), count);
    decoded.next = Next::kDispatch;
    decoded.sxb = &sxb_;
    return decoded;
  }
  // A new message has arrived in the middle of a read stream: the stream is given up and the
  // message decoded as a new request.
  if (stream_.kind == StreamKind::kRead) {
    static_cast<void>(core::LogError(static_cast<uint32_t>(-1), "SNBTOSXB", 4273));
    stream_ = {};
  }
  Prepare();
  return DecodeRequest(incomplete, rest);
}

// Serve calls this after a reply that asked for another piece. The SXB is prepared afresh because
// the core has already worked on it for the last piece.
Decoded Session::NextPiece() {
  Decoded decoded;
  if (stream_.kind != StreamKind::kRead) {
    static_cast<void>(core::LogError(static_cast<uint32_t>(-1), "SNBTOSXB", 4273));
    return decoded;
  }
  Prepare();
  ReadPiece(*this, sxb_);
  decoded.next = Next::kDispatch;
  decoded.sxb = &sxb_;
  return decoded;
}

Decoded Session::DecodeRequest(bool incomplete, MessageSource* rest) {
  Decoded decoded;
  const Bytes message = this->message();
  ByteReader reader(message);
  const auto header = reader.Read<SnbRequestHeader>();
  if (!reader.ok() || header.signature != kSignature) {
    static_cast<void>(core::LogError(static_cast<uint32_t>(-1), "SNBTOSXB", 4230));
    decoded.next = Next::kClose;
    return decoded;
  }
  // Filled in before the first possible refusal, because Refuse takes the echoed bytes and the
  // command from here.
  pending_ = {};
  pending_.header = header;
  pending_.command = header.command;
  lastCommand_ = header.command;
  const CommandEntry& command = CommandOf(header.command);

  Request request{*this, sxb_, message, incomplete, rest};
  // The unread rest of a message must be drained before the reply, or it would be received as the
  // next request. If the handler has already taken the rest, the drain finds nothing to do.
  const auto refuse = [&](Status error) {
    request.Refuse(error);
    decoded.next = incomplete ? Next::kDrainAndReply : Next::kReply;
    decoded.reply = request.reply;
    return decoded;
  };
  // Before a login only the login itself is served, and a trusted peer's account requests.
  if (!loggedIn_ && command.needs != Needs::kNothing &&
      !(command.needs == Needs::kTrustedOrLogin && trusted())) {
    // An unknown command also ends here before a login, so it gives access denied and not invalid
    // function.
    return refuse(ERROR_NETWORK_ACCESS_DENIED);
  }
  // Without a login only a listed peer gets this far, since the test above has refused the others.
  if (!loggedIn_ && command.needs == Needs::kTrustedOrLogin) {
    sxb_.dwFlags |= core::sxb_flag::kFromPeerServer;
  }
  switch (command.needs) {
    case Needs::kUnknown:
      return refuse(ERROR_INVALID_FUNCTION);
    case Needs::kUnsupported: {
      request.Refuse(ERROR_BAD_COMMAND);
      auto* reply = reinterpret_cast<SnbReplyHeader*>(out_.data());
      // Refuse has filled these fields, so they can be cleared only after it. The reply refers to
      // this buffer and goes out with the change.
      reply->error_class = reply->action = reply->locus = 0;
      decoded.next = incomplete ? Next::kDrainAndReply : Next::kReply;
      decoded.reply = request.reply;
      return decoded;
    }
    case Needs::kLogin:
    case Needs::kTrustedOrLogin:
    case Needs::kNothing:
      break;
  }
  // Only a write and the extended commands may be longer than the session buffer.
  if (incomplete && !IsWrite(header.command) && header.command < kFirstFlagsWord) {
    return refuse(ERROR_BAD_FORMAT);
  }
  if (message.size() < command.minLength) return refuse(ERROR_BAD_FORMAT);

  // Clears what an earlier reply left in the buffer, so that fields nobody sets go out as zero.
  std::fill_n(out_.begin(), std::max<size_t>(command.replyLength, kBareReplySize), 0);
  sxb_.dwClass = command.sxbClass;
  sxb_.dwFunction = command.function;
  if (Status status = command.decode(request)) return refuse(status);
  // A message longer than its command took: the rest would be taken for the next request.
  if (request.incomplete && !IsWrite(header.command)) return refuse(ERROR_BAD_FORMAT);
  if (request.next != Next::kDispatch) {
    decoded.next = request.next;
    if (request.next == Next::kReply && request.reply.count == 0) {
      // A request that needs nothing done: a success.
      Encoding encoding{*this, sxb_, out_, NO_ERROR};
      StartReply(encoding);
      request.reply.Add(Bytes(out_).first(kBareReplySize));
    }
    // Only a write can still be incomplete here; its unread data is dropped before the reply goes
    // out.
    if (request.next == Next::kReply && request.incomplete) decoded.next = Next::kDrainAndReply;
    decoded.reply = request.reply;
    return decoded;
  }
  decoded.next = Next::kDispatch;
  decoded.sxb = &sxb_;
  return decoded;
}

// ---- helpers of the request handlers

Status Request::String(size_t offset, std::string_view* text, size_t* end) const {
  // An offset at the very end is refused too, as no null can follow. For "AB" and its null at
  // offset 0, the text is "AB" and end is 3. The text is a view into the message, not a copy.
  if (offset >= message.size()) return ERROR_BAD_FORMAT;
  const Bytes tail = message.subspan(offset);
  const auto nul = std::find(tail.begin(), tail.end(), uint8_t{0});
  if (nul == tail.end()) return ERROR_BAD_FORMAT;
  *text = AsText(tail.first(static_cast<size_t>(nul - tail.begin())));
  if (end != nullptr) *end = offset + text->size() + 1;
  return NO_ERROR;
}

Status Request::Path(size_t offset, size_t area, bool translate, const char** path, size_t* end) {
  std::string_view text;
  if (Status status = String(offset, &text, end)) return status;
  // Tested here because the plain copy below has no limit of its own. The path is kept in a text
  // area of the session, so two paths of one request need different areas.
  if (text.size() > kLongestPath) return ERROR_BAD_FORMAT;
  char* into = session.Text(area);
  if (translate) {
    if (Status status = TranslatePath(text, into)) return status;
  } else {
    std::memcpy(into, text.data(), text.size());
    into[text.size()] = '\0';
  }
  *path = into;
  return NO_ERROR;
}

Status Request::Name(size_t offset, size_t area, const char** name, bool* blank) {
  if (offset + kNameSize > message.size()) return ERROR_BAD_FORMAT;
  char* into = session.Text(area);
  std::memcpy(into, message.data() + offset, kNameSize);
  into[kNameSize] = '\0';
  bool replaced = false;
  // Works back from the end, skipping nulls and turning blanks into nulls until another character
  // stops it: "A B" with trailing blanks becomes "A B". The flag tells that a trailing blank was
  // replaced, not that the name is empty.
  for (size_t i = kNameSize; i-- > 0;) {
    if (into[i] == '\0') continue;
    if (into[i] != ' ') break;
    into[i] = '\0';
    replaced = true;
  }
  if (blank != nullptr) *blank = replaced;
  *name = into;
  return NO_ERROR;
}

void Request::Refuse(Status error) {
  const MutableBytes out = session.out();
  std::fill_n(out.begin(), kBareReplySize, 0);
  auto* header = reinterpret_cast<SnbReplyHeader*>(out.data());
  const SnbRequestHeader& request = session.pending().header;
  header->signature = kSignature;
  // Copies a run of bytes that starts at the field zero and may cover the fields behind it, so the
  // order of the header's fields matters.
  std::memcpy(header->echo.data(), &request.zero, header->echo.size());
  header->command = static_cast<uint8_t>(session.pending().command | kReplyBit);
  SetDecodeError(*header, error);
  // Throws away whatever a handler had already put into the reply, so that only the error goes
  // out.
  reply = {};
  reply.Add(Bytes(out).first(kBareReplySize));
  next = Next::kReply;
}

}  // namespace qm::snb
