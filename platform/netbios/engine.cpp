/*
 * Runs NetBIOS control blocks for a program, with the machine's name service at the other end of a
 * packet socket. Context::Submit checks a block, links it into the pending list and calls Step,
 * which picks the method for the command; that method keeps its stage, deadline and descriptor in
 * the block's reserve, so it can be called again until it has a final code. Requests to the name
 * service carry a tag, by which the reading thread finds the block or waiter an answer belongs to.
 * The mutex guards the tables, while a session's byte stream is guarded by its two turns, so
 * sockets are read and written without the mutex.
 */
#include "platform/netbios/engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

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

#include "base/text.h"
#include "platform/netbios/config.h"
#include "platform/netbios/control.h"
#include "platform/netbios/sockets.h"
#include "platform/netbios/wire.h"

// How a command runs. Each command is a series of steps that never block: a step either ends
// the command with its return code or says what the command waits for (an answer of the name
// service, a socket, a session's turn to send or receive, or any session of a name) and returns
// kReturnPending. A wait command takes its steps on the calling thread and, between them, waits
// there for its socket and for the thread's own eventfd, which CANCEL and the end of a turn
// write. A no-wait command takes its first step on the calling thread too, so that it completes
// at once when it can (a RECEIVE whose message has come, a SEND that the socket takes); only a
// command that must wait is parked with the context's one thread, which waits for all parked
// commands at once, takes their further steps and calls their post routines.
namespace qm::netbios {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// One deadline covers both the connection and the answer to the session request: StepCall sets it
// once, before it connects, and does not renew it between steps.
constexpr auto kConnectWait = 10s;
// A datagram to a unique name goes to the address found for it this long.
constexpr auto kResolvedLife = 60s;
// The size of a session's read-ahead buffer. It does not limit a message, as ReceiveSome reads the
// rest of a longer one straight into the caller's buffer.
constexpr size_t kInbox = 8192;

// What a command waits for between its steps (NcbReserve::waits).
enum Waits : uint8_t {
  kNothing = 0,
  kAnswer,      // the name service's answer to its request
  kSocket,      // reserve.events on reserve.fd
  kTurn,        // its session's turn to send or to receive
  kAnySession,  // a message on any session of its name (RECEIVE ANY)
};

// Nanoseconds of the steady clock, so that a change of the wall clock moves no deadline. Deadlines
// in the reserve use this unit.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}
int64_t After(std::chrono::nanoseconds wait) { return Now() + wait.count(); }
// A time-out in half seconds as a deadline; 0 means none.
int64_t DeadlineOf(uint8_t half_seconds) {
  // A value of 3 gives a deadline 1500 ms from now; the largest, 255, gives 127.5 seconds.
  return half_seconds == 0 ? 0 : After(std::chrono::milliseconds(500 * half_seconds));
}
bool Expired(int64_t deadline) { return deadline != 0 && Now() >= deadline; }
// The poll time-out until a deadline: -1 for none, rounded up so that the wait ends after it.
int PollTimeout(int64_t deadline) {
  if (deadline == 0) return -1;
  const int64_t left = deadline - Now();
  if (left <= 0) return 0;
  // With 1 ns left this gives 1 ms, with 1,500,000 ns it gives 2 ms. Rounded down, the last
  // fraction of a millisecond would become a time-out of 0, and the caller would spin until the
  // deadline. The cap keeps the value within an int; a wait that ends early because of it only
  // leads to another round.
  return static_cast<int>(std::min<int64_t>((left + 999999) / 1000000, 1 << 30));
}

// Atomic access to a plain field. The control block is the program's own plain structure, so a
// field that two threads share in it is an ordinary integer that both must reach through this
// view.
template <typename T>
std::atomic_ref<T> Shared(T& field) {
  return std::atomic_ref<T>(field);
}
// CANCEL and Clear only set this flag, which by itself interrupts nothing. The command acts on it
// when it takes a step, so whoever sets the flag must also wake the command.
bool Cancelled(Ncb& ncb) { return Shared(ncb.reserve.cancel).load() != 0; }
bool IsAnyName(const wire::Name& name) { return name[0] == '*'; }
// Without the no-wait bit, so that both forms of a command compare equal to the same constant.
uint8_t CommandOf(const Ncb& ncb) { return ncb.command & ~kNoWait; }
bool IsNoWait(const Ncb& ncb) { return (ncb.command & kNoWait) != 0; }

// Adds one to the eventfd's count. Several signals before the next look merge into one wake-up,
// and one sent while nobody polls is kept, so a waiter that polls a moment later still returns at
// once.
void Signal(int fd) {
  const uint64_t one = 1;
  static_cast<void>(::write(fd, &one, sizeof one));
}
// Takes the whole count and so sets it back to zero. The eventfds here are non-blocking, so a read
// with nothing to take returns at once.
void Drain(int fd) {
  uint64_t count = 0;
  static_cast<void>(::read(fd, &count, sizeof count));
}

// Each thread that waits for a command has an eventfd, made when it first waits.
class ThreadWake {
 public:
  ~ThreadWake() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A failed eventfd call leaves -1, so the next call tries again. Submit turns the -1 into
  // kNoResource before the command is counted or linked.
  int fd() {
    if (fd_ < 0) fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd_;
  }

 private:
  int fd_ = -1;
};
thread_local ThreadWake thread_wake;

// Post routines of commands that completed at once: they run when the outermost Submit of the
// thread returns, so that a post routine that submits again does not nest.
struct Deferred {
  Ncb* ncb;
  PostRoutine routine;
};
// Counts the nested Submits of this thread: 1 in a program's own call, 2 when a deferred post
// routine submits from within it. On the context's thread a post routine starts at 0, so a Submit
// made there is itself the outermost and runs the posts it defers.
thread_local int submit_depth = 0;
thread_local std::vector<Deferred> deferred_posts;

// In the outermost Submit of the thread. Posts that these submit complete at once are
// appended, and run in turn.
void RunDeferredPosts() {
  if (submit_depth != 1) return;
  // The loop goes by index and copies each entry before the call, because a post routine that
  // submits can append to this vector and move its storage. The entries stay until all have run,
  // so the size grows with what is appended.
  for (size_t i = 0; i < deferred_posts.size(); ++i) {
    const Deferred post = deferred_posts[i];
    post.routine(post.ncb);
  }
  deferred_posts.clear();
}

// A turn that one command at a time holds; those that wait for it are woken when it is given.
struct Turn {
  std::atomic<bool> busy = false;
  // The exchange tells whether the turn was free. Its acquire pairs with the store in Give, so
  // that the new holder sees the receive state as the last holder left it.
  bool TryTake() { return !busy.exchange(true, std::memory_order_acquire); }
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
  // Set once, by End, and never cleared. Commands that find it set give up with the code in `why`.
  std::atomic<bool> ended = false;            // hung up, closed by the peer, or broken
  std::atomic<uint8_t> why = kSessionClosed;  // what commands get once it has ended
  Turn sending;                               // one message is written at a time
  Turn receiving;                             // guards the receive state below
  std::atomic<int> turn_waiters = 0;          // commands that wait for either turn
  std::atomic<int> receives = 0;
  std::atomic<int> sends = 0;
  // The bytes from `begin` to `end` have been read but not delivered. `in_message` tells how to
  // take the next byte: as part of a message body with `left` bytes to go, or as the start of a
  // header. All of it outlives a command, so that one RECEIVE can go on where the last one
  // stopped.
  std::array<uint8_t, kInbox> inbox;
  size_t begin = 0;
  size_t end = 0;
  bool in_message = false;
  uint32_t left = 0;  // of the message being delivered
  // Guarded by the context's mutex: commands that work on the session hold it alive.
  int pins = 0;
  // The session's reference to itself while `pins` is above zero. With it End can drop the table's
  // reference at once although commands still use the object. Unpin must clear it with the last
  // pin, or the session would keep itself alive for good.
  std::shared_ptr<Session> pinned;

