#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "client/api/records.h"
#include "formats/resource_record.h"
#include "platform/os2/files.h"
#include "platform/spooler/spooler.h"
#include "server/core/kernel/request_block.h"
#include "server/core/objects/objects.h"

// NSPRINT, the print module: clients' print jobs become jobs of the machine's spooler, and the
// queue, printer, stream and remote-despooler requests are answered from the spooler and from
// the module's table of remote despoolers.
//
// Thread safety: requests come from any session thread at once. Start, stop and reconfigure run
// under the core's critical section; the module's state words are atomic; each print job guards
// its spooler job with a mutex of its own; the despooler table has one mutex.
namespace qm::print {

constexpr const char* kPrintModule = "PRINT";

// Bits of the module's state word.
namespace module_flag {
enum : uint32_t {
  kStarted = 0x0001,
  kSlots = 0x0010,      // remote despoolers may register
  kStreams = 0x0020,    // printer streams allowed
  kShowLocal = 0x0100,  // jobs without a user are shown to the queue manager
};
}  // namespace module_flag

struct ModuleState {
  std::atomic<uint32_t> flags{0};
  std::atomic<uint32_t> localPorts{0};
  // A pause of all printers holds until another printer control comes; meanwhile despoolers'
  // reports of their state are not taken.
  std::atomic<bool> allPaused{false};
};
ModuleState& Module();
inline bool Flag(uint32_t bit) { return (Module().flags.load() & bit) != 0; }

// Privileges of a token's word.
constexpr uint32_t kQueueManager = 0x0040;      // Q
constexpr uint32_t kRemoteDespooling = 0x0400;  // D

// The local ports by printer number; numbers from kLocalPorts on are despooler slots.
constexpr uint32_t kLocalPorts = 7;
constexpr uint32_t kSlotCount = 8;
constexpr uint32_t kAllPrinters = 0xFFFF;
constexpr uint16_t kNone16 = 0xFFFF;
std::string_view PortName(uint32_t number);

// ---------------------------------------------------------------------------------------------
// Print jobs: SPOOL objects, each owned by the connection that opened it.

namespace job_flag {
enum : uint32_t {
  kSpoolerOpen = 0x0001,  // the spooler job has been started
  kPrintTime = 0x0010,
};
}  // namespace job_flag

struct JobBody {
  std::mutex mutex;  // guards what changes after the open: the spooler job and the fields below
  uint32_t flags = 0;
  uint32_t owner = 0;       // the connection
  std::string resource;     // the print resource's name ("@LASER")
  std::string printerPath;  // the resource's queue name, when its selector names one
  std::string document;     // at most 48 characters
  core::SxbDateTime printTime{};
  uint32_t copies = 1;
  uint32_t bytes = 0;
  ResourcePathArea setup{};  // the first 114 bytes of the resource's printer settings
  spooler::HSPL spool = 0;   // 0: none
  os2::OwnedFile trailer;    // the trailer file, open while the spooler job is
};

extern const core::ObjectType kSpoolType;

// The job of a handle that came with a request: a print job owned by the caller's connection.
Status ReferenceJob(uint32_t handle, uint32_t connection, uint32_t access, core::ObjectRef* job);
// Closes every SPOOL object, so that none outlives the module's code.
void CloseAllSpoolObjects();

Status OpenJob(core::SXB& sxb);
Status CloseJob(core::SXB& sxb);
Status WriteJob(core::SXB& sxb);
Status ReadJob(core::SXB& sxb);
Status SetQueueEntry(core::SXB& sxb);

// ---------------------------------------------------------------------------------------------
// The spooler bridge.

// A spooler answer: records first, their texts behind them, in storage aligned for pointers.
class SplAnswer {
 public:
  explicit SplAnswer(size_t size) : storage_((size + sizeof(Word) - 1) / sizeof(Word)) {}
  MutableBytes bytes() {
    return {reinterpret_cast<uint8_t*>(storage_.data()), storage_.size() * sizeof(Word)};
  }
  template <typename T>
  const T* records() const {
    return reinterpret_cast<const T*>(storage_.data());
  }
  uint32_t count = 0;

