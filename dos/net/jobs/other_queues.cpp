/*
 * Gathers a server's print jobs by two routes: one DOS call that returns queues and jobs in a
 * single block, or a walk through the queue entries of the printer devices redirected to that
 * server. Both give OtherJob records with the same kind of display line, but only the walk fills
 * in the device and the full entry. EntryOf evens this out by building an entry for jobs from the
 * block. The DOS calls share the scratch area, so a path placed there lasts only until the next
 * use.
 */
#include "dos/net/jobs/other_queues.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "base/text.h"
#include "dos/net/files/scoped_block.h"
#include "dos/net/jobs/queue_calls.h"
#include "dos/net/jobs/queue_walk.h"

namespace qm::net {
namespace {

// The reply is an 8-byte header, then for each queue a 44-byte head followed directly by its
// 74-byte jobs. A queue with 2 jobs takes 44 + 2 * 74 = 192 bytes, which is where the next one
// starts.
constexpr size_t kQueuesAt = 8;
constexpr size_t kQueueName = 16, kQueueJobCountAt = 42, kQueueJobsAt = 44;
constexpr size_t kJob = 74;
// Offsets within one job. Time and size each take two words, the low one first.
constexpr size_t kJobUser = 2, kJobSequence = 54, kJobState = 56, kJobTime = 62, kJobSize = 66,
                 kJobComment = 70;
constexpr size_t kCommentLength = 48;
constexpr size_t kMostDevices = 8;
constexpr uint16_t kDetailSize = 0xA000;
constexpr size_t kDetailKind = 62, kDetailCount = 64;

// Reads low byte first: 0x34 0x12 gives 0x1234. The caller must make sure that both bytes lie
// within `bytes`.
uint16_t WordAt(Bytes bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Queue list states: 0 and 2 wait, 1 is held, 3 prints; anything else is an error.
uint8_t StateOf(uint16_t state) {
  switch (state) {
    case 0:
    case 2:
      return kJobWaiting;
    case 1:
      return kJobHeld;
    case 3:
      return kJobPrinting;
    default:
      return kJobSpoolError;
  }
}

// A NUL-ended text at `at` of the reply, at most `limit` bytes and never past its end.
std::string_view TextIn(Bytes reply, size_t at, size_t limit) {
  if (at >= reply.size()) return {};
  return UpToNul(AsText(reply.subspan(at, std::min(limit, reply.size() - at))));
}

}  // namespace

// Walks the reply in one pass, since the place of each queue follows from the job counts before
// it. A short reply or a nonzero result word gives an empty list.
std::vector<OtherJob> JobsOfQueueList(Bytes reply, std::string_view filter) {
  if (reply.size() < kQueuesAt) return {};
  const uint16_t result = WordAt(reply, 0);
  const uint16_t base = WordAt(reply, 2);
  const uint16_t queues = WordAt(reply, 4);
  if (result != 0) return {};
  std::vector<OtherJob> jobs;
  size_t at = kQueuesAt;
  for (uint16_t q = 0; q < queues && at + kQueueJobsAt <= reply.size(); ++q) {
    const std::string_view name = TextIn(reply, at, kQueueName);
    const uint16_t count = WordAt(reply, at + kQueueJobCountAt);
    const bool shown = FilterMatches(filter, name);
    size_t job_at = at + kQueueJobsAt;
    for (uint16_t j = 0; j < count; ++j, job_at += kJob) {
      // A reply that ends in the middle of a job keeps the whole jobs read so far.
      if (job_at + kJob > reply.size()) return jobs;
      // Jobs of a filtered-out queue are still stepped over, because job_at must end up at the
      // next queue's head.
      if (!shown) continue;
      const Bytes job = reply.subspan(job_at, kJob);
      OtherJob other;
      other.number = WordAt(job, 0);
      other.spooled = WordAt(job, kJobTime) | uint32_t{WordAt(job, kJobTime + 2)} << 16;
      PrintJobLine& line = other.line;
      line.queue_index = other.number;
      line.sequence = WordAt(job, kJobSequence);
      line.destination.Assign(name);
      line.state = StateOf(WordAt(job, kJobState));
      line.user.Assign(TextIn(job, kJobUser, kJobSequence - kJobUser));
      line.size = WordAt(job, kJobSize) | uint32_t{WordAt(job, kJobSize + 2)} << 16;
      line.copies = 1;
      // The comment's pointer counts from the base; one outside the reply gives no comment.
      const uint16_t comment = WordAt(job, kJobComment);
      // With base 0x100, a pointer of 0x180 means offset 0x80 in the reply. The check keeps the
      // subtraction from going negative.
      if (comment >= base) line.comment.Assign(TextIn(reply, comment - base, kCommentLength));
      jobs.push_back(other);
    }
    at = job_at;
  }
  return jobs;
}

// Returns nothing when the memory or the DOS call fails. A result word that is nonzero inside a
// delivered reply gives an empty list instead, so callers can tell the two apart.
std::optional<std::vector<OtherJob>> ReadQueueList(Dos& dos, std::string_view server_path,
                                                   FarPointer buffer, std::string_view filter) {
  const FarPointer path = dos.scratch().at;
  if (!dos.PutString(path, server_path)) return std::nullopt;
  if (std::optional<MutableBytes> area = dos.At(buffer, kQueueListSize)) {
    // The whole buffer is parsed later, not just the part DOS wrote, so old bytes must not pass
    // for queues or jobs.
    std::ranges::fill(*area, 0);
  }
  Registers registers;
  registers.ax = 0x5F8E;
  registers.bx = 1;
  registers.cx = kQueueListSize;
  registers.es = path.segment;
  registers.di = path.offset;
  registers.ds = buffer.segment;
  registers.si = buffer.offset;
  if (dos.Call21(registers) != kNoDosError) return std::nullopt;
  std::optional<MutableBytes> reply = dos.At(buffer, kQueueListSize);
  if (!reply) return std::nullopt;
  return JobsOfQueueList(*reply, filter);
}

// Asks for the detail block in a temporary buffer of its own and reads only the kind and count
// from it. Any failure on the way counts as no queue list.
bool HasQueueList(Dos& dos, std::string_view server_path) {
  ScopedBlock buffer(dos, kDetailSize);
  const FarPointer path = dos.scratch().at;
  if (!buffer || !dos.PutString(path, server_path)) return false;
  Registers registers;
  registers.ax = 0x5F8F;
  registers.cx = kDetailSize;
  registers.es = path.segment;
  registers.di = path.offset;
  registers.ds = buffer->at.segment;
  registers.si = buffer->at.offset;
  if (dos.Call21(registers) != kNoDosError) return false;
  std::optional<MutableBytes> reply = dos.At(buffer->at, kDetailCount + 2);
  if (!reply || (*reply)[kDetailKind] != 1) return false;
  // For this kind the count holds one more than the queues.
  return WordAt(*reply, kDetailCount) >= 2;
}

// Steps through the DOS redirection list until the call fails, 8 devices are found or 256 indexes
// are tried. `server_path` is expected without a trailing backslash, since the character after it
// is compared with one.
std::vector<std::string> RedirectedPrinters(Dos& dos, std::string_view server_path) {
  std::vector<std::string> devices;
  const FarPointer local = dos.scratch().at;
  const FarPointer network = dos.scratch().at + 0x100;
  const std::string server = ToUpper(server_path);
  for (uint16_t index = 0; devices.size() < kMostDevices && index < 0x100; ++index) {
    // Covers both buffers: 0x100 bytes for the local name and the first 0x80 of the network name,
    // as many as are read below.
    if (std::optional<MutableBytes> area = dos.At(local, 0x180)) std::ranges::fill(*area, 0);
    Registers registers;
    registers.ax = 0x5F02;
    registers.bx = index;
    registers.ds = local.segment;
    registers.si = local.offset;
    registers.es = network.segment;
    registers.di = network.offset;
    if (dos.Call21(registers) != kNoDosError) break;
    // The low byte of BX is the device type, 3 for a printer, and bit 8 marks an unusable
    // redirection. So 0x0003 passes, while 0x0103 and a drive's 0x0004 are skipped.
    if ((registers.bx & 0x103) != 3) continue;
    const std::string name = ToUpper(dos.String(network, 128));
    // "\\SRV" names \\SRV\... but not \\SRV2\...
    if (!name.starts_with(server) || (name.size() > server.size() && name[server.size()] != '\\')) {
      continue;
    }
    const std::string device = ToUpper(dos.String(local, 16));
    if (device.empty() || std::ranges::find(devices, device) != devices.end()) continue;
    devices.push_back(device);
  }
  return devices;
}

// `most` limits the total over all devices, not the jobs of each one.
std::vector<OtherJob> JobsOfRedirections(Dos& dos, const std::vector<std::string>& devices,
                                         std::string_view filter, size_t most) {
  std::vector<OtherJob> jobs;
  for (const std::string& device : devices) {
    for (uint16_t index = 0; jobs.size() < most; ++index) {
      DosResult<QUEUE_ENTRY> entry = QueueEntryAt(dos, device, index);
      // The first index that cannot be read ends this device, whatever the error, and the walk
      // goes on with the next.
      if (!entry.ok()) break;
      const QUEUE_ENTRY& e = entry.value;
      if (e.QE_type == kQueuePrintJob && FilterMatches(filter, e.QE_destination.trimmed())) {
        OtherJob job;
        job.device = device;
        job.entry = e;
        PrintJobLine& line = job.line;
        // The index also counts entries that were filtered out, so it stays the position that
        // QueueEntryAt takes.
        line.queue_index = index;
        line.sequence = e.QE_sequence;
        line.destination.Assign(e.QE_destination.view());
        // The immediate flag in the output control outranks the entry's own status.
        line.state =
            (e.QE_output_control & kQueueImmediate) != 0 ? uint8_t{kJobImmediate} : e.QE_status;
        line.user.Assign(e.QE_user.view());
        line.comment.Assign(e.QE_comment.view());
        line.size = e.QE_size;
        line.copies = e.QE_copies;
        jobs.push_back(job);
      }
      // Leaves before the 16-bit index would wrap to 0 and read the same queue again.
      if (index == 0xFFFF) break;
    }
  }
  return jobs;
}

// A job found through a device already has its entry, which is returned unchanged. For the others
// one is built from the display line, and fields not set here stay zero.
QUEUE_ENTRY EntryOf(const OtherJob& job) {
  if (job.entry) return *job.entry;
  QUEUE_ENTRY entry{};
  entry.QE_status = job.line.state;
  entry.QE_size = job.line.size;
  entry.QE_copies = 1;
  // Numbers from the queue list are shifted up by one, so job number 0 gets sequence 1. Widening
  // first keeps 65535 from wrapping.
  entry.QE_sequence = static_cast<uint32_t>(job.number) + 1;
  entry.QE_user.Assign(job.line.user.view());
  entry.QE_destination.Assign(job.line.destination.view());
  entry.QE_comment.Assign(job.line.comment.view());
  const time_t seconds = job.spooled;
  struct tm local {};
  // Packed DOS dates begin in 1980, and tm_year counts from 1900, hence 80. A spool time of 0
  // falls around 1970 and leaves date and time zero.
  if (localtime_r(&seconds, &local) != nullptr && local.tm_year >= 80) {
    entry.QE_date = os2::PackedDate::From(static_cast<uint32_t>(local.tm_year + 1900),
                                          static_cast<uint32_t>(local.tm_mon + 1),
                                          static_cast<uint32_t>(local.tm_mday));
    entry.QE_time = os2::PackedTime::From(static_cast<uint32_t>(local.tm_hour),
                                          static_cast<uint32_t>(local.tm_min),
                                          static_cast<uint32_t>(local.tm_sec));
  }
  return entry;
}

// The order matters: 103 and 116 need their own answers before the last test turns the remaining
// codes from 91 up into 79. Each code is mapped once, so 103 becomes 2 and not 86.
DosError OtherServerError(DosError returned) {
  if (returned == 103) return 2;
  if (returned == 116) return 5;
  if (returned == 2) return 86;
  if (returned >= 91) return 79;
  return returned;
}

}  // namespace qm::net
