#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The driver's keywords of its PROTOCOL.INI section, and the reading of them. The section's
// keywords are first written out as one line of text ("KEYWORD=VALUE FLAG ..."), which is then
// read against one table of keywords, so that every keyword meets the same checks.
namespace qm::ovndis {

struct Settings {
  std::string bindings = "ZEQNDIS_NIF";  // the module below, the driver's one binding
  std::string driver_name;               // the device's name; empty: the instance name
  bool ieee = false;                     // Ethernet frames carry a length, not the type
  bool ipx_routing = false;              // Token Ring frames carry E0 E0 03, not SNAP
  bool no_multicasts = false;
  bool no_receive_holdoff = false;
  uint16_t packet_size = 1514;
  uint8_t protocol_id = 0;
  uint8_t receive_buffers = 2;
  uint16_t route_entries = 8;
  bool verbose = false;
};

// Why a keyword text was refused, in the words the user reads.
struct KeywordError {
  std::string_view message;
  std::string keyword;  // the offending keyword as written
  std::string range;    // for a value out of range: "LOW to HIGH", in the keyword's base
};

// Reads a keyword text into `settings`; what it has read stays set when it fails.
std::optional<KeywordError> ParseKeywords(std::string_view text, Settings* settings);

}  // namespace qm::ovndis
