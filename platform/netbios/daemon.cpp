/*
 * Runs a machine's NetBIOS name service: one thread that registers, defends and looks up names,
 * matches calls to LISTENs and passes datagrams to the clients that wait for them. Daemon::Start
 * opens the sockets, starts the thread and waits for the machine's name. Run then polls, hands
 * ready descriptors to their handlers and lets OnTimers drive retries and deadlines. Client
 * requests enter at OnClient, network traffic at the handlers for sockets or links, and answers
 * leave through Reply. The lists of clients, names, queries and calls have no lock, as they belong
 * to that thread.
 */
#include "platform/netbios/daemon.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/netbios/config.h"
#include "platform/netbios/control.h"
#include "platform/netbios/engine.h"
#include "platform/netbios/frame_link.h"
#include "platform/netbios/ncb.h"
#include "platform/netbios/ndis_binding.h"
#include "platform/netbios/sockets.h"
#include "platform/netbios/wire.h"
#include "platform/os2/driver.h"

namespace qm::netbios {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;
using namespace std::chrono_literals;
using control::Kind;
using control::Message;

namespace {

// A broadcast node asks three times, a quarter of a second apart.
constexpr auto kRetryInterval = 250ms;
// With both constants a name goes out at 0, 250 and 500 ms and counts as registered at 750 ms if
// no one objected; a query without an answer fails at the same point.
constexpr int kTries = 3;
// A call that finds no LISTEN waits this long for one.
constexpr auto kCallWait = 2s;
// A caller has this long to send its session request.
constexpr auto kRequestWait = 10s;
constexpr uint32_t kTtl = 300000;
// Calls that may wait at once for their request or a LISTEN; more are turned away.
constexpr size_t kMaxIncoming = 256;
// Client ids start at 1, so 0 can also mean that no client is meant, as in NameEntry::asker and
// FrameCall::caller.
constexpr uint32_t kMachine = 0;  // the owner id of names the machine itself holds

// A name that begins with '*' stands for any: any caller in a LISTEN, this machine in a status
// request. AddName refuses to register one.
bool IsAnyName(const wire::Name& name) { return name[0] == '*'; }

// A name on one adapter through its whole life: unregistered while `tries` and `next` pace the
// announcements, then registered until its last owner leaves. `transaction` ties an objection to
// these announcements. An adapter has at most one entry for a name, since AddName adds owners to
// one that is already there.
struct NameEntry {
  uint8_t adapter = 0;
  wire::Name name{};
  bool group = false;
  uint8_t number = 0;
  std::vector<uint32_t> owners;  // client ids; kMachine for the computer name
  bool registered = false;
  int tries = 0;
  Time next{};
  uint16_t transaction = 0;
  uint32_t asker = 0;  // the client waiting for the registration, and its tag
  uint32_t asker_tag = 0;
  // Clients that add the computer name while the machine still registers it, and their tags.
  std::vector<std::pair<uint32_t, uint32_t>> joiners;
};

// `order` grows across all clients, so FindListen can pick the oldest LISTEN although each client
// keeps a list of its own.
struct Listen {
  uint64_t order = 0;
  uint32_t tag = 0;
  uint8_t adapter = 0;
  wire::Name name{};
  wire::Name caller{};
};

struct DatagramWait {
  uint32_t tag = 0;
  uint8_t adapter = 0;
  uint8_t number = 0;
  bool broadcast = false;
};

// Records elsewhere refer to a client by its id and look it up again, because it may be dropped in
// between. The entry owns the descriptor, so removing it closes the connection.
struct Client {
  uint32_t id = 0;
  host::Fd fd;
  std::vector<Listen> listens;
  std::deque<DatagramWait> datagrams;
};

// A name query on behalf of a client: to find an address, or then to ask for a node status.
struct Query {
  uint32_t client = 0;
  uint32_t tag = 0;
  uint8_t adapter = 0;
  wire::Name name{};
  bool for_status = false;
  bool asking_status = false;  // the address is known; the node status request is out
  bool for_call = false;       // a CALL on frames, which calls the station found
  wire::Name calling{};
  // Set once the name is found: the address on IP, the station on frames. The node status must
  // then come from that same node.
  uint32_t address = 0;
  frames::Station station{};
  uint16_t transaction = 0;
  int tries = 0;
  Time next{};
};

// An accepted TCP connection that has not reached a LISTEN yet. Until `requested` the loop
// collects its session request in `bytes`; after that it is no longer read, so what the caller
// sends next stays in the socket for the listener. An empty `fd` marks an entry that Run removes
// at the end of its pass.
struct Incoming {
  host::Fd fd;
  uint8_t adapter = 0;
  uint32_t peer = 0;
  uint8_t bytes[wire::kSessionRequestSize] = {};
  size_t have = 0;
  bool requested = false;
  wire::SessionRequest request{};
  Time deadline{};
};

// A call on frames that waits for a LISTEN: from another station, or from a client of this
// machine to a name of its own.
struct FrameCall {
  uint8_t adapter = 0;
  uint32_t call = 0;  // the link's number of a call from another station
  frames::Station from{};
  uint32_t caller = 0;  // the calling client of this machine, and its tag
  uint32_t caller_tag = 0;
  wire::Name called{};
  wire::Name calling{};
  Time deadline{};
};

// A CALL on frames that the link is making.
struct OutgoingCall {
  uint32_t client = 0;
  uint32_t tag = 0;
  uint8_t adapter = 0;
  wire::Name called{};
};

Bytes StationBytes(const frames::Station& station) { return {station.data(), station.size()}; }

}  // namespace

// An adapter on frames: the binding to OV-NDIS and the link that carries the sessions.
struct FrameAdapter final : frames::Link::Owner {
  // `link` is built on `binding`, so their order as members matters: the binding is constructed
  // first and destroyed last. It learns of the link afterwards, once both exist.
  FrameAdapter(Daemon::Loop& owner, uint8_t adapter, const std::string& module,
               const std::string& target)
      : loop(owner), number(adapter), binding(module, target), link(binding, *this) {
    binding.SetLink(&link);
  }
  void OnFrame(const frames::Station& from, const frames::Header& header, Bytes data) override;
  void OnCall(uint32_t call, const frames::Station& from, const wire::Name& called,
              const wire::Name& calling) override;
  void OnCallEnded(uint32_t token, frames::CallResult result) override;
  // Detach comes before the members are destroyed, while the link that the binding was given still
  // exists.
  ~FrameAdapter() override { binding.Detach(); }
  FrameAdapter(const FrameAdapter&) = delete;
  FrameAdapter& operator=(const FrameAdapter&) = delete;

  Daemon::Loop& loop;
  const uint8_t number;
  NdisBinding binding;
  frames::Link link;
};

namespace {

// The frame adapter sits behind a pointer because addresses of it and of its link are handed out,
// while the vector moves these entries as it grows. On IP `frames` is null; on frames the
// descriptors stay empty and the `add` in Run skips them.
struct AdapterSockets {
  Adapter adapter;
  host::Fd name_unicast, name_broadcast, datagram_unicast, datagram_broadcast, session;
  std::unique_ptr<FrameAdapter> frames;  // on frames, in place of the sockets
};

}  // namespace

// Holds the state of the service and does its work. Open must succeed before Run starts, and Run
// ends on Stop or when poll fails. Stop and WaitForMachineNames are called from outside the loop's
// thread; they touch the wake descriptor and the count under settle_mutex_, and none of the lists.
class Daemon::Loop {
 public:
  Loop(std::string directory, NetworkConfig config, Logger log, os2::DriverHost* host)
      : directory_(std::move(directory)),
        config_(std::move(config)),
        log_(std::move(log)),
        host_(host) {}

  Status Open();
  void Run();
  // Waits until the computer name is registered on every adapter, or found in use elsewhere, for
  // at most `limit`: until then a call to the machine would find no one.
  void WaitForMachineNames(std::chrono::milliseconds limit);
  void Stop() {
    // An eventfd keeps what was written until it is read, so a Stop that comes before the next
    // poll still ends the loop.
    const uint64_t one = 1;
    static_cast<void>(::write(wake_.get(), &one, sizeof one));
  }
  std::thread thread;

  // What the links of the adapters on frames give.
  void OnNameFrame(uint8_t adapter, const frames::Station& from, const frames::Header& header,
                   Bytes data);
  void OnFrameCall(uint8_t adapter, uint32_t call, const frames::Station& from,
                   const wire::Name& called, const wire::Name& calling);
  void OnFrameCallEnded(uint32_t token, frames::CallResult result);

 private:
  std::mutex settle_mutex_;  // alone; guards unsettled_
  std::condition_variable settled_;
  size_t unsettled_ = 0;  // machine names whose registration is still out

  uint16_t NamePort() const { return static_cast<uint16_t>(config_.port_base + 137); }
  uint16_t DatagramPort() const { return static_cast<uint16_t>(config_.port_base + 138); }
  uint16_t SessionPort() const { return static_cast<uint16_t>(config_.port_base + 139); }

