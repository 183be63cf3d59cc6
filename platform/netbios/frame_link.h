#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/host/fd.h"
#include "platform/netbios/frames.h"
#include "platform/netbios/wire.h"

// Reliable, ordered NetBIOS sessions over the frames of one adapter. Each session is a stream
// socket pair: the client of the engine holds one end and speaks the session messages of
// NetBIOS over TCP on it, as on any session; the link holds the other and carries the messages
// in kData frames, with sequence numbers, acknowledgements, a window, retransmission with
// back-off, keep-alive probes and dead-peer detection. It also carries the unsequenced frames
// of names and datagrams for its owner, the machine's name service.
//
// Thread safety: Deliver may be called from any thread (the card's); everything else belongs to
// the thread of the owner's loop, which calls Collect, poll, Serve and OnTimers in turn.
namespace qm::netbios::frames {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

// What carries the frames: the binding to OV-NDIS, or a test's card.
class Port {
 public:
  virtual ~Port() = default;
  // Sends one frame (a Header and its data) to a station; false when the card cannot take it
  // now. It may be called with the two parts of a frame apart.
  virtual bool Send(const Station& to, Bytes header, Bytes data) = 0;
  virtual Station station() const = 0;
  // Data bytes a frame carries behind the Header.
  virtual uint16_t piece_size() const = 0;
};

struct Timing {
  std::chrono::milliseconds retransmit{200};  // the shortest wait for an acknowledgement
  std::chrono::milliseconds longest_retransmit{4000};
  std::chrono::milliseconds unacknowledged{45000};  // data unacknowledged this long: dead
  std::chrono::milliseconds idle{20000};            // silence before the first probe
  std::chrono::milliseconds probe{5000};            // between probes
  int probes = 4;                                   // unanswered probes: dead
  std::chrono::milliseconds call_retry{500};
  int call_tries = 8;
};

// NCB return codes that an outgoing call ends with.
struct CallResult {
  uint8_t code = 0;
  host::Fd fd;  // the client's end of the session, when code is 0
  Station peer{};
};

class Link {
 public:
  // What the link gives its owner.
  class Owner {
   public:
    virtual ~Owner() = default;
    // A name or datagram frame.
    virtual void OnFrame(const Station& from, const Header& header, Bytes data) = 0;
    // Someone calls `called`; the owner answers with Accept or Refuse, now or later.
    virtual void OnCall(uint32_t call, const Station& from, const wire::Name& called,
                        const wire::Name& calling) = 0;
    // An outgoing call has been answered, refused or has timed out.
    virtual void OnCallEnded(uint32_t token, CallResult result) = 0;
  };

  Link(Port& port, Owner& owner, Timing timing = {});
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // A frame that came; any thread. Frames that are not ours are dropped.
  void Deliver(const Station& from, Bytes frame);
  // Wakes the loop: the card can take frames again.
  void Poke();

  // Sends an unsequenced frame of a name or datagram.
  void SendFrame(const Station& to, Kind kind, uint8_t flags, uint32_t sequence, Bytes data);

  // Calls `called` at `to`; OnCallEnded tells how it went.
  void Call(uint32_t token, const Station& to, const wire::Name& called, const wire::Name& calling);
  // Forgets an outgoing call that has not ended.
  void CancelCall(uint32_t token);
  // Answers an incoming call: the client's end of the new session.
  Result<host::Fd> Accept(uint32_t call);
  void Refuse(uint32_t call, wire::Refusal why);

  // Appends what the link waits for to `fds`; Serve takes the same entries after the poll.
  void Collect(std::vector<pollfd>& fds);
  void Serve(std::span<const pollfd> fds);
  Time NextDeadline();
  void OnTimers();

  size_t sessions() const { return connections_.size(); }

 private:
  struct Outgoing {
    uint32_t sequence = 0;
    Kind kind = Kind::kData;
    uint8_t flags = 0;
    ByteVector data;
    Time first_sent{};
    Time last_sent{};
    bool held = false;  // the peer holds it, behind a frame that it has not got
  };
  struct Connection;
  struct IncomingCall {
    Station from{};
    uint16_t peer_id = 0;
    uint16_t peer_window = 0;
  };

  void Receive(const Station& from, const Parsed& frame);
  void OnSessionFrame(const Station& from, const Parsed& frame);
  void OnCallFrame(const Station& from, const Parsed& frame);
  void TakeAcknowledgement(Connection& c, const Header& header);
  void Recover(Connection& c);
  uint64_t Holding(const Connection& c) const;
  void TakeSequenced(Connection& c, const Header& header, Bytes data);
  void Pump(Connection& c, short revents);
  void ReadSocket(Connection& c);
  void CutPieces(Connection& c);
  void WriteSocket(Connection& c);
  void SendNew(Connection& c);
  bool Transmit(Connection& c, Outgoing& frame);
  void SendControl(Connection& c, Kind kind, uint8_t code = 0);
  void Answer(const Station& to, uint16_t to_id, uint16_t from_id, Kind kind, uint32_t sequence,
              uint8_t code = 0);
  void Abort(Connection& c, bool tell_peer);
  uint16_t Window(const Connection& c) const;
  uint16_t NewId();
  Connection* Find(const Station& from, uint16_t to, uint16_t from_id);

  Port& port_;
  Owner& owner_;
  const Timing timing_;
  host::Fd wake_;

  std::mutex inbox_mutex_;  // alone; guards inbox_
  struct Received {
    Station from{};
    ByteVector bytes;
  };
  std::deque<Received> inbox_;

  std::map<uint16_t, std::unique_ptr<Connection>> connections_;
  std::map<uint32_t, IncomingCall> calls_;
  uint32_t next_call_ = 1;
  uint16_t last_id_ = 0;
  std::vector<uint16_t> collected_;  // the connection of each entry Collect added after the wake
};

}  // namespace qm::netbios::frames
