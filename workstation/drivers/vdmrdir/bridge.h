#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/status.h"
#include "formats/fslink.h"
#include "platform/dos/registers.h"
#include "platform/dos/session.h"
#include "platform/os2/handles.h"
#include "platform/os2/semaphores.h"

// VDMRDIR, the bridge between DOS sessions and the file-system link driver: each DOS network
// call of a session becomes one request of "FSLINK$" (function FSL_REDIRECTOR_REQUEST), packed
// into the session's 300-byte buffer, and the answer is unpacked into the program's registers
// and memory. Requests for the workstation daemon are taken one at a time by all sessions of
// the machine, under one named mutex, since the link driver has one slot for them.
namespace qm::vdmrdir {

// The version word of INT 2Fh AX=B809h.
constexpr uint16_t kDefaultVersion = 0x0600;
// The mutex that every daemon-bound request of the machine takes.
constexpr const char* kDaemonMutexName = "\\SEM32\\VDMRDIR\\DAEMON";

// Thread-safe: the sessions of a process each run on their own thread.
class Bridge {
 public:
  // `arguments`: the words behind the library on its CONFIG.SYS line; "/d" (one digit) makes
  // the version d x 256. Makes or opens the daemon mutex.
  static Result<std::unique_ptr<Bridge>> Start(const std::vector<std::string>& arguments);
  ~Bridge();

  uint16_t version() const { return version_; }

  // Session creation: opens FSLINK$, copies the stub into the session and registers it as the
  // session's DOS device driver. Any failure closes FSLINK$ again and fails the creation.
  Status CreateSession(dos::Session& session);
  // Session end: closes FSLINK$.
  void EndSession(dos::Session& session);

 private:
  struct SessionState {
    os2::HFILE link = os2::kNoHandle;
    dos::FarPointer stub;
    std::array<uint8_t, fslink::kRequestDataSize> buffer{};
  };

  Bridge(uint16_t version, os2::HMTX daemon_mutex)
      : version_(version), daemon_mutex_(daemon_mutex) {}

  SessionState* Find(const dos::Session& session);
  void ServeNetworkCall(dos::Session& session, dos::Registers& registers);
  void ServeMultiplex(dos::Session& session, dos::Registers& registers);
  void ServeNetworkCheck(dos::Session& session, dos::Registers& registers);
  bool RedirectorRegistered(const SessionState& state);

  const uint16_t version_;
  const os2::HMTX daemon_mutex_;
  std::mutex mutex_;  // guards sessions_; never held across a request
  std::map<uint32_t, std::unique_ptr<SessionState>> sessions_;
};

// The DOS error (AX) for a failed request: the low byte of the error number, or general
// failure (31) for a number whose low byte is 0, so that a failure never reads as success.
uint16_t DosErrorOfRequest(Status status);

}  // namespace qm::vdmrdir
