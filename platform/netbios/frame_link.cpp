#include "platform/netbios/frame_link.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/netbios/ncb.h"

namespace qm::netbios::frames {

namespace {

// Frames in flight at once on a session, and the most that are held out of order.
constexpr uint16_t kWindow = 64;
// Frames cut from the client's messages and not yet acknowledged; the socket is not read
// beyond them.
constexpr size_t kQueued = 2 * kWindow;
// Bytes for the client that its socket has not taken yet; beyond them the window closes.
constexpr size_t kBacklog = 256 * 1024;
constexpr size_t kMaxConnections = 1024;
constexpr size_t kInboxFrames = 4096;

bool Newer(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

Bytes NameBytes(const wire::Name& name) { return {name.data(), name.size()}; }

wire::Name NameAt(Bytes data, size_t offset) {
  wire::Name name{};
  std::copy_n(data.begin() + static_cast<ptrdiff_t>(offset), name.size(), name.begin());
  return name;
}

}  // namespace

std::optional<Parsed> Parse(Bytes frame) {
  ByteReader in(frame);
  const Header header = in.Read<Header>();
  if (!in.ok() || header.version != kVersion) return std::nullopt;
  const Bytes data = in.Take(header.length);
  if (!in.ok()) return std::nullopt;
  return Parsed{header, data};
}

bool LooksOurs(const uint8_t* data) {
  const uint8_t kind = data[1];
  return data[0] == kVersion && ((kind >= 0x01 && kind <= 0x08) || (kind >= 0x10 && kind <= 0x17));
}

struct Link::Connection {
  enum class State { kCalling, kOpen };
  State state = State::kCalling;
  uint16_t id = 0;
  Station peer{};
  uint16_t peer_id = 0;
  host::Fd fd;  // the link's end of the client's socket pair

  // An outgoing call.
  uint32_t token = 0;
  wire::Name called{}, calling{};
  int call_tries = 0;
  Time call_next{};

  // Sending: `queue` holds the frames from `acknowledged` on; the first `in_flight` have gone.
  uint32_t next_sequence = 0;
  uint32_t acknowledged = 0;
  std::deque<Outgoing> queue;
  size_t in_flight = 0;
  uint16_t peer_window = kWindow;
  std::chrono::milliseconds rto{};
  Time retransmit_at{};
  // The round trip, smoothed, and its spread; a frame behind which the peer holds others is
  // sent again once the round trip has passed.
  std::chrono::microseconds round_trip{};
  std::chrono::microseconds spread{};
  // The client's bytes not cut into frames yet, and the message being cut.
  ByteVector reading;
  size_t read_from = 0;
  bool in_message = false;
  bool first_piece = false;
  uint32_t message_left = 0;
  bool local_closed = false;  // the client has hung up: nothing more is read

  // Receiving.
  uint32_t expected = 0;
  std::map<uint32_t, Outgoing> early;  // frames that came before their turn
  ByteVector message;                  // the message being joined
  bool joining = false;
  ByteVector for_client;  // joined messages that the socket has not taken yet
  size_t written = 0;
  bool remote_closed = false;  // the peer has hung up; the client gets the end of its stream
  bool shut = false;           // and has got it
  bool ack_due = false;
  uint16_t advertised = kWindow;

  // Keep-alive.
  Time last_heard{};
  Time next_probe{};
  int probes = 0;

