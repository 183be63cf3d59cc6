#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "client/api/records.h"
#include "dos/net/jobs/estimate.h"
#include "dos/net/system/dos.h"

// The print queues of a server of another kind. Its redirector gives them in one of two ways:
// a queue list (5F8Eh) of every queue with its jobs, or, where it has none, the queue entries
// of the workstation's printer redirections to that server, read by index on each local
// device (5F02h, then 5FA0h).
namespace qm::net {

// One job of such a server, with what its details need.
struct OtherJob {
  PrintJobLine line;
  uint16_t number = 0;               // the queue list's job number (commands name it)
  uint32_t spooled = 0;              // seconds since 1 January 1970
  std::string device;                // the local device of a redirected printer
  std::optional<QUEUE_ENTRY> entry;  // as read there
};

constexpr uint16_t kQueueListSize = 0x4400;  // 17,408 bytes

// The jobs of a queue list reply whose queue names pass `filter`. Every queue, job and comment
// pointer is bounded by the reply: what would run past it is not read, and a bad result or a
// reply too short for its header gives no jobs.
std::vector<OtherJob> JobsOfQueueList(Bytes reply, std::string_view filter);

// The queue list (5F8Eh, BX = 1) into the 17,408-byte block at `buffer`; nothing on failure.
std::optional<std::vector<OtherJob>> ReadQueueList(Dos& dos, std::string_view server_path,
                                                   FarPointer buffer, std::string_view filter);

// The server detail block (5F8Fh): whether the server's redirector gives a queue list (kind
// byte 1 with a count of at least one, once the count is lowered by one for that kind).
bool HasQueueList(Dos& dos, std::string_view server_path);

// Up to 8 distinct local names of printer redirections to `server_path` (5F02h), and the print
// jobs queued on them (5FA0h by index) that pass `filter`, at most `most`.
std::vector<std::string> RedirectedPrinters(Dos& dos, std::string_view server_path);
std::vector<OtherJob> JobsOfRedirections(Dos& dos, const std::vector<std::string>& devices,
                                         std::string_view filter, size_t most);

// The job's details as a queue entry: copies 1, sequence number the job number plus one, the
// spooling time as a local DOS date and time.
QUEUE_ENTRY EntryOf(const OtherJob& job);

// The DOS error to show for a failed call on such a server.
DosError OtherServerError(DosError returned);

}  // namespace qm::net
