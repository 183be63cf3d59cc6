#include "tools/connections/drives/connection_text.h"

#include <array>

#include "base/text.h"
#include "tools/connections/drives/network_lists.h"

namespace qm::connections {

namespace {

// The bits of the letters R W C M L D K N E A I P: P is looked at last and written last.
constexpr std::array<uint16_t, 12> kRightBits = {0x8000, 0x4000, 0x2000, 0x1000, 0x0800, 0x0400,
                                                 0x0200, 0x0100, 0x0080, 0x0020, 0x0010, 0x0040};

uint16_t TagIcon(std::optional<char> tag, uint16_t first, uint16_t last) {
  if (!tag) return first;
  const int id = static_cast<unsigned char>(*tag) - 'A' + first;
  return id >= first && id <= last ? static_cast<uint16_t>(id) : first;
}

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

}  // namespace

uint16_t DriveShareIcon(std::optional<char> tag) {
  return TagIcon(tag, kIconDriveShare, kIconLastDriveShare);
}

uint16_t PrinterShareIcon(std::optional<char> tag) {
  return TagIcon(tag, kIconPrinterShare, kIconLastPrinterShare);
}

std::string RightsString(uint16_t rights, std::string_view letters) {
  std::string text;
  for (size_t i = 0; i < kRightBits.size() && i < letters.size(); ++i) {
    if ((rights & kRightBits[i]) != 0) text.push_back(letters[i]);
  }
  return text;
}

Description SplitDescription(std::string_view field) {
  Description description;
  const std::string_view text = UpToNul(field);
  const size_t open = text.rfind('<');
  if (open == std::string_view::npos) {
    description.text = std::string(text);
    return description;
  }
  description.text = std::string(text.substr(0, open));
  if (open + 1 < text.size()) description.tag = text[open + 1];
  return description;
}

bool IsThisNetwork(std::string_view computer) { return computer.starts_with(kThisNetwork); }

std::string_view ServerPart(std::string_view computer) {
  const size_t slash = computer.find('\\');
  return slash == std::string_view::npos ? computer : computer.substr(slash);
}

std::string_view NetworkOf(std::string_view computer) {
  const size_t colon = computer.find(':');
  return colon == std::string_view::npos ? std::string_view() : computer.substr(0, colon);
}

std::string_view AfterNetwork(std::string_view computer) {
  const size_t colon = computer.find(':');
  return colon == std::string_view::npos ? computer : computer.substr(colon + 1);
}

std::string_view BeforeLastBackslash(std::string_view path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? path : path.substr(0, slash);
}

std::string_view AfterLastBackslash(std::string_view path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string NetworkTitle(std::string_view device, std::string_view path, std::string_view rights,
                         std::string_view description, bool large) {
  return Concat({device, " = ", path, " (", rights, ")", large ? "\n" : " ", description});
}

std::string ForeignTitle(std::string_view device, std::string_view path, std::string_view network,
                         bool large) {
  return Concat({device, " = ", path, large ? "\n[" : " [", network, "]"});
}

std::string StateTitle(std::string_view device, std::string_view state) {
  return state.empty() ? Concat({device, " ="}) : Concat({device, " = ", state});
}

std::string DriveDevice(uint16_t index) { return {static_cast<char>('A' + index), ':'}; }

}  // namespace qm::connections