  bool wants_read() const {
    return state == State::kOpen && !local_closed && queue.size() < kQueued;
  }
  size_t backlog() const { return for_client.size() - written; }
};

Link::Link(Port& port, Owner& owner, Timing timing)
    : port_(port),
      owner_(owner),
      timing_(timing),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Link::~Link() = default;

void Link::Deliver(const Station& from, Bytes frame) {
  if (frame.size() < sizeof(Header) || !LooksOurs(frame.data())) return;
  bool first = false;
  {
    const std::lock_guard lock(inbox_mutex_);
    if (inbox_.size() >= kInboxFrames) return;  // lost, as on a busy wire
    first = inbox_.empty();
    inbox_.push_back({from, ByteVector(frame.begin(), frame.end())});
  }
  if (first) Poke();  // the loop has been woken for the others already
}

void Link::Poke() {
  const uint64_t one = 1;
  static_cast<void>(::write(wake_.get(), &one, sizeof one));
}

void Link::SendFrame(const Station& to, Kind kind, uint8_t flags, uint32_t sequence, Bytes data) {
  Header header;
  header.kind = kind;
  header.flags = flags;
  header.sequence = sequence;
  const size_t length = std::min<size_t>(data.size(), port_.piece_size());
  header.length = static_cast<uint16_t>(length);
  static_cast<void>(port_.Send(to, BytesOf(header), data.first(length)));
}

uint16_t Link::NewId() {
  for (;;) {
    last_id_ = static_cast<uint16_t>(last_id_ + 1);
    if (last_id_ != 0 && !connections_.contains(last_id_)) return last_id_;
  }
}

Link::Connection* Link::Find(const Station& from, uint16_t to, uint16_t from_id) {
  const auto found = connections_.find(to);
  if (found == connections_.end()) return nullptr;
  Connection& c = *found->second;
  if (c.peer != from) return nullptr;
  if (c.state == Connection::State::kOpen && c.peer_id != from_id) return nullptr;
  return &c;
}

uint16_t Link::Window(const Connection& c) const { return c.backlog() > kBacklog ? 0 : kWindow; }

// --- Calls ---

void Link::Call(uint32_t token, const Station& to, const wire::Name& called,
                const wire::Name& calling) {
  if (connections_.size() >= kMaxConnections) {
    owner_.OnCallEnded(token, {kNoResource, {}, to});
    return;
  }
  auto c = std::make_unique<Connection>();
  c->id = NewId();
  c->peer = to;
  c->token = token;
  c->called = called;
  c->calling = calling;
  c->rto = timing_.retransmit;
  Connection& connection = *c;
  connections_[c->id] = std::move(c);
  ByteVector names(NameBytes(called).begin(), NameBytes(called).end());
  names.insert(names.end(), calling.begin(), calling.end());
  Header header;
  header.kind = Kind::kCall;
  header.from = connection.id;
  header.window = kWindow;
  header.length = static_cast<uint16_t>(names.size());
  static_cast<void>(port_.Send(to, BytesOf(header), names));
  connection.call_tries = 1;
  connection.call_next = Clock::now() + timing_.call_retry;
}

void Link::CancelCall(uint32_t token) {
  for (auto at = connections_.begin(); at != connections_.end(); ++at) {
    if (at->second->state == Connection::State::kCalling && at->second->token == token) {
      connections_.erase(at);
      return;
    }
  }
}

Result<host::Fd> Link::Accept(uint32_t call) {
  const auto found = calls_.find(call);
  if (found == calls_.end()) return ERROR_INVALID_HANDLE;
  const IncomingCall incoming = found->second;
  calls_.erase(found);
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    Answer(incoming.from, incoming.peer_id, 0, Kind::kRefuse, 0,
           static_cast<uint8_t>(wire::Refusal::kInsufficientResources));
    return host::StatusFromErrno();
  }
  host::Fd client(pair[0]);
  auto c = std::make_unique<Connection>();
  c->state = Connection::State::kOpen;
  c->id = NewId();
  c->peer = incoming.from;
  c->peer_id = incoming.peer_id;
  c->peer_window = incoming.peer_window;
  c->fd = host::Fd(pair[1]);
  ::fcntl(c->fd.get(), F_SETFL, ::fcntl(c->fd.get(), F_GETFL) | O_NONBLOCK);
  c->rto = timing_.retransmit;
  c->last_heard = Clock::now();
  Connection& connection = *c;
  connections_[c->id] = std::move(c);
  SendControl(connection, Kind::kAccept);
  return client;
}

void Link::Refuse(uint32_t call, wire::Refusal why) {
  const auto found = calls_.find(call);
  if (found == calls_.end()) return;
  Answer(found->second.from, found->second.peer_id, 0, Kind::kRefuse, 0, static_cast<uint8_t>(why));
  calls_.erase(found);
}

void Link::OnCallFrame(const Station& from, const Parsed& frame) {
  const Header& header = frame.header;
  if (frame.data.size() < 32 || header.from == 0) return;
  // A call repeated because our answer was lost.
  for (auto& [id, c] : connections_) {
    if (c->state == Connection::State::kOpen && c->peer == from && c->peer_id == header.from) {
      SendControl(*c, Kind::kAccept);
      return;
    }
  }
  for (const auto& [call, incoming] : calls_) {
    if (incoming.from == from && incoming.peer_id == header.from) return;  // still being decided
  }
  if (connections_.size() + calls_.size() >= kMaxConnections) {
    Answer(from, header.from, 0, Kind::kRefuse, 0,
           static_cast<uint8_t>(wire::Refusal::kInsufficientResources));
    return;
  }
  const uint32_t call = next_call_++;
  calls_[call] = {from, header.from, std::min<uint16_t>(header.window, kWindow)};
  owner_.OnCall(call, from, NameAt(frame.data, 0), NameAt(frame.data, 16));
}

// --- Frames that come ---

void Link::Receive(const Station& from, const Parsed& frame) {
  switch (frame.header.kind) {
    case Kind::kCall:
      OnCallFrame(from, frame);
      return;
    case Kind::kAccept:
    case Kind::kRefuse:
    case Kind::kData:
    case Kind::kAck:
    case Kind::kProbe:
    case Kind::kClose:
    case Kind::kAbort:
      OnSessionFrame(from, frame);
      return;
    default:
      owner_.OnFrame(from, frame.header, frame.data);
      return;
  }
}

void Link::Answer(const Station& to, uint16_t to_id, uint16_t from_id, Kind kind, uint32_t sequence,
                  uint8_t code) {
  Header header;
  header.kind = kind;
  header.to = to_id;
  header.from = from_id;
  header.code = code;
  header.acknowledged = sequence;
  static_cast<void>(port_.Send(to, BytesOf(header), {}));
}

void Link::OnSessionFrame(const Station& from, const Parsed& frame) {
  const Header& header = frame.header;
  Connection* c = Find(from, header.to, header.from);
  if (c && c->state == Connection::State::kCalling) {
    if (header.kind == Kind::kAccept) {
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        Answer(from, header.from, c->id, Kind::kAbort, 0);
        const uint32_t token = c->token;
        connections_.erase(c->id);
        owner_.OnCallEnded(token, {kNoResource, {}, from});
        return;
      }
      c->state = Connection::State::kOpen;
      c->peer_id = header.from;
      c->peer_window = std::min<uint16_t>(header.window, kWindow);
      c->fd = host::Fd(pair[1]);
      ::fcntl(c->fd.get(), F_SETFL, ::fcntl(c->fd.get(), F_GETFL) | O_NONBLOCK);
      c->last_heard = Clock::now();
      owner_.OnCallEnded(c->token, {kGood, host::Fd(pair[0]), from});
    } else if (header.kind == Kind::kRefuse) {
      const bool absent = header.code == static_cast<uint8_t>(wire::Refusal::kCalledNotPresent);
      const uint32_t token = c->token;
      connections_.erase(c->id);
      owner_.OnCallEnded(token, {absent ? kNoAnswer : kSessionRejected, {}, from});
    }
    return;
  }
  if (!c) {
    // A hang-up that was acknowledged already, whose acknowledgement was lost; any other frame
    // of a session this side does not know ends that session at the sender.
    if (header.kind == Kind::kClose) {
      Answer(from, header.from, header.to, Kind::kAck, header.sequence + 1);
    } else if (header.kind == Kind::kData || header.kind == Kind::kProbe) {
      Answer(from, header.from, header.to, Kind::kAbort, 0);
    }
    return;
  }
  c->last_heard = Clock::now();
  c->probes = 0;
  switch (header.kind) {
    case Kind::kAbort:
      Abort(*c, false);
      return;
    case Kind::kAccept:  // repeated: our call was repeated before the answer came
      return;
    case Kind::kProbe:
      c->ack_due = true;
      TakeAcknowledgement(*c, header);
      break;
    case Kind::kAck:
      TakeAcknowledgement(*c, header);
      break;
    case Kind::kData:
    case Kind::kClose:
      TakeAcknowledgement(*c, header);
      TakeSequenced(*c, header, frame.data);
      break;
    default:
      return;
  }
  // The connection may have gone: its hang-up was acknowledged.
  if (!connections_.contains(header.to)) return;
  if (c->local_closed && c->queue.empty()) {
    connections_.erase(header.to);
  }
}

