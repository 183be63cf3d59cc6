#include "workstation/redirector/session/session.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "base/text.h"
#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "formats/snb/wire.h"
#include "platform/netbios/config.h"
#include "workstation/redirector/session/reply_assembler.h"

namespace qm::redirector {

namespace {

using Clock = std::chrono::steady_clock;
using netbios::Ncb;

// The receive buffer: the largest message that one RECEIVE takes.
constexpr uint16_t kReceiveBuffer = 0xFFFF;
// Ordinary requests stay within what the smallest session buffer of a server holds.
constexpr size_t kLongestRequest = snb::kMinSessionBuffer;
// The login: level 2 with a capability word and flag 0x04 make the server answer as to an OS/2
// client, with OS/2 error numbers.
constexpr uint8_t kClientLevel = 2;
constexpr uint16_t kClientCapabilities = 1;
constexpr uint8_t kClientFlags = 0x04;

std::atomic<uint64_t> next_serial{1};

void PutName(char (&field)[netbios::kNameLength], const netbios::wire::Name& name) {
  std::copy(name.begin(), name.end(), field);
}

// NetBIOS time-outs count half seconds, at most 255 of them.
uint8_t HalfSeconds(std::chrono::milliseconds time) {
  return static_cast<uint8_t>(std::clamp<int64_t>((time.count() + 499) / 500, 1, 255));
}

// What a failed CALL means to the redirector's callers.
Status StatusOfCall(uint8_t code) {
  switch (code) {
    case netbios::kNoAnswer:
    case netbios::kNameNotFound:
    case netbios::kCommandTimedOut:
      return ERROR_BAD_NETPATH;
    case netbios::kSessionRejected:
      return ERROR_REM_NOT_LIST;
    case netbios::kSessionTableFull:
      return ERROR_OUT_OF_STRUCTURES;
    case netbios::kTooManyCommands:
    case netbios::kNoResource:
      return ERROR_TOO_MANY_CMDS;
    case netbios::kInvalidAdapter:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_UNEXP_NET_ERR;
  }
}

}  // namespace

// A request from its Send to its reply. Guarded by the session's mutex once it is queued.
class ServerSession::Pending {
 public:
  Pending(const ServerSession::State* owner, ReplyShape shape, Bytes request, Bytes data)
      : owner(owner),
        assembler(shape, request),
        request(request.begin(), request.end()),
        data(data.begin(), data.end()) {}

  const ServerSession::State* const owner;
  ReplyAssembler assembler;
  ByteVector request;  // until it has been sent
  ByteVector data;     // behind a write request
  bool sent = false;
  Clock::time_point sent_at{};
  bool done = false;
  Status failure = NO_ERROR;
  std::condition_variable_any finished;
};

class ServerSession::State {
 public:
  State(NetbiosLink& link, Login login, Options options, uint8_t lsn)
      : link(link),
        login(std::move(login)),
        options(std::move(options)),
        lsn(lsn),
        serial(next_serial.fetch_add(1)),
        buffer(kReceiveBuffer) {}

  // One message from the server into `buffer`; its length, or the NetBIOS code that ended the
  // receive: kCommandTimedOut when nothing came within the session's receive time-out.
  struct Received {
    uint8_t code = netbios::kGood;
    size_t length = 0;
  };
  Received Receive();

  // The receive loop of the session, on its own thread.
  void Run();
  // Sends what is queued, in order, until nothing is left or the session has died.
  void Drain();
  // Ends the session: every request fails with `why`, and the server is hung up.
  void Kill(Status why);
  void HangUp();
  // Whether the oldest request has waited longer than the time-out. With `mutex` held.
  bool Overdue(Clock::time_point now) const;

  NetbiosLink& link;
  const Login login;
  const Options options;
  const uint8_t lsn;
  const uint64_t serial;
  ByteVector buffer;  // the receive loop's alone
  std::thread receiver;
  std::atomic<bool> hung_up = false;

