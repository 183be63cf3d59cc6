#pragma once

#include "dos/net/screen/display_program.h"

// Pieces of the frame's own window texts.
namespace qm::net {

// Rows of NUL-terminated texts lying one behind the other, up to a byte 0xFF: menu items and
// the lines of explaining windows.
const DisplayProgram& StringRows();

}  // namespace qm::net