void Link::TakeAcknowledgement(Connection& c, const Header& header) {
  c.peer_window = std::min<uint16_t>(header.window, kWindow);
  const uint32_t ack = header.acknowledged;
  const uint32_t sent_up_to = c.acknowledged + static_cast<uint32_t>(c.in_flight);
  if (Newer(ack, sent_up_to)) return;  // not from this connection's frames
  const Time now = Clock::now();
  if (Newer(ack, c.acknowledged)) {
    // Frames sent once and acknowledged without a gap before them measure the round trip.
    const size_t count = ack - c.acknowledged;
    bool clean = true;
    for (size_t i = 0; i < count && clean; ++i) {
      clean = c.queue[i].first_sent == c.queue[i].last_sent && !c.queue[i].held;
    }
    if (clean) {
      const auto sample =
          std::chrono::duration_cast<std::chrono::microseconds>(now - c.queue[count - 1].last_sent);
      if (c.round_trip.count() == 0) {
        c.round_trip = sample;
        c.spread = sample / 2;
      } else {
        const auto error = sample > c.round_trip ? sample - c.round_trip : c.round_trip - sample;
        c.spread = (3 * c.spread + error) / 4;
        c.round_trip = (7 * c.round_trip + sample) / 8;
      }
    }
    while (c.acknowledged != ack) {
      c.queue.pop_front();
      --c.in_flight;
      ++c.acknowledged;
    }
    c.rto = std::clamp(
        std::chrono::duration_cast<std::chrono::milliseconds>(c.round_trip + 4 * c.spread),
        timing_.retransmit, timing_.longest_retransmit);
    c.retransmit_at = now + c.rto;
  }
  const uint64_t holding = header.holding;
  for (size_t i = 0; i < 64 && i + 1 < c.in_flight; ++i) {
    if (holding & (uint64_t{1} << i)) c.queue[i + 1].held = true;
  }
  Recover(c);
}

