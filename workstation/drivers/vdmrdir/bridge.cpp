/*
 * Carries a DOS session's network calls to the link driver and answers the checks for an installed
 * network. CreateSession opens the driver and places a stub whose three breakpoints lead to the
 * three Serve methods. ServeNetworkCall finds the call's description by AX, packs registers and
 * memory into the session's buffer, sends it and unpacks the reply; the other two only ask whether
 * a redirector is registered. Sessions share the table of states, under a lock held just for the
 * lookup, and the daemon mutex, held for a whole request.
 */
#include "workstation/drivers/vdmrdir/bridge.h"

#include "base/bytes.h"
#include "base/endian.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"
#include "workstation/drivers/vdmrdir/calls.h"
#include "workstation/drivers/vdmrdir/packing.h"
#include "workstation/drivers/vdmrdir/stub.h"

namespace qm::vdmrdir {
namespace {

constexpr uint16_t kGeneralFailure = 31;

// Takes exactly a slash and one digit: "/5" gives 5 x 256 = 0500h, while "5" and "/10" give
// nothing.
std::optional<uint16_t> VersionOf(const std::string& argument) {
  if (argument.size() != 2 || argument[0] != '/' || argument[1] < '0' || argument[1] > '9') {
    return std::nullopt;
  }
  return static_cast<uint16_t>((argument[1] - '0') * 256);
}

// Makes the machine's daemon mutex, or opens it when another session's process has it.
Result<os2::HMTX> DaemonMutex() {
  // Another round follows only when the name existed at the create and was gone at the open. Any
  // other error returns at once, and the limit of eight keeps sessions that start and end from
  // holding this up forever.
  for (int attempt = 0; attempt < 8; ++attempt) {
    os2::HMTX mutex = 0;
    const Status created = os2::DosCreateMutexSem(kDaemonMutexName, &mutex, 0, false);
    if (created == NO_ERROR) return mutex;
    if (created != ERROR_DUPLICATE_NAME) return created;
    // Its holder may close it between the two calls; then it is ours to create.
    const Status opened = os2::DosOpenMutexSem(kDaemonMutexName, &mutex);
    if (opened == NO_ERROR) return mutex;
    if (opened != ERROR_SEM_NOT_FOUND) return opened;
  }
  return ERROR_SEM_NOT_FOUND;
}

// Holds the daemon mutex for one request.
class DaemonTurn {
 public:
  // With `take` false this does nothing, so the caller can declare a turn for every request and
  // let the call's flags decide.
  DaemonTurn(os2::HMTX mutex, bool take) : mutex_(mutex) {
    if (!take) return;
    const Status status = os2::DosRequestMutexSem(mutex_, os2::SEM_INDEFINITE_WAIT);
    // A session that died holding it left the link driver's slot as it was: the turn is ours.
    held_ = status == NO_ERROR || status == ERROR_SEM_OWNER_DIED;
  }
  ~DaemonTurn() {
    if (held_) Ignore(os2::DosReleaseMutexSem(mutex_));
  }
  DaemonTurn(const DaemonTurn&) = delete;
  DaemonTurn& operator=(const DaemonTurn&) = delete;
  // Tells a mutex that was wanted but not obtained from one that was not needed.
  bool failed(bool wanted) const { return wanted && !held_; }

