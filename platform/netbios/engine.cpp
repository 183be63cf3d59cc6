#include "platform/netbios/engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/netbios/config.h"
#include "platform/netbios/control.h"
#include "platform/netbios/sockets.h"
#include "platform/netbios/wire.h"

namespace qm::netbios {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;
using namespace std::chrono_literals;

namespace {

// A blocked command looks for a CANCEL this often.
constexpr int kSliceMs = 100;
constexpr auto kSlice = std::chrono::milliseconds(kSliceMs);
constexpr auto kConnectWait = 10s;
constexpr uint8_t kDefaultSessions = 16;
constexpr uint8_t kDefaultCommands = 16;
constexpr uint8_t kDefaultNames = 16;
constexpr size_t kInbox = 8192;

bool Cancelled(const Ncb& ncb) {
  return std::atomic_ref(const_cast<uint8_t&>(ncb.reserve.cancel)).load() != 0;
}

bool IsAnyName(const wire::Name& name) { return name[0] == '*'; }

Time Deadline(uint8_t half_seconds) {
  return half_seconds == 0 ? Time::max()
                           : Clock::now() + std::chrono::milliseconds(500 * half_seconds);
}

// A turn that one thread at a time holds, waited for in slices so that the waiter can give up.
class Turn {
 public:
  template <typename GiveUp>
  bool Take(GiveUp give_up) {
    std::unique_lock lock(mutex_);
    while (busy_) {
      if (give_up()) return false;
      free_.wait_for(lock, kSlice);
    }
    busy_ = true;
    return true;
  }
  bool TryTake() {
    const std::lock_guard lock(mutex_);
    if (busy_) return false;
    busy_ = true;
    return true;
  }
  void Give() {
    {
      const std::lock_guard lock(mutex_);
      busy_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool busy_ = false;
};

// Gives a turn back when the scope ends.
struct Holding {
  Turn& turn;
  ~Holding() { turn.Give(); }
};

// One session: its socket, and what has been read from it but not yet delivered.
struct Session {
  host::Fd fd;
  uint8_t lana = 0;
  uint8_t lsn = 0;
  uint8_t number = 0;
  wire::Name local{};
  wire::Name remote{};
  PeerAddress peer;
  uint8_t rto = 0;
  uint8_t sto = 0;
  std::atomic<bool> ended = false;            // hung up, closed by the peer, or broken
  std::atomic<uint8_t> why = kSessionClosed;  // what commands get once it has ended
  Turn sending;                               // one message is written at a time
  Turn receiving;                             // guards the receive state below
  std::atomic<int> receives = 0;
  std::atomic<int> sends = 0;
  std::array<uint8_t, kInbox> inbox;
  size_t begin = 0;
  size_t end = 0;
  bool in_message = false;
  uint32_t left = 0;  // of the message being delivered

  ~Session() {
    // Unread bytes would make the host reset the connection, and the peer could lose what it
    // has not read yet.
    uint8_t drain[4096];
    while (fd && ::recv(fd.get(), drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
  }
};

struct NameSlot {
  bool used = false;
  bool group = false;
  bool deleting = false;
  wire::Name name{};
};

struct Lana {
  bool reset = false;
  uint8_t max_sessions = kDefaultSessions;
  uint8_t max_commands = kDefaultCommands;
  uint8_t max_names = kDefaultNames;
  std::array<NameSlot, 256> names;                     // by name number
  std::array<std::shared_ptr<Session>, 256> sessions;  // by session number
  uint32_t opening = 0;                                // LISTENs and CALLs under way
  uint8_t last_lsn = 0;
  uint32_t outstanding = 0;
  uint32_t datagram_receives = 0;
  uint32_t receive_anys = 0;
  host::Fd datagram_socket;
};

// A request to the name service, on the asking thread's stack.
struct Waiter {
  std::atomic<bool> done = false;
  control::Message reply;
  std::array<uint8_t, control::kMaxPayload> payload;
  size_t payload_size = 0;
  host::Fd passed;
};

}  // namespace

class Context::State {
 public:
  std::string directory;
  NetworkConfig config;
  host::Fd control;
  std::thread reader;
  Counters* counters = nullptr;

  // Guards the adapters, the pending list, the waiters and the reserve of pending NCBs. Held
  // only for short steps, never across a wait.
  std::mutex mutex;
  std::array<Lana, kMaxAdapters> lanas;
  Ncb* pending = nullptr;
  std::map<uint32_t, Waiter*> waiters;
  uint32_t next_tag = 1;
  bool gone = false;
  std::condition_variable idle;
  // No-wait commands run on workers, which stay a while for the next one.
  Ncb* first_queued = nullptr;
  Ncb* last_queued = nullptr;
  int running = 0;  // workers
  int resting = 0;  // workers that wait for a command
  bool closing = false;
  std::condition_variable queued;

  void Work();

  ~State() {
    if (counters) ::munmap(counters, sizeof(Counters));
  }

  void Read();
  uint8_t Submit(Ncb& ncb);
  uint8_t Execute(Ncb& ncb);
  void Finish(Ncb& ncb, uint8_t code, bool post);
  uint8_t Ask(Ncb* ncb, control::Message request, Waiter& waiter);

  uint8_t Reset(Ncb& ncb);
  void Clear(uint8_t lana);
  uint8_t Cancel(Ncb& ncb);
  uint8_t AddName(Ncb& ncb, bool group);
  uint8_t DeleteName(Ncb& ncb);
  uint8_t Call(Ncb& ncb);
  uint8_t Listen(Ncb& ncb);
  uint8_t Open(Ncb& ncb, host::Fd fd, const wire::Name& local, const wire::Name& remote,
               uint8_t number, uint32_t address);
  uint8_t HangUp(Ncb& ncb);
  uint8_t Send(Ncb& ncb, bool chain);
  uint8_t Receive(Ncb& ncb);
  uint8_t ReceiveAny(Ncb& ncb);
  uint8_t ReceiveFrom(Session& session, Ncb& ncb);
  uint8_t SendDatagram(Ncb& ncb, bool broadcast);
  uint8_t ReceiveDatagram(Ncb& ncb, bool broadcast);
  uint8_t AdapterStatus(Ncb& ncb);
  uint8_t SessionStatus(Ncb& ncb);

  std::shared_ptr<Session> FindSession(uint8_t lana, uint8_t lsn);
  void End(Session& session, uint8_t why);
  uint8_t Await(int fd, short events, const Ncb& ncb, Time deadline, const Session* session);
  uint8_t Fill(Session& session, const Ncb& ncb, Time deadline);
  uint8_t Take(Turn& turn, const Ncb& ncb, const Session& session);
  void CountSent(uint8_t lana) {
    if (counters) netbios::Count(counters->sent[lana]);
  }
  void CountReceived(uint8_t lana) {
    if (counters) netbios::Count(counters->received[lana]);
  }
};

void Context::State::Read() {
  std::array<uint8_t, sizeof(control::Message) + control::kMaxPayload> bytes;
  for (;;) {
    host::Fd passed;
    Result<size_t> count = ReceivePacket(control.get(), bytes, &passed);
    if (!count.ok() || *count < sizeof(control::Message)) break;
    control::Message message;
    std::memcpy(static_cast<void*>(&message), bytes.data(), sizeof message);
    const std::lock_guard lock(mutex);
    const auto found = waiters.find(message.tag);
    if (found == waiters.end()) continue;  // a session for a LISTEN that is gone closes here
    Waiter& waiter = *found->second;
    waiters.erase(found);
    waiter.reply = message;
    waiter.payload_size =
        CopyBytes(Bytes(bytes).subspan(sizeof message, *count - sizeof message), waiter.payload);
    waiter.passed = std::move(passed);
    waiter.done = true;
    waiter.done.notify_all();
  }
  // The name service has gone: what waits for it ends.
  const std::lock_guard lock(mutex);
  gone = true;
  for (auto& [tag, waiter] : waiters) {
    waiter->reply.kind = control::Kind::kDone;
    waiter->reply.code = kSystemError;
    waiter->done = true;
    waiter->done.notify_all();
  }
  waiters.clear();
}

uint8_t Context::State::Ask(Ncb* ncb, control::Message request, Waiter& waiter) {
  {
    const std::lock_guard lock(mutex);
    if (ncb && Cancelled(*ncb)) return kCommandCancelled;
    if (gone) return kSystemError;
    request.tag = next_tag++;
    if (next_tag == 0) next_tag = 1;
    waiters[request.tag] = &waiter;
    if (ncb) ncb->reserve.tag = request.tag;
  }
  if (SendPacket(control.get(), BytesOf(request), {}) != NO_ERROR) {
    const std::lock_guard lock(mutex);
    waiters.erase(request.tag);
    if (ncb) ncb->reserve.tag = 0;
    return kSystemError;
  }
  waiter.done.wait(false);
  if (ncb) {
    const std::lock_guard lock(mutex);
    ncb->reserve.tag = 0;
  }
  return waiter.reply.kind == control::Kind::kDone ? waiter.reply.code : kGood;
}

namespace {

bool Known(uint8_t command) {
  switch (command) {
    case kCall:
    case kListen:
    case kHangUp:
    case kSend:
    case kReceive:
    case kReceiveAny:
    case kChainSend:
    case kSendDatagram:
    case kReceiveDatagram:
    case kSendBroadcastDatagram:
    case kReceiveBroadcastDatagram:
    case kAddName:
    case kDeleteName:
    case kReset:
    case kAdapterStatus:
    case kSessionStatus:
    case kCancel:
    case kAddGroupName:
    case kUnlink:
      return true;
    default:
      return false;
  }
}

bool MayBeCancelled(uint8_t command) {
  switch (command) {
    case kCall:
    case kListen:
    case kSend:
    case kChainSend:
    case kReceive:
    case kReceiveAny:
    case kReceiveDatagram:
    case kReceiveBroadcastDatagram:
    case kAdapterStatus:
    case kSessionStatus:
    case kHangUp:
      return true;
    default:
      return false;
  }
}

uint8_t Immediate(Ncb& ncb, uint8_t code) {
  ncb.retcode = code;
  std::atomic_ref(ncb.cmd_cplt).store(code, std::memory_order_release);
  return code;
}

}  // namespace

uint8_t Context::State::Submit(Ncb& ncb) {
  const uint8_t command = ncb.command & ~kNoWait;
  const bool no_wait = (ncb.command & kNoWait) != 0;
  if (!Known(command)) return Immediate(ncb, kIllegalCommand);
  if (ncb.lana_num >= config.adapters.size()) return Immediate(ncb, kInvalidAdapter);
  const bool uses_buffer = command == kSend || command == kChainSend || command == kReceive ||
                           command == kReceiveAny || command == kSendDatagram ||
                           command == kSendBroadcastDatagram || command == kReceiveDatagram ||
                           command == kReceiveBroadcastDatagram || command == kAdapterStatus ||
                           command == kSessionStatus;
  if (uses_buffer && ncb.length > 0 && !ncb.buffer) return Immediate(ncb, kIllegalBufferLength);
  if (command == kChainSend && ncb.chain.length > 0 && !ncb.chain.buffer) {
    return Immediate(ncb, kIllegalBufferLength);
  }
  if (command == kReset) return Immediate(ncb, Reset(ncb));
  if (command == kCancel) return Immediate(ncb, Cancel(ncb));
  {
    const std::lock_guard lock(mutex);
    Lana& lana = lanas[ncb.lana_num];
    lana.reset = true;  // an adapter that was never reset takes the defaults
    if (lana.outstanding >= lana.max_commands) return Immediate(ncb, kTooManyCommands);
    ++lana.outstanding;
    ncb.reserve = NcbReserve{};
    ncb.reserve.next = pending;
    pending = &ncb;
    ncb.retcode = kReturnPending;
    std::atomic_ref(ncb.cmd_cplt).store(kReturnPending, std::memory_order_relaxed);
    if (no_wait) {
      (last_queued ? last_queued->reserve.queued : first_queued) = &ncb;
      last_queued = &ncb;
      if (resting > 0) {
        --resting;  // that worker is spoken for
        queued.notify_one();
      } else {
        ++running;
        std::thread([this] { Work(); }).detach();
      }
    }
  }
  if (no_wait) return kGood;
  const uint8_t code = Execute(ncb);
  Finish(ncb, code, false);
  return code;
}

void Context::State::Work() {
  std::unique_lock lock(mutex);
  for (;;) {
    if (!first_queued) {
      ++resting;
      const bool woken = queued.wait_for(lock, 10s, [&] { return first_queued || closing; });
      if (!woken || !first_queued) {
        --resting;
        break;
      }
      // Submit took this worker off the resting count when it queued the command.
    }
    Ncb& ncb = *first_queued;
    first_queued = ncb.reserve.queued;
    if (!first_queued) last_queued = nullptr;
    ncb.reserve.queued = nullptr;
    lock.unlock();
    Finish(ncb, Execute(ncb), true);
    lock.lock();
  }
  --running;
  idle.notify_all();
}

void Context::State::Finish(Ncb& ncb, uint8_t code, bool post) {
  {
    const std::lock_guard lock(mutex);
    for (Ncb** link = &pending; *link; link = &(*link)->reserve.next) {
      if (*link == &ncb) {
        *link = ncb.reserve.next;
        break;
      }
    }
    --lanas[ncb.lana_num].outstanding;
  }
  idle.notify_all();  // a RESET may wait for the adapter's last command
  const PostRoutine routine = ncb.post;
  ncb.retcode = code;
  std::atomic_ref(ncb.cmd_cplt).store(code, std::memory_order_release);
  std::atomic_ref(ncb.cmd_cplt).notify_all();
  if (post && routine) routine(&ncb);
}

uint8_t Context::State::Execute(Ncb& ncb) {
  switch (ncb.command & ~kNoWait) {
    case kCall:
      return Call(ncb);
    case kListen:
      return Listen(ncb);
    case kHangUp:
      return HangUp(ncb);
    case kSend:
      return Send(ncb, false);
    case kChainSend:
      return Send(ncb, true);
    case kReceive:
      return Receive(ncb);
    case kReceiveAny:
      return ReceiveAny(ncb);
    case kSendDatagram:
      return SendDatagram(ncb, false);
    case kSendBroadcastDatagram:
      return SendDatagram(ncb, true);
    case kReceiveDatagram:
      return ReceiveDatagram(ncb, false);
    case kReceiveBroadcastDatagram:
      return ReceiveDatagram(ncb, true);
    case kAddName:
      return AddName(ncb, false);
    case kAddGroupName:
      return AddName(ncb, true);
    case kDeleteName:
      return DeleteName(ncb);
    case kAdapterStatus:
      return AdapterStatus(ncb);
    case kSessionStatus:
      return SessionStatus(ncb);
    case kUnlink:
      return kGood;
    default:
      return kIllegalCommand;
  }
}

// --- Adapters and cancelling ---

void Context::State::Clear(uint8_t lana_number) {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    const std::lock_guard lock(mutex);
    Lana& lana = lanas[lana_number];
    for (Ncb* ncb = pending; ncb; ncb = ncb->reserve.next) {
      if (ncb->lana_num == lana_number) std::atomic_ref(ncb->reserve.cancel).store(1);
    }
    for (std::shared_ptr<Session>& session : lana.sessions) {
      if (session) sessions.push_back(std::move(session));
    }
    for (NameSlot& slot : lana.names) slot = NameSlot{};
  }
  for (const std::shared_ptr<Session>& session : sessions) End(*session, kSessionClosed);
  // The name service ends what waits there and forgets the context's names.
  control::Message request;
  request.kind = control::Kind::kReset;
  request.adapter = lana_number;
  Waiter waiter;
  Ignore(static_cast<Status>(Ask(nullptr, request, waiter)));
  std::unique_lock lock(mutex);
  idle.wait_for(lock, 5s, [&] { return lanas[lana_number].outstanding == 0; });
}

uint8_t Context::State::Reset(Ncb& ncb) {
  Clear(ncb.lana_num);
  const std::lock_guard lock(mutex);
  Lana& lana = lanas[ncb.lana_num];
  if (ncb.lsn != 0) {  // the adapter is given back
    lana.reset = false;
    return kGood;
  }
  const auto limit = [](uint8_t asked, uint8_t fallback) {
    return asked == 0 ? fallback : std::min<uint8_t>(asked, 254);
  };
  lana.reset = true;
  lana.max_sessions = limit(ncb.reset.sessions, kDefaultSessions);
  lana.max_commands = limit(ncb.reset.commands, kDefaultCommands);
  lana.max_names = limit(ncb.reset.names, kDefaultNames);
  return kGood;
}

uint8_t Context::State::Cancel(Ncb& ncb) {
  Ncb* target = reinterpret_cast<Ncb*>(ncb.buffer);
  uint32_t tag = 0;
  {
    const std::lock_guard lock(mutex);
    Ncb* found = pending;
    while (found && found != target) found = found->reserve.next;
    if (!found) return kCompletedWhileCancelling;
    if (!MayBeCancelled(target->command & ~kNoWait)) return kNotValidToCancel;
    std::atomic_ref(target->reserve.cancel).store(1);
    tag = target->reserve.tag;
  }
  if (tag != 0) {
    control::Message request;
    request.kind = control::Kind::kCancel;
    request.adapter = target->lana_num;
    request.target = tag;
    Waiter waiter;
    Ignore(static_cast<Status>(Ask(nullptr, request, waiter)));
  }
  WaitForCompletion(*target);
  return Completion(*target) == kCommandCancelled ? kGood : kCompletedWhileCancelling;
}

// --- Names ---

uint8_t Context::State::AddName(Ncb& ncb, bool group) {
  const wire::Name name = NameOf(ncb.name);
  if (IsAnyName(name) || name[0] == 0) return kNameNotFound;
  {
    const std::lock_guard lock(mutex);
    const Lana& lana = lanas[ncb.lana_num];
    size_t used = 0;
    for (const NameSlot& slot : lana.names) {
      if (slot.used && slot.name == name) return kDuplicateName;
      used += slot.used;
    }
    if (used >= lana.max_names) return kNameTableFull;
  }
  control::Message request;
  request.kind = control::Kind::kAddName;
  request.adapter = ncb.lana_num;
  request.name = name;
  request.flags = group ? control::kGroup : 0;
  Waiter waiter;
  const uint8_t code = Ask(nullptr, request, waiter);
  if (code != kGood) return code;
  const std::lock_guard lock(mutex);
  NameSlot& slot = lanas[ncb.lana_num].names[waiter.reply.number];
  slot = NameSlot{true, group, false, name};
  ncb.num = waiter.reply.number;
  return kGood;
}

uint8_t Context::State::DeleteName(Ncb& ncb) {
  const wire::Name name = NameOf(ncb.name);
  {
    const std::lock_guard lock(mutex);
    Lana& lana = lanas[ncb.lana_num];
    NameSlot* slot = nullptr;
    uint8_t number = 0;
    for (size_t i = 0; i < lana.names.size(); ++i) {
      if (lana.names[i].used && lana.names[i].name == name) {
        slot = &lana.names[i];
        number = static_cast<uint8_t>(i);
      }
    }
    if (!slot) return kNameNotFound;
    for (const std::shared_ptr<Session>& session : lana.sessions) {
      if (session && session->number == number) {
        slot->deleting = true;  // it goes with its last session
        return kNameHasSessions;
      }
    }
    *slot = NameSlot{};
  }
  control::Message request;
  request.kind = control::Kind::kDeleteName;
  request.adapter = ncb.lana_num;
  request.name = name;
  Waiter waiter;
  return Ask(nullptr, request, waiter);
}

// --- Sessions ---

std::shared_ptr<Session> Context::State::FindSession(uint8_t lana, uint8_t lsn) {
  const std::lock_guard lock(mutex);
  return lanas[lana].sessions[lsn];
}

void Context::State::End(Session& session, uint8_t why) {
  if (session.ended.exchange(true)) return;
  session.why = why;
  ::shutdown(session.fd.get(), SHUT_RDWR);
  wire::Name deleted{};
  bool delete_name = false;
  {
    const std::lock_guard lock(mutex);
    Lana& lana = lanas[session.lana];
    if (lana.sessions[session.lsn].get() == &session) lana.sessions[session.lsn].reset();
    NameSlot& slot = lana.names[session.number];
    if (slot.used && slot.deleting &&
        std::none_of(lana.sessions.begin(), lana.sessions.end(),
                     [&](const auto& other) { return other && other->number == session.number; })) {
      deleted = slot.name;
      delete_name = true;
      slot = NameSlot{};
    }
  }
  if (delete_name) {
    control::Message request;
    request.kind = control::Kind::kDeleteName;
    request.adapter = session.lana;
    request.name = deleted;
    Waiter waiter;
    Ignore(static_cast<Status>(Ask(nullptr, request, waiter)));
  }
}

uint8_t Context::State::Await(int fd, short events, const Ncb& ncb, Time deadline,
                              const Session* session) {
  for (;;) {
    if (Cancelled(ncb)) return kCommandCancelled;
    if (session && session->ended) return session->why;
    int slice = kSliceMs;
    if (deadline != Time::max()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return kCommandTimedOut;
      slice = static_cast<int>(std::min<int64_t>(slice, left));
    }
    pollfd waiting{fd, events, 0};
    const int count = ::poll(&waiting, 1, slice);
    if (count > 0) return kGood;  // ready, or an error that the next call reports
    if (count < 0 && errno != EINTR) return kSessionEndedAbnormally;
  }
}

uint8_t Context::State::Take(Turn& turn, const Ncb& ncb, const Session& session) {
  if (turn.Take([&] { return Cancelled(ncb) || session.ended; })) return kGood;
  return Cancelled(ncb) ? kCommandCancelled : session.why.load();
}

uint8_t Context::State::Open(Ncb& ncb, host::Fd fd, const wire::Name& local,
                             const wire::Name& remote, uint8_t number, uint32_t address) {
  auto session = std::make_shared<Session>();
  KeepAlive(fd.get());
  const int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(fd.get(), reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
    session->peer = {ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)};
  } else {
    session->peer = {address, 0};
  }
  session->fd = std::move(fd);
  session->lana = ncb.lana_num;
  session->number = number;
  session->local = local;
  session->remote = remote;
  session->rto = ncb.rto;
  session->sto = ncb.sto;
  const std::lock_guard lock(mutex);
  Lana& lana = lanas[ncb.lana_num];
  --lana.opening;
  // Session numbers go round, so that an old number is not soon taken again.
  for (int step = 0; step < 254; ++step) {
    lana.last_lsn = static_cast<uint8_t>(lana.last_lsn % 254 + 1);
    if (!lana.sessions[lana.last_lsn]) {
      session->lsn = lana.last_lsn;
      lana.sessions[lana.last_lsn] = session;
      ncb.lsn = session->lsn;
      ncb.num = number;
      std::copy(remote.begin(), remote.end(), ncb.callname);
      return kGood;
    }
  }
  ::shutdown(session->fd.get(), SHUT_RDWR);
  return kSessionTableFull;
}

namespace {

// Takes a place for a session about to open; kSessionTableFull when there is none.
uint8_t ReserveSession(Lana& lana) {
  const size_t open = static_cast<size_t>(
      std::count_if(lana.sessions.begin(), lana.sessions.end(), [](const auto& s) { return !!s; }));
  if (open + lana.opening >= lana.max_sessions) return kSessionTableFull;
  ++lana.opening;
  return kGood;
}

uint8_t NumberOf(const Lana& lana, const wire::Name& name) {
  for (size_t i = 0; i < lana.names.size(); ++i) {
    if (lana.names[i].used && lana.names[i].name == name) return static_cast<uint8_t>(i);
  }
  return 0;
}

}  // namespace

uint8_t Context::State::Listen(Ncb& ncb) {
  const wire::Name local = NameOf(ncb.name);
  {
    const std::lock_guard lock(mutex);
    if (const uint8_t code = ReserveSession(lanas[ncb.lana_num])) return code;
  }
  control::Message request;
  request.kind = control::Kind::kListen;
  request.adapter = ncb.lana_num;
  request.name = local;
  request.other = NameOf(ncb.callname);
  Waiter waiter;
  const uint8_t code = Ask(&ncb, request, waiter);
  if (code != kGood || waiter.reply.kind != control::Kind::kListened || !waiter.passed) {
    const std::lock_guard lock(mutex);
    --lanas[ncb.lana_num].opening;
    return code != kGood ? code : kSystemError;
  }
  return Open(ncb, std::move(waiter.passed), local, waiter.reply.other, waiter.reply.number,
              waiter.reply.address);
}

uint8_t Context::State::Call(Ncb& ncb) {
  const wire::Name local = NameOf(ncb.name);
  const wire::Name called = NameOf(ncb.callname);
  if (IsAnyName(called) || called[0] == 0) return kNameNotFound;
  uint8_t number = 0;
  {
    const std::lock_guard lock(mutex);
    if (const uint8_t code = ReserveSession(lanas[ncb.lana_num])) return code;
    number = NumberOf(lanas[ncb.lana_num], local);
  }
  const auto give_back = [&](uint8_t code) {
    const std::lock_guard lock(mutex);
    --lanas[ncb.lana_num].opening;
    return code;
  };
  control::Message request;
  request.kind = control::Kind::kFindName;
  request.adapter = ncb.lana_num;
  request.name = called;
  Waiter waiter;
  if (const uint8_t code = Ask(&ncb, request, waiter)) return give_back(code);
  const uint32_t address = waiter.reply.address;

  host::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return give_back(kNoResource);
  const sockaddr_in own = SocketAddress(config.adapters[ncb.lana_num].address, 0);
  const sockaddr_in to = SocketAddress(address, static_cast<uint16_t>(config.port_base + 139));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) {
    return give_back(kNoResource);
  }
  const Time deadline = Clock::now() + kConnectWait;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) return give_back(kSessionRejected);
    if (const uint8_t code = Await(fd.get(), POLLOUT, ncb, deadline, nullptr)) {
      return give_back(code);
    }
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) return give_back(kSessionRejected);
  }
  const ByteVector session_request = wire::EncodeSessionRequest(called, local);
  if (::send(fd.get(), session_request.data(), session_request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(session_request.size())) {
    return give_back(kSessionRejected);
  }
  // Exactly the answer is read: session data may follow it at once.
  uint8_t answer[5] = {};
  size_t have = 0, want = wire::kSessionHeaderSize;
  while (have < want) {
    const ssize_t count = ::recv(fd.get(), answer + have, want - have, 0);
    if (count > 0) {
      have += static_cast<size_t>(count);
      if (have == wire::kSessionHeaderSize && answer[0] == 0x83) want = 5;
      continue;
    }
    if (count == 0 || (errno != EAGAIN && errno != EINTR)) return give_back(kSessionRejected);
    if (const uint8_t code = Await(fd.get(), POLLIN, ncb, deadline, nullptr)) {
      return give_back(code == kCommandTimedOut ? kSessionRejected : code);
    }
  }
  const std::optional<wire::SessionHeader> header =
      wire::ParseSessionHeader({answer, wire::kSessionHeaderSize});
  if (!header || header->type != wire::SessionType::kPositive) {
    const bool absent = header && header->type == wire::SessionType::kNegative &&
                        answer[4] == static_cast<uint8_t>(wire::Refusal::kCalledNotPresent);
    return give_back(absent ? kNoAnswer : kSessionRejected);
  }
  return Open(ncb, std::move(fd), local, called, number, address);
}

