#include "tools/connections/drives/connect.h"

#include <cstring>

#include "base/bytes.h"
#include "platform/os2/profile.h"
#include "platform/pm/strings.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/connections/app/startup.h"
#include "tools/connections/computers/logins.h"
#include "tools/connections/drives/network_lists.h"

namespace qm::connections {

namespace {

constexpr char kSource[] = "CONNECT";

constexpr uint32_t kMsgNoMemory = 9000;
constexpr uint32_t kMsgCantRedirectDrive = 9015;
constexpr uint32_t kMsgCantRedirectPrinter = 9016;
constexpr uint32_t kMsgBadPassword = 9017;
constexpr uint32_t kMsgNetworkError = 9019;

constexpr Status kAccessDenied = ERROR_ACCESS_DENIED;  // 5
constexpr Status kNetworkAccessDenied = static_cast<Status>(65);
constexpr Status kInvalidPassword = static_cast<Status>(86);

static const pm::Strings kStrings{
    {kMsgCantRedirectDrive, "Can't redirect drive %s (%x)."},
    {kMsgCantRedirectPrinter, "Can't redirect printer %s (%x)."},
};

bool IsLoginRefusal(Status status) {
  return status == kAccessDenied || status == kNetworkAccessDenied || status == kInvalidPassword;
}

// "AUTOLOG": try the redirector's default login before asking.
bool AutoLogin() {
  Result<ByteVector> value = os2::PrfQueryProfileData(os2::kUserProfile, kProfileApp, "AUTOLOG");
  if (!value.ok() || value->size() < sizeof(uint32_t)) return false;
  uint32_t flag = 0;
  std::memcpy(&flag, value->data(), sizeof(flag));
  return flag != 0;
}

}  // namespace

void ShowAndLog(QWidget* owner, const char* source, uint16_t line, uint32_t id) {
  tools::erLog(source, line, 0, tools::Msg(owner, id));
}

void ShowAndLog(QWidget* owner, const char* source, uint16_t line, uint32_t id, unsigned code) {
  tools::erLog(source, line, static_cast<uint16_t>(code), tools::Msg(owner, id, code));
}

void ShowAndLog(QWidget* owner, const char* source, uint16_t line, uint32_t id, const char* text,
                unsigned code) {
  tools::erLog(source, line, static_cast<uint16_t>(code), tools::Msg(owner, id, text, code));
}

uint32_t ResourceFlags(QWidget* owner, const std::string& computer, const std::string& resource,
                       uint32_t type) {
  Result<uint32_t> info = QueryResourceInfo(computer, resource, type);
  if (info.ok()) return *info;
  if (info.status() == ERROR_NOT_ENOUGH_MEMORY) {
    ShowAndLog(owner, kSource, __LINE__, kMsgNoMemory);
  } else {
    ShowAndLog(owner, kSource, __LINE__, kMsgNetworkError, info.status());
  }
  return 0;
}

bool Connect(Connections& state, QWidget* owner, const std::string& computer,
             const std::string& resource, const std::string& device, uint32_t type) {
  const uint32_t failure_id = type == kPrintType ? kMsgCantRedirectPrinter : kMsgCantRedirectDrive;
  Ignore(SetDeferred(false));
  const uint32_t flags = ResourceFlags(owner, computer, resource, type);
  if ((flags & kResourceNeedsAuthentication) == 0 || (flags & kResourceAuthenticated) != 0) {
    Status status;
    {
      tools::WaitPointer wait;
      status = AddConnection(computer, resource, device, type);
    }
    if (status == NO_ERROR) return true;
    tools::Msg(owner, failure_id, device.c_str(), static_cast<unsigned>(status));
    return false;
  }
  if (AutoLogin()) {
    Status status;
    {
      tools::WaitPointer wait;
      status = AddConnection(computer, resource, device, type);
    }
    if (status == NO_ERROR) return true;
    // The default login was refused (a result of 5 as well as 65 and 86): ask.
    if (!IsLoginRefusal(status)) {
      ShowAndLog(owner, kSource, __LINE__, failure_id, device.c_str(), status);
      return false;
    }
  }
  PasswordPrompt prompt;
  if (RunPasswordDialog(state, owner, prompt) != 1) return false;
  Status status;
  {
    tools::WaitPointer wait;
    status = AuthenticateResource(computer, resource, type, prompt.user, prompt.password);
    if (status == NO_ERROR) {
      status = AddConnection(computer, resource, device, type);
    }
  }
  // The password is not kept beyond the call.
  std::fill(prompt.password.begin(), prompt.password.end(), '\0');
  if (status == NO_ERROR) return true;
  if (IsLoginRefusal(status)) {
    tools::Msg(owner, kMsgBadPassword);
  } else {
    ShowAndLog(owner, kSource, __LINE__, failure_id, device.c_str(), status);
  }
  return false;
}

}  // namespace qm::connections