  ~Session() {
    // Unread bytes would make the host reset the connection, and the peer could lose what it
    // has not read yet.
    uint8_t drain[4096];
    // Reads and drops what is there without waiting. It stops when nothing is left, at the peer's
    // end of stream or on an error. The descriptor is a member, so it closes only after this body
    // has run.
    while (fd && ::recv(fd.get(), drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
  }
};

// A name of this context on one adapter. `deleting` marks a name whose deletion was asked for
// while it still had sessions: the slot stays in use until End removes the last of them.
struct NameSlot {
  bool used = false;
  bool group = false;
  bool deleting = false;
  wire::Name name{};
};

// What the context keeps for one adapter, guarded by the mutex. Both tables are indexed by the
// number the program sees. Name number 0 stands for "not found" in NumberOf, and Open hands out
// session numbers 1 to 254, so session entries 0 and 255 stay empty.
struct Lana {
  bool reset = false;
  uint8_t max_sessions = 16;
  uint16_t max_commands = 16;
  uint8_t max_names = 16;
  std::array<NameSlot, 256> names;                     // by name number
  std::array<std::shared_ptr<Session>, 256> sessions;  // by session number
  uint32_t opening = 0;                                // LISTENs and CALLs under way
  uint8_t last_lsn = 0;
  // Raised by Submit and lowered by Complete, so it covers the adapter's commands in the pending
  // list. Submit holds it to `max_commands`, and Clear waits for it to reach 0.
  uint32_t outstanding = 0;
  uint32_t datagram_receives = 0;
  uint32_t receive_anys = 0;
  host::Fd datagram_socket;
};

// An internal request to the name service, on the asking thread's stack.
struct Waiter {
  // The asking thread sleeps on this; the reading thread must have written `reply` before it sets
  // it.
  std::atomic<bool> done = false;
  control::Message reply;
};

// Where a unique name was found, for its datagrams.
struct Resolved {
  uint32_t address = 0;
  bool group = false;
  Clock::time_point found;
};

// RESET and CANCEL count as known but do not get as far as Step: Submit runs them itself.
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

// Not in this list: adding and deleting names, sending datagrams, unlinking, RESET and CANCEL.
// CANCEL answers kNotValidToCancel for a pending command of those kinds and leaves it running.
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

// For these commands Submit refuses a null buffer with a length above 0. CANCEL is left out
// although it uses the field, since there the field holds the address of another control block.
bool UsesBuffer(uint8_t command) {
  switch (command) {
    case kSend:
    case kChainSend:
    case kReceive:
    case kReceiveAny:
    case kSendDatagram:
    case kSendBroadcastDatagram:
    case kReceiveDatagram:
    case kReceiveBroadcastDatagram:
    case kAdapterStatus:
    case kSessionStatus:
      return true;
    default:
      return false;
  }
}

// Ends a command that was not linked into the pending list; no post routine is called here.
// `cmd_cplt` is stored last, with release, so that a thread that sees the final code there also
// sees `retcode`.
uint8_t Immediate(Ncb& ncb, uint8_t code) {
  ncb.retcode = code;
  Shared(ncb.cmd_cplt).store(code, std::memory_order_release);
  return code;
}

// Takes a place for a session about to open; kSessionTableFull when there is none.
uint8_t ReserveSession(Lana& lana) {
  // The mutex must be held. Sessions about to open count as well as open ones, or two CALLs could
  // both pass the check for the last place. With a limit of 16, 14 open and 2 opening, the next
  // one is refused. A place taken here must be returned just once, by Open or by GiveBackSession.
  const size_t open = static_cast<size_t>(
      std::count_if(lana.sessions.begin(), lana.sessions.end(), [](const auto& s) { return !!s; }));
  if (open + lana.opening >= lana.max_sessions) return kSessionTableFull;
  ++lana.opening;
  return kGood;
}

// The mutex must be held. The result 0 means that the name is not in the table.
uint8_t NumberOf(const Lana& lana, const wire::Name& name) {
  for (size_t i = 0; i < lana.names.size(); ++i) {
    if (lana.names[i].used && lana.names[i].name == name) return static_cast<uint8_t>(i);
  }
  return 0;
}

// The adapter status as a program reads it: 60 bytes of counters, then 18 bytes a name.
uint8_t FormatAdapterStatus(Ncb& ncb, Bytes node_status) {
  // Runs on the reading thread, through Deliver, and writes into the program's buffer while the
  // command is still pending.
  const std::optional<wire::NodeStatus> status = wire::ParseNodeStatus(node_status);
  if (!status) return kSystemError;
  // A machine with two names gives 60 + 2 * 18 = 96 bytes. The fixed part below must add up to
  // exactly 60, because the names follow it without a gap.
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
  // The numbers count up from 2 in the order of the reply. They are made here, so they need not be
  // the numbers the names were added under.
  uint8_t number = 2;
  for (const wire::StatusName& name : status->names) {
    out.Put(name.name);
    out.U8(number++);
    // A group name gives 0x84, any other name 0x04.
    out.U8(static_cast<uint8_t>(((name.flags & wire::kGroupName) ? 0x80 : 0) | 0x04));
  }
  // A buffer that is too short gets the leading part, and `length` tells how much. With 96 bytes
  // to give and room for 60, the program gets the counters alone and kMessageIncomplete.
  const size_t copied = CopyBytes(bytes, {ncb.buffer, ncb.length});
  ncb.length = static_cast<uint16_t>(copied);
  return copied < bytes.size() ? kMessageIncomplete : kGood;
}

}  // namespace

class Context::State {
 public:
  std::string directory;
  // The configuration, the default limits and the control socket are set by Context::Open before
  // the reading thread starts and stay as they are, so they are read without the mutex.
  NetworkConfig config;
  Limits defaults;
  host::Fd control;
  std::thread reader;
  Counters* counters = nullptr;

  // Guards the adapters, the pending and parked lists, the requests to the name service, the
  // resolved names and the sessions' pins. Held only for short steps: never across a wait, a
  // socket call of a session or a post routine.
  std::mutex mutex;
  std::array<Lana, kMaxAdapters> lanas;
  Ncb* pending = nullptr;
  // Three tables of requests under way, each for its own kind of asker: a thread that sleeps in
  // AskInternal, a command, and the look-up of a datagram's address, for which nobody waits. They
  // draw their tags from one counter, so that an answer can be told apart by its tag alone.
  std::map<uint32_t, Waiter*> waiters;  // internal requests
  std::map<uint32_t, Ncb*> asked;       // requests of commands
  std::map<uint32_t, wire::Name> resolving;
  std::map<wire::Name, Resolved> resolved;
  // Tag 0 is skipped when the counter wraps, because 0 in a command's reserve means that it has no
  // request under way.
  uint32_t next_tag = 1;
  // Set when the reading thread ends. From then on nothing would answer, so Ask and AskInternal
  // refuse with kSystemError and datagrams use the broadcast address.
  bool gone = false;
  std::condition_variable idle;
  std::atomic<int> completion_waiters = 0;  // CANCELs that wait for their command

  // The context's thread, for no-wait commands that wait; it starts with the first.
  host::Fd loop_wake;
  Ncb* parked = nullptr;
  std::thread loop;
  bool closing = false;

  ~State() {
    // The counters are a shared mapping and may be absent; CountSent and CountReceived then do
    // nothing.
    if (counters) ::munmap(counters, sizeof(Counters));
  }

  void Read();
  void Deliver(Ncb& ncb, const control::Message& message, Bytes payload, host::Fd passed);
  void Loop();
  uint8_t Submit(Ncb& ncb);
  uint8_t RunHere(Ncb& ncb);
  void Block(Ncb& ncb);
  void Park(Ncb& ncb);
  enum class Post { kNone, kDeferred, kNow };
  void Complete(Ncb& ncb, uint8_t code, Post post);
  void Wake(Ncb& ncb);  // mutex held
  uint8_t Step(Ncb& ncb);

  uint8_t Ask(Ncb& ncb, control::Message request);
  uint8_t AskInternal(control::Message request);

  uint8_t Reset(Ncb& ncb);
  void Clear(uint8_t lana);
  uint8_t Cancel(Ncb& ncb);
  uint8_t StepAddName(Ncb& ncb, bool group);
  uint8_t StepDeleteName(Ncb& ncb);
  uint8_t StepCall(Ncb& ncb);
  uint8_t StepCallOnFrames(Ncb& ncb);
  uint8_t StepListen(Ncb& ncb);
  uint8_t Open(Ncb& ncb, host::Fd fd, const wire::Name& local, const wire::Name& remote,
               uint8_t number, uint32_t address);
  void GiveBackSession(uint8_t lana);
  uint8_t StepHangUp(Ncb& ncb);
  uint8_t StepSend(Ncb& ncb, bool chain);
  uint8_t StepReceive(Ncb& ncb);
  uint8_t StepReceiveAny(Ncb& ncb);
  uint8_t ContinueReceive(Ncb& ncb, Session& session);
  uint8_t ReceiveSome(Session& session, Ncb& ncb);
  uint8_t SendDatagram(Ncb& ncb, bool broadcast);
  uint32_t DatagramAddress(uint8_t lana, const wire::Name& name);
  uint8_t StepReceiveDatagram(Ncb& ncb, bool broadcast);
  uint8_t StepAdapterStatus(Ncb& ncb);
  uint8_t SessionStatus(Ncb& ncb);

