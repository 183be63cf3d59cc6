#pragma once

#include <QIcon>
#include <cstdint>

// The pictures of shared resources: one for each pointer id of the icon groups (35 to 56).
// Directories have 13 folders, printers 6; the mail queue, keyboards and the screen one each.
namespace qm::netadmin {

// An empty icon for an id outside the groups.
QIcon ResourceIcon(uint16_t id);

}  // namespace qm::netadmin
