#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

#include "base/bytes.h"
#include "base/status.h"
#include "formats/fslink.h"
#include "platform/os2/driver.h"

// The one slot through which a DOS session's request reaches the workstation daemon and its
// answer comes back. The daemon waits in Exchange; a requester puts its request into the slot,
// wakes the daemon and waits for the answer that the daemon's next Exchange brings.
//
// Requesters are serialised by their caller (the DOS-session bridge); one that comes while the
// daemon is not waiting is refused, and the slot is left as it was. A party whose process ends
// is let go (ProcessEnded). The slot is cleared once a request is over, so that nothing of it
// (a password) reaches a later party. mutex_ guards everything and is held only to copy, to
// wait and to look up a lent file.
namespace qm::fslink {

class DaemonRendezvous {
 public:
  // FSL_REDIRECTOR_REQUEST with the daemon bit. `parameters` holds a RequestParm whose code
  // has kDaemonBit; on success it and `data` carry the daemon's answer.
  Status Request(const os2::Caller& caller, MutableBytes parameters, MutableBytes data);
  // FSL_DAEMON_EXCHANGE: delivers the answer in `parameters` and `data` (none when the code is
  // 0) and waits for the next request, which it returns in them.
  Status Exchange(const os2::Caller& caller, MutableBytes parameters, MutableBytes data);
  void ProcessEnded(const os2::Caller& caller);

  // The loan of a requester's files to the daemon that serves its request: from the hand-over
  // until the answer, or until either of them ends.
  bool ServesRequest(int32_t daemon);
  Status LentFile(int32_t daemon, const os2::RemoteFiles* owner, uint32_t number, uint64_t* file);

 private:
  struct Party {
    int32_t process = 0;
    bool daemon = false;
    bool woken = false;
    bool gone = false;     // its process has ended
    bool dropped = false;  // the daemon that took its request has ended
    std::condition_variable wake;
  };
  // Waits, lock held, until the party is woken or its process has ended.
  void Wait(std::unique_lock<std::mutex>& lock, Party& party);
  void Leave(Party& party);  // lock held
  void ClearSlot();          // lock held
  void EndLoan();            // lock held

  std::mutex mutex_;        // alone
  Party* saved_ = nullptr;  // the waiting party
  int32_t serving_ = 0;     // the daemon's process, while it works on a request
  // The files of the requester whose request the daemon works on, while they are lent.
  int32_t lender_ = 0;
  os2::CallerFiles* lent_ = nullptr;
  std::list<Party*> parties_;  // every party that waits
  uint8_t parameter_slot_[sizeof(RequestParm)] = {};
  uint8_t data_slot_[kRequestDataSize] = {};
};

// What a nonzero result of the redirector or the daemon becomes: an error whose low byte is the
// result's, or a general failure when that byte is 0, which would otherwise read as success.
Status ResultStatus(uint32_t result);

}  // namespace qm::fslink