  Session* Pin(Ncb& ncb, uint8_t lana, uint8_t lsn);
  void Unpin(Ncb& ncb);
  bool TakeTurn(Ncb& ncb, Session& session, Turn& turn);
  void Give(Session& session, Turn& turn);
  void WakeTurnWaiters(Session& session);
  void End(Session& session, uint8_t why);
  void CountSent(uint8_t lana) {
    if (counters) netbios::Count(counters->sent[lana]);
  }
  void CountReceived(uint8_t lana) {
    if (counters) netbios::Count(counters->received[lana]);
  }
};

// --- The name service ---

void Context::State::Read() {
  // Large enough for the fixed message and the largest payload. The loop ends on a failed read or
  // on a packet shorter than the fixed message, which is also how the shutdown in the destructor
  // stops this thread.
  std::array<uint8_t, sizeof(control::Message) + control::kMaxPayload> bytes;
  for (;;) {
    host::Fd passed;
    Result<size_t> count = ReceivePacket(control.get(), bytes, &passed);
    if (!count.ok() || *count < sizeof(control::Message)) break;
    control::Message message;
    std::memcpy(static_cast<void*>(&message), bytes.data(), sizeof message);
    const Bytes payload = Bytes(bytes).subspan(sizeof message, *count - sizeof message);
    Ncb* ncb = nullptr;
    {
      const std::lock_guard lock(mutex);
      // The entry is removed before the waiter is released, so that the failure path at the end of
      // this method cannot find it again.
      if (const auto found = waiters.find(message.tag); found != waiters.end()) {
        Waiter& waiter = *found->second;
        waiters.erase(found);
        waiter.reply = message;
        waiter.done = true;
        waiter.done.notify_all();
        continue;
      }
      if (const auto found = resolving.find(message.tag); found != resolving.end()) {
        // Only a name that was found is remembered. Otherwise the entry in `resolving` just goes,
        // and the next datagram to that name asks again.
        if (message.kind == control::Kind::kDone && message.code == kGood) {
          resolved[found->second] = {message.address, (message.flags & control::kGroup) != 0,
                                     Clock::now()};
        }
        resolving.erase(found);
        continue;
      }
      const auto found = asked.find(message.tag);
      if (found == asked.end()) continue;  // a session for a LISTEN that is gone closes here
      ncb = found->second;
      asked.erase(found);
      // From here CANCEL has no request to withdraw at the name service; the answer is already on
      // its way to the command.
      ncb->reserve.tag = 0;
    }
    // Read before `ready` is set. After that the context's thread may complete a no-wait command,
    // and its post routine may already use the block for something else.
    const bool no_wait = IsNoWait(*ncb);
    Deliver(*ncb, message, payload, std::move(passed));
    // From here the command may complete on its own thread: `ncb` is not touched again.
    Shared(ncb->reserve.ready).store(1, std::memory_order_release);
    if (no_wait) {
      Signal(loop_wake.get());
    } else {
      Shared(ncb->reserve.ready).notify_all();
    }
  }
  // The name service has gone: what waits for it ends.
  std::vector<Ncb*> orphans;
  {
    const std::lock_guard lock(mutex);
    // Set under the same lock that empties the tables. Ask checks it under that lock too, so a
    // request is either in the table and ended here, or refused there.
    gone = true;
    for (auto& [tag, waiter] : waiters) {
      waiter->reply.kind = control::Kind::kDone;
      waiter->reply.code = kSystemError;
      waiter->done = true;
      waiter->done.notify_all();
    }
    waiters.clear();
    for (auto& [tag, ncb] : asked) orphans.push_back(ncb);
    asked.clear();
  }
  // The commands were taken out of the table under the mutex and are released without it. Each
  // takes its next step, finds kSystemError in its reserve and cleans up by its usual path.
  for (Ncb* ncb : orphans) {
    ncb->reserve.code = kSystemError;
    const bool no_wait = IsNoWait(*ncb);
    Shared(ncb->reserve.ready).store(1, std::memory_order_release);
    if (no_wait) {
      Signal(loop_wake.get());
    } else {
      Shared(ncb->reserve.ready).notify_all();
    }
  }
}

// Keeps what the command needs of its answer; it runs on the reading thread.
void Context::State::Deliver(Ncb& ncb, const control::Message& message, Bytes payload,
                             host::Fd passed) {
  NcbReserve& reserve = ncb.reserve;
  // Only a message of kind kDone carries a result code. The other kinds bring data and count as
  // good until a case below says otherwise.
  reserve.code = message.kind == control::Kind::kDone ? message.code : kGood;
  reserve.number = message.number;
  reserve.address = message.address;
  switch (CommandOf(ncb)) {
    case kListen:
    case kCall:
      // The descriptor becomes a plain number in the reserve, and from here the command's next
      // step must take it over. A descriptor that no case releases closes when `passed` goes out
      // of scope.
      if (message.kind == control::Kind::kListened && passed) {
        reserve.fd = passed.release();
        // A LISTEN may have been posted for any caller, so the name that called replaces what the
        // program put there. StepListen then uses it as the session's remote name.
        if (CommandOf(ncb) == kListen) {
          std::copy(message.other.begin(), message.other.end(), ncb.callname);
        }
        // On frames the peer's station address.
        CopyBytes(payload, reserve.scratch);
      } else if (message.kind == control::Kind::kListened ||
                 (CommandOf(ncb) == kListen && reserve.code == kGood)) {
        reserve.code = kSystemError;  // a session without its socket
      }
      break;
    case kReceiveDatagram:
    case kReceiveBroadcastDatagram:
      if (message.kind == control::Kind::kDatagram) {
        // A datagram of 300 bytes for a buffer of 100 leaves `done` at 100 and ends with
        // kMessageIncomplete. `length` is left alone here; StepReceiveDatagram sets it when the
        // command ends.
        const size_t copied = CopyBytes(payload, {ncb.buffer, ncb.length});
        reserve.done = static_cast<uint32_t>(copied);
        std::copy(message.other.begin(), message.other.end(), ncb.callname);
        reserve.code = copied < payload.size() ? kMessageIncomplete : kGood;
      }
      break;
    case kAdapterStatus:
      if (message.kind == control::Kind::kStatus) reserve.code = FormatAdapterStatus(ncb, payload);
      break;
    default:
      break;
  }
}

uint8_t Context::State::Ask(Ncb& ncb, control::Message request) {
  // Cleared before the request can be answered. Done after the send, it could wipe out an answer
  // that had already come, and the command would wait for good.
  Shared(ncb.reserve.ready).store(0);
  {
    const std::lock_guard lock(mutex);
    // Checked under the mutex in which the tag is also set. CANCEL sets its flag and reads the tag
    // under the same mutex, so either this sees the flag or CANCEL sees the tag and withdraws the
    // request at the name service.
    if (Cancelled(ncb)) return kCommandCancelled;
    if (gone) return kSystemError;
    request.tag = next_tag++;
    if (next_tag == 0) next_tag = 1;
    // Entered before the packet is sent, as the reading thread may have the answer before
    // SendPacket returns.
    asked[request.tag] = &ncb;
    ncb.reserve.tag = request.tag;
  }
  Shared(ncb.reserve.waits).store(kAnswer);
  if (SendPacket(control.get(), BytesOf(request), {}) != NO_ERROR) {
    const std::lock_guard lock(mutex);
    // Whoever removes the entry decides how the command goes on. If the reading thread has removed
    // it, the command is released through `ready`, and failing it here as well would end it twice.
    if (asked.erase(request.tag) == 0) return kReturnPending;  // answered after all
    ncb.reserve.tag = 0;
    Shared(ncb.reserve.waits).store(kNothing);
    return kSystemError;
  }
  return kReturnPending;
}

// Asks and sleeps until the answer comes. It must not run on the reading thread, which brings that
// answer, nor with the mutex held, which the reading thread needs to find the waiter.
uint8_t Context::State::AskInternal(control::Message request) {
  Waiter waiter;
  {
    const std::lock_guard lock(mutex);
    if (gone) return kSystemError;
    request.tag = next_tag++;
    if (next_tag == 0) next_tag = 1;
    waiters[request.tag] = &waiter;
  }
  if (SendPacket(control.get(), BytesOf(request), {}) != NO_ERROR) {
    const std::lock_guard lock(mutex);
    // If the entry is already gone, the reading thread has taken the waiter, which lives on this
    // stack. The method then has to wait for it like after a good send.
    if (waiters.erase(request.tag) == 1) return kSystemError;
  }
  waiter.done.wait(false);
  return waiter.reply.code;
}

// --- Running commands ---

uint8_t Context::State::Submit(Ncb& ncb) {
  const uint8_t command = CommandOf(ncb);
  const bool no_wait = IsNoWait(ncb);
  // The adapter first: the probe with an invalid command tells whether an adapter is there.
  if (ncb.lana_num >= config.adapters.size()) return Immediate(ncb, kInvalidAdapter);
  if (!Known(command)) return Immediate(ncb, kIllegalCommand);
  // Checked before anything is counted or linked, so these refusals need no clean-up. A null
  // buffer with length 0 passes, which allows an empty message.
  if (UsesBuffer(command) && ncb.length > 0 && !ncb.buffer) {
    return Immediate(ncb, kIllegalBufferLength);
  }
  if (command == kChainSend && ncb.chain.length > 0 && !ncb.chain.buffer) {
    return Immediate(ncb, kIllegalBufferLength);
  }
  if (command == kReset || command == kCancel) {
    // They run on the calling thread; a no-wait one posts like any other command.
    const PostRoutine routine = no_wait ? ncb.post : nullptr;
    // RESET and CANCEL are neither linked nor counted against the adapter's commands. A RESET that
    // counted would wait in Clear for itself.
    ++submit_depth;
    const uint8_t code = Immediate(ncb, command == kReset ? Reset(ncb) : Cancel(ncb));
    if (routine) deferred_posts.push_back({&ncb, routine});
    RunDeferredPosts();
    --submit_depth;
    return code;
  }
  // Only a command that waits on this thread needs the thread's eventfd. A no-wait command is
  // woken through the context's own.
  const int wake = no_wait ? -1 : thread_wake.fd();
  if (!no_wait && wake < 0) return Immediate(ncb, kNoResource);
  {
    const std::lock_guard lock(mutex);
    Lana& lana = lanas[ncb.lana_num];
    lana.reset = true;  // an adapter that was never reset takes the defaults
    if (lana.outstanding >= lana.max_commands) return Immediate(ncb, kTooManyCommands);
    ++lana.outstanding;
    // The program may hand in a block with anything in its reserve, or one used before, so each
    // command starts from a fresh one: stage 0, no tag, no cancel flag. It happens before the
    // block is linked, as other threads look at linked blocks.
    ncb.reserve = NcbReserve{};
    ncb.reserve.wake = wake;
    ncb.reserve.next = pending;
    pending = &ncb;
    // Both fields show "pending" before the first step, so a program that polls either one cannot
    // take the code of an earlier command for this one's.
    ncb.retcode = kReturnPending;
    Shared(ncb.cmd_cplt).store(kReturnPending, std::memory_order_relaxed);
  }
  ++submit_depth;
  uint8_t code = kGood;
  if (!no_wait) {
    // A wait command does not run its post routine; its result is the return value.
    code = RunHere(ncb);
    Complete(ncb, code, Post::kNone);
  } else if (const uint8_t first = Step(ncb); first == kReturnPending) {
    // Once parked, the block belongs to the context's thread, which may complete it at any moment,
    // so it is not read again here.
    Park(ncb);
  } else {
    Complete(ncb, first, Post::kDeferred);
  }
  RunDeferredPosts();
  --submit_depth;
  // A no-wait command returns kGood even when its first step failed. The command's own result is
  // in the block, and the post routine is called for it as usual.
  return code;
}

uint8_t Context::State::RunHere(Ncb& ncb) {
  for (;;) {
    const uint8_t code = Step(ncb);
    if (code != kReturnPending) return code;
    // Block may return for a stale signal or an early time-out. That does no harm, because the
    // step looks again at the state it needs and goes back to waiting.
    Block(ncb);
  }
}

// Waits on the calling thread for what the command waits for, or for its eventfd.
void Context::State::Block(Ncb& ncb) {
  NcbReserve& reserve = ncb.reserve;
  const int wake = reserve.wake;
  // `waits` was set by the step that has just returned kReturnPending, and the next Step sets it
  // back to kNothing.
  switch (Shared(reserve.waits).load()) {
    case kAnswer:
      // CANCEL reaches the name service, which answers the command first.
      Shared(reserve.ready).wait(0, std::memory_order_acquire);
      return;
    case kSocket: {
      pollfd waiting[2] = {{reserve.fd, reserve.events, 0}, {wake, POLLIN, 0}};
      // Only the eventfd is emptied. What the socket has to say is left for the next step, which
      // makes the system call itself.
      if (::poll(waiting, 2, PollTimeout(reserve.deadline)) > 0 && waiting[1].revents) Drain(wake);
      return;
    }
    case kTurn: {
      pollfd waiting{wake, POLLIN, 0};
      if (::poll(&waiting, 1, PollTimeout(reserve.deadline)) > 0) Drain(wake);
      return;
    }
    // The sessions are collected afresh for each wait. One that opens after this is not in the
    // set, but Open finds the command waiting for any session and writes its eventfd, so the next
    // round includes it.
    case kAnySession: {
      std::vector<pollfd> waiting{{wake, POLLIN, 0}};
      {
        const std::lock_guard lock(mutex);
        for (const std::shared_ptr<Session>& session : lanas[ncb.lana_num].sessions) {
          if (session && (ncb.num == 0xFF || session->number == ncb.num)) {
            waiting.push_back({session->fd.get(), POLLIN, 0});
          }
        }
      }
      if (::poll(waiting.data(), waiting.size(), PollTimeout(reserve.deadline)) > 0 &&
          waiting[0].revents) {
        Drain(wake);
      }
      return;
    }
    default:
      return;
  }
}

void Context::State::Park(Ncb& ncb) {
  {
    const std::lock_guard lock(mutex);
    ncb.reserve.parked = parked;
    parked = &ncb;
    // The thread starts with the first command that has to wait, so a program that uses wait
    // commands alone never gets it. The check and the start are both under the mutex, which keeps
    // two callers from starting two.
    if (!loop.joinable()) loop = std::thread([this] { Loop(); });
  }
  Signal(loop_wake.get());
}

// The context's thread: it waits for every parked command at once and takes its next step when
// what it waits for has come, its time is up or it was cancelled.
void Context::State::Loop() {
  std::vector<pollfd> waiting;
  std::vector<Ncb*> owners;  // of each entry of `waiting` but the first
  std::vector<Ncb*> ready_sockets;
  std::vector<Ncb*> due;
  for (;;) {
    // Each round builds the poll set anew from the parked list. Entry 0 is the thread's own
    // eventfd, and `owners` runs parallel to `waiting`, so entry i of one names the command for
    // entry i of the other.
    waiting.assign(1, {loop_wake.get(), POLLIN, 0});
    owners.assign(1, nullptr);
    int64_t soonest = 0;
    bool at_once = false;
    {
      const std::lock_guard lock(mutex);
      // Leaving is allowed only with no command parked, since nobody else would take their steps.
      if (closing && !parked) return;
      for (Ncb* ncb = parked; ncb; ncb = ncb->reserve.parked) {
        NcbReserve& reserve = ncb->reserve;
        // One poll serves all parked commands, so its time-out is that of the earliest deadline.
        // With deadlines in 2 s and 5 s it wakes after 2 s, and the later command just stays
        // parked.
        if (reserve.deadline != 0 && (soonest == 0 || reserve.deadline < soonest)) {
          soonest = reserve.deadline;
        }
        // A command that waits for an answer waits for it even when cancelled: the name
        // service answers it first.
        const uint8_t waits = Shared(reserve.waits).load();
        if (waits == kAnswer) {
          at_once |= Shared(reserve.ready).load() != 0;
        } else if (Cancelled(*ncb)) {
          at_once = true;
        } else if (waits == kSocket) {
          // A command that waits for a turn adds no entry: it is called through the eventfd when a
          // turn is given back.
          waiting.push_back({reserve.fd, reserve.events, 0});
          owners.push_back(ncb);
        } else if (waits == kAnySession) {
          for (const std::shared_ptr<Session>& session : lanas[ncb->lana_num].sessions) {
            if (session && (ncb->num == 0xFF || session->number == ncb->num)) {
              waiting.push_back({session->fd.get(), POLLIN, 0});
              owners.push_back(ncb);
            }
          }
        }
      }
    }
    const int count = ::poll(waiting.data(), waiting.size(), at_once ? 0 : PollTimeout(soonest));
    const bool woken = count > 0 && waiting[0].revents;
    // Emptied before the parked list is looked at. A signal that comes later stays in the eventfd
    // and ends the next poll at once; emptying it after the look could lose that signal.
    if (woken) Drain(loop_wake.get());
    ready_sockets.clear();
    for (size_t i = 1; count > 0 && i < waiting.size(); ++i) {
      if (waiting[i].revents) ready_sockets.push_back(owners[i]);
    }
    // Sorted for the binary search below. A RECEIVE ANY may appear several times, once for each
    // ready session, which the search does not mind.
    std::sort(ready_sockets.begin(), ready_sockets.end());
    due.clear();
    {
      const std::lock_guard lock(mutex);
      for (Ncb** link = &parked; *link;) {
        Ncb* ncb = *link;
        NcbReserve& reserve = ncb->reserve;
        const uint8_t waits = Shared(reserve.waits).load();
        // A wake-up alone makes each command that waits for a turn try again, as the signal does
        // not say whose turn it was. For a RECEIVE ANY the wake-up is not enough: it runs when a
        // socket is ready, and a session just opened joins the poll set in the next round.
        const bool run =
            waits == kAnswer
                ? Shared(reserve.ready).load() != 0
                : Cancelled(*ncb) || Expired(reserve.deadline) || (waits == kTurn && woken) ||
                      std::binary_search(ready_sockets.begin(), ready_sockets.end(), ncb);
        if (!run) {
          link = &reserve.parked;
          continue;
        }
        *link = reserve.parked;
        reserve.parked = nullptr;
        due.push_back(ncb);
      }
    }
    // The steps are taken without the mutex, which they lock themselves. The commands were
    // unlinked from the parked list first but remain in the pending list, so CANCEL can still find
    // them.
    for (Ncb* ncb : due) {
      const uint8_t code = Step(*ncb);
      if (code == kReturnPending) {
        // No signal is needed here, as this same thread rebuilds its poll set next.
        const std::lock_guard lock(mutex);
        ncb->reserve.parked = parked;
        parked = ncb;
      } else {
        Complete(*ncb, code, Post::kNow);
      }
    }
  }
}

void Context::State::Complete(Ncb& ncb, uint8_t code, Post post) {
  {
    // The block leaves the pending list before its final code is stored. After that store the
    // program may free or reuse it, and a list that still led through it would be broken.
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
  // Read before the final code is stored, since from then on the program may change the block.
  const PostRoutine routine = ncb.post;
  // A wait command normally has nobody asleep on its completion field, so the notification is
  // saved unless a CANCEL has announced itself through `completion_waiters`.
  const bool notify = post != Post::kNone || completion_waiters.load() > 0;
  ncb.retcode = code;
  Shared(ncb.cmd_cplt).store(code, std::memory_order_release);
  if (notify) Shared(ncb.cmd_cplt).notify_all();
  if (!routine) return;
  // The context's thread calls the routine directly, with no lock held, so the routine may submit
  // further commands. Other parked commands take no steps until it returns.
  if (post == Post::kNow) {
    routine(&ncb);
  } else if (post == Post::kDeferred) {
    deferred_posts.push_back({&ncb, routine});
  }
}

void Context::State::Wake(Ncb& ncb) {
  // Both kinds sleep on an eventfd, but on different ones: the no-wait command on the context's,
  // the wait command on that of its calling thread.
  if (IsNoWait(ncb)) {
    Signal(loop_wake.get());
  } else if (ncb.reserve.wake >= 0) {
    Signal(ncb.reserve.wake);  // the thread is still in the command: its eventfd is open
  }
}

uint8_t Context::State::Step(Ncb& ncb) {
  NcbReserve& reserve = ncb.reserve;
  // The step starts with no wait recorded. If the command waited for a turn, its place in the
  // session's count is given up here, which is the other half of the increment in TakeTurn; the
  // session is still pinned then.
  if (Shared(reserve.waits).exchange(kNothing) == kTurn) {
    static_cast<Session*>(reserve.session)->turn_waiters.fetch_sub(1);
  }
  switch (CommandOf(ncb)) {
    case kCall:
      return StepCall(ncb);
    case kListen:
      return StepListen(ncb);
    case kHangUp:
      return StepHangUp(ncb);
    case kSend:
      return StepSend(ncb, false);
    case kChainSend:
      return StepSend(ncb, true);
    case kReceive:
      return StepReceive(ncb);
    case kReceiveAny:
      return StepReceiveAny(ncb);
    case kSendDatagram:
      return SendDatagram(ncb, false);
    case kSendBroadcastDatagram:
      return SendDatagram(ncb, true);
    case kReceiveDatagram:
      return StepReceiveDatagram(ncb, false);
    case kReceiveBroadcastDatagram:
      return StepReceiveDatagram(ncb, true);
    case kAddName:
      return StepAddName(ncb, false);
    case kAddGroupName:
      return StepAddName(ncb, true);
    case kDeleteName:
      return StepDeleteName(ncb);
    case kAdapterStatus:
      return StepAdapterStatus(ncb);
    case kSessionStatus:
      return SessionStatus(ncb);
    case kUnlink:
      // UNLINK succeeds without doing anything.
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
      if (ncb->lana_num != lana_number) continue;
      // The flag reaches commands that wait for a socket, a turn or any session. Those that wait
      // for the name service sleep until they are answered, which the kReset request below brings
      // about.
      Shared(ncb->reserve.cancel).store(1);
      Wake(*ncb);
    }
    // Moving the pointers out empties the table, so no command can pin these sessions any more,
    // while the local list keeps them alive for End, which takes the mutex itself.
    for (std::shared_ptr<Session>& session : lana.sessions) {
      if (session) sessions.push_back(std::move(session));
    }
    // The names go before the sessions are ended. End then finds no slot marked for deletion and
    // sends no separate request for each name.
    for (NameSlot& slot : lana.names) slot = NameSlot{};
  }
  for (const std::shared_ptr<Session>& session : sessions) End(*session, kSessionClosed);
  // The name service ends what waits there and forgets the context's names.
  control::Message request;
  request.kind = control::Kind::kReset;
  request.adapter = lana_number;
  Ignore(static_cast<Status>(AskInternal(request)));
  std::unique_lock lock(mutex);
  // On the context's own thread (a post routine that resets) the parked commands end, cancelled,
  // once it returns to them.
  if (loop.get_id() == std::this_thread::get_id()) return;
  // The wait is limited: after 5 seconds the method returns even if commands are still
  // outstanding.
  idle.wait_for(lock, 5s, [&] { return lanas[lana_number].outstanding == 0; });
}

uint8_t Context::State::Reset(Ncb& ncb) {
  Clear(ncb.lana_num);
  const std::lock_guard lock(mutex);
  Lana& lana = lanas[ncb.lana_num];
  if (ncb.lsn != 0) {  // the adapter is given back
    lana.reset = false;
    lana.max_sessions = defaults.sessions;
    lana.max_commands = defaults.commands;
    lana.max_names = defaults.names;
    return kGood;
  }
  // The program's 0 asks for the default and any other value is capped at 254: 20 stays 20, 255
  // becomes 254. The cap applies to what the program asks for, so a default number of commands may
  // be larger.
  const auto limit = [](uint8_t wanted, auto fallback) -> decltype(fallback) {
    return wanted == 0 ? fallback : std::min<uint8_t>(wanted, 254);
  };
  lana.reset = true;
  lana.max_sessions = limit(ncb.reset.sessions, defaults.sessions);
  lana.max_commands = limit(ncb.reset.commands, defaults.commands);
  lana.max_names = limit(ncb.reset.names, defaults.names);
  return kGood;
}

uint8_t Context::State::Cancel(Ncb& ncb) {
  // The buffer field holds the address of the block to cancel. It comes from the program, so it is
  // only compared with the pending blocks and is not read until it has been found among them.
  Ncb* target = reinterpret_cast<Ncb*>(ncb.buffer);
  uint32_t tag = 0;
  {
    const std::lock_guard lock(mutex);
    Ncb* found = pending;
    while (found && found != target) found = found->reserve.next;
    if (!found) return kCompletedWhileCancelling;
    if (!MayBeCancelled(CommandOf(*target))) return kNotValidToCancel;
    // The flag, the tag and the wake-up belong under one lock. Ask registers its request under the
    // same lock, so no request can slip in between unseen.
    Shared(target->reserve.cancel).store(1);
    tag = target->reserve.tag;
    ++completion_waiters;  // before the command can complete, so that it says when it has
    Wake(*target);
  }
  // A command with a request under way sleeps until the name service answers, whatever its flag
  // says, so the request must be withdrawn there.
  if (tag != 0) {
    control::Message request;
    request.kind = control::Kind::kCancel;
    request.adapter = target->lana_num;
    request.target = tag;
    Ignore(static_cast<Status>(AskInternal(request)));
  }
  WaitForCompletion(*target);
  --completion_waiters;
  // The target may have ended with a result of its own before it saw the flag. kGood is returned
  // only if it really ended as cancelled.
  return Completion(*target) == kCommandCancelled ? kGood : kCompletedWhileCancelling;
}

// --- Names ---

uint8_t Context::State::StepAddName(Ncb& ncb, bool group) {
  const wire::Name name = NameOf(ncb.name);
  if (ncb.reserve.stage == 0) {
    // An empty name and one that starts with '*', which stands for any name, cannot be added.
    if (IsAnyName(name) || name[0] == 0) return kNameNotFound;
    {
      const std::lock_guard lock(mutex);
      const Lana& lana = lanas[ncb.lana_num];
      size_t used = 0;
      // The comparison does not look at the kind of the name, so a group name cannot be added when
      // the same name is there as a unique one, nor the other way round. With a limit of 16 and 16
      // slots used the answer is kNameTableFull.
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
    // Stage 1 is recorded before Ask, because the answer can arrive, and the next step can follow,
    // as soon as the request is out.
    ncb.reserve.stage = 1;
    return Ask(ncb, request);
  }
  if (ncb.reserve.code != kGood) return ncb.reserve.code;
  const std::lock_guard lock(mutex);
  // The name service chooses the number, and the slot at that index takes the name. Nothing is
  // entered before the answer, so a name refused on the network leaves no trace here.
  lanas[ncb.lana_num].names[ncb.reserve.number] = NameSlot{true, group, false, name};
  ncb.num = ncb.reserve.number;
  return kGood;
}

uint8_t Context::State::StepDeleteName(Ncb& ncb) {
  if (ncb.reserve.stage == 1) return ncb.reserve.code;
  const wire::Name name = NameOf(ncb.name);
  {
    const std::lock_guard lock(mutex);
    Lana& lana = lanas[ncb.lana_num];
    const uint8_t number = NumberOf(lana, name);
    if (number == 0) return kNameNotFound;
    // A name with sessions is only marked, and the command ends with kNameHasSessions. End frees
    // the slot and tells the name service when the last session with that number goes.
    for (const std::shared_ptr<Session>& session : lana.sessions) {
      if (session && session->number == number) {
        lana.names[number].deleting = true;  // it goes with its last session
        return kNameHasSessions;
      }
    }
    lana.names[number] = NameSlot{};
  }
  control::Message request;
  request.kind = control::Kind::kDeleteName;
  request.adapter = ncb.lana_num;
  request.name = name;
  ncb.reserve.stage = 1;
  return Ask(ncb, request);
}

// --- Sessions ---

// The command's session is set and cleared under the mutex, as other threads look for the
// commands of a session in the pending list (WakeTurnWaiters) while this one steps.
Session* Context::State::Pin(Ncb& ncb, uint8_t lana, uint8_t lsn) {
  // The table entry can go at any time, so looking it up and raising the count happen under one
  // lock. Session number 0 finds nothing, as Open does not give it out. Each pin needs one Unpin,
  // after which the command must not use the session.
  const std::lock_guard lock(mutex);
  const std::shared_ptr<Session>& session = lanas[lana].sessions[lsn];
  if (!session) return nullptr;
  if (session->pins++ == 0) session->pinned = session;
  ncb.reserve.session = session.get();
  return session.get();
}

void Context::State::Unpin(Ncb& ncb) {
  // Declared outside the locked block, so that the last reference is dropped after the mutex is
  // released. The session's destructor reads from its socket and closes it, which should not hold
  // up other threads.
  std::shared_ptr<Session> last;
  {
    const std::lock_guard lock(mutex);
    auto* session = static_cast<Session*>(ncb.reserve.session);
    ncb.reserve.session = nullptr;
    if (--session->pins == 0) last = std::move(session->pinned);
  }
}

// Takes the turn, or leaves the command waiting for it. The count of waiters is raised before
// the second try, and Give lowers `busy` before it reads the count: one of them sees the other.
bool Context::State::TakeTurn(Ncb& ncb, Session& session, Turn& turn) {
  if (turn.TryTake()) return true;
  // `waits` is set before the count is raised, so that a WakeTurnWaiters called because of that
  // count recognises this command. On success both are undone; on failure both stay, for the start
  // of the next step to undo.
  Shared(ncb.reserve.waits).store(kTurn);
  session.turn_waiters.fetch_add(1);
  if (turn.TryTake()) {
    Shared(ncb.reserve.waits).store(kNothing);
    session.turn_waiters.fetch_sub(1);
    return true;
  }
  return false;
}

void Context::State::Give(Session& session, Turn& turn) {
  // The turn is not handed to a particular command. Those that are woken try to take it again, and
  // whoever comes first gets it, be it a newcomer.
  turn.busy.store(false);
  if (session.turn_waiters.load() > 0) WakeTurnWaiters(session);
}

void Context::State::WakeTurnWaiters(Session& session) {
  const std::lock_guard lock(mutex);
  // One count and one kind of wait serve both turns, so a command that wants the receiving turn is
  // also woken when the sending turn is given back. It finds its own still taken and waits again.
  for (Ncb* ncb = pending; ncb; ncb = ncb->reserve.next) {
    if (ncb->reserve.session == &session && Shared(ncb->reserve.waits).load() == kTurn) Wake(*ncb);
  }
}

void Context::State::End(Session& session, uint8_t why) {
  // The first caller does the work and its reason stands; later calls return at once. The caller
  // must hold the session by a pin or a shared pointer, because the table's reference is dropped
  // below. It must not hold the mutex, which is taken here and may be followed by a wait for the
  // name service.
  if (session.ended.exchange(true)) return;
  session.why = why;
  ::shutdown(session.fd.get(), SHUT_RDWR);  // wakes what waits on its socket
  wire::Name deleted{};
  bool delete_name = false;
  {
    const std::lock_guard lock(mutex);
    Lana& lana = lanas[session.lana];
    // Clear may already have emptied the entry and the number may belong to a newer session, so
    // the entry is dropped only if it is still this one.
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
  // A command that waits for a turn has no socket in its poll set, so the shutdown does not wake
  // it. This does, and it then finds the session ended.
  WakeTurnWaiters(session);
  if (delete_name) {
    control::Message request;
    request.kind = control::Kind::kDeleteName;
    request.adapter = session.lana;
    request.name = deleted;
    Ignore(static_cast<Status>(AskInternal(request)));
  }
}

void Context::State::GiveBackSession(uint8_t lana) {
  const std::lock_guard lock(mutex);
  --lanas[lana].opening;
}

uint8_t Context::State::Open(Ncb& ncb, host::Fd fd, const wire::Name& local,
                             const wire::Name& remote, uint8_t number, uint32_t address) {
  auto session = std::make_shared<Session>();
  // The existing flags are kept and only non-blocking mode is added.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
  if (config.adapters[ncb.lana_num].frames()) {
    // The machine's name service carries the session and watches the peer.
    std::copy_n(ncb.reserve.scratch, session->peer.station.size(), session->peer.station.begin());
  } else {
    KeepAlive(fd.get());
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd.get(), reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
        peer.sin_family == AF_INET) {
      session->peer = {ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)};
    } else {
      // Without an internet address from the socket, the address the name service gave is kept,
      // with port 0.
      session->peer = {address, 0};
    }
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
  // The reserved place is given up under the same lock that enters the session. Otherwise another
  // command could see neither and take a place too many. From here the caller must not call
  // GiveBackSession.
  --lana.opening;
  // Session numbers go round, so that an old number is not soon taken again.
  for (int step = 0; step < 254; ++step) {
    // The number runs from 1 to 254: 0 gives 1, 253 gives 254, and 254 gives 1 again. The 254
    // rounds of the loop try each number once.
    lana.last_lsn = static_cast<uint8_t>(lana.last_lsn % 254 + 1);
    if (!lana.sessions[lana.last_lsn]) {
      session->lsn = lana.last_lsn;
      lana.sessions[lana.last_lsn] = session;
      ncb.lsn = session->lsn;
      ncb.num = number;
      std::copy(remote.begin(), remote.end(), ncb.callname);
      // A RECEIVE ANY that waits looks at the new session too.
      for (Ncb* other = pending; other; other = other->reserve.next) {
        if (other->lana_num == ncb.lana_num && Shared(other->reserve.waits).load() == kAnySession) {
          Wake(*other);
        }
      }
      return kGood;
    }
  }
  ::shutdown(session->fd.get(), SHUT_RDWR);
  // The session was not entered in the table, so the local pointer is the last one and the socket
  // closes on return.
  return kSessionTableFull;
}

uint8_t Context::State::StepListen(Ncb& ncb) {
  NcbReserve& reserve = ncb.reserve;
  if (reserve.stage == 0) {
    {
      const std::lock_guard lock(mutex);
      // The place is reserved when the LISTEN is posted, so waiting LISTENs count towards the
      // session limit as well.
      if (const uint8_t code = ReserveSession(lanas[ncb.lana_num])) return code;
    }
    control::Message request;
    request.kind = control::Kind::kListen;
    request.adapter = ncb.lana_num;
    request.name = NameOf(ncb.name);
    request.other = NameOf(ncb.callname);
    reserve.stage = 1;
    const uint8_t code = Ask(ncb, request);
    if (code != kReturnPending) GiveBackSession(ncb.lana_num);
    return code;
  }
  // Taken out of the reserve at once, so that whichever way the method leaves, the descriptor is
  // closed or passed on, and no later code sees its number there.
  host::Fd fd(reserve.fd);
  reserve.fd = -1;
  if (reserve.code != kGood || !fd) {
    GiveBackSession(ncb.lana_num);
    return reserve.code != kGood ? reserve.code : kSystemError;
  }
  return Open(ncb, std::move(fd), NameOf(ncb.name), NameOf(ncb.callname), reserve.number,
              reserve.address);
}

uint8_t Context::State::StepCall(Ncb& ncb) {
  NcbReserve& reserve = ncb.reserve;
  // The one way out for a failure after the place was reserved: it closes the socket if there is
  // one and gives the place back. Failures before that return directly.
  const auto fail = [&](uint8_t code) {
    if (reserve.fd >= 0) ::close(reserve.fd);
    reserve.fd = -1;
    GiveBackSession(ncb.lana_num);
    return code;
  };
  // Cancelling and the time-out are looked at only when the call would have to wait. An answer
  // that is already there wins over both.
  const auto wait_for = [&](short events) {
    if (Cancelled(ncb)) return fail(kCommandCancelled);
    if (Expired(reserve.deadline)) return fail(kSessionRejected);
    reserve.events = events;
    Shared(reserve.waits).store(kSocket);
    return kReturnPending;
  };
  const wire::Name local = NameOf(ncb.name);
  const wire::Name called = NameOf(ncb.callname);
  // On frames another method takes over at each step, so its stages and those below are never
  // mixed in one command.
  if (config.adapters[ncb.lana_num].frames()) return StepCallOnFrames(ncb);
  switch (reserve.stage) {
    case 0: {
      if (IsAnyName(called) || called[0] == 0) return kNameNotFound;
      {
        const std::lock_guard lock(mutex);
        if (const uint8_t code = ReserveSession(lanas[ncb.lana_num])) return code;
      }
      control::Message request;
      request.kind = control::Kind::kFindName;
      request.adapter = ncb.lana_num;
      request.name = called;
      reserve.stage = 1;
      const uint8_t code = Ask(ncb, request);
      return code == kReturnPending ? code : fail(code);
    }
    case 1: {
      if (reserve.code != kGood) return fail(reserve.code);
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) return fail(kNoResource);
      reserve.fd = fd;
      // The socket is bound to the adapter's own address, with a port of the system's choice, so
      // that the call leaves from the adapter the program named.
      const sockaddr_in own = SocketAddress(config.adapters[ncb.lana_num].address, 0);
      const sockaddr_in to =
          SocketAddress(reserve.address, static_cast<uint16_t>(config.port_base + 139));
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) {
        return fail(kNoResource);
      }
      reserve.deadline = After(kConnectWait);
      reserve.stage = 2;
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect. If it succeeds at once, the
        // next stage follows in the same step.
        if (errno != EINPROGRESS) return fail(kSessionRejected);
        return wait_for(POLLOUT);
      }
      [[fallthrough]];
    }
    case 2: {
      pollfd connecting{reserve.fd, POLLOUT, 0};
      // The step may have been called by a signal or a time-out, so the socket is asked again
      // whether the connection is decided. Writable means decided, not successful; SO_ERROR tells
      // which.
      if (::poll(&connecting, 1, 0) != 1) return wait_for(POLLOUT);
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(reserve.fd, SOL_SOCKET, SO_ERROR, &error, &size);
      if (error != 0) return fail(kSessionRejected);
      const ByteVector request = wire::EncodeSessionRequest(called, local);
      // The request is the first data on a new connection, so it is expected to fit whole. A short
      // send counts as a failure, and nothing is kept to resume it.
      if (::send(reserve.fd, request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
        return fail(kSessionRejected);
      }
      reserve.stage = 3;
      reserve.done = 0;
      [[fallthrough]];
    }
    default: {
      // Exactly the answer is read: session data may follow it at once.
      size_t want = reserve.done >= wire::kSessionHeaderSize && reserve.scratch[0] == 0x83
                        ? 5
                        : wire::kSessionHeaderSize;
      // `done` and `scratch` are in the reserve, so an answer may come in parts. If 2 bytes are
      // there, the step waits for more and the next one asks for the missing 2. A first byte of
      // 0x83 marks a refusal, which has one more byte with the reason, so 5 are wanted instead of
      // 4.
      while (reserve.done < want) {
        const ssize_t count =
            ::recv(reserve.fd, reserve.scratch + reserve.done, want - reserve.done, 0);
        if (count > 0) {
          reserve.done += static_cast<uint32_t>(count);
          if (reserve.done == wire::kSessionHeaderSize && reserve.scratch[0] == 0x83) want = 5;
          continue;
        }
        if (count == 0 || (errno != EAGAIN && errno != EINTR)) return fail(kSessionRejected);
        if (errno == EAGAIN) return wait_for(POLLIN);
      }
      const std::optional<wire::SessionHeader> header =
          wire::ParseSessionHeader({reserve.scratch, wire::kSessionHeaderSize});
      if (!header || header->type != wire::SessionType::kPositive) {
        // A refusal because the called name is not there becomes kNoAnswer. Other refusals, and
        // answers of any other type, become kSessionRejected.
        const bool absent =
            header && header->type == wire::SessionType::kNegative &&
            reserve.scratch[4] == static_cast<uint8_t>(wire::Refusal::kCalledNotPresent);
        return fail(absent ? kNoAnswer : kSessionRejected);
      }
      host::Fd fd(reserve.fd);
      // The socket now belongs to `fd` and then to the session, so the reserve must forget it.
      reserve.fd = -1;
      uint8_t number = 0;
      {
        const std::lock_guard lock(mutex);
        number = NumberOf(lanas[ncb.lana_num], local);
      }
      return Open(ncb, std::move(fd), local, called, number, reserve.address);
    }
  }
}

// On frames the machine's name service finds the name and makes the call; the answer brings the
// session's socket.
uint8_t Context::State::StepCallOnFrames(Ncb& ncb) {
  NcbReserve& reserve = ncb.reserve;
  const wire::Name local = NameOf(ncb.name);
  const wire::Name called = NameOf(ncb.callname);
  if (reserve.stage == 0) {
    if (IsAnyName(called) || called[0] == 0) return kNameNotFound;
    {
      const std::lock_guard lock(mutex);
      if (const uint8_t code = ReserveSession(lanas[ncb.lana_num])) return code;
    }
    control::Message request;
    request.kind = control::Kind::kCall;
    request.adapter = ncb.lana_num;
    request.name = called;
    request.other = local;
    reserve.stage = 1;
    const uint8_t code = Ask(ncb, request);
    // No answer will follow a request that failed, so there will be no second step and the place
    // is given back here.
    if (code != kReturnPending) GiveBackSession(ncb.lana_num);
    return code;
  }
  host::Fd fd(reserve.fd);
  reserve.fd = -1;
  if (reserve.code != kGood || !fd) {
    GiveBackSession(ncb.lana_num);
    return reserve.code != kGood ? reserve.code : kSystemError;
  }
  uint8_t number = 0;
  {
    const std::lock_guard lock(mutex);
    number = NumberOf(lanas[ncb.lana_num], local);
  }
  // The peer has no internet address here. Open takes its station address from `scratch`, where
  // Deliver put it.
  return Open(ncb, std::move(fd), local, called, number, 0);
}

uint8_t Context::State::StepHangUp(Ncb& ncb) {
  NcbReserve& reserve = ncb.reserve;
  if (reserve.stage == 0) {
    // The session is pinned in the first step only. Later steps find it in the reserve, even if it
    // has left the table meanwhile.
    Session* session = Pin(ncb, ncb.lana_num, ncb.lsn);
    if (!session) return kIllegalLocalSession;
    session->why = kSessionClosed;
    reserve.stage = 1;
  }
  Session& session = *static_cast<Session*>(reserve.session);
  // What is being sent goes out first.
  if (!session.ended && !Cancelled(ncb)) {
    // The turn is taken and given straight back: holding it for a moment proves that the message
    // under way is out. A HANG UP that is cancelled skips this wait but still ends the session and
    // returns kGood.
    if (!TakeTurn(ncb, session, session.sending)) return kReturnPending;
    Give(session, session.sending);
  }
  End(session, kSessionClosed);
  Unpin(ncb);
  return kGood;
}

uint8_t Context::State::StepSend(Ncb& ncb, bool chain) {
  NcbReserve& reserve = ncb.reserve;
  const uint32_t second = chain ? ncb.chain.length : 0;
  // Added in 32 bits, since two 16-bit lengths can come to 131070. The limit is checked before the
  // session is pinned.
  const uint32_t total = ncb.length + second;
  if (reserve.stage == 0) {
    if (total > kMaxMessage) return kIllegalBufferLength;
    Session* session = Pin(ncb, ncb.lana_num, ncb.lsn);
    if (!session) return kIllegalLocalSession;
    ++session->sends;
    reserve.deadline = DeadlineOf(session->sto);
    reserve.stage = 1;
  }
  Session& session = *static_cast<Session*>(reserve.session);
  // Undoes just what the stage has reached: the turn is given back only in stage 2, while the
  // count and the pin date from the first step.
  const auto finish = [&](uint8_t code) {
    if (reserve.stage == 2) Give(session, session.sending);
    --session.sends;
    Unpin(ncb);
    return code;
  };
  if (reserve.stage == 1) {
    // Nothing of this message has been sent while it waits for its turn, so giving up here leaves
    // the session usable.
    if (session.ended) return finish(session.why);
    if (Cancelled(ncb)) return finish(kCommandCancelled);
    if (!TakeTurn(ncb, session, session.sending)) {
      return Expired(reserve.deadline) ? finish(kCommandTimedOut) : kReturnPending;
    }
    reserve.stage = 2;
    reserve.done = 0;
  }
  // The header carries the length of both buffers together, so the receiver sees a chained send as
  // one message. It is the same in each step, which lets `done` count its bytes too.
  const std::array<uint8_t, wire::kSessionHeaderSize> header =
      wire::EncodeSessionHeader({wire::SessionType::kMessage, total});
  for (;;) {
    if (session.ended) return finish(session.why);
    iovec pieces[3] = {{const_cast<uint8_t*>(header.data()), header.size()},
                       {ncb.buffer, ncb.length},
                       {chain ? ncb.chain.buffer : nullptr, second}};
    size_t count = chain ? 3 : 2;
    iovec* next = pieces;
    // Finds where to go on after `done` bytes. With a header of 4, a buffer of 100 and 54 sent, it
    // drops the header, has 50 left to skip and continues at byte 50 of the buffer. Pieces of
    // length 0 are dropped as well, so an empty message is finished once its header is out.
    for (size_t skip = reserve.done; count > 0 && (skip > 0 || next->iov_len == 0);) {
      if (skip >= next->iov_len) {
        skip -= next->iov_len;
        ++next;
        --count;
      } else {
        next->iov_base = static_cast<uint8_t*>(next->iov_base) + skip;
        next->iov_len -= skip;
        skip = 0;
      }
    }
    if (count == 0) {
      CountSent(ncb.lana_num);
      return finish(kGood);
    }
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = count;
    // MSG_NOSIGNAL turns a broken connection into an error code instead of a SIGPIPE that could
    // end the program. The kernel may take less than offered, and the loop then works out the
    // rest.
    const ssize_t sent = ::sendmsg(session.fd.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) {
      reserve.done += static_cast<uint32_t>(sent);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      End(session, kSessionEndedAbnormally);
      return finish(session.why);
    }
    // A message cut short cannot be taken back: the session ends, unless nothing was sent.
    if (Cancelled(ncb)) {
      if (reserve.done > 0) End(session, kSessionEndedAbnormally);
      return finish(kCommandCancelled);
    }
    // Unlike cancelling, a time-out in this stage ends the session even when no byte was sent.
    if (Expired(reserve.deadline)) {
      End(session, kSessionEndedAbnormally);
      return finish(kCommandTimedOut);
    }
    // The sending turn is kept during the wait, so no other message can get in between the parts
    // of this one.
    reserve.fd = session.fd.get();
    reserve.events = POLLOUT;
    Shared(reserve.waits).store(kSocket);
    return kReturnPending;
  }
}

namespace {

// What one read into a session's inbox found.
enum class Filled { kBytes, kNone, kEnded };

}  // namespace

uint8_t Context::State::ReceiveSome(Session& session, Ncb& ncb) {
  NcbReserve& reserve = ncb.reserve;
  // Read from the block at each step, which is why `length` must keep the buffer's size until the
  // command ends.
  const size_t capacity = ncb.length;
  const auto wait = [&]() -> uint8_t {
    if (Cancelled(ncb)) return kCommandCancelled;
    if (Expired(reserve.deadline)) {
      // If the time is up in the middle of a message, the bytes so far are delivered as
      // incomplete. The session still knows what is left, so a further RECEIVE gets the rest.
      return reserve.done > 0 ? kMessageIncomplete : kCommandTimedOut;
    }
    reserve.fd = session.fd.get();
    reserve.events = POLLIN;
    Shared(reserve.waits).store(kSocket);
    return kReturnPending;
  };
  const auto fill = [&]() -> Filled {
    if (session.begin == session.end) session.begin = session.end = 0;
    // Reached with less than a header in the inbox, so moving those few bytes to the front always
    // makes room. With `begin` at 8190 and `end` at 8192, two bytes move and 8190 are free;
    // without the move the read would ask for 0 bytes and look like the end of the stream.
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
        return Filled::kBytes;
      }
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && errno == EAGAIN) return Filled::kNone;
      // An end of stream between messages is a normal close. In the middle of a message, or with
      // an error, it is an abnormal end.
      End(session, count == 0 && !session.in_message ? kSessionClosed : kSessionEndedAbnormally);
      return Filled::kEnded;
    }
  };
  for (;;) {
    if (!session.in_message) {
      while (session.end - session.begin < wire::kSessionHeaderSize) {
        const Filled filled = fill();
        if (filled == Filled::kNone) return wait();
        if (filled == Filled::kEnded) return session.why;
      }
      const std::optional<wire::SessionHeader> header = wire::ParseSessionHeader(
          {session.inbox.data() + session.begin, wire::kSessionHeaderSize});
      // After the session is set up only messages and keep-alives are expected. Anything else
      // means that the stream's framing is lost, so the session cannot go on.
      if (!header || (header->type != wire::SessionType::kMessage &&
                      header->type != wire::SessionType::kKeepAlive)) {
        End(session, kSessionEndedAbnormally);
        return kSessionEndedAbnormally;
      }
      session.begin += wire::kSessionHeaderSize;
      // A keep-alive has nothing to deliver; its header is dropped and the next one is looked for.
      if (header->type == wire::SessionType::kKeepAlive) continue;
      session.in_message = true;
      session.left = header->length;
      // Counted when the header is read, so a message that takes several RECEIVEs counts once.
      CountReceived(session.lana);
    }
    // Takes no more than the message, the inbox or the caller's buffer has. If message and buffer
    // both have room afterwards, the inbox must be empty, which is what allows the direct reads
    // below to keep the bytes in order.
    const size_t buffered =
        std::min<size_t>({session.left, session.end - session.begin, capacity - reserve.done});
    std::memcpy(ncb.buffer + reserve.done, session.inbox.data() + session.begin, buffered);
    session.begin += buffered;
    session.left -= static_cast<uint32_t>(buffered);
    reserve.done += static_cast<uint32_t>(buffered);
    // The rest of a large message goes straight into the caller's buffer.
    while (session.left > 0 && reserve.done < capacity) {
      // For a message of 10000 bytes, a buffer of 4096 and 3000 bytes in the inbox, 3000 are
      // copied and up to 1096 read here. The command then ends with kMessageIncomplete and `left`
      // at 5904. The read never goes past the message, so the next header stays in the socket.
      const size_t want = std::min<size_t>(session.left, capacity - reserve.done);
      const ssize_t count = ::recv(session.fd.get(), ncb.buffer + reserve.done, want, MSG_DONTWAIT);
      if (count > 0) {
        reserve.done += static_cast<uint32_t>(count);
        session.left -= static_cast<uint32_t>(count);
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && errno == EAGAIN) return wait();
      End(session, kSessionEndedAbnormally);
      return session.why;
    }
    if (session.left == 0) {
      session.in_message = false;
      return kGood;
    }
    return kMessageIncomplete;  // the rest stays for the next RECEIVE
  }
}

