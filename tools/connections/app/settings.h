#pragma once

#include <cstdint>
#include <string_view>

#include "base/status.h"

// The tool's numeric settings in its profile application ("SAVECNCT", "AUTOLOG", "SRVTIME"
// ...), kept as little-endian u16 or u32 values.
namespace qm::connections {

// A missing or empty entry gives the default; a short one is read as far as it goes.
uint32_t QuerySetting(std::string_view key, uint32_t default_value);
Status StoreSetting32(std::string_view key, uint32_t value);
Status StoreSetting16(std::string_view key, uint16_t value);

}  // namespace qm::connections
