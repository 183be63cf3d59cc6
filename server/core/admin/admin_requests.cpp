// The administration class: what each function needs, checked in one place, and its handler.

#include <array>

#include "server/core/admin/admin.h"
#include "server/core/admin/admin_internal.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"

namespace qm::core {
namespace {

using admin::kSourceModule;

constexpr uint32_t kPrivilegeAudit = 0x08;  // U
constexpr uint32_t kUnknownFunctionLine = 180;

// What a function needs before its handler runs.
enum Needs : uint8_t {
  kNothing = 0,
  kRemoteControl = 0x01,  // the remote control option, else ERROR_FEATURE_OFF
  kSupervisor = 0x02,     // privilege S, else ERROR_NETWORK_ACCESS_DENIED
  kAuditRight = 0x04,     // privilege U, else ERROR_NETWORK_ACCESS_DENIED
};

struct Command {
  Status (*handler)(SXB&);
  uint8_t needs;
  // For kSupervisor: whether this request needs it (null: every request does).
  bool (*supervised)(const SXB&);
};

// Reading the server state is free; changing it is not.
bool ChangesState(const SXB& sxb) { return sxb.admin.stateMask != 0; }
// Cancelling when nothing is pending does nothing.
bool ShutdownPending(const SXB&) {
  return (pKernInfo->dwShutdownFlags.load() & shutdown_flag::kPending) != 0;
}

constexpr uint8_t kControl = kRemoteControl | kSupervisor;

constexpr std::array<Command, 27> kCommands = {{
    {nullptr, kNothing, nullptr},
    {admin::OpenModule, kNothing, nullptr},                     // 1
    {admin::CloseModule, kNothing, nullptr},                    // 2
    {admin::OpenConnection, kNothing, nullptr},                 // 3
    {admin::CloseConnection, kNothing, nullptr},                // 4
    {admin::Login, kNothing, nullptr},                          // 5
    {admin::Logout, kNothing, nullptr},                         // 6
    {admin::CloseProcessFiles, kNothing, nullptr},              // 7
    {admin::GetTime, kNothing, nullptr},                        // 8
    {admin::WriteAudit, kAuditRight, nullptr},                  // 9
    {admin::ChangePassword, kNothing, nullptr},                 // 10
    {admin::DisableAccount, kNothing, nullptr},                 // 11
    {admin::EnumAccounts, kNothing, nullptr},                   // 12
    {admin::GetOwnAccount, kNothing, nullptr},                  // 13
    {admin::Login, kNothing, nullptr},                          // 14
    {admin::ServerStats, kNothing, nullptr},                    // 15
    {admin::GetAccount, kNothing, nullptr},                     // 16
    {admin::StampLogin, kNothing, nullptr},                     // 17
    {admin::EnumConnections, kNothing, nullptr},                // 18
    {admin::Nop, kNothing, nullptr},                            // 19
    {admin::ServerStateRequest, kControl, ChangesState},        // 20
    {admin::Shutdown, kControl, nullptr},                       // 21
    {admin::CancelShutdownRequest, kControl, ShutdownPending},  // 22
    {admin::SetTime, kControl, nullptr},                        // 23
    {admin::TerminateUsers, kControl, nullptr},                 // 24
    {admin::ReloadConfig, kControl, nullptr},                   // 25
    {admin::RunProgram, kControl, nullptr},                     // 26
}};

Status Gate(const Command& command, const SXB& sxb) {
  if ((command.needs & kRemoteControl) != 0 &&
      (pKernInfo->dwOptions.load() & option::kRemoteControl) == 0) {
    return ERROR_FEATURE_OFF;
  }
  if ((command.needs & kSupervisor) != 0 &&
      (command.supervised == nullptr || command.supervised(sxb))) {
    if (Status status = ObjPrivilegeCheck(sxb.hConnection, kPrivilegeSupervisor)) return status;
  }
  if ((command.needs & kAuditRight) != 0) {
    if (Status status = ObjPrivilegeCheck(sxb.hConnection, kPrivilegeAudit)) return status;
  }
  return NO_ERROR;
}

}  // namespace

Status DoAdminRq(SXB& sxb) {
  const uint32_t function = sxb.dwFunction;
  if (function == 0 || function >= kCommands.size()) {
    return static_cast<Status>(
        LogError(kUnknownAdminFunction, kSourceModule, kUnknownFunctionLine, kLogGoOn));
  }
  const Command& command = kCommands[function];
  if (Status status = Gate(command, sxb)) return status;
  return command.handler(sxb);
}

}  // namespace qm::core
