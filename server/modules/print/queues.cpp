// The queue requests: finding a job for a queue entry, and the controls of printers and jobs.
#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "server/core/admin/admin.h"
#include "server/core/kernel/forwarders.h"
#include "server/modules/print/print.h"

namespace qm::print {
namespace {

using core::SXB;

constexpr uint32_t kBySequence = 0x1;
constexpr uint32_t kAllJobsFunction = 11;
constexpr uint32_t kDespoolerFunctions[] = {20, 21};
constexpr uint8_t kPauseKinds[] = {1, 2};

// The privileges that see and control every job: the queue manager's, and for the despoolers'
// own requests also remote despooling.
uint32_t ManagerBits(uint32_t function) {
  for (const uint32_t own : kDespoolerFunctions) {
    if (function == own) return kQueueManager | kRemoteDespooling;
  }
  return kQueueManager;
}

bool OwnsJob(const SpoolJob& job, std::string_view caller) {
  return job.userGiven && !caller.empty() && EqualsIgnoreCase(job.user, caller);
}

// The entry as a queue reply carries it: the number to ask from next, then the entry.
struct QueueReply {
  Le16 next;
  QUEUE_ENTRY entry;
};
static_assert(sizeof(QueueReply) == 164);

std::optional<uint32_t> NextPrinter(uint32_t number) {
  for (uint32_t port = number + 1; port < kLocalPorts; ++port) {
    if (PortHasDevice(port)) return port;
  }
  return NextSlot(number);
}

Status ControlPrinter(uint32_t number, uint32_t type) {
  ModuleState& m = Module();
  if (number != kAllPrinters) {
    m.allPaused = false;
    return number < kLocalPorts ? ControlPort(number, type) : ControlSlotPrinter(number, type);
  }
  m.allPaused = type == kPauseKinds[0] || type == kPauseKinds[1];
  Status first = NO_ERROR;
  auto keep = [&](Status status) {
    if (first == NO_ERROR) first = status;
  };
  for (uint32_t port = 0; port < kLocalPorts; ++port) {
    if (PortHasDevice(port)) keep(ControlPort(port, type));
  }
  for (const uint16_t slot : RegisteredSlotNumbers()) keep(ControlSlotPrinter(slot, type));
  return first;
}

Status ControlJob(const SXB& sxb, uint32_t type) {
  const std::optional<SpoolJob> job = FindJob(sxb.print.number);
  if (!job) return ERROR_FILE_NOT_FOUND;
  if (!HasPrivilege(sxb.hConnection, ManagerBits(sxb.dwFunction)) &&
      !OwnsJob(*job, CallerName(sxb.hConnection))) {
    return ERROR_NETWORK_ACCESS_DENIED;
  }
  bool spooler_too = true;
  if (SlotOfJob(job->number)) {
    if (Status status = ControlSlotJob(job->number, type, &spooler_too)) return status;
  }
  if (spooler_too) {
    if (Status status = ControlSpoolerJob(*job, type)) return status;
  }
  // The despoolers learn that the resource's queue changed.
  if (job->userGiven && Flag(module_flag::kSlots)) {
    core::ModuleRequest request;
    request.text = job->destination.c_str();
    request.hConnection = sxb.hConnection;
    static_cast<void>(core::DoNotifyRequest(&request, core::kNotifyDirectMessage));
  }
  return NO_ERROR;
}

}  // namespace

std::string CallerName(uint32_t connection) {
  std::string name;
  if (core::AdminGetUserName(&name, connection) != NO_ERROR) name.clear();
  return name;
}

bool HasPrivilege(uint32_t connection, uint32_t bits) {
  return (core::ObjGetPrivileges(connection) & bits) != 0;
}

Status GetQueueEntry(SXB& sxb) {
  if (sxb.print.reply == nullptr) return ERROR_INVALID_PARAMETER;
  const bool privileged = HasPrivilege(sxb.hConnection, ManagerBits(sxb.dwFunction));
  const std::string caller = CallerName(sxb.hConnection);
  const bool own_only = !privileged && sxb.dwFunction != kAllJobsFunction;
  const bool by_sequence = (sxb.dwFlags & kBySequence) != 0;
  std::optional<SpoolJob> found;
  for (SpoolJob& job : AllJobs()) {
    if (own_only ? !OwnsJob(job, caller) : !job.userGiven && !Flag(module_flag::kShowLocal)) {
      continue;
    }
    if (by_sequence ? job.number != sxb.print.sequence : job.number < sxb.print.index) continue;
    if (!found || job.number < found->number) found = std::move(job);
  }
  if (!found) return ERROR_NO_MORE_FILES;

  QueueReply reply{};
  reply.next = static_cast<uint16_t>(found->number + 1);
  reply.entry = EntryOf(*found);
  if (const std::optional<SlotView> slot = SlotOfJob(found->number)) {
    reply.entry.QE_status = slot->jobStatus;
  }
  if (!privileged && !OwnsJob(*found, caller)) {
    reply.entry.QE_user = {};
    reply.entry.QE_machine = {};
    reply.entry.QE_comment = {};
  }
  std::memcpy(sxb.print.reply, &reply, sizeof reply);
  return NO_ERROR;
}

Status ControlQueue(SXB& sxb) {
  const uint32_t type = sxb.print.control;
  if (type <= kLastPrinterControl) {
    if (!HasPrivilege(sxb.hConnection, ManagerBits(sxb.dwFunction))) {
      return ERROR_NETWORK_ACCESS_DENIED;
    }
    return ControlPrinter(sxb.print.number, type);
  }
  if (type <= kLastJobControl) return ControlJob(sxb, type);
  return ERROR_INVALID_PARAMETER;
}

// ---- printers and streams

namespace {

// The printer record of the status requests.
struct PrinterRecord {
  uint16_t next = kNone16;
  uint8_t status = 0;
  uint16_t job = kNone16;
  std::array<char, 8> name{};
  uint16_t value1 = 0;
  uint32_t value2 = 0;
  uint32_t value3 = 0;
  uint16_t value4 = 0;
};

struct PrinterReply {
  Le16 next;
  uint8_t status;
  Le16 job;
  Le16 value1;
  Le32 value2;
  Le32 value3;
  Le16 value4;
};
static_assert(sizeof(PrinterReply) == 17);

struct ExtendedPrinterReply {
  Le16 next;
  uint8_t status;
  std::array<char, 8> name;
  Le16 value1;
  Le32 value2;
  Le32 value3;
  Le16 value4;
};
static_assert(sizeof(ExtendedPrinterReply) == 23);

constexpr uint8_t kPrinterActive = 2;
constexpr uint8_t kPrinterPaused = 130;
constexpr uint32_t kExtendedStatus = 14;

void Name(std::array<char, 8>& field, std::string_view name) {
  field.fill('\0');
  std::memcpy(field.data(), name.data(), std::min(name.size(), field.size()));
}

Status RecordOf(uint32_t number, PrinterRecord* record) {
  if (number < kLocalPorts) {
    const std::string_view port = PortName(number);
    Name(record->name, port);
    if (PortHasDevice(number)) {
      std::optional<SplAnswer> devices = EnumDevices();
      for (uint32_t i = 0; devices && i < devices->count; ++i) {
        const auto& info = devices->records<spooler::DeviceInfo3>()[i];
        if (!EqualsIgnoreCase(info.port ? info.port : "", port)) continue;
        record->status = (info.status & spooler::kDevicePaused) ? kPrinterPaused : kPrinterActive;
        if (info.job != 0) record->job = info.job;
        return NO_ERROR;
      }
    }
    // The first port answers even without a printer.
    return number == 0 ? NO_ERROR : ERROR_INVALID_PARAMETER;
  }
  const std::optional<SlotView> slot = SlotByNumber(number);
  if (!slot) return ERROR_INVALID_PARAMETER;
  record->name = slot->name;
  record->status = slot->state;
  if (slot->assigned) record->job = slot->job;
  record->value1 = slot->value1;
  record->value2 = slot->value2;
  record->value3 = slot->value3;
  record->value4 = slot->value4;
  return NO_ERROR;
}

}  // namespace

Status PrinterStatus(SXB& sxb) {
  if (sxb.print.reply == nullptr) return ERROR_INVALID_PARAMETER;
  PrinterRecord record;
  if (Status status = RecordOf(sxb.print.printer, &record)) return status;
  record.next = static_cast<uint16_t>(NextPrinter(sxb.print.printer).value_or(kNone16));
  if (sxb.dwFunction == kExtendedStatus) {
    const ExtendedPrinterReply reply{record.next,   record.status, record.name,  record.value1,
                                     record.value2, record.value3, record.value4};
    std::memcpy(sxb.print.reply, &reply, sizeof reply);
  } else {
    const PrinterReply reply{record.next,   record.status, record.job,   record.value1,
                             record.value2, record.value3, record.value4};
    std::memcpy(sxb.print.reply, &reply, sizeof reply);
  }
  return NO_ERROR;
}

Status GetStream(SXB& sxb) {
  struct StreamReply {
    Le16 next;
    uint8_t enabled;
    std::array<char, 12> pattern;
  };
  static_assert(sizeof(StreamReply) == 15);
  if (sxb.print.stream != 0) return ERROR_INVALID_PARAMETER;
  if (sxb.print.reply == nullptr) return ERROR_INVALID_PARAMETER;
  StreamReply reply{1, 1, {}};
  std::memcpy(reply.pattern.data(), "@???????.???", reply.pattern.size());
  std::memcpy(sxb.print.reply, &reply, sizeof reply);
  return NO_ERROR;
}

Status SetStream(SXB& sxb) {
  static_cast<void>(sxb);
  return ERROR_NETWORK_ACCESS_DENIED;
}

Status GetSpoolDirectory(SXB& sxb) {
  const std::string directory = SpoolDirectory();
  sxb.print.directoryKnown = directory.empty() ? 0 : 1;
  if (directory.empty() || sxb.print.reply == nullptr || sxb.print.length == 0) return NO_ERROR;
  const size_t count = std::min<size_t>(directory.size(), sxb.print.length - 1);
  auto* out = static_cast<char*>(sxb.print.reply);
  std::memcpy(out, directory.data(), count);
  out[count] = '\0';
  return NO_ERROR;
}

}  // namespace qm::print
