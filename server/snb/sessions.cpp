// The network side of the module: the listen thread of each adapter, which accepts sessions and
// announces them to the core, and the thread of each session, which receives the client's
// requests, has them decoded and carried out, and sends the replies.
#include <algorithm>
#include <cstring>
#include <semaphore>
#include <string>

#include "platform/netbios/faces.h"
#include "platform/os2/threads.h"
#include "server/core/admin/admin.h"
#include "server/core/kernel/kernel_info.h"
#include "server/snb/module.h"

namespace qm::snb {
namespace {

constexpr uint32_t kMaxListenFailures = 5;
constexpr uint16_t kMaxPiece = 0xFFFF;

bool Paused() { return (core::pKernInfo->dwRunFlags.load() & core::run_flag::kPaused) != 0; }

// Follows the class that the server sets for request threads; a priority is only a hint.
class Priority {
 public:
  explicit Priority(int32_t delta) : delta_(delta) {}
  void Follow() {
    const uint32_t wanted = core::pKernInfo->dwPriorityClass.load();
    if (wanted == class_) return;
    class_ = wanted;
    Ignore(os2::DosSetPriority(os2::kScopeThread, wanted, delta_, 0));
  }

 private:
  int32_t delta_;
  uint32_t class_ = 0;
};

// Counts a module thread as busy for as long as it lives, from a moment when the server is not
// paused. The count comes before the look at the pause, so that a pause that begins meanwhile
// either waits for this thread or is seen by it.
class Busy {
 public:
  Busy() = default;
  ~Busy() {
    if (counted_) core::pKernInfo->dwBusyThreads.fetch_sub(1);
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

  // Waits while the server is paused; false when the module stops meanwhile.
  bool Enter() {
    ModuleState& m = Module();
    while (!m.stopping) {
      core::pKernInfo->dwBusyThreads.fetch_add(1);
      if (!Paused()) {
        counted_ = true;
        return true;
      }
      core::pKernInfo->dwBusyThreads.fetch_sub(1);
      while (Paused() && !m.stopping) os2::DosSleep(100);
    }
    return false;
  }

 private:
  bool counted_ = false;
};

// Counts a thread of the module for as long as it runs.
class Running {
 public:
  Running() {
    Module().threads.fetch_add(1);
    core::pKernInfo->dwActiveThreads.fetch_add(1);
  }
  ~Running() {
    core::pKernInfo->dwActiveThreads.fetch_sub(1);
    Module().threads.fetch_sub(1);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

uint8_t HangUp(LinkNcb& block, uint8_t adapter, uint8_t lsn) {
  block.ncb = {};
  block.ncb.command = netbios::kHangUp;
  block.ncb.lana_num = adapter;
  block.ncb.lsn = lsn;
  return Module().link.Submit(block);
}

// Sends one message, in two pieces when it is larger than one piece may be.
uint8_t SendMessage(LinkNcb& block, uint8_t adapter, uint8_t lsn, Bytes message) {
  block.ncb = {};
  block.ncb.lana_num = adapter;
  block.ncb.lsn = lsn;
  auto* bytes = const_cast<uint8_t*>(message.data());
  if (message.size() <= kMaxPiece) {
    block.ncb.command = netbios::kSend;
    block.ncb.buffer = bytes;
    block.ncb.length = static_cast<uint16_t>(message.size());
  } else {
    if (message.size() > 2 * size_t{kMaxPiece}) return netbios::kIllegalBufferLength;
    block.ncb.command = netbios::kChainSend;
    block.ncb.buffer = bytes;
    block.ncb.length = kMaxPiece;
    block.ncb.chain.length = static_cast<uint16_t>(message.size() - kMaxPiece);
    block.ncb.chain.buffer = bytes + kMaxPiece;
  }
  return Module().link.Submit(block);
}

// ---- the session thread

struct SessionThread;
thread_local SessionThread* current = nullptr;

struct SessionThread : MessageSource {
  explicit SessionThread(SessionNode* n) : node(n), codec(Module().settings) {}

  SessionNode* node;
  Session codec;
  LinkNcb* ncb = nullptr;
  bool incomplete = false;    // the last message received has more to come
  bool anotherPiece = false;  // a read stream wants its next piece
  Link::LockedRange locked;

  uint8_t Receive(MutableBytes into) {
    ncb->ncb = {};
    ncb->ncb.command = netbios::kReceive;
    ncb->ncb.lana_num = node->adapter;
    ncb->ncb.lsn = node->lsn;
    ncb->ncb.buffer = into.data();
    ncb->ncb.length = static_cast<uint16_t>(std::min<size_t>(into.size(), kMaxPiece));
    const uint8_t code = Module().link.Submit(*ncb);
    incomplete = code == netbios::kMessageIncomplete;
    return code;
  }

  Status ReceiveRest(MutableBytes into, size_t* received, bool* complete) override {
    *received = 0;
    *complete = !incomplete;
    if (!incomplete) return NO_ERROR;
    const uint8_t code = Receive(into);
    if (code != netbios::kGood && code != netbios::kMessageIncomplete) {
      node->closing = true;
      return ERROR_NETWORK_ACCESS_DENIED;
    }
    *received = ncb->ncb.length;
    *complete = code == netbios::kGood;
    return NO_ERROR;
  }

  // Drops the rest of an over-long message.
  bool Drain() {
    while (incomplete) {
      const uint8_t code = Receive(codec.ReceiveArea());
      if (code != netbios::kGood && code != netbios::kMessageIncomplete) return false;
    }
    return true;
  }

  // Sends the messages of a reply in order; a failed send ends the session.
  bool Send(const Reply& reply) {
    for (size_t i = 0; i < reply.count; ++i) {
      if (SendMessage(*ncb, node->adapter, node->lsn, reply.messages[i]) != netbios::kGood) {
        node->closing = true;
        return false;
      }
    }
    anotherPiece = reply.anotherPiece;
    return true;
  }

  // One received message, and the stream pieces that follow from it.
  void Serve(size_t length) {
    Decoded decoded = codec.Decode(length, incomplete, this);
    for (;;) {
      anotherPiece = false;
      switch (decoded.next) {
        case Next::kDispatch:
          // The reply goes out from ProcessSXBResp, on this thread.
          if (core::Dispatch(decoded.sxb) != 0) node->closing = true;
          break;
        case Next::kReply:
          static_cast<void>(Send(decoded.reply));
          break;
        case Next::kReceive:
          break;
        case Next::kDrainAndReply:
          if (Drain()) {
            static_cast<void>(Send(decoded.reply));
          } else {
            node->closing = true;
          }
          break;
        case Next::kClose:
          node->closing = true;
          break;
      }
      if (!anotherPiece || node->closing) break;
      decoded = codec.NextPiece();
    }
    node->stream = static_cast<uint8_t>(codec.stream());
    node->lastCommand = codec.lastCommand();
  }

  void Run() {
    ModuleState& m = Module();
    Priority priority(15);
    while (!node->closing && !m.stopping) {
      const uint8_t code = Receive(codec.ReceiveArea());
      Busy busy;
      if (!busy.Enter()) break;
      priority.Follow();
      if (code != netbios::kGood && code != netbios::kMessageIncomplete) break;
      Serve(ncb->ncb.length);
    }
  }

  // The end of the session, by its own thread, once. The node leaves the table before the
  // session number is given back, so that nobody finds it under a number that a new session
  // may take.
  void End() {
    ModuleState& m = Module();
    const uint8_t adapter = node->adapter;
    const uint8_t lsn = node->lsn;
    const uint32_t connection = node->hConnection;
    m.table.Remove(node);
    node = nullptr;
    core::SXB sxb{};
    PrepareInternal(sxb, core::kAdminCloseConnection, kCompleteSessionEnd);
    sxb.hConnection = connection;
    static_cast<void>(core::Dispatch(&sxb));
    static_cast<void>(HangUp(*ncb, adapter, lsn));
    m.pool.Give(ncb);
  }
};

// What the listen thread and the completion of its new-session request share.
struct NewSessionState {
  SessionNode* node = nullptr;
  uint32_t hConnection = 0;
  bool started = false;
};

struct SessionStart {
  SessionNode* node = nullptr;
  std::binary_semaphore ready{0};
  uint32_t result = NO_ERROR;
};

void SessionMain(SessionStart* start) {
  const Running running;
  ModuleState& m = Module();
  SessionThread session(start->node);
  if (session.locked.Lock(m.link, session.codec.ReceiveArea(), false) != NO_ERROR) {
    start->result = core::LogError(ERROR_NOT_ENOUGH_MEMORY, "SNB_OS2", 1685);
    start->ready.release();
    return;
  }
  session.ncb = m.pool.Take();
  if (session.ncb == nullptr) {
    start->result = kFailure;
    start->ready.release();
    return;
  }
  session.codec.hConnection = start->node->hConnection;
  if (auto peer = netbios::DirectPeerOf(start->node->adapter, start->node->lsn); peer.ok()) {
    session.codec.peerAddress = netbios::AddressText(*peer);
  }
  m.table.Attach(start->node, &session.codec, session.ncb);
  start->ready.release();  // `start` is the caller's and goes now

  current = &session;
  session.Run();
  session.End();
  current = nullptr;
}

// ---- the listen thread

std::string CallerName(const char* callname) {
  std::string name(callname, 15);
  return name.substr(0, name.find_first_of(std::string_view(" \0", 2)));
}

// A session that the LISTEN accepted: a fresh node, its connection, its greeting and its thread.
// Once the thread runs, the node is the thread's: this one looks at it no more.
void NewSession(Adapter& adapter, const netbios::Ncb& listen, LinkNcb& spare) {
  ModuleState& m = Module();
  core::KernelInfo& k = *core::pKernInfo;
  NewSessionState state;
  state.node = m.table.Add(listen.lsn, adapter.number);
  if (state.node != nullptr) {
    const std::string caller = CallerName(listen.callname);
    core::SXB sxb{};
    PrepareInternal(sxb, core::kAdminOpenConnection, kCompleteNewSession);
    sxb.admin.name = caller.c_str();
    sxb.admin.firstSessionId = listen.lsn;
    sxb.admin.secondSessionId = adapter.number;
    sxb.pSession = &state;
    static_cast<void>(core::Dispatch(&sxb));
    if (state.started) return;
    if (state.hConnection != 0) {
      core::SXB close{};
      PrepareInternal(close, core::kAdminCloseConnection, kCompleteSessionEnd);
      close.hConnection = state.hConnection;
      static_cast<void>(core::Dispatch(&close));
    }
    m.table.Remove(state.node);
  }
  k.dwSessionsRefused.fetch_add(1);
  static_cast<void>(HangUp(spare, adapter.number, listen.lsn));
}

void ListenMain(Adapter* adapter) {
  const Running running;
  ModuleState& m = Module();
  LinkNcb& listen = adapter->listen;
  LinkNcb spare{};
  uint32_t failures = 0;
  Priority priority(10);
  while (failures < kMaxListenFailures && !m.stopping) {
    listen = {};
    listen.ncb.command = netbios::kListen;
    listen.ncb.lana_num = adapter->number;
    listen.ncb.num = adapter->nameNumber;
    std::memset(listen.ncb.callname, ' ', netbios::kNameLength);
    listen.ncb.callname[0] = '*';
    std::memcpy(listen.ncb.name, m.listenName.data(), netbios::kNameLength);
    const uint8_t code = m.link.Submit(listen);
    Busy busy;
    if (!busy.Enter()) break;
    priority.Follow();
    if (code != netbios::kGood) {
      if (m.stopping) break;
      static_cast<void>(core::LogError(code, "SNB_OS2", 1073, core::kLogGoOn));
      if (code == netbios::kSessionTableFull || code == netbios::kTooManyCommands) {
        os2::DosSleep(1000);
      } else {
        ++failures;
      }
      continue;
    }
    NewSession(*adapter, listen.ncb, spare);
    failures = 0;
  }
}

}  // namespace

void PrepareInternal(core::SXB& sxb, uint32_t function, uint32_t completion) {
  const ModuleState& m = Module();
  sxb = core::SXB{};
  sxb.dwClass = core::kSxbAdmin;
  sxb.dwFunction = function;
  sxb.dwFlags = core::sxb_flag::kInternal;
  sxb.hModuleObj = m.settings.hModuleObj;
  sxb.dwModuleID = m.settings.moduleId;
  sxb.dwCompletion = completion;
}

Status StartListenThread(Adapter& adapter) {
  auto started = os2::StartThread([&adapter] { ListenMain(&adapter); });
  return started.ok() ? NO_ERROR : started.status();
}

uint32_t StartSessionThread(SessionNode* node) {
  if (node == nullptr) return core::LogError(kFailure, "SNB_OS2", 1679);
  SessionStart start;
  start.node = node;
  auto started = os2::StartThread([&start] { SessionMain(&start); });
  if (!started.ok()) return core::LogError(kFailure, "SNB_OS2", 1719);
  start.ready.acquire();
  return start.result;
}

uint32_t CompleteInternal(core::SXB& sxb) {
  ModuleState& m = Module();
  switch (sxb.dwCompletion) {
    case kCompleteModuleOpen:
      if (sxb.dwResult == NO_ERROR) m.settings.hModuleObj = sxb.hModuleObj;
      return NO_ERROR;
    case kCompleteNewSession: {
      // Without a connection the caller gets no greeting: the listen thread hangs it up.
      auto* state = static_cast<NewSessionState*>(sxb.pSession);
      if (sxb.dwResult != NO_ERROR || state == nullptr) return NO_ERROR;
      SessionNode* node = state->node;
      state->hConnection = node->hConnection = sxb.hConnection;
      LinkNcb* block = m.pool.Take();
      if (block == nullptr) return kFailure;
      const uint8_t greeted = SendMessage(*block, node->adapter, node->lsn, {});
      m.pool.Give(block);
      if (greeted != netbios::kGood) return greeted;
      const uint32_t result = core::DoSNBRequest(nullptr, node, kStartSessionThread);
      state->started = result == NO_ERROR;
      return result;
    }
    default:
      return NO_ERROR;
  }
}

uint32_t SendReply(core::SXB& sxb) {
  SessionThread* session = current;
  if (session == nullptr || sxb.pSession != &session->codec) {
    return core::LogError(kFailure, "SXBTOSNB", 1);
  }
  return session->Send(session->codec.Encode(sxb)) ? NO_ERROR : ERROR_NETWORK_ACCESS_DENIED;
}

void HangUpSession(uint8_t adapter, uint8_t lsn) {
  ModuleState& m = Module();
  bool found = false;
  m.table.With(lsn, adapter, [&](SessionNode& node) { found = !node.closing.exchange(true); });
  // A session number that no session of ours holds may be another's soon: it is left alone.
  if (!found) return;
  LinkNcb* block = m.pool.Take();
  static_cast<void>(HangUp(*block, adapter, lsn));
  m.pool.Give(block);
}

void MarkClosing(const core::SXB& sxb) {
  Module().table.ForEach([&](SessionNode& node) {
    if (node.codec != nullptr && node.codec == sxb.pSession) node.closing = true;
  });
}

}  // namespace qm::snb