// A RECEIVE that holds its session's receiving turn.
uint8_t Context::State::ContinueReceive(Ncb& ncb, Session& session) {
  const uint8_t code = ReceiveSome(session, ncb);
  // While it waits the command keeps the turn, the pin and its place in the count, since the
  // stream must not be read by another command halfway through a message.
  if (code == kReturnPending) return code;
  Give(session, session.receiving);
  // Only now does `length` change from the size of the buffer to the number of bytes received.
  ncb.length = static_cast<uint16_t>(ncb.reserve.done);
  --session.receives;
  Unpin(ncb);
  return code;
}

uint8_t Context::State::StepReceive(Ncb& ncb) {
  NcbReserve& reserve = ncb.reserve;
  if (reserve.stage == 0) {
    Session* session = Pin(ncb, ncb.lana_num, ncb.lsn);
    if (!session) return kIllegalLocalSession;
    ++session->receives;
    reserve.deadline = DeadlineOf(session->rto);
    reserve.stage = 1;
  }
  Session& session = *static_cast<Session*>(reserve.session);
  if (reserve.stage == 1) {
    const auto finish = [&](uint8_t code) {
      --session.receives;
      Unpin(ncb);
      return code;
    };
    if (Cancelled(ncb)) return finish(kCommandCancelled);
    if (session.ended) return finish(session.why);
    if (!TakeTurn(ncb, session, session.receiving)) {
      // The turn may be held by a RECEIVE that itself waits for data, so this command's own
      // time-out must also end the wait for the turn.
      return Expired(reserve.deadline) ? finish(kCommandTimedOut) : kReturnPending;
    }
    reserve.stage = 2;
    reserve.done = 0;
  }
  return ContinueReceive(ncb, session);
}

