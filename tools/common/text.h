#pragma once

#include <string>

// Text helpers of the tools.
namespace qm::tools {

// Removes, in place, the trailing characters that are not printable and non-blank in the
// country's classification; the first character is never removed. Returns the string.
char* strrtrim(char* text);
std::string& strrtrim(std::string& text);
// The last character, or nullptr for a missing or empty string.
const char* strlastc(const char* text);

}  // namespace qm::tools
