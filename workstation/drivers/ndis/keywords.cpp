#include "workstation/drivers/ndis/keywords.h"

#include <algorithm>
#include <span>

#include "base/text.h"

namespace qm::ovndis {
namespace {

enum class Kind : uint8_t { kFlag, kString, kDecimal, kHexadecimal };

struct Keyword {
  std::string_view name;
  Kind kind;
  uint32_t low;
  uint32_t high;  // the largest number, or a string's longest length
  void (*store)(Settings& settings, uint32_t number, std::string_view text);
};

constexpr Keyword kKeywords[] = {
    {"BINDINGS", Kind::kString, 0, 16,
     [](Settings& s, uint32_t, std::string_view text) { s.bindings = text; }},
    {"DRIVERNAME", Kind::kString, 0, 8,
     [](Settings& s, uint32_t, std::string_view text) { s.driver_name = text; }},
    {"IEEE", Kind::kFlag, 0, 0, [](Settings& s, uint32_t, std::string_view) { s.ieee = true; }},
    {"IPX_ROUTING", Kind::kFlag, 0, 0,
     [](Settings& s, uint32_t, std::string_view) { s.ipx_routing = true; }},
    {"NO_MULTICASTS", Kind::kFlag, 0, 0,
     [](Settings& s, uint32_t, std::string_view) { s.no_multicasts = true; }},
    {"NO_RECEIVE_HOLDOFF", Kind::kFlag, 0, 0,
     [](Settings& s, uint32_t, std::string_view) { s.no_receive_holdoff = true; }},
    {"PACKET_SIZE", Kind::kDecimal, 512, 4490,
     [](Settings& s, uint32_t number, std::string_view) {
       s.packet_size = static_cast<uint16_t>(number);
     }},
    {"PROTOCOL_ID", Kind::kHexadecimal, 0, 0xFF,
     [](Settings& s, uint32_t number, std::string_view) {
       s.protocol_id = static_cast<uint8_t>(number);
     }},
    {"RECEIVE_BUFFERS", Kind::kDecimal, 0, 30,
     [](Settings& s, uint32_t number, std::string_view) {
       s.receive_buffers = static_cast<uint8_t>(number);
     }},
    {"ROUTE_ENTRIES", Kind::kDecimal, 1, 1000,
     [](Settings& s, uint32_t number, std::string_view) {
       s.route_entries = static_cast<uint16_t>(number);
     }},
    {"VERBOSE", Kind::kFlag, 0, 0,
     [](Settings& s, uint32_t, std::string_view) { s.verbose = true; }},
    // Type-field framing is the default already.
    {"XEROX", Kind::kFlag, 0, 0, [](Settings&, uint32_t, std::string_view) {}},
};

constexpr std::string_view kIllegalSwitch = "Illegal switch";
constexpr std::string_view kIllegalCharacter = "Illegal character after switch name";
constexpr std::string_view kNotInRange = "Switch value not in range";
constexpr std::string_view kIllegalDigit = "Illegal digit in switch value";
constexpr std::string_view kAmbiguous = "Switch is ambiguous";
constexpr std::string_view kBadEntryType = "Internal switch entry type is bad";

constexpr bool IsNameCharacter(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

// The keyword that `name` names: itself, or the one keyword that it abbreviates.
const Keyword* Find(std::string_view name, bool* ambiguous) {
  *ambiguous = false;
  if (name.empty()) return nullptr;
  const Keyword* found = nullptr;
  for (const Keyword& keyword : kKeywords) {
    if (EqualsIgnoreCase(keyword.name, name)) return &keyword;
    if (StartsWithIgnoreCase(keyword.name, name)) {
      if (found) *ambiguous = true;
      found = &keyword;
    }
  }
  return *ambiguous ? nullptr : found;
}

// The value of a number keyword, or the message that refuses it. Overlong numbers saturate so
// that they are reported as out of range.
std::optional<uint32_t> Number(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    int digit = -1;
    if (IsDigit(c)) digit = c - '0';
    if (base == 16 && ToUpper(c) >= 'A' && ToUpper(c) <= 'F') digit = ToUpper(c) - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = std::min<uint64_t>(value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit),
                               uint64_t{0xFFFFFFFF} + 1);
  }
  return value > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(value);
}

std::optional<KeywordError> Apply(const Keyword& keyword, std::string_view token,
                                  std::string_view rest, Settings* settings) {
  const auto error = [&](std::string_view message, std::string range = {}) {
    return KeywordError{message, std::string(token), std::move(range)};
  };
  switch (keyword.kind) {
    case Kind::kFlag:
      if (!rest.empty()) return error(kIllegalCharacter);
      keyword.store(*settings, 0, {});
      return std::nullopt;
    case Kind::kString:
      if (rest.empty() || rest.front() != '=') return error(kIllegalCharacter);
      rest.remove_prefix(1);
      if (rest.size() > keyword.high) return error(kNotInRange);
      keyword.store(*settings, 0, rest);
      return std::nullopt;
    case Kind::kDecimal:
    case Kind::kHexadecimal: {
      if (rest.empty() || rest.front() != '=') return error(kIllegalCharacter);
      rest.remove_prefix(1);
      const bool hexadecimal = keyword.kind == Kind::kHexadecimal;
      const std::optional<uint32_t> number = Number(rest, hexadecimal ? 16 : 10);
      if (!number) return error(kIllegalDigit);
      if (*number < keyword.low || *number > keyword.high) {
        return error(kNotInRange, hexadecimal ? Format("%X to %X", keyword.low, keyword.high)
                                              : Format("%u to %u", keyword.low, keyword.high));
      }
      keyword.store(*settings, *number, {});
      return std::nullopt;
    }
  }
  return error(kBadEntryType);
}

}  // namespace

std::optional<KeywordError> ParseKeywords(std::string_view text, Settings* settings) {
  size_t position = 0;
  while (true) {
    position = text.find_first_not_of(' ', position);
    if (position == std::string_view::npos) return std::nullopt;
    const size_t end = std::min(text.find(' ', position), text.size());
    const std::string_view token = text.substr(position, end - position);
    position = end;

    const size_t name_length = static_cast<size_t>(
        std::find_if_not(token.begin(), token.end(), IsNameCharacter) - token.begin());
    bool ambiguous = false;
    const Keyword* keyword = Find(token.substr(0, name_length), &ambiguous);
    if (!keyword) {
      return KeywordError{ambiguous ? kAmbiguous : kIllegalSwitch, std::string(token), {}};
    }
    if (auto error = Apply(*keyword, token, token.substr(name_length), settings)) return error;
  }
}

}  // namespace qm::ovndis
