// The module's request entry: start, stop and reconfigure, and the one gate through which every
// other print function reaches its handler.
#include <array>
#include <iterator>

#include "platform/os2/modules.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/modules/print/print.h"

namespace qm::print {
namespace {

using core::SXB;

constexpr uint32_t kBadFunction = 0x4000001;
constexpr uint32_t kNotStartedLine = 589;
constexpr uint32_t kBadFunctionLine = 595;

enum Function : uint32_t {
  kStart = 1,
  kStop = 2,
  kReconfigure = 3,
};

// What a function needs beyond a started module.
enum class Needs : uint8_t {
  kNothing,
  kStreams,    // printer streams allowed
  kSlots,      // remote despooling on
  kDespooler,  // remote despooling on, and the D or Q privilege
};

struct Entry {
  Needs needs;
  Status (*handler)(SXB&);
};

// clang-format off
constexpr std::array<Entry, 24> kFunctions = {{
  {Needs::kNothing,   nullptr},            // 0
  {Needs::kNothing,   nullptr},            // 1 start
  {Needs::kNothing,   nullptr},            // 2 stop
  {Needs::kNothing,   nullptr},            // 3 reconfigure
  {Needs::kNothing,   OpenJob},            // 4
  {Needs::kNothing,   CloseJob},           // 5
  {Needs::kNothing,   WriteJob},           // 6
  {Needs::kNothing,   ReadJob},            // 7
  {Needs::kNothing,   GetQueueEntry},      // 8
  {Needs::kNothing,   SetQueueEntry},      // 9
  {Needs::kNothing,   ControlQueue},       // 10
  {Needs::kNothing,   GetQueueEntry},      // 11 all jobs
  {Needs::kNothing,   SetQueueEntry},      // 12
  {Needs::kNothing,   PrinterStatus},      // 13
  {Needs::kNothing,   PrinterStatus},      // 14 extended
  {Needs::kStreams,   GetStream},          // 15
  {Needs::kStreams,   SetStream},          // 16
  {Needs::kDespooler, RegisterDespooler},  // 17
  {Needs::kSlots,     DeregisterDespooler},// 18
  {Needs::kDespooler, SetDespoolerBlock},  // 19
  {Needs::kSlots,     GetQueueEntry},      // 20 for despoolers
  {Needs::kSlots,     ControlQueue},       // 21 remote queue control
  {Needs::kDespooler, AssignJob},          // 22
  {Needs::kNothing,   GetSpoolDirectory},  // 23
}};
// clang-format on

// The core's critical section, held for a scope.
class Critical {
 public:
  Critical() { core::GenEnterCritical(); }
  ~Critical() { core::GenExitCritical(); }
  Critical(const Critical&) = delete;
  Critical& operator=(const Critical&) = delete;
};

uint32_t OptionFlags() {
  const uint32_t options = core::pKernInfo->dwOptions.load();
  const uint8_t print_flags = core::pKernInfo->bPrintFlags.load();
  uint32_t flags = 0;
  if (SlotsExist()) flags |= module_flag::kSlots;
  if ((options & core::option::kPrinterStreams) != 0) flags |= module_flag::kStreams;
  if ((print_flags & kPrintShowLocalJobs) != 0) flags |= module_flag::kShowLocal;
  return flags;
}

void Start() {
  const Critical critical;
  ModuleState& m = Module();
  if ((m.flags.load() & module_flag::kStarted) != 0) return;
  if ((core::pKernInfo->dwOptions.load() & core::option::kRemotePrint) != 0) CreateSlots();
  m.localPorts = kLocalPorts;
  m.allPaused = (core::pKernInfo->bPrintFlags.load() & kPrintStartDespooling) == 0;
  m.flags = module_flag::kStarted | OptionFlags();
}

void Stop() {
  {
    const Critical critical;
    Module().flags.fetch_and(~uint32_t{module_flag::kStarted});
  }
  // The jobs end as at a close, and the despoolers' registrations go, while the code that their
  // objects point to is still there. Closing runs the objects' callbacks, which reach the object
  // manager and other modules: not under the critical section, which comes after their locks.
  CloseAllSpoolObjects();
  const Critical critical;
  DropSlots(true);
  ModuleState& m = Module();
  m.flags = 0;
  m.localPorts = 0;
}

void Reconfigure() {
  const Critical critical;
  ModuleState& m = Module();
  if ((m.flags.load() & module_flag::kStarted) == 0) return;
  if ((core::pKernInfo->dwOptions.load() & core::option::kRemotePrint) != 0) {
    CreateSlots();
  } else {
    DropSlots(false);
  }
  m.flags = module_flag::kStarted | OptionFlags();
}

Status Gate(const Entry& entry, const SXB& sxb) {
  switch (entry.needs) {
    case Needs::kNothing:
      return NO_ERROR;
    case Needs::kStreams:
      return Flag(module_flag::kStreams) ? NO_ERROR : ERROR_FEATURE_OFF;
    case Needs::kSlots:
      return Flag(module_flag::kSlots) ? NO_ERROR : ERROR_FEATURE_OFF;
    case Needs::kDespooler:
      if (!Flag(module_flag::kSlots)) return ERROR_FEATURE_OFF;
      return HasPrivilege(sxb.hConnection, kRemoteDespooling | kQueueManager)
                 ? NO_ERROR
                 : ERROR_NETWORK_ACCESS_DENIED;
  }
  return ERROR_INVALID_FUNCTION;
}

uint32_t DoPrintRq(SXB* sxb) {
  if (sxb == nullptr) return ERROR_INVALID_PARAMETER;
  switch (sxb->dwFunction) {
    case kStart:
      Start();
      return NO_ERROR;
    case kStop:
      Stop();
      return NO_ERROR;
    case kReconfigure:
      Reconfigure();
      return NO_ERROR;
    default:
      break;
  }
  if (!Flag(module_flag::kStarted)) {
    return core::LogError(kBadFunction, kPrintModule, kNotStartedLine);
  }
  if (sxb->dwFunction >= kFunctions.size() || kFunctions[sxb->dwFunction].handler == nullptr) {
    return core::LogError(kBadFunction, kPrintModule, kBadFunctionLine);
  }
  const Entry& entry = kFunctions[sxb->dwFunction];
  if (Status status = Gate(entry, *sxb)) return status;
  return entry.handler(*sxb);
}

const os2::OrdinalEntry kEntries[] = {
    {2, "DoPrintRq", reinterpret_cast<void*>(&DoPrintRq)},
};

}  // namespace

ModuleState& Module() {
  static ModuleState state;
  return state;
}

std::string_view PortName(uint32_t number) {
  static constexpr std::array<std::string_view, kLocalPorts> kPorts = {
      "LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4"};
  return number < kPorts.size() ? kPorts[number] : std::string_view{};
}

}  // namespace qm::print

QM_ORDINAL_TABLE(qm::print::kEntries);