  void OnControlListener();
  void OnClient(Client& client);
  void DropClient(uint32_t id);
  void OnNamePacket(uint8_t adapter, int fd);
  void OnDatagram(uint8_t adapter, int fd);
  void OnSessionListener(uint8_t adapter);
  void OnIncoming(Incoming& incoming);
  void OnTimers();
  void MachineNameSettled(const NameEntry& entry);

  void Reply(uint32_t client, Message message, Bytes payload = {}, int passed = -1);
  void Done(uint32_t client, uint32_t tag, uint8_t code, uint8_t number = 0, uint32_t address = 0,
            uint8_t flags = 0);

  void AddName(Client& client, const Message& request);
  void DeleteName(Client& client, const Message& request);
  void ReleaseOwnership(uint32_t client, uint8_t adapter, bool all_adapters);
  std::list<NameEntry>::iterator ReleaseEntry(std::list<NameEntry>::iterator entry);
  void SendRegistration(NameEntry& entry);
  void FindName(Client& client, const Message& request, bool for_status);
  void SendQuery(Query& query);
  void SendStatusRequest(Query& query);
  void AnswerStatus(uint32_t client, uint32_t tag, uint8_t adapter);
  bool MatchIncoming(Incoming& incoming, bool final);
  void Refuse(Incoming& incoming, wire::Refusal why);

  FrameAdapter* FramesOf(uint8_t adapter) const { return adapters_[adapter].frames.get(); }
  void SendNameFrame(uint8_t adapter, const frames::Station& to, frames::Kind kind, uint8_t flags,
                     uint32_t sequence, const wire::Name& name);
  void StartCall(Client& client, const Message& request);
  bool MatchFrameCall(FrameCall& call, bool final);
  void CancelCalls(uint32_t client, uint8_t adapter, bool all_adapters, bool tell);
  void SendFrameDatagram(const Message& request, Bytes data);
  void DeliverDatagram(uint8_t adapter, bool broadcast, const wire::Name& destination,
                       const wire::Name& source, uint32_t address, Bytes data);
  // The oldest LISTEN that takes a call to `called` from `calling`.
  std::pair<Client*, std::vector<Listen>::iterator> FindListen(uint8_t adapter,
                                                               const wire::Name& called,
                                                               const wire::Name& calling,
                                                               bool* any_on_name);

  NameEntry* FindEntry(uint8_t adapter, const wire::Name& name, bool registered_only);
  Client* FindClient(uint32_t id);
  wire::NodeStatus LocalStatus(uint8_t adapter);
  void SendName(uint8_t adapter, const ByteVector& bytes, uint32_t address, uint16_t port);
  void Count(uint8_t adapter, bool sent);

  const std::string directory_;
  const NetworkConfig config_;
  const Logger log_;
  os2::DriverHost* const host_;
  host::Fd wake_;
  host::Fd control_;
  std::vector<AdapterSockets> adapters_;
  Counters* counters_ = nullptr;
  std::list<Client> clients_;
  std::list<NameEntry> names_;
  std::list<Query> queries_;
  std::list<Incoming> incoming_;
  std::list<FrameCall> frame_calls_;
  std::map<uint32_t, OutgoingCall> outgoing_;  // by the link's token
  uint32_t next_token_ = 1;
  uint32_t next_client_ = 1;
  uint16_t next_transaction_ = 1;
  uint64_t next_order_ = 1;
};

// Opens every adapter and the control socket, and fails as a whole when one of them cannot be
// opened. The first registrations already go out here, so their 250 ms pace starts before the
// thread does.
Status Daemon::Loop::Open() {
  wake_ = host::Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) return host::StatusFromErrno();
  counters_ = MapCounters(directory_, true);
  for (const Adapter& adapter : config_.adapters) {
    AdapterSockets sockets;
    sockets.adapter = adapter;
    if (adapter.frames()) {
      const auto number = static_cast<uint8_t>(adapters_.size());
      if (!host_) return ERROR_NOT_READY;
      sockets.frames = std::make_unique<FrameAdapter>(*this, number, Format("ADAPTER%u", number),
                                                      adapter.binding);
      if (Status status = sockets.frames->binding.Register(*host_)) return status;
      adapters_.push_back(std::move(sockets));
      continue;
    }
    Result<host::Fd> fd = BindUdp(adapter.address, NamePort(), false);
    if (!fd.ok()) return fd.status();
    sockets.name_unicast = std::move(*fd);
    fd = BindUdp(adapter.address, DatagramPort(), false);
    if (!fd.ok()) return fd.status();
    sockets.datagram_unicast = std::move(*fd);
    // With /32 there is no separate broadcast address to listen on, and the two broadcast
    // descriptors stay empty.
    if (adapter.broadcast != adapter.address) {
      fd = BindUdp(adapter.broadcast, NamePort(), true);
      if (!fd.ok()) return fd.status();
      sockets.name_broadcast = std::move(*fd);
      fd = BindUdp(adapter.broadcast, DatagramPort(), true);
      if (!fd.ok()) return fd.status();
      sockets.datagram_broadcast = std::move(*fd);
    }
    fd = ListenTcp(adapter.address, SessionPort());
    if (!fd.ok()) return fd.status();
    sockets.session = std::move(*fd);
    adapters_.push_back(std::move(sockets));
  }
  Result<host::Fd> control = ListenPackets(ControlSocketPath(directory_));
  if (!control.ok()) return control.status();
  control_ = std::move(*control);

  // The computer name is the machine's own, on every adapter.
  if (!config_.computer_name.empty()) {
    for (size_t adapter = 0; adapter < adapters_.size(); ++adapter) {
      NameEntry& entry = names_.emplace_back();
      entry.adapter = static_cast<uint8_t>(adapter);
      entry.name = MakeName(config_.computer_name);
      // AddName looks for a free number from 2 upwards, so the clients' names on this adapter
      // start at 3 when the machine has a name.
      entry.number = 2;
      entry.owners.push_back(kMachine);
      SendRegistration(entry);
    }
    // An adapter on frames is bound only once the machine is up: its name settles later.
    const std::lock_guard lock(settle_mutex_);
    // With two adapters on IP and one on frames the count is 2. MachineNameSettled counts down by
    // the same rule; the two must agree, or Start would wait out its limit.
    unsettled_ = static_cast<size_t>(std::count_if(
        adapters_.begin(), adapters_.end(), [](const AdapterSockets& a) { return !a.frames; }));
  }
  return NO_ERROR;
}

// Does nothing when the counters could not be mapped. The qualified name below matters: a plain
// Count would find this method instead of the free function that does the atomic increment.
void Daemon::Loop::Count(uint8_t adapter, bool sent) {
  if (counters_ && adapter < kMaxAdapters) {
    netbios::Count(sent ? counters_->sent[adapter] : counters_->received[adapter]);
  }
}

