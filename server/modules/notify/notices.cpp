/*
 * Words the notices and hands them on as service requests. ServerText or ExpandShutdownNotice
 * makes the text, ServerMessage puts it in a message block with the server as sender, and Send
 * passes that block by address to SendSXBToModules. SendToWatchers walks the connections and lets
 * SendToWatcher build and send a separate message for each one whose user holds the watcher
 * privilege.
 */
#include "server/modules/notify/notices.h"

#include <array>

#include "server/core/daemon/daemon.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/objects.h"

namespace qm::notify {
namespace {

constexpr std::string_view kServerMessages = "SRV";
constexpr char kMinutesMarker = '\xFF';
constexpr char kPluralMarker = '\xFE';
// Besides this flag, a service request names the adapter and session of its one receiver.
constexpr uint32_t kToEveryAdapter = 0x1;

uint32_t SendToWatcher(void* body, void* context, void* /*extra*/) {
  // The type is tested first because the body may be read as a ConnectionBody only when it is one.
  if (core::ObjGetObjectType(body) != core::kObjectConnection) return 0;
  if ((core::ObjGetPrivilegesFromObject(body) & kNotifiedPrivilege) == 0) return 0;
  const auto& connection = *static_cast<const core::ConnectionBody*>(body);
  message_block message =
      ServerMessage(kMessageFromTool, *static_cast<const std::string_view*>(context));
  AssignNetName(message.MB_to_machine, connection.machineName.view());
  Send(message, &connection);
  return 0;
}

}  // namespace

std::string ServerText(uint32_t number, uint32_t line, std::string_view format,
                       core::MessageInserts inserts) {
  std::array<char, kMessageTextMax + 1> text{};
  const core::MessageError error = core::NLSGetMsg(kServerMessages, number, text, format, inserts);
  // A message cut to the buffer is still used; only other errors give an empty text.
  if (error != core::MessageError::kNone && error != core::MessageError::kBufferTooSmall) {
    Ignore(Status{core::LogError(static_cast<uint32_t>(error), kModule, line)});
    return {};
  }
  return std::string(UpToNul({text.data(), text.size()}));
}

std::string ExpandShutdownNotice(std::string_view notice, uint32_t minutes) {
  const std::string number = std::to_string(minutes);
  std::string text;
  for (const char c : notice) {
    if (text.size() >= kMessageTextMax) break;
    if (c == kMinutesMarker) {
      text += number;
    } else if (c == kPluralMarker) {
      // For 5 minutes "MINUTE" becomes "MINUTES" and "minute" becomes "minutes"; for 1 minute both
      // stay as they are.
      if (minutes != 1) text += !text.empty() && text.back() < 'a' ? 'S' : 's';
    } else {
      text += c;
    }
  }
  // The loop tests the length before it adds the number, so one character short of the limit "15"
  // runs one past it and loses its last digit here.
  if (text.size() > kMessageTextMax) text.resize(kMessageTextMax);
  return text;
}

message_block ServerMessage(MessageType type, std::string_view text) {
  message_block message = MakeMessage(type, {}, text);
  AssignNetName(message.MB_from_server, core::pKernInfo->szServerName.view());
  return message;
}

std::string UserOf(const core::ConnectionBody& connection) {
  return core::ObjGetObjectNameFromAccessToken(&connection);
}

void Send(const message_block& message, const core::ConnectionBody* connection, uint32_t function) {
  core::SXB sxb{};
  sxb.dwClass = core::kSxbService;
  sxb.dwFunction = function;
  // The protocol module only reads the message.
  sxb.pRequest = const_cast<message_block*>(&message);
  sxb.cbSessionBuffer = sizeof message;
  if (connection != nullptr) {
    sxb.service.secondSessionId = connection->secondSessionId;
    sxb.service.firstSessionId = connection->firstSessionId;
  } else {
    sxb.dwFlags = kToEveryAdapter;
  }
  core::SendSXBToModules(sxb);
}

void SendToWatchers(std::string_view text) {
  // The callback gets the address of this parameter, so the walk must be over before the function
  // returns.
  core::ObjDoPerObject("\\CONNECTIONS", &text, nullptr, SendToWatcher);
}

}  // namespace qm::notify
