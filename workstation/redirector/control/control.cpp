/*
 * Dispatches a control call by its code: a constant table gives the handler and its preconditions,
 * and the gate checks these before the handler runs. While it runs, the call's stop source is
 * listed under the caller's process. When that process ends, another thread can find the source
 * there and request a stop, which the handler sees through its token. The list of calls is shared
 * between threads and guarded by its own mutex.
 */
#include "workstation/redirector/control/control.h"

#include <algorithm>
#include <array>

#include "client/api/nos.h"
#include "workstation/redirector/control/handlers.h"

namespace qm::redirector {
namespace {

using namespace nos;

enum class Needs : uint8_t {
  kNothing,
  kStarted,  // the workstation runs: ERROR_NOT_READY (21) while it is stopped
};

// A row is found by its position, not by a search; the code is kept so that the order can be
// checked at compile time, and is handed to the handler as the call's function.
struct Entry {
  uint16_t code;
  Needs needs;
  uint16_t packet;  // the least that the caller's packet must hold
  Handler handler;
};

using N = Needs;

// Every control call, in code order. The packet sizes are those of the programming interface;
// DOS sessions always send 300 bytes.
// clang-format off
constexpr std::array<Entry, 0x3B> kCalls = {{
  {kStartWorkstation,     N::kNothing,  16, StartWorkstation},
  {kStopWorkstation,      N::kStarted,   0, StopWorkstation},
  {kGetMachineName,       N::kStarted,  16, GetMachineName},
  {kGetLogin,             N::kStarted,  32, GetLogin},
  {kLogin,                N::kStarted, 300, Login},
  {kLogout,               N::kStarted, 300, Logout},
  {kGetUserName,          N::kStarted,  32, GetUserName},
  {kGetServer,            N::kStarted,  32, GetServer},
  {kChangePassword,       N::kStarted, 100, ChangePassword},
  {kDisable,              N::kStarted, 100, Disable},
  {kGetAccount,           N::kStarted, 300, GetAccount},
  {kCopyFile,             N::kStarted, 300, CopyFile},
  {kSendMsg,              N::kStarted, 146, SendMessage},
  {kGetMsg,               N::kStarted, 146, GetMessage},
  {kGetMsgFlag,           N::kNothing,   2, GetMessageFlag},
  {kSetMsgFlag,           N::kNothing,   2, SetMessageFlag},
  {kPopUpMsg,             N::kNothing,   0, PopUpMessage},
  {kGetRedirCtrlWord,     N::kNothing,   2, GetControlWord},
  {kSetRedirCtrlWord,     N::kNothing,   2, SetControlWord},
  {kGetQueue,             N::kStarted, 300, GetQueue},
  {kSetQueue,             N::kStarted, 300, SetQueue},
  {kControlQueue,         N::kStarted, 300, ControlQueue},
  {kGetStatus,            N::kStarted, 300, GetPrinterStatus},
  {kGetStreamInfo,        N::kStarted, 300, GetStreamInfo},
  {kSetStreamInfo,        N::kStarted, 300, SetStreamInfo},
  {kCreateAudit,          N::kStarted, 300, CreateAudit},
  {kGetUserInfo,          N::kStarted, 300, GetUserInfo},
  {kGetDirInfo,           N::kStarted, 300, GetDirInfo},
  {kGetUserAcct,          N::kStarted, 300, GetUserAcct},
  {kTranslatePath,        N::kStarted, 300, TranslatePath},
  {kCreateIndir,          N::kStarted, 300, CreateIndirect},
  {kGetIndir,             N::kStarted, 300, GetIndirect},
  {kGetTime,              N::kStarted, 300, GetTime},
  {kShutdown,             N::kStarted, 300, Shutdown},
  {kCancelShutdown,       N::kStarted, 300, CancelShutdown},
  {kStuffServerBuffer,    N::kStarted, 300, StuffServerBuffer},
  {kGetLPTTimeout,        N::kNothing,   2, GetLptTimeout},
  {kSetLPTTimeout,        N::kNothing,   2, SetLptTimeout},
  {kGetMsgVector,         N::kNothing,   4, GetMessageVector},
  {kSetMsgVector,         N::kNothing,   4, SetMessageVector},
  {kGetAutoLogin,         N::kNothing, 300, GetAutoLogin},
  {kSetAutoLogin,         N::kNothing, 300, SetAutoLogin},
  {kGetErrorText,         N::kNothing, 300, GetErrorText},
  {kCancelPrinter,        N::kNothing,   8, CancelPrinter},
  {kListPrinter,          N::kNothing, 300, ListPrinter},
  {kWaitForMessage,       N::kStarted,   0, WaitForMessage},
  {kFlush,                N::kStarted, 300, Flush},
  {kTerminateUser,        N::kStarted, 300, TerminateUser},
  {kServerControl,        N::kStarted, 300, ServerControl},
  {kGetAddNameInfo,       N::kStarted,  60, GetAddNameInfo},
  {kGetResourceInfo,      N::kStarted, 300, GetResourceInfo},
  {kGetExtPrinterStatus,  N::kStarted, 300, GetExtPrinterStatus},
  {kGetConnectInfo,       N::kStarted, 300, GetConnectInfo},
  {kAuthenticateResource, N::kStarted,  69, AuthenticateResource},
  {kGetAutoFail,          N::kNothing,   1, GetAutoFail},
  {kMakeRedirection,      N::kNothing,   0, NotForRedirector},
  {kGetServerStatistics,  N::kStarted, 300, GetServerStatistics},
  {kGetQueueBySequence,   N::kStarted, 300, GetQueueBySequence},
  {kSetServerTime,        N::kStarted, 300, SetServerTime},
}};
// clang-format on

static_assert([] {
  // Lookup subtracts the first code from the caller's, so a row out of place would run the wrong
  // handler. A missing row leaves zeroed entries at the end of the array, which fail here as well.
  for (size_t i = 0; i < kCalls.size(); ++i) {
    if (kCalls[i].code != kStartWorkstation + i || kCalls[i].handler == nullptr) return false;
  }
  return true;
}());

// Keeps a call's stop source where the end of its process finds it.
class CallInFlight {
 public:
  // One process may have several calls at once, from different threads, hence a multimap. Its
  // iterators survive other inserts and erases, so the destructor can remove exactly this entry.
  CallInFlight(Control::State& state, int32_t process) : state_(state) {
    const std::lock_guard lock(state_.calls_mutex);
    entry_ = state_.calls.emplace(process, &source_);
  }
  // The entry goes before the members are destroyed, and under the mutex, so ProcessEnded can't
  // reach a stop source that no longer exists.
  ~CallInFlight() {
    const std::lock_guard lock(state_.calls_mutex);
    state_.calls.erase(entry_);
  }
  // The map holds the address of this object's source, so a copy would erase the same entry a
  // second time.
  CallInFlight(const CallInFlight&) = delete;
  CallInFlight& operator=(const CallInFlight&) = delete;
  std::stop_token token() const { return source_.get_token(); }

