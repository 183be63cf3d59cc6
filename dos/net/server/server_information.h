#pragma once

#include <span>
#include <string>
#include <vector>

// The rows of the detailed server information window, made from the server's 160-byte reply:
// version and start, the usage bars, the statistics table and a pending shutdown.
namespace qm::net {

constexpr size_t kInformationSize = 160;

// `date_separator` and `time_separator` are the country's.
std::vector<std::string> InformationRows(std::span<const uint8_t, kInformationSize> reply,
                                         char date_separator, char time_separator);

}  // namespace qm::net