uint8_t Context::State::StepReceiveAny(Ncb& ncb) {
  NcbReserve& reserve = ncb.reserve;
  // Must run once when the command ends, on each path, as SESSION STATUS reports this count.
  const auto leave = [&] {
    const std::lock_guard lock(mutex);
    --lanas[ncb.lana_num].receive_anys;
  };
  if (reserve.stage == 0) {
    const std::lock_guard lock(mutex);
    ++lanas[ncb.lana_num].receive_anys;
    reserve.stage = 1;
  }
  // Once a session has been chosen the command stays with it and acts like a plain RECEIVE, even
  // if another session has a message sooner.
  if (reserve.stage == 2) {
    const uint8_t code = ContinueReceive(ncb, *static_cast<Session*>(reserve.session));
    if (code != kReturnPending) leave();
    return code;
  }
  if (Cancelled(ncb)) {
    leave();
    return kCommandCancelled;
  }
  // Shared pointers keep the sessions alive after the mutex is released, even if they end during
  // the look at their sockets.
  std::vector<std::shared_ptr<Session>> sessions;
  {
    const std::lock_guard lock(mutex);
    for (const std::shared_ptr<Session>& session : lanas[ncb.lana_num].sessions) {
      if (session && (ncb.num == 0xFF || session->number == ncb.num)) sessions.push_back(session);
    }
  }
  std::vector<pollfd> ready;
  ready.reserve(sessions.size());
  for (const std::shared_ptr<Session>& session : sessions) {
    ready.push_back({session->fd.get(), POLLIN, 0});
  }
  if (!ready.empty()) static_cast<void>(::poll(ready.data(), ready.size(), 0));
  for (size_t i = 0; i < sessions.size(); ++i) {
    Session& session = *sessions[i];
    // A message may already lie in the inbox, read together with an earlier one. Its socket then
    // shows nothing to read, so both places are checked.
    if (!ready[i].revents && session.begin == session.end) continue;
    if (!session.receiving.TryTake()) continue;  // another RECEIVE has it
    Session* pinned = Pin(ncb, session.lana, session.lsn);
    // Between the copy of the table and the pin the session may have ended, and its number may
    // have gone to another one. The turn taken belongs to the old session and is given back to it.
    if (pinned != &session) {  // it has just ended
      if (pinned) Unpin(ncb);
      Give(session, session.receiving);
      continue;
    }
    ++session.receives;
    ncb.lsn = session.lsn;
    // The session's receive time-out starts when it is chosen. Before that the command waits
    // without a deadline.
    reserve.deadline = DeadlineOf(session.rto);
    reserve.stage = 2;
    reserve.done = 0;
    const uint8_t code = ContinueReceive(ncb, session);
    if (code != kReturnPending) leave();
    return code;
  }
  Shared(reserve.waits).store(kAnySession);
  return kReturnPending;
}