// Builds the poll list afresh on each pass, because handlers add and remove clients, calls and
// link sockets. `sources` runs parallel to `waiting`: entry i tells what descriptor i is for.
void Daemon::Loop::Run() {
  std::vector<pollfd> waiting;
  // What each entry of `waiting` stands for.
  enum class What { kWake, kControl, kClient, kName, kDatagram, kSession, kIncoming, kFrames };
  struct Source {
    What what;
    uint8_t adapter;
    // An id and not a pointer, as an earlier event of the same pass may drop the client. The
    // Incoming pointer holds for the whole pass, since entries are removed at its end and a
    // std::list does not move them.
    uint32_t client;
    Incoming* incoming;
  };
  std::vector<Source> sources;
  for (;;) {
    waiting.clear();
    sources.clear();
    const auto add = [&](int fd, Source source) {
      if (fd < 0) return;
      waiting.push_back({fd, POLLIN, 0});
      sources.push_back(source);
    };
    add(wake_.get(), {What::kWake, 0, 0, nullptr});
    add(control_.get(), {What::kControl, 0, 0, nullptr});
    for (Client& client : clients_) add(client.fd.get(), {What::kClient, 0, client.id, nullptr});
    for (size_t index = 0; index < adapters_.size(); ++index) {
      const auto i = static_cast<uint8_t>(index);
      add(adapters_[i].name_unicast.get(), {What::kName, i, 0, nullptr});
      add(adapters_[i].name_broadcast.get(), {What::kName, i, 0, nullptr});
      add(adapters_[i].datagram_unicast.get(), {What::kDatagram, i, 0, nullptr});
      add(adapters_[i].datagram_broadcast.get(), {What::kDatagram, i, 0, nullptr});
      add(adapters_[i].session.get(), {What::kSession, i, 0, nullptr});
    }
    for (Incoming& incoming : incoming_) {
      if (!incoming.requested) add(incoming.fd.get(), {What::kIncoming, 0, 0, &incoming});
    }
    // Each link's entries lie together at the end.
    std::vector<std::pair<FrameAdapter*, size_t>> links;
    for (AdapterSockets& adapter : adapters_) {
      if (!adapter.frames) continue;
      links.emplace_back(adapter.frames.get(), waiting.size());
      adapter.frames->link.Collect(waiting);
      // A link may add several descriptors; the resize gives each a placeholder so that the two
      // vectors keep the same length.
      sources.resize(waiting.size(), {What::kFrames, 0, 0, nullptr});
    }

    // The nearest deadline sets the timeout. Registered names have none, and the hour is merely a
    // cap for an idle service.
    Time soonest = Clock::now() + 1h;
    for (auto& [frames, begin] : links) soonest = std::min(soonest, frames->link.NextDeadline());
    for (const FrameCall& call : frame_calls_) soonest = std::min(soonest, call.deadline);
    for (const NameEntry& entry : names_) {
      if (!entry.registered) soonest = std::min(soonest, entry.next);
    }
    for (const Query& query : queries_) soonest = std::min(soonest, query.next);
    for (const Incoming& incoming : incoming_) soonest = std::min(soonest, incoming.deadline);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now());
    // The cast drops fractions, so 249.6 ms would become 249 and wake the loop before the
    // deadline; the extra millisecond prevents such empty passes. A deadline well past gives 0.
    const int timeout = static_cast<int>(std::max<int64_t>(0, wait.count() + 1));

    // After EINTR the entries still have revents 0, so the pass skips the handlers and goes on to
    // the links and timers.
    if (::poll(waiting.data(), waiting.size(), timeout) < 0 && errno != EINTR) {
      log_(Concat("netbios: poll failed: ", std::strerror(errno)));
      return;
    }
    for (size_t i = 0; i < waiting.size(); ++i) {
      if (!waiting[i].revents) continue;
      const Source& source = sources[i];
      switch (source.what) {
        case What::kWake:
          return;
        case What::kControl:
          OnControlListener();
          break;
        case What::kClient:
          if (Client* client = FindClient(source.client)) OnClient(*client);
          break;
        case What::kName:
          OnNamePacket(source.adapter, waiting[i].fd);
          break;
        case What::kDatagram:
          OnDatagram(source.adapter, waiting[i].fd);
          break;
        case What::kSession:
          OnSessionListener(source.adapter);
          break;
        case What::kIncoming:
          OnIncoming(*source.incoming);
          break;
        case What::kFrames:
          break;
      }
    }
    for (size_t i = 0; i < links.size(); ++i) {
      // A link's descriptors reach to the start of the next link's, or to the end for the last.
      // With links starting at 6 and 9 among 11 entries, the first serves 6 to 8 and the second 9
      // and 10.
      const size_t end = i + 1 < links.size() ? links[i + 1].second : waiting.size();
      frames::Link& link = links[i].first->link;
      link.Serve(std::span(waiting).subspan(links[i].second, end - links[i].second));
      link.OnTimers();
    }
    OnTimers();
    // Entries whose socket was passed on, refused or lost go here, when no Source of this pass is
    // used any more.
    incoming_.remove_if([](const Incoming& incoming) { return !incoming.fd; });
  }
}

Client* Daemon::Loop::FindClient(uint32_t id) {
  for (Client& client : clients_) {
    if (client.id == id) return &client;
  }
  return nullptr;
}

// With `registered_only` false a name still being announced is found too. Handlers of network
// traffic ask for registered names, so a name is not answered for or defended before it is won.
NameEntry* Daemon::Loop::FindEntry(uint8_t adapter, const wire::Name& name, bool registered_only) {
  for (NameEntry& entry : names_) {
    if (entry.adapter == adapter && entry.name == name && (entry.registered || !registered_only)) {
      return &entry;
    }
  }
  return nullptr;
}

void Daemon::Loop::OnControlListener() {
  host::Fd fd(::accept4(control_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!fd) return;
  ucred peer{};
  socklen_t size = sizeof peer;
  // The kernel reports the user who connected; a connection of another user is closed by `fd` on
  // return.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      peer.uid != ::getuid()) {
    return;  // run/ is the owner's alone
  }
  // Asks for a send buffer of 1 MiB, so that a client that is slow to read is not cut off by Reply
  // after a few answers.
  const int room = 1 << 20;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  Client& client = clients_.emplace_back();
  client.id = next_client_++;
  client.fd = std::move(fd);
}

// An answer for a client that has gone is dropped. A failed send shuts the socket down but leaves
// the entry in clients_, so callers may go on using their references and iterators; the entry is
// removed later, through OnClient.
void Daemon::Loop::Reply(uint32_t client_id, Message message, Bytes payload, int passed) {
  Client* client = FindClient(client_id);
  if (!client) return;
  // A client that does not read its answers loses its connection rather than stall the machine.
  if (SendPacket(client->fd.get(), BytesOf(message), payload, passed) != NO_ERROR) {
    log_(Format("netbios: client %u does not take its answers; its connection ends", client_id));
    ::shutdown(client->fd.get(), SHUT_RDWR);
  }
}

void Daemon::Loop::Done(uint32_t client, uint32_t tag, uint8_t code, uint8_t number,
                        uint32_t address, uint8_t flags) {
  Message message;
  message.kind = Kind::kDone;
  message.tag = tag;
  message.code = code;
  message.number = number;
  message.address = address;
  message.flags = flags;
  Reply(client, message);
}

// Reads one packet and carries it out. DropClient destroys `client`, so nothing may touch the
// reference after it. Requests that cannot finish now leave a record with their tag (a LISTEN, a
// datagram wait, a query, a call), and the answer comes later from another handler.
void Daemon::Loop::OnClient(Client& client) {
  Message request;
  uint8_t bytes[sizeof(Message) + control::kMaxPayload];
  Result<size_t> count = ReceivePacket(client.fd.get(), bytes, nullptr);
  if (!count.ok()) {
    if (count.status() == ERROR_NO_DATA) return;
    DropClient(client.id);
    return;
  }
  // Copied before the test below looks at the kind; a shorter packet leaves the default message
  // and is refused for its size.
  if (*count >= sizeof(Message)) std::memcpy(static_cast<void*>(&request), bytes, sizeof request);
  // Only a datagram brings data along.
  if (*count < sizeof(Message) ||
      (*count != sizeof(Message) && request.kind != Kind::kSendDatagram)) {
    log_(Format("netbios: client %u sent a damaged request; its connection ends", client.id));
    DropClient(client.id);
    return;
  }
  const Bytes payload = Bytes(bytes, *count).subspan(sizeof(Message));
  const uint32_t tag = request.tag;
  // Checked once here, since the handlers index adapters_ with this number. A cancel finds its
  // target by tag and needs no adapter.
  if (request.adapter >= adapters_.size() && request.kind != Kind::kCancel) {
    Done(client.id, tag, kInvalidAdapter);
    return;
  }
  switch (request.kind) {
    case Kind::kAddName:
      AddName(client, request);
      break;
    case Kind::kDeleteName:
      DeleteName(client, request);
      break;
    case Kind::kListen: {
      // A name whose registration is still out will do: the LISTEN is kept, and calls can reach it
      // once the name is registered.
      const NameEntry* entry = FindEntry(request.adapter, request.name, false);
      if (!entry) {
        Done(client.id, tag, kNameNotFound);
        break;
      }
      Listen& listen = client.listens.emplace_back();
      listen.order = next_order_++;
      listen.tag = tag;
      listen.adapter = request.adapter;
      listen.name = request.name;
      listen.caller = request.other;
      // A call that came before this LISTEN may be waiting for it.
      for (Incoming& incoming : incoming_) {
        if (incoming.requested && incoming.fd && MatchIncoming(incoming, false)) break;
      }
      for (auto call = frame_calls_.begin(); call != frame_calls_.end(); ++call) {
        if (MatchFrameCall(*call, false)) {
          frame_calls_.erase(call);
          break;
        }
      }
      break;
    }
    case Kind::kCall:
      StartCall(client, request);
      break;
    case Kind::kSendDatagram:
      SendFrameDatagram(request, payload);
      break;
    case Kind::kCancel: {
      const uint32_t target = request.target;
      // The tag may be waiting in one of five places; `found` keeps the later loops from running
      // once it has turned up. Each loop leaves right after its erase, which ends the iterator.
      bool found = false;
      for (auto listen = client.listens.begin(); listen != client.listens.end(); ++listen) {
        if (listen->tag == target) {
          client.listens.erase(listen);
          found = true;
          break;
        }
      }
      for (auto wait = client.datagrams.begin(); !found && wait != client.datagrams.end(); ++wait) {
        if (wait->tag == target) {
          client.datagrams.erase(wait);
          found = true;
          break;
        }
      }
      for (auto query = queries_.begin(); !found && query != queries_.end(); ++query) {
        if (query->client == client.id && query->tag == target) {
          queries_.erase(query);
          found = true;
          break;
        }
      }
      for (auto call = outgoing_.begin(); !found && call != outgoing_.end(); ++call) {
        if (call->second.client == client.id && call->second.tag == target) {
          if (FrameAdapter* frames = FramesOf(call->second.adapter)) {
            frames->link.CancelCall(call->first);
          }
          outgoing_.erase(call);
          found = true;
          break;
        }
      }
      for (auto call = frame_calls_.begin(); !found && call != frame_calls_.end(); ++call) {
        if (call->caller == client.id && call->caller_tag == target) {
          frame_calls_.erase(call);
          found = true;
          break;
        }
      }
      // The command that was cancelled ends first, then the cancel.
      if (found) Done(client.id, target, kCommandCancelled);
      Done(client.id, tag, found ? kGood : kCompletedWhileCancelling);
      break;
    }
    case Kind::kFindName:
      FindName(client, request, false);
      break;
    case Kind::kAdapterStatus:
      // The status of this machine is answered from names_ directly; another name has to be found
      // on the network first and its node asked after that.
      if (IsAnyName(request.name) || FindEntry(request.adapter, request.name, true)) {
        AnswerStatus(client.id, tag, request.adapter);
      } else {
        FindName(client, request, true);
      }
      break;
    case Kind::kReceiveDatagram: {
      // Held without a deadline until a datagram fits; DeliverDatagram takes the client's oldest
      // wait that does.
      DatagramWait& wait = client.datagrams.emplace_back();
      wait.tag = tag;
      wait.adapter = request.adapter;
      wait.number = request.number;
      wait.broadcast = (request.flags & control::kBroadcast) != 0;
      break;
    }
    case Kind::kReset: {
      const uint8_t adapter = request.adapter;
      // What the client waits for ends, cancelled.
      std::erase_if(client.listens, [&](const Listen& listen) {
        if (listen.adapter == adapter) Done(client.id, listen.tag, kCommandCancelled);
        return listen.adapter == adapter;
      });
      std::erase_if(client.datagrams, [&](const DatagramWait& wait) {
        if (wait.adapter == adapter) Done(client.id, wait.tag, kCommandCancelled);
        return wait.adapter == adapter;
      });
      queries_.remove_if([&](const Query& query) {
        const bool mine = query.client == client.id && query.adapter == adapter;
        if (mine) Done(client.id, query.tag, kCommandCancelled);
        return mine;
      });
      CancelCalls(client.id, adapter, false, true);
      // Names are released after the waits have ended, and the reset's own answer comes last, when
      // all that it ends has been reported.
      ReleaseOwnership(client.id, adapter, false);
      Done(client.id, tag, kGood);
      break;
    }
    default:
      Done(client.id, tag, kIllegalCommand);
      break;
  }
}