// Sends again the frames before the last one that the peer holds which it lacks, once a round
// trip has passed since they went: they are lost, or far behind.
void Link::Recover(Connection& c) {
  size_t last_held = 0;
  for (size_t i = c.in_flight; i-- > 1;) {
    if (c.queue[i].held) {
      last_held = i;
      break;
    }
  }
  if (last_held == 0) return;
  const Time now = Clock::now();
  const auto wait =
      std::clamp<std::chrono::microseconds>(2 * c.round_trip, std::chrono::milliseconds(1), c.rto);
  for (size_t i = 0; i < last_held; ++i) {
    Outgoing& frame = c.queue[i];
    if (!frame.held && now - frame.last_sent >= wait && !Transmit(c, frame)) break;
  }
}

uint64_t Link::Holding(const Connection& c) const {
  uint64_t bits = 0;
  for (const auto& [sequence, frame] : c.early) {
    const uint32_t bit = sequence - c.expected - 1;
    if (bit < 64) bits |= uint64_t{1} << bit;
  }
  return bits;
}

void Link::TakeSequenced(Connection& c, const Header& header, Bytes data) {
  c.ack_due = true;
  const uint32_t sequence = header.sequence;
  const uint32_t ahead = sequence - c.expected;
  // A repeat lies behind, which the unsigned difference makes huge, or beyond the window.
  if (ahead >= kWindow) return;
  if (ahead > 0) {
    Outgoing& early = c.early[sequence];
    early.kind = header.kind;
    early.flags = header.flags;
    early.data.assign(data.begin(), data.end());
    SendControl(c, Kind::kAck);  // at once: repeated acknowledgements tell the sender of a gap
    return;
  }
  Outgoing now{sequence, header.kind, header.flags, ByteVector(data.begin(), data.end()), {}};
  for (;;) {
    ++c.expected;
    if (now.kind == Kind::kClose) {
      c.remote_closed = true;
      c.early.clear();
      break;
    }
    if (!c.local_closed && !c.remote_closed) {
      if (now.flags & kFirst) {
        c.message.clear();
        c.joining = true;
      }
      if (!c.joining || c.message.size() + now.data.size() > kMaxMessage) {
        Abort(c, true);  // a piece out of any message: the peer is broken
        return;
      }
      c.message.insert(c.message.end(), now.data.begin(), now.data.end());
      if (now.flags & kLast) {
        const auto head = wire::EncodeSessionHeader(
            {wire::SessionType::kMessage, static_cast<uint32_t>(c.message.size())});
        if (c.written == c.for_client.size()) {
          c.for_client.clear();
          c.written = 0;
        }
        c.for_client.insert(c.for_client.end(), head.begin(), head.end());
        c.for_client.insert(c.for_client.end(), c.message.begin(), c.message.end());
        c.message.clear();
        c.joining = false;
      }
    }
    const auto next = c.early.find(c.expected);
    if (next == c.early.end()) break;
    now = std::move(next->second);
    c.early.erase(next);
  }
  WriteSocket(c);
}

