#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::dos {
class Session;
}

// What DOS's loader gives a program before it starts, put into a test's session: the
// environment block (its strings, then a count word of 1 and the program's full path) and the
// command tail at offset 80h of the program segment prefix.
namespace qm::test {

// Writes the strings ("NAME=value") and `program_path` into a new block of the session's
// memory and points the prefix's environment segment at it. False when it does not fit.
bool SetEnvironment(dos::Session& session, const std::vector<std::string>& strings,
                    std::string_view program_path);
// The tail as DOS's loader leaves it: the count, the text (at most 126 bytes) and a CR.
bool SetCommandTail(dos::Session& session, std::string_view tail);

}  // namespace qm::test