uint8_t Context::State::HangUp(Ncb& ncb) {
  const std::shared_ptr<Session> session = FindSession(ncb.lana_num, ncb.lsn);
  if (!session) return kIllegalLocalSession;
  session->why = kSessionClosed;
  // What is being sent goes out first.
  if (Take(session->sending, ncb, *session) == kGood) session->sending.Give();
  End(*session, kSessionClosed);
  return kGood;
}

uint8_t Context::State::Send(Ncb& ncb, bool chain) {
  const std::shared_ptr<Session> session = FindSession(ncb.lana_num, ncb.lsn);
  if (!session) return kIllegalLocalSession;
  const uint32_t second = chain ? ncb.chain.length : 0;
  const uint32_t total = ncb.length + second;
  if (total > kMaxMessage) return kIllegalBufferLength;
  ++session->sends;
  const struct Leave {
    Session& session;
    ~Leave() { --session.sends; }
  } leave{*session};
  if (const uint8_t code = Take(session->sending, ncb, *session)) return code;
  const Holding holding{session->sending};
  std::array<uint8_t, wire::kSessionHeaderSize> header =
      wire::EncodeSessionHeader({wire::SessionType::kMessage, total});
  iovec pieces[3] = {{header.data(), header.size()},
                     {ncb.buffer, ncb.length},
                     {chain ? ncb.chain.buffer : nullptr, second}};
  iovec* next = pieces;
  size_t count = chain ? 3 : 2;
  const Time deadline = Deadline(session->sto);
  while (count > 0) {
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = count;
    const ssize_t sent = ::sendmsg(session->fd.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        End(*session, kSessionEndedAbnormally);
        return kSessionEndedAbnormally;
      }
      if (const uint8_t code = Await(session->fd.get(), POLLOUT, ncb, deadline, session.get())) {
        // A message cut short cannot be taken back: the session ends.
        End(*session, kSessionEndedAbnormally);
        return code;
      }
      continue;
    }
    size_t done = static_cast<size_t>(sent);
    while (count > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<uint8_t*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  CountSent(ncb.lana_num);
  return kGood;
}

uint8_t Context::State::Fill(Session& session, const Ncb& ncb, Time deadline) {
  if (session.begin == session.end) session.begin = session.end = 0;
  if (session.end == session.inbox.size()) {
    std::memmove(session.inbox.data(), session.inbox.data() + session.begin,
                 session.end - session.begin);
    session.end -= session.begin;
    session.begin = 0;
  }
  for (;;) {
    const ssize_t count = ::recv(session.fd.get(), session.inbox.data() + session.end,
                                 session.inbox.size() - session.end, MSG_DONTWAIT);
    if (count > 0) {
      session.end += static_cast<size_t>(count);
      return kGood;
    }
    if (count == 0) {
      const uint8_t why = session.in_message ? kSessionEndedAbnormally : kSessionClosed;
      End(session, why);
      return session.why;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      End(session, kSessionEndedAbnormally);
      return session.why;
    }
    if (const uint8_t code = Await(session.fd.get(), POLLIN, ncb, deadline, &session)) return code;
  }
}

uint8_t Context::State::ReceiveFrom(Session& session, Ncb& ncb) {
  const Time deadline = Deadline(session.rto);
  const size_t capacity = ncb.length;
  size_t got = 0;
  for (;;) {
    if (!session.in_message) {
      while (session.end - session.begin < wire::kSessionHeaderSize) {
        if (const uint8_t code = Fill(session, ncb, deadline)) return code;
      }
      const std::optional<wire::SessionHeader> header = wire::ParseSessionHeader(
          {session.inbox.data() + session.begin, wire::kSessionHeaderSize});
      if (!header || (header->type != wire::SessionType::kMessage &&
                      header->type != wire::SessionType::kKeepAlive)) {
        End(session, kSessionEndedAbnormally);
        return kSessionEndedAbnormally;
      }
      session.begin += wire::kSessionHeaderSize;
      if (header->type == wire::SessionType::kKeepAlive) continue;
      session.in_message = true;
      session.left = header->length;
      CountReceived(session.lana);
    }
    const size_t buffered =
        std::min<size_t>({session.left, session.end - session.begin, capacity - got});
    std::memcpy(ncb.buffer + got, session.inbox.data() + session.begin, buffered);
    session.begin += buffered;
    session.left -= static_cast<uint32_t>(buffered);
    got += buffered;
    // The rest of a large message goes straight into the caller's buffer.
    while (session.left > 0 && got < capacity) {
      const size_t want = std::min<size_t>(session.left, capacity - got);
      const ssize_t count = ::recv(session.fd.get(), ncb.buffer + got, want, MSG_DONTWAIT);
      if (count > 0) {
        got += static_cast<size_t>(count);
        session.left -= static_cast<uint32_t>(count);
        continue;
      }
      if (count == 0) {
        End(session, kSessionEndedAbnormally);
        ncb.length = static_cast<uint16_t>(got);
        return kSessionEndedAbnormally;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        End(session, kSessionEndedAbnormally);
        ncb.length = static_cast<uint16_t>(got);
        return kSessionEndedAbnormally;
      }
      if (const uint8_t code = Await(session.fd.get(), POLLIN, ncb, deadline, &session)) {
        // What was delivered stays delivered; the rest waits for the next RECEIVE.
        ncb.length = static_cast<uint16_t>(got);
        return got > 0 && code == kCommandTimedOut ? kMessageIncomplete : code;
      }
    }
    ncb.length = static_cast<uint16_t>(got);
    if (session.left == 0) {
      session.in_message = false;
      return kGood;
    }
    return kMessageIncomplete;  // the rest stays for the next RECEIVE
  }
}

uint8_t Context::State::Receive(Ncb& ncb) {
  const std::shared_ptr<Session> session = FindSession(ncb.lana_num, ncb.lsn);
  if (!session) return kIllegalLocalSession;
  ++session->receives;
  const struct Leave {
    Session& session;
    ~Leave() { --session.receives; }
  } leave{*session};
  if (const uint8_t code = Take(session->receiving, ncb, *session)) return code;
  const Holding holding{session->receiving};
  return ReceiveFrom(*session, ncb);
}

uint8_t Context::State::ReceiveAny(Ncb& ncb) {
  {
    const std::lock_guard lock(mutex);
    ++lanas[ncb.lana_num].receive_anys;
  }
  const struct Leave {
    State& state;
    uint8_t lana;
    ~Leave() {
      const std::lock_guard lock(state.mutex);
      --state.lanas[lana].receive_anys;
    }
  } leave{*this, ncb.lana_num};
  for (;;) {
    if (Cancelled(ncb)) return kCommandCancelled;
    std::vector<std::shared_ptr<Session>> sessions;
    {
      const std::lock_guard lock(mutex);
      for (const std::shared_ptr<Session>& session : lanas[ncb.lana_num].sessions) {
        if (session && (ncb.num == 0xFF || session->number == ncb.num)) sessions.push_back(session);
      }
    }
    std::vector<pollfd> waiting;
    waiting.reserve(sessions.size());
    for (const std::shared_ptr<Session>& session : sessions) {
      waiting.push_back({session->fd.get(), POLLIN, 0});
    }
    ::poll(waiting.data(), waiting.size(), kSliceMs);
    for (size_t i = 0; i < sessions.size(); ++i) {
      Session& session = *sessions[i];
      if (!waiting[i].revents && session.begin == session.end) continue;
      if (!session.receiving.TryTake()) continue;  // another RECEIVE has it
      const Holding holding{session.receiving};
      ncb.lsn = session.lsn;
      return ReceiveFrom(session, ncb);
    }
  }
}

// --- Datagrams ---

uint8_t Context::State::SendDatagram(Ncb& ncb, bool broadcast) {
  if (ncb.length > kMaxDatagram) return kIllegalBufferLength;
  wire::Datagram datagram;
  int fd = -1;
  {
    const std::lock_guard lock(mutex);
    Lana& lana = lanas[ncb.lana_num];
    const NameSlot& slot = lana.names[ncb.num];
    if (!slot.used) return kIllegalNameNumber;
    datagram.source = slot.name;
    if (!lana.datagram_socket) {
      Result<host::Fd> socket = BindUdp(config.adapters[ncb.lana_num].address, 0, false);
      if (!socket.ok()) return kNoResource;
      lana.datagram_socket = std::move(*socket);
    }
    fd = lana.datagram_socket.get();
  }
  const Adapter& adapter = config.adapters[ncb.lana_num];
  datagram.type = broadcast ? wire::DatagramType::kBroadcast : wire::DatagramType::kDirectUnique;
  datagram.id = static_cast<uint16_t>(Clock::now().time_since_epoch().count());
  datagram.source_address = adapter.address;
  datagram.source_port = static_cast<uint16_t>(config.port_base + 138);
  if (broadcast) {
    datagram.destination = wire::Name{'*'};
  } else {
    datagram.destination = NameOf(ncb.callname);
  }
  datagram.data = {ncb.buffer, ncb.length};
  const ByteVector bytes = wire::EncodeDatagram(datagram);
  // A broadcast node sends datagrams to everyone; each machine keeps those for its names.
  const sockaddr_in to = SocketAddress(adapter.broadcast, datagram.source_port);
  if (::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) < 0) {
    return kSystemError;
  }
  CountSent(ncb.lana_num);
  return kGood;
}

