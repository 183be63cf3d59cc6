#pragma once

#include <QPoint>
#include <cstdint>

// What the pointer is over, for the hint line: the id of the window (or of the open menu's item)
// under the global position. A window without an id gives the id of its nearest ancestor that
// has one, so that the entry field inside a combination box gives the box's id; 0 when none.
namespace qm::pm {

uint32_t HintIdAt(QPoint global_position);

}  // namespace qm::pm
