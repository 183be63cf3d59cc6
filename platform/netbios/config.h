#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "platform/netbios/wire.h"

// What the engine and the machine's name service know of the machine's network: its adapters
// (PROTOCOL.INI), its computer name (the user profile) and the files they share in run/.
namespace qm::netbios {

constexpr uint8_t kMaxAdapters = 8;

struct Adapter {
  uint32_t address = 0;    // IPv4, host order
  uint32_t broadcast = 0;  // the subnet's broadcast address
  // An adapter on frames has no address: it names the OV-NDIS section that it binds to.
  std::string binding;
  bool frames() const { return !binding.empty(); }
};

struct NetworkConfig {
  uint32_t port_base = 8000;
  std::vector<Adapter> adapters;  // LANA 0, 1, ...
  std::string computer_name;      // may be empty
};

// Reads the [NETBIOS] and [ADAPTERn] sections of PROTOCOL.INI and the computer name. An
// adapter has ADDRESS = IP[/BITS], or BINDINGS = the OV-NDIS section of a card. The other
// sections are the drivers' own.
Result<NetworkConfig> ReadNetworkConfig(const std::string& machine_directory);
// The settings of a PROTOCOL.INI text.
Result<NetworkConfig> ParseProtocolIni(std::string_view text);

std::string ControlSocketPath(const std::string& machine_directory);
std::string CountersPath(const std::string& machine_directory);

// A NetBIOS name from text: upper-cased as given, blank-padded to 15, then `last`.
wire::Name MakeName(std::string_view text, uint8_t last = ' ');
// A name field of an NCB as it stands.
wire::Name NameOf(const char (&field)[16]);
// The text of a name without trailing blanks and its sixteenth byte, for logs.
std::string PrintableName(const wire::Name& name);
std::string DottedAddress(uint32_t address);

// Frame counters of each adapter, shared by all the machine's processes through a file in run/.
struct Counters {
  uint32_t sent[kMaxAdapters];
  uint32_t received[kMaxAdapters];
};
inline void Count(uint32_t& counter) {
  std::atomic_ref(counter).fetch_add(1, std::memory_order_relaxed);
}
inline uint32_t Read(const uint32_t& counter) {
  return std::atomic_ref(const_cast<uint32_t&>(counter)).load(std::memory_order_relaxed);
}

// The machine's counters, mapped; null when the file cannot be had.
Counters* MapCounters(const std::string& machine_directory, bool create);

}  // namespace qm::netbios