uint8_t Context::State::ReceiveDatagram(Ncb& ncb, bool broadcast) {
  {
    const std::lock_guard lock(mutex);
    if (ncb.num != 0xFF && !lanas[ncb.lana_num].names[ncb.num].used) return kIllegalNameNumber;
    ++lanas[ncb.lana_num].datagram_receives;
  }
  const struct Leave {
    State& state;
    uint8_t lana;
    ~Leave() {
      const std::lock_guard lock(state.mutex);
      --state.lanas[lana].datagram_receives;
    }
  } leave{*this, ncb.lana_num};
  control::Message request;
  request.kind = control::Kind::kReceiveDatagram;
  request.adapter = ncb.lana_num;
  request.number = ncb.num;
  request.flags = broadcast ? control::kBroadcast : 0;
  Waiter waiter;
  if (const uint8_t code = Ask(&ncb, request, waiter)) return code;
  const size_t copied = std::min<size_t>(waiter.payload_size, ncb.length);
  std::memcpy(ncb.buffer, waiter.payload.data(), copied);
  ncb.length = static_cast<uint16_t>(copied);
  std::copy(waiter.reply.other.begin(), waiter.reply.other.end(), ncb.callname);
  return copied < waiter.payload_size ? kMessageIncomplete : kGood;
}