// --- Datagrams ---

// Where a datagram to `name` goes: the address of its owner once the name service has found it,
// the subnet's broadcast address for a group or a name not found yet.
uint32_t Context::State::DatagramAddress(uint8_t lana, const wire::Name& name) {
  const Adapter& adapter = config.adapters[lana];
  {
    const std::lock_guard lock(mutex);
    if (const auto found = resolved.find(name); found != resolved.end()) {
      // A find older than 60 seconds is dropped and asked for again, so that a name that has moved
      // to another machine is not sent to its old address for long.
      if (Clock::now() - found->second.found < kResolvedLife) {
        return found->second.group ? adapter.broadcast : found->second.address;
      }
      resolved.erase(found);
    }
    // With a look-up for this name under way, another would be wasted; further datagrams go to the
    // broadcast address until the answer comes.
    for (const auto& [tag, asking] : resolving) {
      if (asking == name) return adapter.broadcast;
    }
    if (gone) return adapter.broadcast;
  }
  control::Message request;
  request.kind = control::Kind::kFindName;
  request.adapter = lana;
  request.name = name;
  {
    const std::lock_guard lock(mutex);
    request.tag = next_tag++;
    if (next_tag == 0) next_tag = 1;
    resolving[request.tag] = name;
  }
  if (SendPacket(control.get(), BytesOf(request), {}) != NO_ERROR) {
    const std::lock_guard lock(mutex);
    // Without this the name would count as being looked up for good and would never be asked for
    // again.
    resolving.erase(request.tag);
  }
  // The sender does not wait for the answer, so the first datagram to a name is broadcast. Once
  // Read has stored the address, the next ones go straight to the owner of a unique name.
  return adapter.broadcast;
}