// --- The client's side ---

void Link::WriteSocket(Connection& c) {
  while (c.written < c.for_client.size()) {
    const ssize_t count = ::send(c.fd.get(), c.for_client.data() + c.written,
                                 c.for_client.size() - c.written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count > 0) {
      c.written += static_cast<size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) break;
    // The client has gone: what it was sent is of no use.
    c.for_client.clear();
    c.written = 0;
    break;
  }
  if (c.written == c.for_client.size()) {
    c.for_client.clear();
    c.written = 0;
  }
  if (c.remote_closed && !c.shut && c.for_client.empty()) {
    ::shutdown(c.fd.get(), SHUT_WR);  // the client reads the end of its session
    c.shut = true;
  }
  const uint16_t window = Window(c);
  if (window != c.advertised && window > 0) c.ack_due = true;  // the window opens again
}

void Link::ReadSocket(Connection& c) {
  uint8_t buffer[16384];
  while (c.wants_read()) {
    const ssize_t count = ::recv(c.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (count > 0) {
      if (c.remote_closed) continue;  // the session has ended: what is sent is dropped
      if (c.read_from > 0 && c.read_from == c.reading.size()) {
        c.reading.clear();
        c.read_from = 0;
      }
      c.reading.insert(c.reading.end(), buffer, buffer + count);
      CutPieces(c);
      if (!connections_.contains(c.id)) return;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) return;
    // The client has hung up (or has gone).
    if (c.remote_closed) {
      connections_.erase(c.id);  // both ends are done
      return;
    }
    if (c.in_message) {
      Abort(c, true);  // a message cut short cannot be delivered
      return;
    }
    c.local_closed = true;
    c.for_client.clear();
    c.written = 0;
    Outgoing& close = c.queue.emplace_back();
    close.sequence = c.next_sequence++;
    close.kind = Kind::kClose;
    SendNew(c);
    return;
  }
}

void Link::CutPieces(Connection& c) {
  const size_t piece = port_.piece_size();
  for (;;) {
    const size_t have = c.reading.size() - c.read_from;
    if (!c.in_message) {
      if (have < wire::kSessionHeaderSize) break;
      const std::optional<wire::SessionHeader> head =
          wire::ParseSessionHeader({c.reading.data() + c.read_from, wire::kSessionHeaderSize});
      if (!head || (head->type != wire::SessionType::kMessage &&
                    head->type != wire::SessionType::kKeepAlive)) {
        Abort(c, true);
        return;
      }
      c.read_from += wire::kSessionHeaderSize;
      if (head->type == wire::SessionType::kKeepAlive) continue;
      c.in_message = true;
      c.first_piece = true;
      c.message_left = head->length;
    }
    const size_t take = std::min<size_t>(c.message_left, piece);
    if (have < take || (take == 0 && !c.first_piece)) break;
    Outgoing& out = c.queue.emplace_back();
    out.sequence = c.next_sequence++;
    out.kind = Kind::kData;
    out.flags =
        static_cast<uint8_t>((c.first_piece ? kFirst : 0) | (take == c.message_left ? kLast : 0));
    out.data.assign(c.reading.begin() + static_cast<ptrdiff_t>(c.read_from),
                    c.reading.begin() + static_cast<ptrdiff_t>(c.read_from + take));
    c.read_from += take;
    c.message_left -= static_cast<uint32_t>(take);
    c.first_piece = false;
    if (c.message_left == 0) c.in_message = false;
    if (c.queue.size() >= kQueued) break;
  }
  if (c.read_from == c.reading.size()) {
    c.reading.clear();
    c.read_from = 0;
  }
  SendNew(c);
}

// --- Sending ---

bool Link::Transmit(Connection& c, Outgoing& frame) {
  Header header;
  header.kind = frame.kind;
  header.flags = frame.flags;
  header.length = static_cast<uint16_t>(frame.data.size());
  header.to = c.peer_id;
  header.from = c.id;
  header.sequence = frame.sequence;
  header.acknowledged = c.expected;
  header.window = Window(c);
  header.holding = Holding(c);
  if (!port_.Send(c.peer, BytesOf(header), frame.data)) return false;
  c.advertised = header.window;
  c.ack_due = false;
  frame.last_sent = Clock::now();
  if (frame.first_sent == Time{}) frame.first_sent = frame.last_sent;
  return true;
}

void Link::SendNew(Connection& c) {
  const size_t window = std::min<size_t>(c.peer_window, kWindow);
  while (c.in_flight < c.queue.size() && c.in_flight < window) {
    if (!Transmit(c, c.queue[c.in_flight])) {
      // The card is full: again when it has room, or at the latest when the timer runs out.
      if (c.in_flight == 0) c.retransmit_at = Clock::now() + c.rto;
      break;
    }
    if (c.in_flight == 0) c.retransmit_at = Clock::now() + c.rto;
    ++c.in_flight;
  }
  if (c.in_flight == 0 && !c.queue.empty() && c.peer_window == 0 && c.retransmit_at == Time{}) {
    c.retransmit_at = Clock::now() + c.rto;  // look at the closed window now and then
  }
}

void Link::SendControl(Connection& c, Kind kind, uint8_t code) {
  Header header;
  header.kind = kind;
  header.code = code;
  header.to = c.peer_id;
  header.from = c.id;
  header.acknowledged = c.expected;
  header.window = Window(c);
  header.holding = Holding(c);
  if (port_.Send(c.peer, BytesOf(header), {})) {
    c.advertised = header.window;
    if (kind == Kind::kAck || kind == Kind::kProbe || kind == Kind::kAccept) c.ack_due = false;
  }
}

void Link::Abort(Connection& c, bool tell_peer) {
  if (tell_peer && c.state == Connection::State::kOpen) SendControl(c, Kind::kAbort);
  if (c.fd && !c.shut && c.for_client.empty()) {
    // A header that no session message has: the client's session ends abnormally.
    const auto ended = wire::EncodeSessionHeader({wire::SessionType::kNegative, 0});
    static_cast<void>(::send(c.fd.get(), ended.data(), ended.size(), MSG_NOSIGNAL | MSG_DONTWAIT));
  }
  if (c.state == Connection::State::kCalling) {
    const uint32_t token = c.token;
    const Station peer = c.peer;
    connections_.erase(c.id);
    owner_.OnCallEnded(token, {kSessionRejected, {}, peer});
    return;
  }
  connections_.erase(c.id);
}

// --- The loop ---

void Link::Collect(std::vector<pollfd>& fds) {
  collected_.clear();
  fds.push_back({wake_.get(), POLLIN, 0});
  for (const auto& [id, c] : connections_) {
    if (!c->fd) continue;
    short events = 0;
    if (c->wants_read() || (c->remote_closed && c->shut)) events |= POLLIN;
    if (c->written < c->for_client.size()) events |= POLLOUT;
    if (events == 0) continue;
    fds.push_back({c->fd.get(), events, 0});
    collected_.push_back(id);
  }
}

void Link::Serve(std::span<const pollfd> fds) {
  if (!fds.empty() && fds[0].revents) {
    uint64_t count = 0;
    static_cast<void>(::read(wake_.get(), &count, sizeof count));
  }
  std::deque<Received> received;
  {
    const std::lock_guard lock(inbox_mutex_);
    received.swap(inbox_);
  }
  for (const Received& frame : received) {
    if (const std::optional<Parsed> parsed = Parse(frame.bytes)) Receive(frame.from, *parsed);
  }
  for (size_t i = 1; i < fds.size() && i - 1 < collected_.size(); ++i) {
    if (!fds[i].revents) continue;
    const auto found = connections_.find(collected_[i - 1]);
    if (found == connections_.end() || found->second->fd.get() != fds[i].fd) continue;
    Pump(*found->second, fds[i].revents);
  }
  // What waits for the card, and the acknowledgements that no frame carried.
  for (auto at = connections_.begin(); at != connections_.end();) {
    Connection& c = *at->second;
    ++at;
    if (c.state != Connection::State::kOpen) continue;
    // Bytes read before the queue was full are cut once acknowledgements have made room.
    if (!c.local_closed && c.read_from < c.reading.size() && c.queue.size() < kQueued) {
      CutPieces(c);
      if (!connections_.contains(c.id)) continue;
    }
    SendNew(c);
    if (c.ack_due) SendControl(c, Kind::kAck);
  }
}

void Link::Pump(Connection& c, short revents) {
  if (revents & POLLOUT) WriteSocket(c);
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    if (c.remote_closed && c.shut) {
      uint8_t drain[4096];
      ssize_t count = 0;
      while ((count = ::recv(c.fd.get(), drain, sizeof drain, MSG_DONTWAIT)) > 0) {
      }
      if (count == 0 || (errno != EAGAIN && errno != EINTR)) connections_.erase(c.id);
      return;
    }
    ReadSocket(c);
  }
}