// --- Status ---

uint8_t Context::State::AdapterStatus(Ncb& ncb) {
  control::Message request;
  request.kind = control::Kind::kAdapterStatus;
  request.adapter = ncb.lana_num;
  request.name = NameOf(ncb.callname);
  Waiter waiter;
  if (const uint8_t code = Ask(&ncb, request, waiter)) return code;
  const std::optional<wire::NodeStatus> status =
      wire::ParseNodeStatus({waiter.payload.data(), waiter.payload_size});
  if (!status) return kSystemError;
  // The adapter status as a program reads it: 60 bytes of counters, then 18 bytes a name.
  ByteVector bytes(60 + 18 * status->names.size());
  ByteWriter out(bytes);
  const wire::Statistics& s = status->statistics;
  out.Put(s.unit_id);
  out.U8(s.jumpers);
  out.U8(s.test_result);
  out.U8(static_cast<uint8_t>(s.version >> 8));
  out.U8(static_cast<uint8_t>(s.version));
  for (const uint16_t word : {s.period, s.crcs, s.alignment_errors, s.collisions, s.send_aborts}) {
    out.U16(word);
  }
  out.U32(s.good_sends);
  out.U32(s.good_receives);
  out.U16(s.retransmits);
  out.U16(s.no_resource);
  out.Zeros(8);
  out.U16(s.free_commands);
  out.U16(s.total_commands);
  out.U16(s.max_total_commands);
  out.Zeros(4);
  out.U16(s.pending_sessions);
  out.U16(s.max_pending_sessions);
  out.U16(s.max_sessions);
  out.U16(s.packet_size);
  out.U16(static_cast<uint16_t>(status->names.size()));
  uint8_t number = 2;
  for (const wire::StatusName& name : status->names) {
    out.Put(name.name);
    out.U8(number++);
    out.U8(static_cast<uint8_t>(((name.flags & wire::kGroupName) ? 0x80 : 0) | 0x04));
  }
  const size_t copied = CopyBytes(bytes, {ncb.buffer, ncb.length});
  ncb.length = static_cast<uint16_t>(copied);
  return copied < bytes.size() ? kMessageIncomplete : kGood;
}

