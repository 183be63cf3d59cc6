#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"
#include "formats/snb/requests.h"
#include "formats/snb/wire.h"
#include "server/core/kernel/request_block.h"

// The SNB codec: it turns each message that a client session receives into a request block for
// the core, or into a reply of its own, and turns each completed request block into the reply
// messages to send. It keeps what a session must remember between messages: the login, the
// client's kind, the read or write stream in progress and the form of its directory searches.
//
// A Session is used by its own session thread only; nothing in it is shared. The settings it is
// made with are read only and may be shared by all sessions.
namespace qm::snb {

// What every session of the module shares.
struct CodecSettings {
  uint32_t bufferSize = 4096;  // the session buffer, kMinSessionBuffer to kMaxSessionBuffer
  uint32_t moduleId = 0;       // the module's registry id
  uint32_t hModuleObj = 0;     // its MODULE object
  uint32_t adaptersInUse = 1;  // told in the server statistics
  uint8_t osMajor = 20;        // the operating system's version, told at login
  uint8_t osMinor = 0;
  // Transport addresses of the servers that may ask for accounts without a login, and that are
  // given accounts with their passwords.
  std::vector<std::string> trustedPeers;
};

// The addresses of a peer list "NAME@ADDRESS,NAME@ADDRESS,...". An entry without "@" or without
// an address is left out.
std::vector<std::string> ParseLanPeers(std::string_view list);

// Takes the rest of a message that did not fit the session buffer.
class MessageSource {
 public:
  // Receives into `into` what is left of the message; `*complete` tells whether it ended there.
  virtual Status ReceiveRest(MutableBytes into, size_t* received, bool* complete) = 0;

  virtual ~MessageSource() = default;
};

// The messages of one reply, sent in order; none when no reply is due yet.
struct Reply {
  std::array<Bytes, 3> messages{};
  size_t count = 0;
  bool anotherPiece = false;  // a stream goes on: ask NextPiece() and dispatch what it gives

  void Add(Bytes message) { messages[count++] = message; }
};

// What to do with a received message.
enum class Next {
  kDispatch,       // hand `sxb` to the core; Encode() it when it comes back completed
  kReply,          // send `reply`; nothing goes to the core
  kReceive,        // nothing to send yet: receive the next message
  kDrainAndReply,  // receive and drop the rest of the message, then send `reply`
  kClose,          // not a request of this protocol: end the session without a reply
};

struct Decoded {
  Next next = Next::kReceive;
  // The session's own block: valid until the session's next Decode or NextPiece.
  core::SXB* sxb = nullptr;
  Reply reply;
};

enum class StreamKind : uint8_t { kNone = 1, kRead = 2, kWrite = 3 };

class Session {
 public:
  explicit Session(const CodecSettings& settings);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Where the session thread receives the next message: bufferSize bytes.
  MutableBytes ReceiveArea() { return {in_.data(), settings_.bufferSize}; }

  // Decodes the message of `received` bytes in ReceiveArea(). `incomplete` says that the message
  // was longer than the area (the rest is still to be received); `rest` takes more of it for the
  // commands whose data may exceed the session buffer.
  Decoded Decode(size_t received, bool incomplete, MessageSource* rest);
  // The next piece of a read stream, after a Reply with anotherPiece.
  Decoded NextPiece();
  // The reply to a request block that Decode or NextPiece gave, now completed by the core.
  Reply Encode(core::SXB& sxb);

  // Set by the session layer.
  uint32_t hConnection = 0;  // the client's CONNECTION object
  std::string peerAddress;   // the transport address of the caller; empty: unknown

  bool loggedIn() const { return loggedIn_; }
  uint32_t clientType() const { return clientType_; }
  uint8_t lastCommand() const { return lastCommand_; }
  StreamKind stream() const { return stream_.kind; }
  bool trusted() const;

  // What the decoder keeps aside for the reply to the current request.
  struct Pending {
    SnbRequestHeader header{};
    uint8_t command = 0;
    bool extendedLogin = false;
    bool printJob = false;  // opened or addressed a print job
    std::array<char, 11> fileName{};
    std::array<char, 11> findTemplate{};
    uint8_t findDrive = 0;
    uint8_t findAttribute = 0;
    uint32_t findRecord = 0;     // bytes of one find record
    uint32_t fixedReply = 0;     // extended: the fixed part of the reply
    uint32_t parameterRoom = 0;  // extended: room of the parameters returned
    uint32_t dataRoom = 0;       // extended: room of the data returned
    uint32_t level = 0;
    bool offsetForm = false;
    bool form16 = false;
    uint32_t pipeOperation = 0;
    uint16_t statisticsSize = 0;
    uint32_t action = 0;  // of a multi-mode open
    std::array<uint8_t, kTransactionEcho> echo{};
  };

  // For the request handlers.
  const CodecSettings& settings() const { return settings_; }
  Pending& pending() { return pending_; }
  core::SXB& sxb() { return sxb_; }
  MutableBytes out() { return out_; }
  // Makes the reply buffer hold at least `size` bytes (only the extended commands need more than
  // the session buffer).
  MutableBytes ReplyRoom(size_t size);
  // Makes the received message `size` bytes long by receiving its rest; false when the message
  // ended before.
  bool ReceiveWhole(size_t size, size_t* received, bool* incomplete, MessageSource* rest);
  Bytes message() const { return {in_.data(), received_}; }
  // The areas where the decoder leaves translated paths and names for the core.
  char* Text(size_t which) { return texts_[which].data(); }
  void* scratch() { return scratch_.data(); }
  std::array<uint8_t, 512>& coreOutput() { return coreOutput_; }
  // The closing message of a read stream, sent behind the data.
  MutableBytes trailer() { return trailer_; }

  struct Stream {
    StreamKind kind = StreamKind::kNone;
    bool printJob = false;
    bool commit = false;
    bool failed = false;
    bool firstPiece = true;
    uint8_t tag = 0;
    uint16_t handle = 0;
    uint32_t position = 0;
    uint32_t total = 0;
    uint32_t done = 0;
    uint32_t remaining = 0;
    uint32_t asked = 0;  // the current piece
    Status savedError = NO_ERROR;
  };
  Stream& streamState() { return stream_; }
  bool longFind = false;  // the last find-first used the long record form
  void SetLoggedIn() { loggedIn_ = true; }
  void SetClientType(uint32_t type) { clientType_ = type; }

 private:
  void Prepare();
  Decoded DecodeRequest(bool incomplete, MessageSource* rest);

  const CodecSettings& settings_;
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
  size_t received_ = 0;
  core::SXB sxb_{};
  Pending pending_;
  Stream stream_;
  bool loggedIn_ = false;
  bool firstRequest_ = true;
  uint32_t clientType_ = 1;
  uint8_t lastCommand_ = 0;
  std::array<std::array<char, 280>, 3> texts_{};
  alignas(16) std::array<uint8_t, core::kScratchSize> scratch_{};
  std::array<uint8_t, 512> coreOutput_{};
  std::array<uint8_t, 18> trailer_{};
};

}  // namespace qm::snb
