#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Command-line switches: a slash, the name, and optionally "=" and a value (/LOGINS=20), or a
// positional argument. A program describes its switches in a table; the parser fills it in and
// the help printer shows it, with help texts from the program's message component. A table is
// the caller's; one thread parses it at a time.
namespace qm::core {

enum class SwitchType : uint32_t {
  kNone = 0,      // any value, none kept
  kText = 1,      // `text`, its length within minimum and maximum
  kSigned = 2,    // a signed decimal number; `value`, `minimum` and `maximum` hold its 32 bits
  kUnsigned = 3,  // an unsigned decimal number
  kHex = 4,       // a hexadecimal number
  kFlag = 5,      // no value; `value` becomes 1
  kYesNo = 6,     // a beginning of YES or NO, in any case; `value` becomes 1 or 0
};

struct Switch {
  std::string name;      // "/LOGINS"; for a positional argument its name in the help
  uint32_t message = 0;  // the help text's number in the program's component
  // How many characters of the name must be typed; 0 makes the record a positional argument.
  uint32_t min_length = 0;
  bool seen = false;  // set when the switch was given
  SwitchType type = SwitchType::kNone;
  std::string text;    // the value of a text switch (or of a positional argument)
  uint32_t value = 0;  // numbers, flags and YES or NO; a YES/NO switch holds its default here
  uint32_t minimum = 0;
  uint32_t maximum = 0;
};

// Parses every argument after the program's name (`arguments[0]`) against `table`, each record
// at most once. An argument that matches no record of it but one of `ignored` (the switches
// that another part of the program parses from the same command line) is passed over. Returns 0,
// or -1 after printing why.
int UtlParseCmdLine(std::span<const char* const> arguments, std::span<Switch> table,
                    std::span<const Switch> ignored = {});

// Prints the help of a table: a line for each switch, "  NAME=n   - " and its help text from
// `component`, with the range or default below it; `width` columns for the name, and a pause
// for a key after every `lines_per_page` lines.
void UtlDisplaySwitchHelp(std::string_view component, std::span<const Switch> table, uint32_t width,
                          uint32_t lines_per_page);

// What follows `key` in a parameter string up to a blank or the end, or `default_text` when the
// key is absent: QueryParameterString("USEDD X=12", "X=", "") is "12".
std::string QueryParameterString(std::string_view parameters, std::string_view key,
                                 std::string_view default_text);
// The decimal number that follows `key`, or `default_value` when the key is absent or no
// number follows it.
int32_t QueryParameterStringInt(std::string_view parameters, std::string_view key,
                                int32_t default_value);

}  // namespace qm::core
