#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"
#include "formats/password.h"
#include "platform/netbios/ncb.h"

// The redirector's side of the SNB protocol: one NetBIOS session to one server, logged in as
// one user.
namespace qm::redirector {

// How the redirector reaches NetBIOS. In the machine it is FSLINK's inter-driver entry
// (FslinkNetbios); a program of its own may use an engine context (ContextNetbios). Submit is as
// NCB submission everywhere: a wait command has completed on return, a no-wait command keeps
// its post routine. Thread-safe.
class NetbiosLink {
 public:
  virtual ~NetbiosLink() = default;
  virtual uint8_t Submit(netbios::Ncb* ncb) = 0;
  virtual uint8_t adapters() const = 0;
};

// Who logs in where. Names are upper case and without padding.
struct Login {
  std::string server;  // at most 15 characters
  std::string user;    // at most 16 characters
  EncodedPassword password;
  uint8_t adapter = 0;
};

// How the reply of a request comes off the wire.
enum class ReplyShape : uint8_t {
  kOne,          // one message
  kReadStream,   // SNB_FILE_READ: the first piece and raw pieces up to the count asked for,
                 // or the empty message and the closing reply of a short read
  kFindNext,     // SNB_FIND_NEXT_FILE: the count reply, then the records as a second message
  kTransaction,  // SNB_TRANSACTION: the first reply and the statistics message
  kWriteStream,  // SNB_FILE_WRITE, SNB_WRITE_W_COMMIT: one reply after the last piece
};

// One NetBIOS session to a server, logged in. Requests may be sent ahead of their replies:
// the server answers in order, so every thread may send and wait at once and the session
// matches each reply to its request.
//
// A session that fails (hung up, a reply that breaks the protocol, no reply within the
// time-out while a request waits) is dead: every call on it, waiting or new, fails with
// ERROR_NETNAME_DELETED, and the session is hung up. It never comes back; the caller opens a
// new one (Servers does).
//
// Thread-safe. Destruction hangs up; no call may be running then.
class ServerSession {
 public:
  struct Options {
    std::string machine_name;  // the caller's NetBIOS name, as the workstation added it
    std::chrono::milliseconds timeout{30000};
  };

  // Calls the server's name (blank-padded to 15, 0x01 as the 16th byte) on the login's adapter,
  // takes the server's empty greeting (a hang-up instead: ERROR_OUT_OF_STRUCTURES, the server
  // is full), and logs in at level 2 with a nonzero capability word and client flag 0x04, so that
  // the server answers with OS/2 error numbers. No answer to the call: ERROR_BAD_NETPATH
  // (server not found); a failed login hangs up and gives the login's error (86, 65, 70, 74,
  // 75, 84, ...).
  static Result<std::unique_ptr<ServerSession>> Open(NetbiosLink& link, const Login& login,
                                                     const Options& options);
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  // The reply to one request.
  struct Reply {
    Status status = NO_ERROR;  // the header's error code
    ByteVector message;        // the first message, header included
    ByteVector more;           // the second message (find-next, transaction), or for a read
                               // stream the data read; empty otherwise
  };

  // A request in flight.
  class Pending;
  using Ticket = std::shared_ptr<Pending>;

  // Sends `request` (a whole message: header and fields, at most 2048 bytes unless it is a
  // write) and returns at once. For kWriteStream, `request` is the 16-byte write request and
  // `data` its bytes, which the session sends behind it in pieces.
  Result<Ticket> Send(Bytes request, ReplyShape shape = ReplyShape::kOne, Bytes data = {});
  // Waits for the reply of a ticket of this session. A stop request ends the wait with
  // ERROR_INTERRUPT; the request stays in flight and its reply is dropped when it comes.
  Result<Reply> Wait(const Ticket& ticket, std::stop_token stop = {});
  // Send and Wait.
  Result<Reply> Call(Bytes request, ReplyShape shape = ReplyShape::kOne, Bytes data = {},
                     std::stop_token stop = {});

  // Hangs up now: waiting calls fail with ERROR_NETNAME_DELETED.
  void Abort();
  bool alive() const;

  const Login& login() const;
  // The session's own number; a new session of the same server has another.
  uint64_t serial() const;

  // The largest read or write of one request that the session moves (its receive buffer).
  static constexpr uint32_t kLargestTransfer = 60 * 1024;

  class State;

 private:
  explicit ServerSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qm::redirector
