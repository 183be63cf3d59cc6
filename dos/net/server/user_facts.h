#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the list of active users and the server control show of a server's numbers: the name
// of the request each user is doing, byte counts scaled to fit, the usage bars, and the
// shutdown warning as the server takes it.
namespace qm::net {

// The request's name, 15 characters, blank-padded ("?" for a code that has none).
std::string RequestName(uint8_t code);

struct ScaledCount {
  uint32_t value = 0;
  char unit = ' ';  // ' ', 'K', 'M' or 'G'
};
// Divided by 1,024 while above 999,999, at most three times.
ScaledCount ScaleBytes(uint64_t bytes);

// The share of the capacity that is free, in percent: (capacity - value) x 100 / capacity; 0
// when the capacity is 0 or the value passes it.
uint32_t UsagePercent(uint32_t value, uint32_t capacity);

// The warning message with "#" as the byte 0xFF (the server puts the minutes there) and "$" as
// 0xFE (the server's "s" when the minutes are not 1).
std::string ShutdownWarning(std::string_view message);

}  // namespace qm::net