// The client is erased last, because the steps before it still look it up by id. They remove the
// records that would otherwise carry the id of a client that is gone. CancelCalls is kept silent,
// as no one waits for those answers.
void Daemon::Loop::DropClient(uint32_t id) {
  queries_.remove_if([&](const Query& query) { return query.client == id; });
  CancelCalls(id, 0, true, false);
  ReleaseOwnership(id, 0, true);
  clients_.remove_if([&](const Client& client) { return client.id == id; });
}

// Takes the client out of its names, on one adapter or on all. A name goes away when its last
// owner leaves; the computer name keeps kMachine as an owner and so outlives the clients that
// share it. The client's ADD NAMEs still under way, as first asker or as joiner, are answered as
// cancelled.
void Daemon::Loop::ReleaseOwnership(uint32_t client, uint8_t adapter, bool all_adapters) {
  for (auto entry = names_.begin(); entry != names_.end();) {
    if (!all_adapters && entry->adapter != adapter) {
      ++entry;
      continue;
    }
    std::erase(entry->owners, client);
    if (entry->asker == client) {
      Done(client, entry->asker_tag, kCommandCancelled);  // its ADD NAME ends with the reset
      entry->asker = 0;
    }
    std::erase_if(entry->joiners, [&](const auto& joiner) {
      if (joiner.first == client) Done(client, joiner.second, kCommandCancelled);
      return joiner.first == client;
    });
    if (!entry->owners.empty()) {
      ++entry;
      continue;
    }
    entry = ReleaseEntry(entry);
  }
}

// Tells the network that a registered name is free and erases the entry; one still being announced
// is dropped in silence. Returns the entry after it, so that a caller in a loop can go on.
std::list<NameEntry>::iterator Daemon::Loop::ReleaseEntry(std::list<NameEntry>::iterator entry) {
  if (entry->registered && FramesOf(entry->adapter)) {
    SendNameFrame(entry->adapter, frames::kEveryStation, frames::Kind::kNameRelease,
                  entry->group ? frames::kGroup : 0, next_transaction_++, entry->name);
  } else if (entry->registered) {
    wire::NamePacket release;
    release.transaction = next_transaction_++;
    release.opcode = wire::NameOpcode::kRelease;
    release.flags = wire::kBroadcast;
    release.name = entry->name;
    release.has_record = true;
    const ByteVector address =
        wire::EncodeAddress({static_cast<uint16_t>(entry->group ? wire::kGroupName : 0),
                             adapters_[entry->adapter].adapter.address});
    release.rdata = address;
    SendName(entry->adapter, wire::EncodeNamePacket(release),
             adapters_[entry->adapter].adapter.broadcast, NamePort());
  }
  return names_.erase(entry);
}

// A known name is refused as a duplicate, joined at once with the entry's number, or joined
// provisionally until the machine's registration ends. An unknown name gets the lowest free number
// and starts its announcements; the client hears of the result from OnTimers or from the handler
// of a conflict.
void Daemon::Loop::AddName(Client& client, const Message& request) {
  const bool group = (request.flags & control::kGroup) != 0;
  if (IsAnyName(request.name) || request.name[0] == 0) {
    Done(client.id, request.tag, kNameNotFound);
    return;
  }
  if (NameEntry* entry = FindEntry(request.adapter, request.name, false)) {
    // A group is shared with clients that ask for a group. A unique name is shared in one case:
    // the machine is its sole owner. After one client has joined, the owners are the machine and
    // that client, so a second client is refused.
    const bool shared = entry->group ? group : !group && entry->owners == std::vector{kMachine};
    if (!shared ||
        std::find(entry->owners.begin(), entry->owners.end(), client.id) != entry->owners.end()) {
      Done(client.id, request.tag, kDuplicateName);
      return;
    }
    if (!entry->registered && entry->asker == 0) {
      // The machine registers its name still (on frames, once the adapter is bound): the
      // client has it when the machine has.
      entry->owners.push_back(client.id);
      entry->joiners.emplace_back(client.id, request.tag);
      return;
    }
    if (!entry->registered) {
      Done(client.id, request.tag, kDuplicateName);  // another client is registering it
      return;
    }
    entry->owners.push_back(client.id);
    Done(client.id, request.tag, kGood, entry->number);
    return;
  }
  uint8_t number = 0;
  // Numbers run from 2 to 254, each used once on an adapter: with 2 and 3 taken the result is 4,
  // and the number of a deleted name is given out again. A result of 0 means that none is free.
  for (uint8_t candidate = 2; candidate < 255 && number == 0; ++candidate) {
    if (std::none_of(names_.begin(), names_.end(), [&](const NameEntry& entry) {
          return entry.adapter == request.adapter && entry.number == candidate;
        })) {
      number = candidate;
    }
  }
  if (number == 0) {
    Done(client.id, request.tag, kNameTableFull);
    return;
  }
  NameEntry& entry = names_.emplace_back();
  entry.adapter = request.adapter;
  entry.name = request.name;
  entry.group = group;
  entry.number = number;
  entry.owners.push_back(client.id);
  entry.asker = client.id;
  entry.asker_tag = request.tag;
  SendRegistration(entry);
}

// Sends one announcement and sets the time of the next. The transaction is drawn at the first try
// and kept for the others, so that an objection to any of them matches the entry. The first try
// comes from AddName or Open, the rest from OnTimers.
void Daemon::Loop::SendRegistration(NameEntry& entry) {
  if (FrameAdapter* frames = FramesOf(entry.adapter)) {
    // Until the adapter is bound the tries do not count.
    if (frames->binding.ready()) {
      if (entry.tries == 0) entry.transaction = next_transaction_++;
      SendNameFrame(entry.adapter, frames::kEveryStation, frames::Kind::kNameRegistration,
                    entry.group ? frames::kGroup : 0, entry.transaction, entry.name);
      ++entry.tries;
    }
    entry.next = Clock::now() + kRetryInterval;
    return;
  }
  if (entry.tries == 0) entry.transaction = next_transaction_++;
  wire::NamePacket packet;
  packet.transaction = entry.transaction;
  packet.opcode = wire::NameOpcode::kRegistration;
  packet.flags = wire::kRecursionDesired | wire::kBroadcast;
  packet.name = entry.name;
  packet.has_record = true;
  packet.ttl = kTtl;
  const ByteVector address =
      wire::EncodeAddress({static_cast<uint16_t>(entry.group ? wire::kGroupName : 0),
                           adapters_[entry.adapter].adapter.address});
  packet.rdata = address;
  SendName(entry.adapter, wire::EncodeNamePacket(packet),
           adapters_[entry.adapter].adapter.broadcast, NamePort());
  ++entry.tries;
  entry.next = Clock::now() + kRetryInterval;
}

