#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The tool's error log: a text file in the current directory (ToolIdentity::log_file), turned
// into the backup file past 100,000 bytes. Its failures are never shown to the user; they go to
// the debugging output (standard error).
namespace qm::tools {

// "MM\DD\YY hh:mm:ss SOURCE LINE_, CODE_ TEXT" and CR LF; the year is printed as year - 1900.
std::string FormatErrorLogLine(const std::tm& when, std::string_view source, uint16_t line,
                               uint16_t code, std::string_view text);

void erLog(std::string_view source, uint16_t line, uint16_t code, std::string_view text);

}  // namespace qm::tools
