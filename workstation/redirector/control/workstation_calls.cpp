// The control calls that the workstation answers itself: its start and name, messages, and the
// values that only the redirector keeps.

#include <algorithm>
#include <array>

#include "base/fixed_text.h"
#include "base/text.h"
#include "client/api/records.h"
#include "platform/netbios/config.h"
#include "workstation/redirector/control/handlers.h"
#include "workstation/redirector/session/servers.h"
#include "workstation/redirector/workstation.h"

namespace qm::redirector {
namespace {

constexpr size_t kMachineNameLength = 15;

Status GetWordOf(Call& call, uint16_t Control::State::*field) {
  uint16_t value = 0;
  {
    const std::lock_guard lock(call.state.words_mutex);
    value = call.state.*field;
  }
  call.Reply().U16(value);
  return NO_ERROR;
}

Status SetWordOf(Call& call, uint16_t Control::State::*field) {
  const uint16_t value = ByteReader(call.packet).U16();
  const std::lock_guard lock(call.state.words_mutex);
  call.state.*field = value;
  return NO_ERROR;
}

// Whether a message for `user` is for this workstation: a user of one of its logins, or its
// default user.
bool UserIsHere(Call& call, std::string_view user) {
  const Servers& servers = call.state.servers;
  const std::string default_user = servers.default_login().user;
  if (!default_user.empty() && EqualsIgnoreCase(default_user, user)) return true;
  const std::vector<Servers::LoginEntry> logins = servers.Logins();
  return std::any_of(logins.begin(), logins.end(), [&](const Servers::LoginEntry& login) {
    return EqualsIgnoreCase(login.user, user);
  });
}

struct ErrorText {
  Status code;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {NO_ERROR, "The request was carried out."},
    {ERROR_ACCESS_DENIED, "Access denied."},
    {ERROR_NOT_READY, "The workstation is not started."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_REM_NOT_LIST, "The computer is not listening."},
    {ERROR_DUP_NAME, "The machine name is in use on the network."},
    {ERROR_BAD_NETPATH, "The server was not found."},
    {ERROR_NETNAME_DELETED, "The connection to the server was lost."},
    {ERROR_NETWORK_ACCESS_DENIED, "Network access denied."},
    {ERROR_BAD_NET_NAME, "The network name is not valid or was not found."},
    {ERROR_TOO_MANY_LOGINS, "The server has too many logins."},
    {ERROR_LOGINS_DISABLED, "Logins to the server are suspended."},
    {ERROR_ACCOUNT_EXPIRED, "The account has expired."},
    {ERROR_PASSWORD_EXPIRED, "The password has expired."},
    {ERROR_OUTSIDE_LOGON_HOURS, "The account may not log in at this time."},
    {ERROR_OUT_OF_STRUCTURES, "Too many logins or redirections."},
    {ERROR_ALREADY_ASSIGNED, "The workstation or device is in use already."},
    {ERROR_INVALID_PASSWORD, "The user name or password is not valid."},
    {ERROR_FEATURE_OFF, "The server has that feature switched off."},
    {ERROR_SEM_BUSY, "The redirector is busy."},
};

}  // namespace

Status StartWorkstation(Call& call) {
  ByteReader reader(call.packet);
  const std::string_view name = UpToNul(AsText(reader.Take(kMachineNameLength + 1)));
  if (name.size() > kMachineNameLength) return ERROR_BAD_NET_NAME;
  STARTUP startup;
  if (reader.remaining() >= sizeof(STARTUP)) startup = reader.Read<STARTUP>();
  return call.state.workstation.Start(std::string(name), startup);
}

Status StopWorkstation(Call& call) {
  call.state.servers.LogoutAll();
  return call.state.workstation.Stop();
}

Status GetMachineName(Call& call) {
  const Result<Workstation::Identity> identity = call.state.workstation.MachineName();
  if (!identity.ok()) return identity.status();
  ByteWriter reply = call.Reply();
  FixedText<kMachineNameLength> name;
  name.AssignBlankPadded(identity->name);
  reply.Write(name);
  reply.U8(identity->name_number);
  return NO_ERROR;
}

Status SendMessage(Call& call) {
  return call.state.workstation.Send(ByteReader(call.packet).Read<message_block>());
}

Status GetMessage(Call& call) {
  for (;;) {
    const Result<message_block> message = call.state.workstation.TakeMessage();
    if (!message.ok()) return message.status();
    // A message for a user is for the workstation where that user is.
    const std::string_view user = TrimRight(message->MB_to_user.view(), " ");
    if (!user.empty() && !UserIsHere(call, user)) continue;
    call.Reply().Write(*message);
    return NO_ERROR;
  }
}

Status WaitForMessage(Call& call) { return call.state.workstation.WaitForMessage(call.stop); }

Status GetMessageFlag(Call& call) { return GetWordOf(call, &Control::State::message_flag); }
Status SetMessageFlag(Call& call) { return SetWordOf(call, &Control::State::message_flag); }
Status GetLptTimeout(Call& call) { return GetWordOf(call, &Control::State::lpt_timeout); }
Status SetLptTimeout(Call& call) { return SetWordOf(call, &Control::State::lpt_timeout); }

// Pop-ups are the message program's; the interface answers this itself, DOS sessions get the
// same answer.
Status PopUpMessage(Call&) { return ERROR_NOT_SUPPORTED; }

Status GetControlWord(Call& call) {
  call.Reply().U16(call.state.servers.control_word());
  return NO_ERROR;
}

Status SetControlWord(Call& call) {
  call.state.servers.set_control_word(ByteReader(call.packet).U16());
  return NO_ERROR;
}

Status GetMessageVector(Call& call) {
  uint32_t value = 0;
  {
    const std::lock_guard lock(call.state.words_mutex);
    value = call.state.message_vector;
  }
  call.Reply().U32(value);
  return NO_ERROR;
}

Status SetMessageVector(Call& call) {
  const uint32_t value = ByteReader(call.packet).U32();
  const std::lock_guard lock(call.state.words_mutex);
  call.state.message_vector = value;
  return NO_ERROR;
}

Status GetErrorText(Call& call) {
  const auto code = static_cast<Status>(ByteReader(call.packet).U16());
  const auto* known = std::find_if(std::begin(kErrorTexts), std::end(kErrorTexts),
                                   [code](const ErrorText& entry) { return entry.code == code; });
  const std::string text = known != std::end(kErrorTexts)
                               ? std::string(known->text)
                               : Format("Network error %u.", static_cast<unsigned>(code));
  call.Reply().CString(text);
  return NO_ERROR;
}

// The machine name as NetBIOS holds it, and its name number.
Status GetAddNameInfo(Call& call) {
  const Result<Workstation::Identity> identity = call.state.workstation.MachineName();
  if (!identity.ok()) return identity.status();
  ByteWriter reply = call.Reply();
  reply.Write(netbios::MakeName(identity->name));
  reply.U8(identity->name_number);
  return NO_ERROR;
}

Status GetAutoFail(Call& call) {
  uint8_t value = 0;
  {
    const std::lock_guard lock(call.state.words_mutex);
    value = call.state.auto_fail;
  }
  call.Reply().U8(value);
  return NO_ERROR;
}

Status NotForRedirector(Call&) { return ERROR_INVALID_FUNCTION; }

}  // namespace qm::redirector