uint8_t Context::State::SessionStatus(Ncb& ncb) {
  const wire::Name name = NameOf(ncb.name);
  ByteVector bytes(4);
  {
    const std::lock_guard lock(mutex);
    const Lana& lana = lanas[ncb.lana_num];
    const uint8_t number = IsAnyName(name) ? 0 : NumberOf(lana, name);
    if (!IsAnyName(name) && number == 0) return kNameNotFound;
    bytes[0] = number;
    bytes[2] = static_cast<uint8_t>(lana.datagram_receives);
    bytes[3] = static_cast<uint8_t>(lana.receive_anys);
    for (const std::shared_ptr<Session>& session : lana.sessions) {
      if (!session || (number != 0 && session->number != number)) continue;
      ++bytes[1];
      bytes.push_back(session->lsn);
      bytes.push_back(3);  // active
      bytes.insert(bytes.end(), session->local.begin(), session->local.end());
      bytes.insert(bytes.end(), session->remote.begin(), session->remote.end());
      bytes.push_back(static_cast<uint8_t>(session->receives.load()));
      bytes.push_back(static_cast<uint8_t>(session->sends.load()));
    }
  }
  if (ncb.length < 4) return kIllegalBufferLength;
  const size_t copied = CopyBytes(bytes, {ncb.buffer, ncb.length});
  ncb.length = static_cast<uint16_t>(copied);
  return copied < bytes.size() ? kMessageIncomplete : kGood;
}

