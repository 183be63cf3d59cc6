#include "server/core/common/switches.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "base/text.h"
#include "server/core/common/messages.h"

namespace qm::core {
namespace {

constexpr std::string_view kUtilities = "QMNU";

// The messages of the utilities' component that the parser and the help printer show.
enum UtilityMessage : uint32_t {
  kHelpHeading = 5,
  kHelpRange = 6,
  kHelpDefault = 7,
  kValueMissing = 8,
  kTextTooShort = 9,
  kTextTooLong = 10,
  kNotDecimal = 11,
  kOutOfRange = 12,
  kNotHexadecimal = 13,
  kFlagWithValue = 15,
  kNotYesOrNo = 16,
  kUnknownSwitch = 17,
  kPressEnter = 18,
};

void Show(uint32_t number, std::string_view format = {}, MessageInserts inserts = {}) {
  static_cast<void>(NLSPrintf(kUtilities, number, format, inserts));
}

bool Matches(const Switch& record, std::string_view argument) {
  if (record.min_length == 0) return argument.empty() || argument.front() != '/';
  const std::string_view typed = argument.substr(0, argument.find('='));
  return typed.size() >= record.min_length && typed.size() <= record.name.size() &&
         StartsWithIgnoreCase(record.name, typed);
}

std::string_view ValueOf(const Switch& record, std::string_view argument) {
  if (record.min_length == 0) return argument;
  const size_t equals = argument.find('=');
  return equals == std::string_view::npos ? std::string_view() : argument.substr(equals + 1);
}

// The number that `digits` spell in `base`, or nothing when another character stands among
// them. Numbers too large for 64 bits stay at the largest.
std::optional<uint64_t> ParseDigits(std::string_view digits, uint32_t base) {
  if (digits.empty()) return std::nullopt;
  uint64_t number = 0;
  for (const char c : digits) {
    uint32_t digit = 0;
    if (IsDigit(c)) {
      digit = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && ToUpper(c) >= 'A' && ToUpper(c) <= 'F') {
      digit = static_cast<uint32_t>(ToUpper(c) - 'A' + 10);
    } else {
      return std::nullopt;
    }
    number = number > std::numeric_limits<uint64_t>::max() / 32 ? number : number * base + digit;
  }
  return number;
}

// Checks the value of a matched switch and stores it; false after showing why not.
bool Take(Switch& record, std::string_view value) {
  const char* name = record.name.c_str();
  const bool needs_value = record.type != SwitchType::kNone && record.type != SwitchType::kFlag;
  if (needs_value && value.empty()) {
    Show(kValueMissing, "%s", {name});
    return false;
  }
  switch (record.type) {
    case SwitchType::kNone:
      break;
    case SwitchType::kText:
      if (value.size() < record.minimum) {
        Show(kTextTooShort, "%s%d", {name, record.minimum});
        return false;
      }
      if (value.size() > record.maximum) {
        Show(kTextTooLong, "%s%d", {name, record.maximum});
        return false;
      }
      record.text = std::string(value);
      break;
    case SwitchType::kSigned: {
      const bool negative = value.front() == '-';
      const std::optional<uint64_t> digits = ParseDigits(value.substr(negative ? 1 : 0), 10);
      if (!digits) {
        Show(kNotDecimal, "%s", {name});
        return false;
      }
      const int64_t number = negative
                                 ? -static_cast<int64_t>(std::min<uint64_t>(*digits, 1ull << 40))
                                 : static_cast<int64_t>(std::min<uint64_t>(*digits, 1ull << 40));
      const auto minimum = static_cast<int32_t>(record.minimum);
      const auto maximum = static_cast<int32_t>(record.maximum);
      if (number < minimum || number > maximum) {
        Show(kOutOfRange, "%s%d%d", {name, minimum, maximum});
        return false;
      }
      record.value = static_cast<uint32_t>(static_cast<int32_t>(number));
      break;
    }
    case SwitchType::kUnsigned:
    case SwitchType::kHex: {
      const bool hex = record.type == SwitchType::kHex;
      const std::optional<uint64_t> number = ParseDigits(value, hex ? 16 : 10);
      if (!number) {
        Show(hex ? kNotHexadecimal : kNotDecimal, "%s", {name});
        return false;
      }
      if (*number < record.minimum || *number > record.maximum) {
        Show(kOutOfRange, hex ? "%s%X%X" : "%s%u%u", {name, record.minimum, record.maximum});
        return false;
      }
      record.value = static_cast<uint32_t>(*number);
      break;
    }
    case SwitchType::kFlag:
      if (!value.empty()) {
        Show(kFlagWithValue, "%s", {name});
        return false;
      }
      record.value = 1;
      break;
    case SwitchType::kYesNo:
      if (value.size() <= 3 && StartsWithIgnoreCase("YES", value)) {
        record.value = 1;
      } else if (value.size() <= 2 && StartsWithIgnoreCase("NO", value)) {
        record.value = 0;
      } else {
        Show(kNotYesOrNo, "%s", {name});
        return false;
      }
      break;
  }
  record.seen = true;
  return true;
}

void Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void WaitForKey() {
  for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
  }
}

}  // namespace