uint8_t Context::State::SendDatagram(Ncb& ncb, bool broadcast) {
  if (ncb.length > kMaxDatagram) return kIllegalBufferLength;
  wire::Datagram datagram;
  int fd = -1;
  {
    // The source name is copied under the mutex, since a RESET or a DELETE NAME may clear the slot
    // as soon as it is released.
    const std::lock_guard lock(mutex);
    Lana& lana = lanas[ncb.lana_num];
    const NameSlot& slot = lana.names[ncb.num];
    if (!slot.used) return kIllegalNameNumber;
    datagram.source = slot.name;
  }
  if (config.adapters[ncb.lana_num].frames()) {
    // The machine's name service puts it in a frame.
    control::Message request;
    request.kind = control::Kind::kSendDatagram;
    request.adapter = ncb.lana_num;
    request.flags = broadcast ? control::kBroadcast : 0;
    request.name = broadcast ? wire::Name{'*'} : NameOf(ncb.callname);
    request.other = datagram.source;
    if (SendPacket(control.get(), BytesOf(request), {ncb.buffer, ncb.length}) != NO_ERROR) {
      return kSystemError;
    }
    CountSent(ncb.lana_num);
    return kGood;
  }
  {
    const std::lock_guard lock(mutex);
    Lana& lana = lanas[ncb.lana_num];
    // Made with the adapter's first datagram and kept for the later ones. Port 0 leaves its own
    // port to the system; the port that receivers are told is the one in the datagram's header.
    if (!lana.datagram_socket) {
      Result<host::Fd> socket = BindUdp(config.adapters[ncb.lana_num].address, 0, false);
      if (!socket.ok()) return kNoResource;
      lana.datagram_socket = std::move(*socket);
    }
    fd = lana.datagram_socket.get();
  }
  const Adapter& adapter = config.adapters[ncb.lana_num];
  datagram.type = broadcast ? wire::DatagramType::kBroadcast : wire::DatagramType::kDirectUnique;
  // The low 16 bits of the clock serve as the datagram's identifier.
  datagram.id = static_cast<uint16_t>(Now());
  datagram.source_address = adapter.address;
  // The same port number is used for the source field and for the destination. A port base of
  // 10000 gives 10138.
  datagram.source_port = static_cast<uint16_t>(config.port_base + 138);
  datagram.destination = broadcast ? wire::Name{'*'} : NameOf(ncb.callname);
  datagram.data = {ncb.buffer, ncb.length};
  const ByteVector bytes = wire::EncodeDatagram(datagram);
  const uint32_t address =
      broadcast ? adapter.broadcast : DatagramAddress(ncb.lana_num, datagram.destination);
  const sockaddr_in to = SocketAddress(address, datagram.source_port);
  if (::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) < 0) {
    return kSystemError;
  }
  CountSent(ncb.lana_num);
  return kGood;
}