 private:
  Control::State& state_;
  std::stop_source source_;
  std::multimap<int32_t, std::stop_source*>::iterator entry_;
};

}  // namespace

// The state keeps references only, so all three objects must outlive this one.
Control::Control(Workstation& workstation, Servers& servers, Drives& drives)
    : state_(std::make_unique<State>(workstation, servers, drives)) {}

// Defined here because State is complete only where handlers.h is included, and unique_ptr needs
// the complete type to delete it.
Control::~Control() = default;

Status Control::Call(const os2::Caller& caller, uint32_t function, MutableBytes packet,
                     uint32_t* length) {
  // With 59 rows starting at 0x8000, 0x803A is row 58 and the last one accepted; 0x803B is refused
  // before it can index past the table.
  if (function < kStartWorkstation || function >= kStartWorkstation + kCalls.size()) {
    return ERROR_INVALID_FUNCTION;
  }
  const Entry& entry = kCalls[function - kStartWorkstation];
  // The size is tested before the state, so a short packet gives ERROR_INVALID_PARAMETER even
  // while the workstation is stopped.
  if (packet.size() < entry.packet) return ERROR_INVALID_PARAMETER;
  if (entry.needs == Needs::kStarted && !state_->workstation.started()) return ERROR_NOT_READY;

  // Must live until the handler has returned: its destructor takes the call off the list.
  const CallInFlight in_flight(*state_, caller.process_id);
  // Qualified because inside this class plain Call names the member function. The packet is a view
  // of the caller's buffer, so the handler's reply lands there directly.
  redirector::Call call{.state = *state_,
                        .caller = caller,
                        .function = entry.code,
                        .packet = packet,
                        .stop = in_flight.token()};
  const Status status = entry.handler(call);
  // Success reports the size of the whole packet, not the bytes written: a reply of 17 bytes in a
  // packet of 300 still gives 300. A failed handler gives 0.
  if (length) *length = status == NO_ERROR ? static_cast<uint32_t>(packet.size()) : 0;
  return status;
}

void Control::ProcessEnded(const os2::Caller& caller) {
  const std::lock_guard lock(state_->calls_mutex);
  const auto [first, last] = state_->calls.equal_range(caller.process_id);
  // Only requests the stop; each call removes its own entry as it returns. Stop callbacks run on
  // this thread with the mutex held, so none of them may take calls_mutex.
  for (auto it = first; it != last; ++it) it->second->request_stop();
}

}  // namespace qm::redirector