// Deletes the name for this client alone: other owners keep it, and the network hears of a release
// when the last one leaves. A name held by others is answered like one that does not exist.
void Daemon::Loop::DeleteName(Client& client, const Message& request) {
  NameEntry* entry = FindEntry(request.adapter, request.name, false);
  if (!entry ||
      std::find(entry->owners.begin(), entry->owners.end(), client.id) == entry->owners.end()) {
    Done(client.id, request.tag, kNameNotFound);
    return;
  }
  // The client's LISTENs on the name end with it.
  for (auto listen = client.listens.begin(); listen != client.listens.end();) {
    if (listen->adapter == request.adapter && listen->name == request.name) {
      Done(client.id, listen->tag, kNameDeleted);
      listen = client.listens.erase(listen);
    } else {
      ++listen;
    }
  }
  std::erase(entry->owners, client.id);
  if (entry->owners.empty()) {
    for (auto at = names_.begin(); at != names_.end(); ++at) {
      if (&*at == entry) {
        ReleaseEntry(at);
        break;
      }
    }
  }
  Done(client.id, request.tag, kGood);
}

// A name registered on this machine is answered at once. Otherwise a query goes out, and the
// answer comes from OnNamePacket or OnNameFrame, or from OnTimers when three tries bring nothing.
void Daemon::Loop::FindName(Client& client, const Message& request, bool for_status) {
  if (const NameEntry* entry = FindEntry(request.adapter, request.name, true)) {
    Done(client.id, request.tag, kGood, entry->number, adapters_[request.adapter].adapter.address,
         entry->group ? control::kGroup : 0);  // 0 on frames
    return;
  }
  Query& query = queries_.emplace_back();
  query.client = client.id;
  query.tag = request.tag;
  query.adapter = request.adapter;
  query.name = request.name;
  query.for_status = for_status;
  SendQuery(query);
}

// On frames a try counts only when the binding is ready, so a query made before the adapter is
// bound keeps waiting rather than run out of tries. On IP each call counts.
void Daemon::Loop::SendQuery(Query& query) {
  if (query.tries == 0) query.transaction = next_transaction_++;
  if (FrameAdapter* frames = FramesOf(query.adapter)) {
    if (frames->binding.ready()) {
      SendNameFrame(query.adapter, frames::kEveryStation, frames::Kind::kNameQuery, 0,
                    query.transaction, query.name);
      ++query.tries;
    }
    query.next = Clock::now() + kRetryInterval;
    return;
  }
  wire::NamePacket packet;
  packet.transaction = query.transaction;
  packet.opcode = wire::NameOpcode::kQuery;
  packet.flags = wire::kRecursionDesired | wire::kBroadcast;
  packet.name = query.name;
  SendName(query.adapter, wire::EncodeNamePacket(packet),
           adapters_[query.adapter].adapter.broadcast, NamePort());
  ++query.tries;
  query.next = Clock::now() + kRetryInterval;
}

// The second half of a status query, after the name was found. The first call starts a fresh count
// and a fresh transaction, so late answers to the name query no longer match and the status
// request has three tries of its own.
void Daemon::Loop::SendStatusRequest(Query& query) {
  if (!query.asking_status) {
    query.asking_status = true;
    query.tries = 0;
    query.transaction = next_transaction_++;
  }
  if (FramesOf(query.adapter)) {
    SendNameFrame(query.adapter, query.station, frames::Kind::kStatusQuery, 0, query.transaction,
                  wire::Name{'*'});
    ++query.tries;
    query.next = Clock::now() + kRetryInterval;
    return;
  }
  wire::NamePacket packet;
  packet.transaction = query.transaction;
  packet.opcode = wire::NameOpcode::kQuery;
  packet.type = wire::RecordType::kNbStat;
  packet.name = wire::Name{'*'};
  SendName(query.adapter, wire::EncodeNamePacket(packet), query.address, NamePort());
  ++query.tries;
  query.next = Clock::now() + kRetryInterval;
}

wire::NodeStatus Daemon::Loop::LocalStatus(uint8_t adapter) {
  wire::NodeStatus status;
  for (const NameEntry& entry : names_) {
    if (entry.adapter != adapter || !entry.registered) continue;
    status.names.push_back({entry.name, static_cast<uint16_t>((entry.group ? wire::kGroupName : 0) |
                                                              wire::kNameActive)});
  }
  wire::Statistics& s = status.statistics;
  const uint32_t address = adapters_[adapter].adapter.address;
  // A locally administered unit id made of the address.
  s.unit_id = {0x02,
               0x00,
               static_cast<uint8_t>(address >> 24),
               static_cast<uint8_t>(address >> 16),
               static_cast<uint8_t>(address >> 8),
               static_cast<uint8_t>(address)};
  if (const FrameAdapter* frames = FramesOf(adapter)) s.unit_id = frames->binding.station();
  s.version = 0x0300;
  if (counters_) {
    s.good_sends = Read(counters_->sent[adapter]);
    s.good_receives = Read(counters_->received[adapter]);
  }
  s.free_commands = 255;
  s.total_commands = 255;
  s.max_total_commands = 255;
  s.max_pending_sessions = 254;
  s.max_sessions = 254;
  s.packet_size = 0xFFFF;
  return status;
}

void Daemon::Loop::AnswerStatus(uint32_t client, uint32_t tag, uint8_t adapter) {
  Message message;
  message.kind = Kind::kStatus;
  message.tag = tag;
  message.adapter = adapter;
  const ByteVector status = wire::EncodeNodeStatus(LocalStatus(adapter));
  Reply(client, message, status);
}

// Sends from the unicast name socket, whichever socket a request came in on, so the source is the
// adapter's address and the name port. OnNamePacket knows its own broadcasts by that pair.
void Daemon::Loop::SendName(uint8_t adapter, const ByteVector& bytes, uint32_t address,
                            uint16_t port) {
  const sockaddr_in to = SocketAddress(address, port);
  if (::sendto(adapters_[adapter].name_unicast.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) {
    Count(adapter, true);
  }
}

// Requests from other nodes come first: queries, status queries and registrations of names held
// here. Responses are matched to a name still being registered or to a query of a client. What
// matches nothing is dropped without an answer.
void Daemon::Loop::OnNamePacket(uint8_t adapter, int fd) {
  uint8_t bytes[1500];
  sockaddr_in from{};
  socklen_t size = sizeof from;
  const ssize_t count =
      ::recvfrom(fd, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from), &size);
  if (count <= 0) return;
  const uint32_t source = ntohl(from.sin_addr.s_addr);
  const uint16_t source_port = ntohs(from.sin_port);
  const Adapter& own = adapters_[adapter].adapter;
  if (source == own.address && source_port == NamePort()) return;  // our own broadcast
  const std::optional<wire::NamePacket> packet =
      wire::ParseNamePacket({bytes, static_cast<size_t>(count)});
  if (!packet) return;
  Count(adapter, false);

  if (!packet->response) {
    if (packet->opcode == wire::NameOpcode::kQuery && packet->type == wire::RecordType::kNb) {
      const NameEntry* entry = FindEntry(adapter, packet->name, true);
      // An unknown name is met with silence, because the query was a broadcast and another node
      // may hold the name.
      if (!entry) return;
      wire::NamePacket answer;
      answer.transaction = packet->transaction;
      answer.response = true;
      answer.opcode = wire::NameOpcode::kQuery;
      answer.flags = wire::kAuthoritative | wire::kRecursionDesired;
      answer.name = entry->name;
      answer.has_record = true;
      answer.ttl = kTtl;
      const ByteVector address = wire::EncodeAddress(
          {static_cast<uint16_t>(entry->group ? wire::kGroupName : 0), own.address});
      answer.rdata = address;
      SendName(adapter, wire::EncodeNamePacket(answer), source, source_port);
    } else if (packet->opcode == wire::NameOpcode::kQuery &&
               packet->type == wire::RecordType::kNbStat) {
      if (!IsAnyName(packet->name) && !FindEntry(adapter, packet->name, true)) return;
      wire::NamePacket answer;
      answer.transaction = packet->transaction;
      answer.response = true;
      answer.opcode = wire::NameOpcode::kQuery;
      answer.flags = wire::kAuthoritative;
      answer.name = packet->name;
      answer.type = wire::RecordType::kNbStat;
      answer.has_record = true;
      const ByteVector status = wire::EncodeNodeStatus(LocalStatus(adapter));
      answer.rdata = status;
      SendName(adapter, wire::EncodeNamePacket(answer), source, source_port);
    } else if (packet->opcode == wire::NameOpcode::kRegistration) {
      const NameEntry* entry = FindEntry(adapter, packet->name, true);
      if (!entry || !packet->has_record) return;
      const std::optional<wire::AddressEntry> theirs = wire::ParseAddress(packet->rdata);
      // A registration whose address cannot be read counts as one for a unique name, so it is
      // contested even when the name here is a group.
      const bool their_group = theirs && (theirs->flags & wire::kGroupName);
      if (entry->group && their_group) return;  // a group has many members
      wire::NamePacket answer;
      answer.transaction = packet->transaction;
      answer.response = true;
      answer.opcode = wire::NameOpcode::kRegistration;
      answer.flags = wire::kAuthoritative | wire::kRecursionDesired | wire::kRecursionAvailable;
      answer.rcode = wire::kActiveError;
      answer.name = entry->name;
      answer.has_record = true;
      answer.rdata = packet->rdata;
      SendName(adapter, wire::EncodeNamePacket(answer), source, source_port);
    }
    return;
  }

  if (packet->opcode == wire::NameOpcode::kRegistration && packet->rcode != 0) {
    for (auto entry = names_.begin(); entry != names_.end(); ++entry) {
      // An objection counts while the registration is still out, and must carry its transaction
      // and name. Once the name is registered, a late one changes nothing.
      if (entry->adapter != adapter || entry->registered ||
          entry->transaction != packet->transaction || entry->name != packet->name) {
        continue;
      }
      log_(Concat("netbios: the name ", PrintableName(entry->name), " is in use at ",
                  DottedAddress(source)));
      if (entry->asker) Done(entry->asker, entry->asker_tag, kNameInUse);
      for (const auto& [joiner, tag] : entry->joiners) Done(joiner, tag, kNameInUse);
      // Comes before the erase, as it reads the entry's owners. A name that is lost counts as
      // settled too, so Start does not go on waiting for it.
      MachineNameSettled(*entry);
      names_.erase(entry);
      return;
    }
  } else if (packet->opcode == wire::NameOpcode::kQuery && packet->rcode == 0) {
    for (auto query = queries_.begin(); query != queries_.end(); ++query) {
      if (query->adapter != adapter || query->transaction != packet->transaction) continue;
      if (packet->type == wire::RecordType::kNb && !query->asking_status) {
        if (query->name != packet->name) continue;
        const std::optional<wire::AddressEntry> entry = wire::ParseAddress(packet->rdata);
        if (!entry) continue;
        if (query->for_status) {
          query->address = entry->address;
          SendStatusRequest(*query);
          return;
        }
        Done(query->client, query->tag, kGood, 0, entry->address,
             (entry->flags & wire::kGroupName) ? control::kGroup : 0);
      } else if (packet->type == wire::RecordType::kNbStat && query->asking_status) {
        // The answer must come from the address that was asked and must parse, because the client
        // is handed these bytes as they are.
        if (source != query->address || !wire::ParseNodeStatus(packet->rdata)) continue;
        Message message;
        message.kind = Kind::kStatus;
        message.tag = query->tag;
        message.adapter = adapter;
        message.address = source;
        Reply(query->client, message, packet->rdata);
      } else {
        continue;
      }
      // Reached after either kind of final answer: the first node to answer ends the query, and
      // later answers find nothing to match.
      queries_.erase(query);
      return;
    }
  }
}

