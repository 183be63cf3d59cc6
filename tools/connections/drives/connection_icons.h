#pragma once

#include <QIcon>
#include <cstdint>

// The pictures of the Drives and Printers pages' entries, by their ids (connection_text.h). An
// id without a picture gives an empty icon.
namespace qm::connections {

QIcon ConnectionIcon(uint16_t id);

}  // namespace qm::connections
