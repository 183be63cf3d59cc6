// The bridge to the machine's spooler: the queue that serves a print resource, the spooler job of
// a print job with its header and trailer, and the controls of devices and jobs.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "platform/os2/files.h"
#include "platform/os2/profile.h"
#include "server/core/admin/admin.h"
#include "server/core/common/dates.h"
#include "server/core/common/messages.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/resources/resources.h"
#include "server/modules/print/print.h"

namespace qm::print {
namespace {

using spooler::kLevel3;

constexpr const char* kBridgeModule = "PRINTOS2";
// SplQmWrite takes at most this much at once.
constexpr size_t kLargestWrite = 65535;
// Header and trailer files are copied in pieces of this size.
constexpr size_t kCopyPiece = 128;
// Bit 15 of the setup word: the setup area holds a header and a trailer file name, each in 32
// bytes, rather than that many bytes of header data.
constexpr uint16_t kSetupFiles = 0x8000;
constexpr size_t kSetupNameSize = 32;
constexpr uint16_t kSelectorQueue = 0xFFFA;
// The fields of a spooler job's comment.
constexpr std::string_view kMachineKey = "MACH=";
constexpr std::string_view kResourceKey = " RES=";
constexpr uint16_t kSelectorRemote = 0xFFFF;

// Asks once without a buffer for the size, then with it.
template <typename Call>
std::optional<SplAnswer> Ask(Call call) {
  uint32_t needed = 0;
  uint32_t returned = 0;
  Status status = call(MutableBytes{}, &needed, &returned);
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (status != spooler::NERR_BufTooSmall && status != ERROR_MORE_DATA) break;
    SplAnswer answer(needed);
    status = call(answer.bytes(), &needed, &returned);
    if (status == NO_ERROR) {
      answer.count = returned;
      return answer;
    }
  }
  if (status == NO_ERROR) return SplAnswer(0);
  return std::nullopt;
}

std::string_view TextOf(const char* text) { return text ? std::string_view(text) : ""; }

// A name within a fixed area of the setup, up to its first NUL.
std::string_view NameIn(const uint8_t* area, size_t size) {
  const auto* text = reinterpret_cast<const char*>(area);
  return {text, strnlen(text, size)};
}

bool ListHas(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    if (EqualsIgnoreCase(Trim(list.substr(0, comma)), name)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The device on a port, found among the spooler's devices.
std::string DeviceOfPort(std::string_view port) {
  std::optional<SplAnswer> devices = EnumDevices();
  if (!devices) return {};
  const auto* info = devices->records<spooler::DeviceInfo3>();
  for (uint32_t i = 0; i < devices->count; ++i) {
    if (EqualsIgnoreCase(TextOf(info[i].port), port) ||
        EqualsIgnoreCase(TextOf(info[i].name), port)) {
      return std::string(TextOf(info[i].name));
    }
  }
  return {};
}

// The queue of a print job's resource by its printer selector.
std::string QueueOfJob(const JobBody& job) {
  const auto selector = static_cast<uint16_t>(static_cast<int16_t>(job.setup.device_code));
  if (selector < kLocalPorts) return QueueOfPort(selector);
  if (selector == kSelectorQueue || selector == kSelectorRemote) return job.printerPath;
  return {};
}

// Opens a header or trailer file. A name with a drive is a file of this machine; any other is a
// network path, opened with the rights of the job's connection. A file that cannot be opened is
// left out of the job.
os2::OwnedFile OpenSetupFile(const JobBody& job, std::string_view name) {
  constexpr uint32_t kMode = os2::kAccessRead | os2::kShareDenyWrite;
  if (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':') {
    Result<os2::Opened> opened = os2::DosOpen(os2::PathIn(name), os2::kOpenIfExists, kMode);
    return os2::OwnedFile(opened.ok() ? opened->handle : os2::kNoHandle);
  }
  std::string_view path = name;
  if (path.starts_with('\\') && !path.starts_with("\\\\")) path.remove_prefix(1);
  os2::HFILE file = os2::kNoHandle;
  if (core::OpenFullPathFile(path, job.owner, kMode, &file) != NO_ERROR) file = os2::kNoHandle;
  return os2::OwnedFile(file);
}

// Copies an open header or trailer file into the spooler job; a read that fails ends it.
void CopyFile(const JobBody& job, const os2::OwnedFile& file) {
  if (file.get() == os2::kNoHandle) return;
  std::array<uint8_t, kCopyPiece> piece{};
  for (;;) {
    uint32_t count = 0;
    if (os2::DosRead(file.get(), piece, &count) != NO_ERROR) return;
    if (count != 0 && spooler::SplQmWrite(job.spool, Bytes(piece).first(count)) != NO_ERROR) {
      return;
    }
    if (count < piece.size()) return;
  }
}

// The value behind `key` in a blank-separated text ("MACH=ALPHA RES=@LASER").
std::optional<std::string> ValueOf(std::string_view text, std::string_view key) {
  size_t at = 0;
  while ((at = text.find(key, at)) != std::string_view::npos) {
    if (at == 0 || text[at - 1] == ' ') {
      const std::string_view value = text.substr(at + key.size());
      return std::string(value.substr(0, value.find(' ')));
    }
    at += key.size();
  }
  return std::nullopt;
}

std::string DefaultName(uint32_t number) {
  std::array<char, 33> text{};
  const core::MessageError error = core::NLSGetMsg("SRV", number, text);
  if (error != core::MessageError::kNone && error != core::MessageError::kBufferTooSmall) {
    return "OS/2 Local";
  }
  return std::string(text.data());
}

constexpr uint32_t kDefaultUserMessage = 76;
constexpr uint32_t kDefaultResourceMessage = 77;

SpoolJob JobOf(const spooler::JobInfo3& info) {
  SpoolJob job;
  job.number = info.id;
  job.priority = info.priority;
  job.spoolerStatus = info.status;
  job.size = info.size;
  job.submitted = info.submitted;
  job.queue = std::string(TextOf(info.queue));
  job.document = std::string(TextOf(info.document).substr(0, 48));
  const std::string_view user = TextOf(info.user_name);
  job.userGiven = !user.empty();
  job.user = job.userGiven ? std::string(user) : DefaultName(kDefaultUserMessage);
  // The server writes "MACH=name RES=resource"; the resource is last and has no blank, while a
  // client's machine name may hold anything, "RES=" too.
  const std::string_view comment = TextOf(info.comment);
  const size_t resource = comment.rfind(kResourceKey);
  if (comment.starts_with(kMachineKey) && resource != std::string_view::npos) {
    job.machine = std::string(comment.substr(kMachineKey.size(), resource - kMachineKey.size()));
    job.destination = std::string(comment.substr(resource + kResourceKey.size()));
  } else {
    job.machine = ValueOf(comment, kMachineKey).value_or("");
    job.destination =
        ValueOf(comment, kResourceKey.substr(1)).value_or(DefaultName(kDefaultResourceMessage));
  }
  if (std::optional<std::string> copies = ValueOf(TextOf(info.processor_parameters), "COP=")) {
    job.copies = ParseUnsigned(*copies).value_or(1);
    if (job.copies == 0) job.copies = 1;
  }
  return job;
}

Status MapJobAnswer(Status answer, bool state_change) {
  if (answer == NO_ERROR) return NO_ERROR;
  if (answer == spooler::NERR_JobNotFound) return ERROR_FILE_NOT_FOUND;
  if (answer == spooler::NERR_JobInvalidState && state_change) return ERROR_INVALID_PARAMETER;
  return ERROR_NETWORK_ACCESS_DENIED;
}

}  // namespace

std::optional<SplAnswer> QueryQueue(std::string_view queue) {
  return Ask([&](MutableBytes buffer, uint32_t* needed, uint32_t* returned) {
    *returned = 1;
    return spooler::SplQueryQueue("", queue, kLevel3, buffer, needed);
  });
}

std::optional<SplAnswer> EnumQueues() {
  return Ask([](MutableBytes buffer, uint32_t* needed, uint32_t* returned) {
    uint32_t total = 0;
    return spooler::SplEnumQueue("", kLevel3, buffer, returned, &total, needed);
  });
}

std::optional<SplAnswer> QueryDevice(std::string_view device) {
  return Ask([&](MutableBytes buffer, uint32_t* needed, uint32_t* returned) {
    *returned = 1;
    return spooler::SplQueryDevice("", device, kLevel3, buffer, needed);
  });
}

std::optional<SplAnswer> EnumDevices() {
  return Ask([](MutableBytes buffer, uint32_t* needed, uint32_t* returned) {
    uint32_t total = 0;
    return spooler::SplEnumDevice("", kLevel3, buffer, returned, &total, needed);
  });
}

std::optional<SplAnswer> EnumJobs(std::string_view queue) {
  return Ask([&](MutableBytes buffer, uint32_t* needed, uint32_t* returned) {
    uint32_t total = 0;
    return spooler::SplEnumJob("", queue, kLevel3, buffer, returned, &total, needed);
  });
}

std::string QueueOfPort(uint32_t number) {
  const std::string device = DeviceOfPort(PortName(number));
  if (device.empty()) return {};
  std::optional<SplAnswer> queues = EnumQueues();
  if (!queues) return {};
  const auto* info = queues->records<spooler::QueueInfo3>();
  for (uint32_t i = 0; i < queues->count; ++i) {
    if (ListHas(TextOf(info[i].printers), device)) return std::string(TextOf(info[i].name));
  }
  return {};
}

bool PortHasDevice(uint32_t number) {
  return number < kLocalPorts && !DeviceOfPort(PortName(number)).empty();
}

Status OpenSpoolerJob(JobBody& job) {
  const std::string queue_name = QueueOfJob(job);
  if (queue_name.empty()) return ERROR_PATH_NOT_FOUND;
  std::optional<SplAnswer> queue = QueryQueue(queue_name);
  if (!queue || queue->count == 0) return ERROR_PATH_NOT_FOUND;
  const std::string driver(TextOf(queue->records<spooler::QueueInfo3>()->driver_name));

  std::string user;
  std::string machine;
  Ignore(core::AdminGetUserName(&user, job.owner));
  Ignore(core::AdminGetMachineName(&machine, job.owner));
  const std::string comment = Concat(kMachineKey, machine, kResourceKey, job.resource);
  const std::string copies = job.copies > 1 ? Concat("COP=", std::to_string(job.copies)) : "";
  const std::string network = Concat("USER=", user);
  spooler::QmOpenData data;
  data.queue = queue_name.c_str();
  data.driver_name = driver.c_str();
  data.data_type = spooler::kRawDataType;
  data.comment = comment.c_str();
  data.processor_parameters = copies.c_str();
  data.network_parameters = network.c_str();
  Result<spooler::HSPL> spool = spooler::SplQmOpen("*", spooler::kQmOpenDataCount, data);
  if (!spool.ok()) return ERROR_INVALID_PARAMETER;
  if (spooler::SplQmStartDoc(*spool, job.document) != NO_ERROR) {
    Ignore(spooler::SplQmClose(*spool));
    return ERROR_INVALID_PARAMETER;
  }
  job.spool = *spool;

  const uint16_t word = job.setup.setup_kind;
  if ((word & kSetupFiles) != 0) {
    const std::string_view header = NameIn(job.setup.setup.data(), kSetupNameSize);
    if (!header.empty()) CopyFile(job, OpenSetupFile(job, header));
    // The trailer is opened now, with the rights of a connection that still stands: the job may
    // end with its connection.
    const std::string_view trailer =
        NameIn(job.setup.setup.data() + kSetupNameSize, kSetupNameSize);
    if (!trailer.empty()) job.trailer = OpenSetupFile(job, trailer);
  } else if (word != 0) {
    // The count cannot reach past the header data's own field.
    const size_t count = std::min<size_t>(word, job.setup.setup.size());
    if (Status status = WriteSpoolerJob(job, Bytes(job.setup.setup).first(count))) {
      Ignore(spooler::SplQmClose(job.spool));
      job.spool = 0;
      return status;
    }
  }
  return NO_ERROR;
}

Status WriteSpoolerJob(JobBody& job, Bytes data) {
  if (job.spool == 0) return ERROR_INVALID_HANDLE;
  while (!data.empty()) {
    const size_t piece = std::min(data.size(), kLargestWrite);
    if (spooler::SplQmWrite(job.spool, data.first(piece)) != NO_ERROR) {
      return ERROR_PRINT_CANCELLED;
    }
    data = data.subspan(piece);
  }
  return NO_ERROR;
}

Status EndSpoolerJob(JobBody& job) {
  if (job.spool == 0) return ERROR_INVALID_HANDLE;
  CopyFile(job, job.trailer);
  job.trailer.reset();
  const Result<uint32_t> ended = spooler::SplQmEndDoc(job.spool);
  Ignore(spooler::SplQmClose(job.spool));
  job.spool = 0;
  if (!ended.ok()) {
    return static_cast<Status>(core::LogError(ended.status(), kBridgeModule, __LINE__));
  }
  return NO_ERROR;
}

std::vector<SpoolJob> AllJobs() {
  std::vector<SpoolJob> jobs;
  std::optional<SplAnswer> queues = EnumQueues();
  if (!queues) return jobs;
  const auto* queue = queues->records<spooler::QueueInfo3>();
  for (uint32_t q = 0; q < queues->count; ++q) {
    std::optional<SplAnswer> answer = EnumJobs(TextOf(queue[q].name));
    if (!answer) continue;
    const auto* info = answer->records<spooler::JobInfo3>();
    for (uint32_t j = 0; j < answer->count; ++j) jobs.push_back(JobOf(info[j]));
  }
  return jobs;
}

std::optional<SpoolJob> FindJob(uint32_t number) {
  for (SpoolJob& job : AllJobs()) {
    if (job.number == number) return std::move(job);
  }
  return std::nullopt;
}

uint8_t EntryStatus(const SpoolJob& job) {
  const uint16_t status = job.spoolerStatus;
  if ((status & spooler::kJobDeleted) != 0) return 5;
  switch (status & spooler::kJobQueueStatusMask) {
    case spooler::kJobHeld:
      return 2;
    case spooler::kJobSpooling:
      return 1;
    case spooler::kJobPrinting:
      return (status & (0x08 | spooler::kJobError)) != 0 ? 7 : 4;
    default:
      return job.priority == spooler::kMaxPriority ? 8 : 3;
  }
}

QUEUE_ENTRY EntryOf(const SpoolJob& job) {
  QUEUE_ENTRY entry;
  entry.QE_status = EntryStatus(job);
  entry.QE_size = job.size;
  entry.QE_type = 0;
  entry.QE_copies = static_cast<uint16_t>(std::min<uint32_t>(job.copies, 0xFFFF));
  entry.QE_sequence = job.number;
  std::array<char, 16> number{};
  std::snprintf(number.data(), number.size(), "%05u", job.number);
  entry.QE_spooled_file.Assign(Concat("\\SPOOL.NET\\", job.queue, "\\", number.data(), ".SPL"));
  entry.QE_user.Assign(job.user);
  entry.QE_machine.Assign(job.machine);
  core::JulianToDosDateTime(&entry.QE_date, &entry.QE_time, job.submitted);
  entry.QE_destination.Assign(job.destination);
  entry.QE_comment.Assign(job.document);
  return entry;
}

Status ControlPort(uint32_t number, uint32_t type) {
  const std::string_view port = PortName(number);
  uint32_t code = 0;
  switch (type) {
    case 0:
      code = spooler::kDeviceContinue;
      break;
    case 1:
    case 2:
    case 3:
      code = spooler::kDevicePause;
      break;
    case 4:
      return ERROR_NOT_SUPPORTED;
    case 5:
      code = spooler::kDeviceRestart;
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  const std::string device = DeviceOfPort(port);
  if (device.empty()) return ERROR_BAD_DEV_TYPE;
  const Status answer = spooler::SplControlDevice("", device, code);
  if (answer == NO_ERROR || (type == 5 && answer == spooler::NERR_DestIdle)) return NO_ERROR;
  return ERROR_NETWORK_ACCESS_DENIED;
}

Status ControlSpoolerJob(const SpoolJob& job, uint32_t type) {
  switch (type) {
    case 6:
      return MapJobAnswer(spooler::SplDeleteJob("", job.queue, job.number), false);
    case 7:
      return MapJobAnswer(spooler::SplHoldJob("", job.queue, job.number), true);
    case 8:
      return MapJobAnswer(spooler::SplReleaseJob("", job.queue, job.number), true);
    case 9: {
      // The spooler takes the priority in the host's order.
      const uint16_t top = spooler::kMaxPriority;
      const Bytes value(reinterpret_cast<const uint8_t*>(&top), sizeof top);
      const Status set = spooler::SplSetJob("", job.queue, job.number, kLevel3, value,
                                            spooler::kJobParameterPriority);
      if (set != NO_ERROR) return MapJobAnswer(set, true);
      return MapJobAnswer(spooler::SplReleaseJob("", job.queue, job.number), true);
    }
    case 10:
    case 11:
      return NO_ERROR;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

std::string SpoolDirectory() {
  Result<std::string> value = os2::PrfQueryProfileString(os2::kUserProfile, "PM_SPOOLER", "DIR");
  if (!value.ok()) return {};
  std::string directory = std::move(*value);
  directory.resize(std::min(directory.size(), directory.find(';')));
  return directory;
}

}  // namespace qm::print