void Daemon::Loop::OnDatagram(uint8_t adapter, int fd) {
  uint8_t bytes[1500];
  const ssize_t count = ::recv(fd, bytes, sizeof bytes, 0);
  if (count <= 0) return;
  const std::optional<wire::Datagram> datagram =
      wire::ParseDatagram({bytes, static_cast<size_t>(count)});
  if (!datagram) return;
  Count(adapter, false);
  DeliverDatagram(adapter, datagram->type == wire::DatagramType::kBroadcast, datagram->destination,
                  datagram->source, datagram->source_address, datagram->data);
}

// Gives each client at most one copy, through its oldest matching wait; a client without one
// misses the datagram, as nothing is kept. A broadcast goes to those waiting for broadcasts, any
// other datagram to owners of the name that wait on its number or on 0xFF.
void Daemon::Loop::DeliverDatagram(uint8_t adapter, bool broadcast, const wire::Name& destination,
                                   const wire::Name& source, uint32_t address, Bytes data) {
  const NameEntry* entry = broadcast ? nullptr : FindEntry(adapter, destination, true);
  if (!broadcast && !entry) return;
  Message message;
  message.kind = Kind::kDatagram;
  message.adapter = adapter;
  message.name = destination;
  message.other = source;
  message.address = address;
  for (Client& client : clients_) {
    const bool owner = entry && std::find(entry->owners.begin(), entry->owners.end(), client.id) !=
                                    entry->owners.end();
    for (auto wait = client.datagrams.begin(); wait != client.datagrams.end(); ++wait) {
      if (wait->adapter != adapter || wait->broadcast != broadcast) continue;
      if (!broadcast && !(owner && (wait->number == entry->number || wait->number == 0xFF))) {
        continue;
      }
      message.tag = wait->tag;
      message.number = entry ? entry->number : 0;
      client.datagrams.erase(wait);
      Reply(client.id, message, data);
      break;
    }
  }
}