 private:
  os2::HMTX mutex_;
  bool held_ = false;
};

}  // namespace

uint16_t DosErrorOfRequest(Status status) {
  // Only the low byte survives: 2102 (0836h) becomes 36h, which is 54, and 256 (0100h) has a low
  // byte of 0 and becomes 31.
  const auto low = static_cast<uint8_t>(status);
  return low != 0 ? low : kGeneralFailure;
}

Result<std::unique_ptr<Bridge>> Bridge::Start(const std::vector<std::string>& arguments) {
  uint16_t version = kDefaultVersion;
  for (const std::string& argument : arguments) {
    const std::optional<uint16_t> given = VersionOf(argument);
    if (!given) return ERROR_INVALID_PARAMETER;
    // When several versions are given, the last one counts.
    version = *given;
  }
  // The mutex comes after the arguments are checked, so a bad word leaves no handle open.
  Result<os2::HMTX> mutex = DaemonMutex();
  if (!mutex.ok()) return mutex.status();
  return std::unique_ptr<Bridge>(new Bridge(version, *mutex));
}

Bridge::~Bridge() { Ignore(os2::DosCloseMutexSem(daemon_mutex_)); }

Bridge::SessionState* Bridge::Find(const dos::Session& session) {
  const std::lock_guard lock(mutex_);
  const auto found = sessions_.find(session.id());
  return found == sessions_.end() ? nullptr : found->second.get();
}

Status Bridge::CreateSession(dos::Session& session) {
  auto state = std::make_unique<SessionState>();
  Result<os2::Opened> link =
      os2::DosOpen(fslink::kDeviceName, os2::kOpenIfExists, os2::kAccessRead | os2::kShareDenyNone);
  if (!link.ok()) return link.status();
  state->link = link->handle;
  // Closes the link for each failure up to the point where the state moves into the map. After
  // that `state` is empty and this must not be called.
  const auto fail = [&](Status status) {
    Ignore(os2::DosClose(state->link));
    return status;
  };

  Result<dos::FarPointer> stub = session.AllocateSystemMemory(sizeof(StubImage));
  if (!stub.ok()) return fail(stub.status());
  state->stub = *stub;
  dos::FarPointer traps[3];
  // The order matters: the address in traps[i] leads to hooks[i], and InstallStub receives the
  // addresses in this order.
  const dos::Handler hooks[3] = {
      [this](dos::Session& s, dos::Registers& r) { ServeNetworkCall(s, r); },
      [this](dos::Session& s, dos::Registers& r) { ServeMultiplex(s, r); },
      [this](dos::Session& s, dos::Registers& r) { ServeNetworkCheck(s, r); },
  };
  for (int i = 0; i < 3; ++i) {
    Result<dos::FarPointer> site = session.AddBreakpoint(hooks[i]);
    if (!site.ok()) return fail(site.status());
    traps[i] = *site;
  }
  if (Status status = InstallStub(session, *stub, traps)) return fail(status);
  {
    const std::lock_guard lock(mutex_);
    // The state is entered before the driver is registered, because the handlers find it only
    // through the map.
    sessions_[session.id()] = std::move(state);
  }
  if (Status status = session.RegisterDeviceDriver(*stub)) {
    // The map owns the state by now, so EndSession undoes the entry and closes the link.
    EndSession(session);
    return status;
  }
  return NO_ERROR;
}

void Bridge::EndSession(dos::Session& session) {
  std::unique_ptr<SessionState> state;
  {
    const std::lock_guard lock(mutex_);
    const auto found = sessions_.find(session.id());
    if (found == sessions_.end()) return;
    // Moving the state out under the lock makes this thread its only owner; the wipe and the close
    // then need no lock, and a repeated call finds nothing to close.
    state = std::move(found->second);
    sessions_.erase(found);
  }
  Wipe(state->buffer);
  Ignore(os2::DosClose(state->link));
}

void Bridge::ServeNetworkCall(dos::Session& session, dos::Registers& r) {
  r.set_carry(false);
  r.set_zero(false);
  SessionState* state = Find(session);
  const BridgeCall* call = FindCall(r.ax);
  if (state == nullptr || call == nullptr) return r.Fail(dos::kDosInvalidFunction);
  // CH is cleared before the request is sent, not when the reply arrives.
  if (call->special == Special::kMachineName) r.set_ch(0);

  const bool for_daemon = (call->flags & kDaemon) != 0;
  // The turn lasts until the method returns, so it covers the reply's unpacking too. It is
  // declared before the wipe and so ends after it: the buffer is clear by the time another session
  // gets its turn.
  const DaemonTurn turn(daemon_mutex_, for_daemon);
  if (turn.failed(for_daemon)) return r.Fail(kGeneralFailure);
  // The buffer is clear before and after each request, so that nothing of one request (a
  // password) rides along in the next.
  MutableBytes buffer(state->buffer);
  Wipe(buffer);
  const ScopeExit wipe([buffer] { Wipe(buffer); });

  if (uint16_t error = PackRequest(*call, r, session, buffer)) return r.Fail(error);
  fslink::RequestParm parm;
  // The same flag that takes the mutex also marks the request for the daemon, so no request goes
  // out with that bit unless the mutex is held.
  parm.code = static_cast<uint16_t>(call->code | (for_daemon ? fslink::kDaemonBit : 0));
  parm.parameter_length = sizeof(fslink::RequestParm);
  parm.data_length = fslink::kRequestDataSize;
  parm.result = 0;
  uint32_t parm_length = sizeof parm;
  uint32_t data_length = fslink::kRequestDataSize;
  const Status status =
      os2::DosDevIOCtl(state->link, fslink::kIoctlCategory, fslink::kRedirectorRequest,
                       MutableBytesOf(parm), &parm_length, buffer, &data_length);
  if (status != NO_ERROR) return r.Fail(DosErrorOfRequest(status));
  // The reply is still in the session's buffer here and must be unpacked before the wipe at the
  // end of the scope.
  if (uint16_t error = UnpackReply(*call, buffer, r, session.memory())) return r.Fail(error);
  r.Succeed();
}

bool Bridge::RedirectorRegistered(const SessionState& state) {
  Le64 entry;
  uint32_t parm_length = 0;
  uint32_t data_length = sizeof entry;
  const Status status =
      os2::DosDevIOCtl(state.link, fslink::kIoctlCategory, fslink::kQueryRedirector, {},
                       &parm_length, MutableBytesOf(entry), &data_length);
  // A query that succeeds with an entry of 0 still means that no redirector is registered. The
  // answer is not kept, so each check sees the current state.
  return status == NO_ERROR && entry != 0;
}

void Bridge::ServeMultiplex(dos::Session& session, dos::Registers& r) {
  SessionState* state = Find(session);
  const bool registered = state != nullptr && RedirectorRegistered(*state);
  if (r.ax == 0xB800) {
    // The installation check goes on to the handlers behind, whatever the answer.
    if (registered) {
      // AL is counted up and bits are added to BL, so what they already hold is kept: AL=0 and
      // BL=04h become AL=1 and BL=8Ch.
      r.set_al(static_cast<uint8_t>(r.al() + 1));
      r.set_bl(static_cast<uint8_t>(r.bl() | 0x88));
    }
    r.set_zero(true);
    return;
  }
  // Without a registered redirector AX stays as the program set it; with one, and "/5" on the
  // command line, it becomes 0500h.
  if (registered) r.ax = version_;
  r.set_zero(false);
}

void Bridge::ServeNetworkCheck(dos::Session& session, dos::Registers& r) {
  SessionState* state = Find(session);
  // AH is set only when a redirector is registered and is otherwise left alone; the zero flag is
  // set in both cases.
  if (state != nullptr && RedirectorRegistered(*state)) r.set_ah(1);
  r.set_zero(true);
}

}  // namespace qm::vdmrdir