 private:
  using Word = std::max_align_t;
  std::vector<Word> storage_;
};

std::optional<SplAnswer> QueryQueue(std::string_view queue);
std::optional<SplAnswer> EnumQueues();
std::optional<SplAnswer> QueryDevice(std::string_view device);
std::optional<SplAnswer> EnumDevices();
std::optional<SplAnswer> EnumJobs(std::string_view queue);

// The queue that prints to a local port, or empty.
std::string QueueOfPort(uint32_t number);
// Whether the spooler has a device on a local port.
bool PortHasDevice(uint32_t number);

// The spooler job of a print job: started on its first write, with the resource's header.
Status OpenSpoolerJob(JobBody& job);
Status WriteSpoolerJob(JobBody& job, Bytes data);
// Sends the trailer and ends the document; the handle is closed in any case.
Status EndSpoolerJob(JobBody& job);

// A spooler job as a queue entry sees it.
struct SpoolJob {
  uint16_t number = 0;
  uint16_t priority = 0;
  uint16_t spoolerStatus = 0;
  uint32_t size = 0;
  uint32_t submitted = 0;
  uint32_t copies = 1;
  bool userGiven = false;
  std::string user;  // the default user when none was given
  std::string machine;
  std::string destination;
  std::string document;
  std::string queue;
};
std::vector<SpoolJob> AllJobs();
std::optional<SpoolJob> FindJob(uint32_t number);
uint8_t EntryStatus(const SpoolJob& job);
QUEUE_ENTRY EntryOf(const SpoolJob& job);

// Printer controls (types 0 to 5) and job controls (6 to 11).
constexpr uint32_t kLastPrinterControl = 5;
constexpr uint32_t kLastJobControl = 11;
Status ControlPort(uint32_t number, uint32_t type);
Status ControlSpoolerJob(const SpoolJob& job, uint32_t type);

// The spool directory that the machine's profile gives, or empty.
std::string SpoolDirectory();

// ---------------------------------------------------------------------------------------------
// Queue entries, printers and streams.

Status GetQueueEntry(core::SXB& sxb);
Status ControlQueue(core::SXB& sxb);
Status PrinterStatus(core::SXB& sxb);
Status GetStream(core::SXB& sxb);
Status SetStream(core::SXB& sxb);
Status GetSpoolDirectory(core::SXB& sxb);

// The caller's user name, or empty when nobody is logged in on the connection.
std::string CallerName(uint32_t connection);
bool HasPrivilege(uint32_t connection, uint32_t bits);

// ---------------------------------------------------------------------------------------------
// Remote despooler slots.

struct SlotView {
  uint8_t state = 0;
  std::array<char, 8> name{};
  uint16_t value1 = 0;
  uint32_t value2 = 0;
  uint32_t value3 = 0;
  uint16_t value4 = 0;
  bool assigned = false;
  uint16_t job = kNone16;
  uint8_t jobStatus = 0;
  uint16_t number = 0;
};

void CreateSlots();
// Drops the table; unless `force`, only when no despooler is registered.
void DropSlots(bool force);
bool SlotsExist();

Status RegisterDespooler(core::SXB& sxb);
Status DeregisterDespooler(core::SXB& sxb);
Status SetDespoolerBlock(core::SXB& sxb);
Status AssignJob(core::SXB& sxb);

std::optional<SlotView> SlotByNumber(uint32_t number);
std::optional<SlotView> SlotOfJob(uint32_t job);
// The first registered slot's number above `number`.
std::optional<uint16_t> NextSlot(uint32_t number);
Status ControlSlotPrinter(uint32_t number, uint32_t type);
// Sets the status of the assigned job; `spooler_too` says whether the spooler job is to be
// controlled as well.
Status ControlSlotJob(uint32_t job, uint32_t type, bool* spooler_too);
std::vector<uint16_t> RegisteredSlotNumbers();

}  // namespace qm::print