// --- The context ---

Result<std::unique_ptr<Context>> Context::Open(const std::string& machine_directory) {
  Result<NetworkConfig> config = ReadNetworkConfig(machine_directory);
  if (!config.ok()) return config.status();
  Result<host::Fd> control = ConnectPackets(ControlSocketPath(machine_directory));
  if (!control.ok()) return control.status();
  auto state = std::make_unique<State>();
  state->directory = machine_directory;
  state->config = std::move(*config);
  state->control = std::move(*control);
  state->counters = MapCounters(machine_directory, false);
  State* running = state.get();
  state->reader = std::thread([running] { running->Read(); });
  return std::unique_ptr<Context>(new Context(std::move(state)));
}

Context::Context(std::unique_ptr<State> state) : state_(std::move(state)) {}

Context::~Context() {
  for (size_t lana = 0; lana < state_->config.adapters.size(); ++lana) {
    state_->Clear(static_cast<uint8_t>(lana));
  }
  {
    std::unique_lock lock(state_->mutex);
    state_->closing = true;
    state_->queued.notify_all();
    state_->idle.wait(lock, [&] { return state_->running == 0; });
  }
  ::shutdown(state_->control.get(), SHUT_RDWR);
  if (state_->reader.joinable()) state_->reader.join();
}

uint8_t Context::Submit(Ncb* ncb) {
  if (!ncb) return kInvalidNcbAddress;
  return state_->Submit(*ncb);
}

Result<PeerAddress> Context::PeerOf(uint8_t lana, uint8_t lsn) {
  if (lana >= state_->config.adapters.size()) return ERROR_INVALID_PARAMETER;
  const std::shared_ptr<Session> session = state_->FindSession(lana, lsn);
  if (!session) return ERROR_INVALID_HANDLE;
  return session->peer;
}

uint8_t Context::adapters() const { return static_cast<uint8_t>(state_->config.adapters.size()); }

}  // namespace qm::netbios