void Daemon::Loop::OnSessionListener(uint8_t adapter) {
  sockaddr_in from{};
  socklen_t size = sizeof from;
  host::Fd fd(::accept4(adapters_[adapter].session.get(), reinterpret_cast<sockaddr*>(&from), &size,
                        SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!fd) return;
  if (incoming_.size() >= kMaxIncoming) return;  // closed: the caller may try again
  Incoming& incoming = incoming_.emplace_back();
  incoming.fd = std::move(fd);
  incoming.adapter = adapter;
  incoming.peer = ntohl(from.sin_addr.s_addr);
  incoming.deadline = Clock::now() + kRequestWait;
}

// Sends the four header bytes and the reason, then closes. The empty descriptor is the mark by
// which Run removes the entry, so the entry itself stays valid for the caller.
void Daemon::Loop::Refuse(Incoming& incoming, wire::Refusal why) {
  uint8_t answer[5];
  const auto header = wire::EncodeSessionHeader({wire::SessionType::kNegative, 1});
  std::copy(header.begin(), header.end(), answer);
  answer[4] = static_cast<uint8_t>(why);
  static_cast<void>(::send(incoming.fd.get(), answer, sizeof answer, MSG_NOSIGNAL));
  incoming.fd.reset();
}

// Collects the session request over as many reads as it takes. No read asks for more than the
// buffer of one request has room for, so bytes that follow the request are left in the socket for
// the process that gets it.
void Daemon::Loop::OnIncoming(Incoming& incoming) {
  const ssize_t count = ::recv(incoming.fd.get(), incoming.bytes + incoming.have,
                               sizeof incoming.bytes - incoming.have, 0);
  if (count <= 0) {
    // An end of stream or a lasting error gives up the caller; an interrupted or empty read leaves
    // it for the next pass.
    if (count == 0 || (errno != EAGAIN && errno != EINTR)) incoming.fd.reset();
    return;
  }
  incoming.have += static_cast<size_t>(count);
  // Keep-alives may come first.
  while (incoming.have >= wire::kSessionHeaderSize && incoming.bytes[0] == 0x85) {
    // Two keep-alives read together take two rounds of the loop: with 8 bytes in front, `have`
    // drops by 4 each time.
    std::memmove(incoming.bytes, incoming.bytes + 4, incoming.have - 4);
    incoming.have -= 4;
  }
  if (incoming.have < wire::kSessionHeaderSize) return;
  const std::optional<wire::SessionHeader> header =
      wire::ParseSessionHeader({incoming.bytes, wire::kSessionHeaderSize});
  // The header is checked as soon as it is there, so a wrong type or length is refused without
  // waiting for the rest.
  if (!header || header->type != wire::SessionType::kRequest ||
      header->length != 2 * wire::kEncodedName) {
    Refuse(incoming, wire::Refusal::kUnspecified);
    return;
  }
  if (incoming.have < wire::kSessionRequestSize) return;
  const std::optional<wire::SessionRequest> request = wire::ParseSessionRequest(
      {incoming.bytes + wire::kSessionHeaderSize, 2 * wire::kEncodedName});
  if (!request) {
    Refuse(incoming, wire::Refusal::kUnspecified);
    return;
  }
  incoming.requested = true;
  incoming.request = *request;
  // A name that is not registered here is refused at once; the wait below is for names that have
  // no fitting LISTEN at the moment.
  if (!FindEntry(incoming.adapter, request->called, true)) {
    Refuse(incoming, wire::Refusal::kCalledNotPresent);
    return;
  }
  // A call between two LISTENs waits briefly for the next.
  incoming.deadline = Clock::now() + kCallWait;
  MatchIncoming(incoming, false);
}

// `any_on_name` tells two failures apart: a LISTEN on the name that wants another caller, or none
// on the name at all. It is set but not cleared, so the caller starts it as false. The iterator
// means something only when the client is not null, and a change to that client's list may end it.
std::pair<Client*, std::vector<Listen>::iterator> Daemon::Loop::FindListen(
    uint8_t adapter, const wire::Name& called, const wire::Name& calling, bool* any_on_name) {
  Client* best_client = nullptr;
  std::vector<Listen>::iterator best;
  for (Client& client : clients_) {
    for (auto listen = client.listens.begin(); listen != client.listens.end(); ++listen) {
      if (listen->adapter != adapter || listen->name != called) continue;
      *any_on_name = true;
      if (!IsAnyName(listen->caller) && listen->caller != calling) continue;
      if (!best_client || listen->order < best->order) {
        best_client = &client;
        best = listen;
      }
    }
  }
  return {best_client, best};
}

// True means that the call is over, either handed to a listener or found dead. With `final` a call
// without a LISTEN is refused and still reported as false; the empty descriptor tells Run that it
// is done.
bool Daemon::Loop::MatchIncoming(Incoming& incoming, bool final) {
  bool any_on_name = false;
  auto [best_client, best] =
      FindListen(incoming.adapter, incoming.request.called, incoming.request.calling, &any_on_name);
  if (!best_client) {
    if (final) {
      Refuse(incoming, any_on_name ? wire::Refusal::kNotListeningForCalling
                                   : wire::Refusal::kNotListeningOnCalled);
    }
    return false;
  }
  // The positive answer goes out before the listener gets the socket, so the listener can begin
  // with session data. The LISTEN is removed after a successful send.
  const auto positive = wire::EncodeSessionHeader({wire::SessionType::kPositive, 0});
  Message message;
  message.kind = Kind::kListened;
  message.tag = best->tag;
  message.adapter = incoming.adapter;
  message.other = incoming.request.calling;
  message.name = incoming.request.called;
  message.address = incoming.peer;
  if (const NameEntry* entry = FindEntry(incoming.adapter, incoming.request.called, true)) {
    message.number = entry->number;
  }
  if (::send(incoming.fd.get(), positive.data(), positive.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(positive.size())) {
    // The caller has gone already: the LISTEN waits on.
    incoming.fd.reset();
    return true;
  }
  const uint32_t client = best_client->id;
  best_client->listens.erase(best);
  Reply(client, message, {}, incoming.fd.get());
  incoming.fd.reset();
  return true;
}

// Counts down for each computer name on IP, won or lost, and wakes Start at zero. Names of clients
// and names on frames are passed over, as Open did not count them.
void Daemon::Loop::MachineNameSettled(const NameEntry& entry) {
  if (std::find(entry.owners.begin(), entry.owners.end(), kMachine) == entry.owners.end()) return;
  if (FramesOf(entry.adapter)) return;
  const std::lock_guard lock(settle_mutex_);
  if (unsettled_ > 0 && --unsettled_ == 0) settled_.notify_all();
}

void Daemon::Loop::WaitForMachineNames(std::chrono::milliseconds limit) {
  std::unique_lock lock(settle_mutex_);
  // The predicate is tested before the wait, so a count of zero (no computer name, or no adapter
  // on IP) returns at once.
  settled_.wait_for(lock, limit, [this] { return unsettled_ == 0; });
}

// Retries what is due and ends what has used up its tries. For a registration silence is success,
// for a query it is failure.
void Daemon::Loop::OnTimers() {
  const Time now = Clock::now();
  for (NameEntry& entry : names_) {
    if (entry.registered || entry.next > now) continue;
    if (entry.tries < kTries) {
      SendRegistration(entry);
      continue;
    }
    entry.registered = true;
    MachineNameSettled(entry);
    if (entry.asker) Done(entry.asker, entry.asker_tag, kGood, entry.number);
    // Cleared so that a later reset by the client does not report this ADD NAME a second time, as
    // cancelled.
    entry.asker = 0;
    for (const auto& [joiner, tag] : entry.joiners) Done(joiner, tag, kGood, entry.number);
    entry.joiners.clear();
  }
  for (auto query = queries_.begin(); query != queries_.end();) {
    if (query->next > now) {
      ++query;
      continue;
    }
    if (query->tries < kTries) {
      if (query->asking_status) {
        SendStatusRequest(*query);
      } else {
        SendQuery(*query);
      }
      ++query;
      continue;
    }
    // A name query without an answer, a CALL's included, ends as kNoAnswer; a status query ends as
    // timed out in either of its halves.
    Done(query->client, query->tag, query->for_status ? kCommandTimedOut : kNoAnswer);
    query = queries_.erase(query);
  }
  for (auto call = frame_calls_.begin(); call != frame_calls_.end();) {
    // With `final` set MatchFrameCall settles the call in every case, so a call past its deadline
    // is erased here.
    if (call->deadline <= now && MatchFrameCall(*call, true)) {
      call = frame_calls_.erase(call);
    } else {
      ++call;
    }
  }
  for (Incoming& incoming : incoming_) {
    if (incoming.fd && incoming.deadline <= now) {
      if (incoming.requested) {
        // Leaves an empty descriptor whether the call is joined, refused or found dead, and Run
        // then drops the entry.
        MatchIncoming(incoming, true);
      } else {
        incoming.fd.reset();
      }
    }
  }
}

// --- Adapters on frames ---

void FrameAdapter::OnFrame(const frames::Station& from, const frames::Header& header, Bytes data) {
  loop.OnNameFrame(number, from, header, data);
}

void FrameAdapter::OnCall(uint32_t call, const frames::Station& from, const wire::Name& called,
                          const wire::Name& calling) {
  loop.OnFrameCall(number, call, from, called, calling);
}

void FrameAdapter::OnCallEnded(uint32_t token, frames::CallResult result) {
  loop.OnFrameCallEnded(token, std::move(result));
}

// FramesOf is not tested, so callers must know that the adapter is on frames. The transaction
// travels as the frame's sequence, and the 16 bytes of the name are the whole data.
void Daemon::Loop::SendNameFrame(uint8_t adapter, const frames::Station& to, frames::Kind kind,
                                 uint8_t flags, uint32_t sequence, const wire::Name& name) {
  FramesOf(adapter)->link.SendFrame(to, kind, flags, sequence, {name.data(), name.size()});
  Count(adapter, true);
}

// The counterpart of OnNamePacket for frames. Status answers and datagrams are taken first because
// their data is not a bare name; the other kinds handled here start with the 16 bytes of one.
void Daemon::Loop::OnNameFrame(uint8_t adapter, const frames::Station& from,
                               const frames::Header& header, Bytes data) {
  using frames::Kind;
  FrameAdapter& frames = *FramesOf(adapter);
  Count(adapter, false);
  const uint32_t transaction = header.sequence;
  if (header.kind == Kind::kStatusAnswer) {
    for (auto query = queries_.begin(); query != queries_.end(); ++query) {
      if (query->adapter != adapter || !query->asking_status || query->station != from ||
          query->transaction != transaction || !wire::ParseNodeStatus(data)) {
        continue;
      }
      Message message;
      message.kind = control::Kind::kStatus;
      message.tag = query->tag;
      message.adapter = adapter;
      Reply(query->client, message, data);
      queries_.erase(query);
      return;
    }
    return;
  }
  if (header.kind == Kind::kDatagram) {
    // Two names of 16 bytes, destination then source, precede the data, in the order in which
    // SendFrameDatagram writes them. Exactly 32 bytes make a datagram without data.
    if (data.size() < 32) return;
    wire::Name destination{}, source{};
    std::copy_n(data.begin(), 16, destination.begin());
    std::copy_n(data.begin() + 16, 16, source.begin());
    DeliverDatagram(adapter, (header.flags & frames::kBroadcastDatagram) != 0, destination, source,
                    0, data.subspan(32));
    return;
  }
  if (data.size() < 16) return;
  wire::Name name{};
  std::copy_n(data.begin(), 16, name.begin());
  switch (header.kind) {
    case Kind::kNameRegistration: {
      // Defended, unless both are groups.
      const NameEntry* entry = FindEntry(adapter, name, true);
      if (!entry || (entry->group && (header.flags & frames::kGroup))) return;
      SendNameFrame(adapter, from, Kind::kNameConflict, 0, transaction, name);
      return;
    }
    case Kind::kNameConflict:
      for (auto entry = names_.begin(); entry != names_.end(); ++entry) {
        if (entry->adapter != adapter || entry->registered || entry->transaction != transaction ||
            entry->name != name) {
          continue;
        }
        log_(Concat("netbios: the name ", PrintableName(entry->name), " is in use at station ",
                    AddressText(PeerAddress{0, 0, from})));
        if (entry->asker) Done(entry->asker, entry->asker_tag, kNameInUse);
        for (const auto& [joiner, tag] : entry->joiners) Done(joiner, tag, kNameInUse);
        MachineNameSettled(*entry);
        names_.erase(entry);
        return;
      }
      return;
    case Kind::kNameQuery:
      if (const NameEntry* entry = FindEntry(adapter, name, true)) {
        SendNameFrame(adapter, from, Kind::kNameAnswer, entry->group ? frames::kGroup : 0,
                      transaction, name);
      }
      return;
    case Kind::kNameAnswer:
      for (auto query = queries_.begin(); query != queries_.end(); ++query) {
        if (query->adapter != adapter || query->asking_status ||
            query->transaction != transaction || query->name != name) {
          continue;
        }
        if (query->for_status) {
          query->station = from;
          SendStatusRequest(*query);
          return;
        }
        if (query->for_call) {
          // The token is the link's handle for the call. It is entered in outgoing_ before the
          // link hears of it, so an end reported under it finds its client. `calling` is copied
          // because the erase destroys the query.
          const uint32_t token = next_token_++;
          outgoing_[token] = {query->client, query->tag, adapter, name};
          const wire::Name calling = query->calling;
          queries_.erase(query);
          frames.link.Call(token, from, name, calling);
          return;
        }
        Done(query->client, query->tag, kGood, 0, 0,
             (header.flags & frames::kGroup) ? control::kGroup : 0);
        queries_.erase(query);
        return;
      }
      return;
    case Kind::kStatusQuery: {
      if (!IsAnyName(name) && !FindEntry(adapter, name, true)) return;
      // As many names as a frame holds.
      wire::NodeStatus status = LocalStatus(adapter);
      // One byte for the count and the statistics are fixed, and each name takes 18 bytes. If 100
      // bytes are left beside the fixed part, 5 names fit, using 90 of them.
      const size_t room = frames.binding.piece_size();
      const size_t most =
          room > 1 + wire::kStatisticsSize ? (room - 1 - wire::kStatisticsSize) / 18 : 0;
      if (status.names.size() > most) status.names.resize(most);
      const ByteVector bytes = wire::EncodeNodeStatus(status);
      frames.link.SendFrame(from, Kind::kStatusAnswer, 0, transaction, bytes);
      Count(adapter, true);
      return;
    }
    default:
      return;
  }
}

// The counterpart of OnIncoming for frames, where the link delivers both names at once. A name
// that is not registered here or a full list of waiting calls is refused without a wait.
void Daemon::Loop::OnFrameCall(uint8_t adapter, uint32_t call, const frames::Station& from,
                               const wire::Name& called, const wire::Name& calling) {
  FrameAdapter& frames = *FramesOf(adapter);
  if (!FindEntry(adapter, called, true)) {
    frames.link.Refuse(call, wire::Refusal::kCalledNotPresent);
    return;
  }
  if (frame_calls_.size() >= kMaxIncoming) {
    frames.link.Refuse(call, wire::Refusal::kInsufficientResources);
    return;
  }
  FrameCall& waiting = frame_calls_.emplace_back();
  waiting.adapter = adapter;
  waiting.call = call;
  waiting.from = from;
  waiting.called = called;
  waiting.calling = calling;
  // A call between two LISTENs waits briefly for the next.
  waiting.deadline = Clock::now() + kCallWait;
  // The new entry is the last one, so pop_back removes it when it has been settled at once.
  if (MatchFrameCall(waiting, false)) frame_calls_.pop_back();
}

// True when the call is settled and its entry can go: joined, refused, or failed for lack of a
// socket. Erasing the entry is left to the caller, which holds the iterator.
bool Daemon::Loop::MatchFrameCall(FrameCall& call, bool final) {
  FrameAdapter& frames = *FramesOf(call.adapter);
  bool any_on_name = false;
  auto [client, listen] = FindListen(call.adapter, call.called, call.calling, &any_on_name);
  if (!client) {
    if (!final) return false;
    // `caller` is 0 for a call from another station, which is refused through the link; a client
    // of this machine gets a return code instead.
    if (call.caller) {
      Done(call.caller, call.caller_tag, kSessionRejected);
    } else {
      frames.link.Refuse(call.call, any_on_name ? wire::Refusal::kNotListeningForCalling
                                                : wire::Refusal::kNotListeningOnCalled);
    }
    return true;
  }
  host::Fd listener_end;
  frames::Station peer = call.from;
  if (call.caller) {
    // Both ends are on this machine: a socket pair joins them.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      Done(call.caller, call.caller_tag, kNoResource);
      return true;
    }
    listener_end = host::Fd(pair[0]);
    const host::Fd caller_end(pair[1]);
    peer = frames.binding.station();
    Message answer;
    answer.kind = Kind::kListened;
    answer.tag = call.caller_tag;
    answer.adapter = call.adapter;
    answer.name = call.called;
    answer.other = call.called;
    Reply(call.caller, answer, StationBytes(peer), caller_end.get());
  } else {
    Result<host::Fd> accepted = frames.link.Accept(call.call);
    // The link gave no socket, so the call is over; the LISTEN has not been erased yet and waits
    // for another.
    if (!accepted.ok()) return true;
    listener_end = std::move(*accepted);
  }
  Message message;
  message.kind = Kind::kListened;
  message.tag = listen->tag;
  message.adapter = call.adapter;
  message.other = call.calling;
  message.name = call.called;
  if (const NameEntry* entry = FindEntry(call.adapter, call.called, true)) {
    message.number = entry->number;
  }
  const uint32_t id = client->id;
  client->listens.erase(listen);
  Reply(id, message, StationBytes(peer), listener_end.get());
  return true;
}

// On frames the service makes the call for the client. A name registered here is joined locally,
// with the same wait for a LISTEN as a call from outside; otherwise the name is looked up first,
// and OnNameFrame starts the link's call when an answer comes.
void Daemon::Loop::StartCall(Client& client, const Message& request) {
  if (!FramesOf(request.adapter)) {
    Done(client.id, request.tag, kIllegalCommand);  // on TCP the caller connects itself
    return;
  }
  if (IsAnyName(request.name) || request.name[0] == 0) {
    Done(client.id, request.tag, kNameNotFound);
    return;
  }
  if (FindEntry(request.adapter, request.name, true)) {
    FrameCall& call = frame_calls_.emplace_back();
    call.adapter = request.adapter;
    call.caller = client.id;
    call.caller_tag = request.tag;
    call.called = request.name;
    call.calling = request.other;
    call.deadline = Clock::now() + kCallWait;
    if (MatchFrameCall(call, false)) frame_calls_.pop_back();
    return;
  }
  Query& query = queries_.emplace_back();
  query.client = client.id;
  query.tag = request.tag;
  query.adapter = request.adapter;
  query.name = request.name;
  query.for_call = true;
  query.calling = request.other;
  SendQuery(query);
}

// Takes the end of the link's attempt, good or bad. A token that is no longer in outgoing_ belongs
// to a call that the client cancelled or left behind, and its result is dropped.
void Daemon::Loop::OnFrameCallEnded(uint32_t token, frames::CallResult result) {
  const auto found = outgoing_.find(token);
  if (found == outgoing_.end()) return;
  const OutgoingCall call = found->second;
  outgoing_.erase(found);
  if (result.code != kGood) {
    Done(call.client, call.tag, result.code);
    return;
  }
  Message message;
  message.kind = Kind::kListened;
  message.tag = call.tag;
  message.adapter = call.adapter;
  message.name = call.called;
  message.other = call.called;
  Reply(call.client, message, StationBytes(result.peer), result.fd.get());
}

// Ends the client's calls in both stages: those the link is making and those that wait for a
// LISTEN here. Calls from other stations have caller 0, which is no client's id, so they stay.
// `tell` is false when the client itself is going.
void Daemon::Loop::CancelCalls(uint32_t client, uint8_t adapter, bool all_adapters, bool tell) {
  for (auto call = outgoing_.begin(); call != outgoing_.end();) {
    if (call->second.client != client || (!all_adapters && call->second.adapter != adapter)) {
      ++call;
      continue;
    }
    if (FrameAdapter* frames = FramesOf(call->second.adapter)) frames->link.CancelCall(call->first);
    if (tell) Done(client, call->second.tag, kCommandCancelled);
    call = outgoing_.erase(call);
  }
  frame_calls_.remove_if([&](const FrameCall& call) {
    const bool mine = call.caller == client && (all_adapters || call.adapter == adapter);
    if (mine && tell) Done(client, call.caller_tag, kCommandCancelled);
    return mine;
  });
}

void Daemon::Loop::SendFrameDatagram(const Message& request, Bytes data) {
  FrameAdapter* frames = FramesOf(request.adapter);
  if (!frames || data.size() > kMaxDatagram) return;
  const bool broadcast = (request.flags & control::kBroadcast) != 0;
  ByteVector bytes(request.name.begin(), request.name.end());
  bytes.insert(bytes.end(), request.other.begin(), request.other.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  // Every station hears it and takes what is for its names; this machine's clients too.
  frames->link.SendFrame(frames::kEveryStation, frames::Kind::kDatagram,
                         broadcast ? frames::kBroadcastDatagram : 0, 0, bytes);
  Count(request.adapter, true);
  DeliverDatagram(request.adapter, broadcast, request.name, request.other, 0, data);
}

// Returns once the thread runs and the names on IP are settled, or after five seconds without
// that; the service goes on registering either way. When Open fails no thread has been started,
// and the sockets opened so far close with the loop.
Result<std::unique_ptr<Daemon>> Daemon::Start(const std::string& machine_directory, Logger log,
                                              os2::DriverHost* host) {
  Result<NetworkConfig> config = ReadNetworkConfig(machine_directory);
  if (!config.ok()) return config.status();
  auto loop = std::make_unique<Loop>(machine_directory, std::move(*config), std::move(log), host);
  if (Status status = loop->Open()) return status;
  // The thread works on a plain pointer; the Daemon owns the loop and joins the thread before it
  // lets go of it.
  Loop* running = loop.get();
  loop->thread = std::thread([running] { running->Run(); });
  running->WaitForMachineNames(5s);
  return std::unique_ptr<Daemon>(new Daemon(std::move(loop)));
}

Daemon::Daemon(std::unique_ptr<Loop> loop) : loop_(std::move(loop)) {}

// The join must come before loop_ is destroyed, or the lists and sockets would vanish under the
// running thread.
Daemon::~Daemon() {
  loop_->Stop();
  if (loop_->thread.joinable()) loop_->thread.join();
}

}  // namespace qm::netbios
