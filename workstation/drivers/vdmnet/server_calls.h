#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"
#include "formats/fslink.h"
#include "platform/dos/registers.h"
#include "platform/dos/session.h"
#include "platform/os2/handles.h"

// VDMNET, the DOS network calls that the bridge VDMRDIR does not carry: its INT 21h hook stands
// in front of the bridge's (its DEVICE= line follows VDMRDIR's) and serves
//   5FD4h  a server's detailed information: its statistics, SNB_TRANSACTION
//   5FD6h  the network's names that the workstation knows
//   5FD7h  a queue entry by its sequence number, SNB_GET_QUEUE_SEQ
//   5FD9h  set a server's date and time, SNB_SET_SERVER_TIME
// through the redirector, as the bridge does: one FSL_REDIRECTOR_REQUEST of "FSLINK$" each.
// Every other call goes on to the bridge unchanged.
namespace qm::vdmnet {

// 5FD4h's parameter block at DS:SI.
#pragma pack(push, 1)
struct ServerInfoBlock {
  dos::StoredFarPointer server_path;
  Le16 zero[3];
  Le16 length;  // of the reply
  dos::StoredFarPointer reply;
};
static_assert(sizeof(ServerInfoBlock) == 16);

// 5FD6h's parameter block at DS:SI.
struct NamesBlock {
  dos::StoredFarPointer zero_word;
  uint8_t kind = 0;  // 0xFF
  uint8_t size = 0;  // 16
  Le16 entries;      // the most that the buffer is to hold
  uint8_t zero[6] = {};
  Le16 buffer_size;
  dos::StoredFarPointer buffer;
};
static_assert(sizeof(NamesBlock) == 20);

// One entry of 5FD6h's reply.
struct NameEntry {
  std::array<char, 15> name{};  // blank-padded
  uint8_t adapter = 0;
  Le16 word16;
  uint8_t byte18 = 0;
  uint8_t reserved[9] = {};
  uint8_t unused = 0;  // nonzero: not an entry
  uint8_t reserved2 = 0;
  Le16 flags;
};
static_assert(sizeof(NameEntry) == 32);
#pragma pack(pop)

constexpr uint16_t kNameIsServer = 0x40;

// Thread-safe: the sessions of a process each run on their own thread.
class ServerCalls {
 public:
  static Result<std::unique_ptr<ServerCalls>> Start(const std::vector<std::string>& arguments);

  // Session creation: opens FSLINK$ and hooks INT 21h in front of what stands there.
  Status CreateSession(dos::Session& session);
  void EndSession(dos::Session& session);

 private:
  struct SessionState {
    os2::HFILE link = os2::kNoHandle;
    dos::FarPointer hook;      // the hook's code; the saved vector and a scratch area behind it
    std::string queue_server;  // the server path of the last queue call that worked
    std::array<uint8_t, fslink::kRequestDataSize> buffer{};
  };

  ServerCalls() = default;
  SessionState* Find(const dos::Session& session);
  void Serve(dos::Session& session, dos::Registers& registers);
  void PassOn(dos::Session& session, const SessionState& state, dos::Registers& registers);
  // One request of the redirector: the packet in the state's buffer, the reply in it. 0 or the
  // DOS error.
  uint16_t Request(SessionState& state, uint16_t code);

  void ServerInfo(dos::Session& session, SessionState& state, dos::Registers& registers);
  void Names(dos::Session& session, SessionState& state, dos::Registers& registers);
  void QueueEntry(dos::Session& session, SessionState& state, dos::Registers& registers);
  void SetTime(dos::Session& session, SessionState& state, dos::Registers& registers);

  std::mutex mutex_;  // guards sessions_; never held across a request
  std::map<uint32_t, std::unique_ptr<SessionState>> sessions_;
};

}  // namespace qm::vdmnet