int UtlParseCmdLine(std::span<const char* const> arguments, std::span<Switch> table,
                    std::span<const Switch> ignored) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i] ? arguments[i] : "";
    auto record = std::find_if(table.begin(), table.end(), [&](const Switch& candidate) {
      return !candidate.seen && Matches(candidate, argument);
    });
    if (record != table.end()) {
      if (!Take(*record, ValueOf(*record, argument))) return -1;
      continue;
    }
    if (std::any_of(ignored.begin(), ignored.end(),
                    [&](const Switch& other) { return Matches(other, argument); })) {
      continue;
    }
    Show(kUnknownSwitch, "%s", {argument});
    return -1;
  }
  return 0;
}

void UtlDisplaySwitchHelp(std::string_view component, std::span<const Switch> table, uint32_t width,
                          uint32_t lines_per_page) {
  Show(kHelpHeading);
  uint32_t lines = 1;
  const std::string indent(width + 5, ' ');
  for (const Switch& record : table) {
    const char* suffix = "";
    const char* range = nullptr;
    switch (record.type) {
      case SwitchType::kSigned:
        suffix = "=n", range = "%d%d%d";
        break;
      case SwitchType::kUnsigned:
        suffix = "=n", range = "%u%u%u";
        break;
      case SwitchType::kHex:
        suffix = "=n", range = "%X%X%X";
        break;
      case SwitchType::kYesNo:
        suffix = "=YES|NO";
        break;
      default:
        break;
    }
    const int columns =
        static_cast<int>(width > record.name.size() ? width - record.name.size() : 0);
    Print(Format("  %s%-*s - ", record.name.c_str(), columns, suffix));
    static_cast<void>(NLSPrintf(component, record.message));
    ++lines;
    if (range) {
      Print(indent);
      Show(kHelpRange, range, {record.minimum, record.maximum, record.minimum});
      ++lines;
    } else if (record.type == SwitchType::kYesNo) {
      Print(indent);
      Show(kHelpDefault, "%s", {record.value ? "YES" : "NO"});
      ++lines;
    }
    if (lines > lines_per_page) {
      Show(kPressEnter);
      WaitForKey();
      lines = 0;
    }
  }
  Print("\n");
}

std::string QueryParameterString(std::string_view parameters, std::string_view key,
                                 std::string_view default_text) {
  const size_t at = parameters.find(key);
  if (at == std::string_view::npos) return std::string(default_text);
  const std::string_view rest = parameters.substr(at + key.size());
  return std::string(rest.substr(0, rest.find(' ')));
}

int32_t QueryParameterStringInt(std::string_view parameters, std::string_view key,
                                int32_t default_value) {
  const size_t at = parameters.find(key);
  if (at == std::string_view::npos) return default_value;
  std::string_view rest = parameters.substr(at + key.size());
  const bool negative = !rest.empty() && rest.front() == '-';
  if (negative || (!rest.empty() && rest.front() == '+')) rest.remove_prefix(1);
  int64_t number = 0;
  size_t digits = 0;
  for (; digits < rest.size() && IsDigit(rest[digits]); ++digits) {
    number = std::min<int64_t>(number * 10 + (rest[digits] - '0'), int64_t{1} << 32);
  }
  if (digits == 0) return default_value;
  if (negative) number = -number;
  return static_cast<int32_t>(std::clamp<int64_t>(number, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace qm::core
