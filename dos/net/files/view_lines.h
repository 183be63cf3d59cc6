#pragma once

#include <string>
#include <vector>

#include "base/bytes.h"

// The lines that the viewer shows of a file's first bytes: CR LF ends a line, a tab moves to
// the next column that is a multiple of 8, and after 75 columns the line is cut (a CR LF right
// behind the cut is consumed, so that it ends no further, empty line).
namespace qm::net {

constexpr size_t kViewColumns = 75;

std::vector<std::string> ViewLines(Bytes text);

}  // namespace qm::net