Time Link::NextDeadline() {
  Time soonest = Time::max();
  for (const auto& [id, c] : connections_) {
    if (c->state == Connection::State::kCalling) {
      soonest = std::min(soonest, c->call_next);
      continue;
    }
    if (!c->queue.empty() && c->retransmit_at != Time{}) {
      soonest = std::min(soonest, c->retransmit_at);
    }
    if (c->in_flight > 0) {
      soonest = std::min(soonest, c->queue.front().first_sent + timing_.unacknowledged);
    }
    if (c->in_flight == 0) {
      soonest = std::min(soonest, c->probes == 0 ? c->last_heard + timing_.idle : c->next_probe);
    }
  }
  return soonest;
}

void Link::OnTimers() {
  const Time now = Clock::now();
  for (auto at = connections_.begin(); at != connections_.end();) {
    Connection& c = *at->second;
    ++at;
    if (c.state == Connection::State::kCalling) {
      if (c.call_next > now) continue;
      if (c.call_tries >= timing_.call_tries) {
        const uint32_t token = c.token;
        const Station peer = c.peer;
        connections_.erase(c.id);
        owner_.OnCallEnded(token, {kSessionRejected, {}, peer});
        continue;
      }
      ByteVector names(c.called.begin(), c.called.end());
      names.insert(names.end(), c.calling.begin(), c.calling.end());
      Header header;
      header.kind = Kind::kCall;
      header.from = c.id;
      header.window = kWindow;
      header.length = static_cast<uint16_t>(names.size());
      static_cast<void>(port_.Send(c.peer, BytesOf(header), names));
      ++c.call_tries;
      c.call_next = now + timing_.call_retry;
      continue;
    }
    // A peer that has gone silent.
    if (c.in_flight > 0 && now - c.queue.front().first_sent >= timing_.unacknowledged) {
      Abort(c, true);
      continue;
    }
    // An idle session is probed; one with data out has its retransmissions instead.
    if (c.in_flight > 0) {
      c.probes = 0;
    } else if (now - c.last_heard >= timing_.idle && (c.probes == 0 || c.next_probe <= now)) {
      if (c.probes >= timing_.probes) {
        Abort(c, true);
        continue;
      }
      SendControl(c, Kind::kProbe);
      ++c.probes;
      c.next_probe = now + timing_.probe;
    }
    if (!c.queue.empty() && c.retransmit_at != Time{} && c.retransmit_at <= now) {
      if (c.in_flight > 0) {
        static_cast<void>(Transmit(c, c.queue.front()));
        Recover(c);
      } else if (c.peer_window == 0) {
        SendControl(c, Kind::kProbe);
      } else {
        SendNew(c);
      }
      c.rto = std::min(c.rto * 2, timing_.longest_retransmit);
      c.retransmit_at = now + c.rto;
    }
    if (c.queue.empty()) c.retransmit_at = Time{};
  }
}

}  // namespace qm::netbios::frames