  // Lock order: alone. Never held across a NetBIOS command.
  mutable std::mutex mutex;
  bool dead = false;
  Status why = ERROR_NETNAME_DELETED;
  bool sending = false;          // a thread drains `outgoing`
  std::deque<Ticket> outgoing;   // to be sent, in order
  std::deque<Ticket> waiting;    // sent or to be sent, in the order of their replies
  Clock::time_point progress{};  // when the server last sent a message
};

ServerSession::State::Received ServerSession::State::Receive() {
  size_t length = 0;
  for (;;) {
    Ncb ncb;
    ncb.command = netbios::kReceive;
    ncb.lsn = lsn;
    ncb.lana_num = login.adapter;
    ncb.buffer = buffer.data() + length;
    ncb.length = static_cast<uint16_t>(buffer.size() - length);
    const uint8_t code = link.Submit(&ncb);
    if (code == netbios::kGood) return {code, length + ncb.length};
    if (code != netbios::kMessageIncomplete) return {code, 0};
    // The rest of the message follows; a message longer than the buffer is no SNB reply.
    length += ncb.length;
    if (length >= buffer.size()) return {netbios::kIllegalBufferLength, 0};
  }
}

bool ServerSession::State::Overdue(Clock::time_point now) const {
  if (waiting.empty() || !waiting.front()->sent) return false;
  const Clock::time_point since = std::max(waiting.front()->sent_at, progress);
  return now - since > options.timeout;
}

void ServerSession::State::Run() {
  for (;;) {
    {
      const std::lock_guard lock(mutex);
      if (dead) return;
    }
    const Received received = Receive();
    if (received.code == netbios::kCommandTimedOut) {
      bool overdue = false;
      {
        const std::lock_guard lock(mutex);
        overdue = Overdue(Clock::now());
      }
      // The server does not answer: nothing it sends later can be trusted to be in step.
      if (overdue) Kill(ERROR_NETNAME_DELETED);
      continue;
    }
    if (received.code != netbios::kGood) {
      Kill(ERROR_NETNAME_DELETED);
      return;
    }
    bool broken = false;
    {
      const std::lock_guard lock(mutex);
      progress = Clock::now();
      if (waiting.empty() || !waiting.front()->sent) {
        broken = true;  // a message that no request asked for
      } else {
        const Ticket& ticket = waiting.front();
        const ReplyAssembler::Step step =
            ticket->assembler.Take(Bytes(buffer).first(received.length));
        if (step == ReplyAssembler::Step::kBroken) {
          broken = true;
        } else if (step == ReplyAssembler::Step::kDone) {
          ticket->done = true;
          ticket->finished.notify_all();
          waiting.pop_front();
        }
      }
    }
    if (broken) {
      Kill(ERROR_NETNAME_DELETED);
      return;
    }
  }
}

void ServerSession::State::Drain() {
  for (;;) {
    Ticket ticket;
    {
      const std::lock_guard lock(mutex);
      if (dead || outgoing.empty()) {
        sending = false;
        return;
      }
      ticket = std::move(outgoing.front());
      outgoing.pop_front();
      ticket->sent = true;
      ticket->sent_at = Clock::now();
    }
    Ncb ncb;
    ncb.lsn = lsn;
    ncb.lana_num = login.adapter;
    ncb.buffer = ticket->request.data();
    ncb.length = static_cast<uint16_t>(ticket->request.size());
    if (ticket->data.empty()) {
      ncb.command = netbios::kSend;
    } else {
      // The write request and its data go as one message: a request that the server refuses
      // as it stands then takes its data along, and none of them is taken for a request.
      ncb.command = netbios::kChainSend;
      ncb.chain = {static_cast<uint16_t>(ticket->data.size()), ticket->data.data()};
    }
    const uint8_t code = link.Submit(&ncb);
    {
      const std::lock_guard lock(mutex);
      ticket->request = {};
      ticket->data = {};
    }
    if (code != netbios::kGood) {
      Kill(ERROR_NETNAME_DELETED);
      const std::lock_guard lock(mutex);
      sending = false;
      return;
    }
  }
}

void ServerSession::State::Kill(Status reason) {
  {
    const std::lock_guard lock(mutex);
    if (!dead) {
      dead = true;
      why = reason;
      for (const Ticket& ticket : waiting) {
        ticket->done = true;
        ticket->failure = reason;
        ticket->finished.notify_all();
      }
      waiting.clear();
      outgoing.clear();
    }
  }
  HangUp();
}

void ServerSession::State::HangUp() {
  if (hung_up.exchange(true)) return;
  Ncb ncb;
  ncb.command = netbios::kHangUp;
  ncb.lsn = lsn;
  ncb.lana_num = login.adapter;
  static_cast<void>(link.Submit(&ncb));
}

// ---- the session

ServerSession::ServerSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

ServerSession::~ServerSession() {
  state_->Kill(ERROR_NETNAME_DELETED);
  if (state_->receiver.joinable()) state_->receiver.join();
}

Result<std::unique_ptr<ServerSession>> ServerSession::Open(NetbiosLink& link, const Login& login,
                                                           const Options& options) {
  if (login.server.empty() || login.server.size() > 15 || login.user.size() > snb::kNameSize ||
      options.machine_name.empty() || options.timeout.count() <= 0) {
    return ERROR_INVALID_PARAMETER;
  }
  if (login.adapter >= link.adapters()) return ERROR_INVALID_PARAMETER;

  Ncb call;
  call.command = netbios::kCall;
  call.lana_num = login.adapter;
  PutName(call.callname, netbios::MakeName(login.server, 0x01));
  PutName(call.name, netbios::MakeName(options.machine_name));
  // Receives wake often enough to notice a request that has waited too long; a send that cannot
  // go out within the time-out ends the session.
  call.rto = HalfSeconds(
      std::min<std::chrono::milliseconds>(std::chrono::milliseconds(1000), options.timeout / 4));
  call.sto = HalfSeconds(options.timeout);
  if (const uint8_t code = link.Submit(&call); code != netbios::kGood) return StatusOfCall(code);

  auto state = std::make_unique<State>(link, login, options, call.lsn);
  // The server greets a session that it takes with an empty message, and hangs up on one that
  // it has no room for.
  const Clock::time_point deadline = Clock::now() + options.timeout;
  for (;;) {
    const State::Received greeting = state->Receive();
    if (greeting.code == netbios::kCommandTimedOut && Clock::now() < deadline) continue;
    if (greeting.code == netbios::kGood && greeting.length == 0) break;
    state->HangUp();
    switch (greeting.code) {
      case netbios::kGood:
        return ERROR_BAD_NET_RESP;
      case netbios::kCommandTimedOut:
        return ERROR_NETNAME_DELETED;
      case netbios::kSessionClosed:
      case netbios::kSessionEndedAbnormally:
        return ERROR_OUT_OF_STRUCTURES;
      default:
        return ERROR_UNEXP_NET_ERR;
    }
  }

  State* running = state.get();
  std::unique_ptr<ServerSession> session(new ServerSession(std::move(state)));
  running->receiver = std::thread([running] { running->Run(); });

  snb::LoginRequest request{};
  request.header.signature = snb::kSignature;
  request.header.command = snb::SNB_LOGIN;
  const std::string user = ToUpper(login.user);
  std::fill(request.user.begin(), request.user.end(), ' ');
  std::copy(user.begin(), user.end(), request.user.begin());
  request.password = login.password.bytes;
  request.capabilities = kClientCapabilities;
  request.level = kClientLevel;
  request.client_flags = kClientFlags;
  Result<Reply> reply = session->Call(BytesOf(request));
  Wipe(MutableBytesOf(request));
  if (!reply.ok()) return reply.status();
  // A failed first login ends the session on both sides.
  if (reply->status != NO_ERROR) return reply->status;
  if (reply->message.size() < sizeof(snb::LoginReply)) return ERROR_BAD_NET_RESP;
  return session;
}

Result<ServerSession::Ticket> ServerSession::Send(Bytes request, ReplyShape shape, Bytes data) {
  ByteReader reader(request);
  const auto header = reader.Read<snb::SnbRequestHeader>();
  if (!reader.ok() || header.signature != snb::kSignature) return ERROR_INVALID_PARAMETER;
  if (shape == ReplyShape::kWriteStream) {
    // A write of nothing would set the file's size: it is never sent as a write.
    ByteReader fields(request);
    const auto transfer = fields.Read<snb::TransferRequest>();
    if (request.size() != sizeof(snb::TransferRequest) || data.empty() ||
        data.size() != transfer.count || data.size() > kLargestTransfer) {
      return ERROR_INVALID_PARAMETER;
    }
  } else {
    if (!data.empty() || request.size() > kLongestRequest) return ERROR_INVALID_PARAMETER;
    if (shape == ReplyShape::kReadStream) {
      ByteReader fields(request);
      const auto transfer = fields.Read<snb::TransferRequest>();
      if (!fields.ok() || transfer.count > kLargestTransfer) return ERROR_INVALID_PARAMETER;
    }
  }
  auto ticket = std::make_shared<Pending>(state_.get(), shape, request, data);
  {
    const std::lock_guard lock(state_->mutex);
    if (state_->dead) return state_->why;
    state_->waiting.push_back(ticket);
    state_->outgoing.push_back(ticket);
    // One thread sends at a time, so that messages go out in the order of their replies.
    if (state_->sending) return Ticket(ticket);
    state_->sending = true;
  }
  state_->Drain();
  return Ticket(ticket);
}

Result<ServerSession::Reply> ServerSession::Wait(const Ticket& ticket, std::stop_token stop) {
  if (!ticket || ticket->owner != state_.get()) return ERROR_INVALID_PARAMETER;
  std::unique_lock lock(state_->mutex);
  if (!ticket->finished.wait(lock, std::move(stop), [&] { return ticket->done; }))
    return ERROR_INTERRUPT;
  if (ticket->failure != NO_ERROR) return ticket->failure;
  return std::move(ticket->assembler.reply());
}

Result<ServerSession::Reply> ServerSession::Call(Bytes request, ReplyShape shape, Bytes data,
                                                 std::stop_token stop) {
  Result<Ticket> ticket = Send(request, shape, data);
  if (!ticket.ok()) return ticket.status();
  return Wait(*ticket, std::move(stop));
}

void ServerSession::Abort() { state_->Kill(ERROR_NETNAME_DELETED); }

bool ServerSession::alive() const {
  const std::lock_guard lock(state_->mutex);
  return !state_->dead;
}

const Login& ServerSession::login() const { return state_->login; }

uint64_t ServerSession::serial() const { return state_->serial; }

}  // namespace qm::redirector