uint8_t Context::State::StepReceiveDatagram(Ncb& ncb, bool broadcast) {
  const auto leave = [&] {
    const std::lock_guard lock(mutex);
    --lanas[ncb.lana_num].datagram_receives;
  };
  if (ncb.reserve.stage == 0) {
    {
      const std::lock_guard lock(mutex);
      // 0xFF stands for any name, so there is no slot to check for it.
      if (ncb.num != 0xFF && !lanas[ncb.lana_num].names[ncb.num].used) return kIllegalNameNumber;
      ++lanas[ncb.lana_num].datagram_receives;
    }
    control::Message request;
    request.kind = control::Kind::kReceiveDatagram;
    request.adapter = ncb.lana_num;
    request.number = ncb.num;
    request.flags = broadcast ? control::kBroadcast : 0;
    ncb.reserve.stage = 1;
    const uint8_t code = Ask(ncb, request);
    if (code != kReturnPending) leave();
    return code;
  }
  // The answer has come, whether with a datagram or an error, so the command no longer counts as
  // waiting.
  leave();
  const uint8_t code = ncb.reserve.code;
  // Without a datagram `length` stays as the program set it.
  if (code == kGood || code == kMessageIncomplete) {
    ncb.length = static_cast<uint16_t>(ncb.reserve.done);
  }
  return code;
}

// --- Status ---

uint8_t Context::State::StepAdapterStatus(Ncb& ncb) {
  // Deliver has already written the status into the program's buffer, so only its code is left to
  // return.
  if (ncb.reserve.stage == 1) return ncb.reserve.code;
  control::Message request;
  request.kind = control::Kind::kAdapterStatus;
  request.adapter = ncb.lana_num;
  request.name = NameOf(ncb.callname);
  ncb.reserve.stage = 1;
  return Ask(ncb, request);
}

uint8_t Context::State::SessionStatus(Ncb& ncb) {
  const wire::Name name = NameOf(ncb.name);
  // Four bytes at the start: the name's number (0 for any name), the number of sessions listed,
  // and the datagram receives and RECEIVE ANYs under way. Each session adds 36: number, state, two
  // names of 16 bytes and two counts. Two sessions make 76 bytes.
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
  // Checked after the name, so an unknown name is reported first. A buffer that holds the 4 bytes
  // but not all sessions is filled as far as it goes, and the code is kMessageIncomplete.
  if (ncb.length < 4) return kIllegalBufferLength;
  const size_t copied = CopyBytes(bytes, {ncb.buffer, ncb.length});
  ncb.length = static_cast<uint16_t>(copied);
  return copied < bytes.size() ? kMessageIncomplete : kGood;
}

// --- The context ---

void WaitForCompletion(const Ncb& ncb) {
  // Returns at once if the command is no longer pending. Complete skips the notification for a
  // wait command unless `completion_waiters` is above zero, so CANCEL raises that before it calls
  // this.
  std::atomic_ref(const_cast<uint8_t&>(ncb.cmd_cplt)).wait(kReturnPending);
}

Result<std::unique_ptr<Context>> Context::Open(const std::string& machine_directory,
                                               Limits defaults) {
  Result<NetworkConfig> config = ReadNetworkConfig(machine_directory);
  if (!config.ok()) return config.status();
  Result<host::Fd> control = ConnectPackets(ControlSocketPath(machine_directory));
  if (!control.ok()) return control.status();
  auto state = std::make_unique<State>();
  // Must exist before the reading thread starts, as that thread signals it for no-wait commands.
  state->loop_wake = host::Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->loop_wake) return host::StatusFromErrno();
  state->directory = machine_directory;
  // Held to at least 1, and sessions and names to at most 254: a default of 0 becomes 1 and 255
  // becomes 254.
  state->defaults = {std::max<uint8_t>(std::min<uint8_t>(defaults.sessions, 254), 1),
                     std::max<uint16_t>(defaults.commands, 1),
                     std::max<uint8_t>(std::min<uint8_t>(defaults.names, 254), 1)};
  for (Lana& lana : state->lanas) {
    lana.max_sessions = state->defaults.sessions;
    lana.max_commands = state->defaults.commands;
    lana.max_names = state->defaults.names;
  }
  state->config = std::move(*config);
  state->control = std::move(*control);
  state->counters = MapCounters(machine_directory, false);
  // The thread gets the plain address of the state. Moving the owning pointer into the Context
  // does not move the object, and the destructor joins the thread before the state goes.
  State* running = state.get();
  state->reader = std::thread([running] { running->Read(); });
  return std::unique_ptr<Context>(new Context(std::move(state)));
}

Context::Context(std::unique_ptr<State> state) : state_(std::move(state)) {}

Context::~Context() {
  // The order matters. Clearing the adapters asks the name service and waits for the answers, so
  // the reading thread must still run; it also ends the parked commands, without which the
  // context's thread would not leave its loop. The reading thread is stopped last.
  for (size_t lana = 0; lana < state_->config.adapters.size(); ++lana) {
    state_->Clear(static_cast<uint8_t>(lana));
  }
  {
    const std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  Signal(state_->loop_wake.get());
  if (state_->loop.joinable()) state_->loop.join();
  ::shutdown(state_->control.get(), SHUT_RDWR);
  if (state_->reader.joinable()) state_->reader.join();
}

uint8_t Context::Submit(Ncb* ncb) {
  if (!ncb) return kInvalidNcbAddress;
  return state_->Submit(*ncb);
}

std::string AddressText(const PeerAddress& peer) {
  if (peer.address != 0 || peer.station == std::array<uint8_t, 6>{}) {
    return DottedAddress(peer.address);
  }
  std::string text;
  // Two hex digits a byte, without separators: a station 02 00 00 00 00 01 reads "020000000001". A
  // peer with neither address is shown as a dotted address.
  for (const uint8_t byte : peer.station) text += Format("%02X", byte);
  return text;
}

Result<PeerAddress> Context::PeerOf(uint8_t lana, uint8_t lsn) {
  if (lana >= state_->config.adapters.size()) return ERROR_INVALID_PARAMETER;
  // The address is returned as a copy made under the mutex, so it stays valid when the session
  // ends afterwards.
  const std::lock_guard lock(state_->mutex);
  const std::shared_ptr<Session>& session = state_->lanas[lana].sessions[lsn];
  if (!session) return ERROR_INVALID_HANDLE;
  return session->peer;
}

uint8_t Context::adapters() const { return static_cast<uint8_t>(state_->config.adapters.size()); }

}  // namespace qm::netbios
