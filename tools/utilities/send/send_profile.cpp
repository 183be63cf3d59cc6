#include "tools/utilities/send/send_profile.h"

#include "base/text.h"

namespace qm::send {
namespace {

constexpr std::string_view kProfileFile = "QUILLMES.INI";
constexpr size_t kNameMax = 15;

}  // namespace

std::string PrivateProfilePath(const std::string* user_ini) {
  if (user_ini == nullptr) return std::string(kProfileFile);
  const size_t last = user_ini->rfind('\\');
  if (last == std::string::npos) return std::string(kProfileFile);
  return user_ini->substr(0, last + 1) + std::string(kProfileFile);
}

message_block BuildMessage(std::string_view machine, std::string_view from, std::string_view text) {
  message_block message = MakeMessage(kMessageFromTool, machine, text);
  AssignNetName(message.MB_from_machine, TrimRight(UpToNul(from)));
  return message;
}

std::string DefaultMachineName(std::string_view argument) {
  return ToUpper(TrimRight(argument.substr(0, kNameMax), " \t"));
}

}  // namespace qm::send
