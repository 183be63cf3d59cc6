/*
 * Turns a machine's PROTOCOL.INI and user profile into a NetworkConfig, and holds small helpers
 * for NetBIOS names, addresses and the files shared in run/. ReadNetworkConfig reads the files and
 * leaves the text to ParseProtocolIni, which walks it line by line, remembers the current section
 * and fills adapters by their number. The adapters are checked as a whole at the end, since their
 * sections may come in any order. MapCounters gives processes a common view of the frame counters.
 */
#include "platform/netbios/config.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "base/text.h"
#include "platform/host/fd.h"
#include "platform/os2/profile.h"

namespace qm::netbios {

Result<NetworkConfig> ParseProtocolIni(std::string_view text) {
  NetworkConfig config;
  std::string section;
  for (std::string_view line : Split(text, '\n')) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = ToUpper(line.substr(1, line.size() - 2));
      continue;
    }
    const bool ours = section == "NETBIOS" || section.starts_with("ADAPTER");
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      if (ours) return ERROR_BAD_FORMAT;
      continue;  // a flag of a driver's section
    }
    const std::string key = ToUpper(Trim(line.substr(0, equals)));
    std::string_view value = Trim(line.substr(equals + 1));
    // The trailing comment is cut first, so that `"CARD" ; note` ends in a quote when the quotes
    // are taken off below.
    if (const size_t comment = value.find(';'); comment != std::string_view::npos) {
      value = Trim(value.substr(0, comment));
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (section == "NETBIOS" && key == "PORT_BASE") {
      const std::optional<uint32_t> base = ParseUnsigned(value);
      // The name, datagram and session ports lie at base + 137, + 138 and + 139, so 65396 is the
      // highest base that keeps them within 16 bits.
      if (!base || *base > 65535 - 139) return ERROR_BAD_FORMAT;
      config.port_base = *base;
    } else if (section.starts_with("ADAPTER") && key == "BINDINGS") {
      const std::optional<uint32_t> number = ParseUnsigned(std::string_view(section).substr(7));
      if (!number || *number >= kMaxAdapters || value.empty() || value.size() > 15) {
        return ERROR_BAD_FORMAT;
      }
      // The table only grows, so [ADAPTER1] may come before [ADAPTER0]; the slot in between stays
      // empty until its own section fills it.
      if (config.adapters.size() <= *number) config.adapters.resize(*number + 1);
      config.adapters[*number].binding = ToUpper(value);
    } else if (section.starts_with("ADAPTER") && key == "ADDRESS") {
      const std::optional<uint32_t> number = ParseUnsigned(std::string_view(section).substr(7));
      if (!number || *number >= kMaxAdapters) return ERROR_BAD_FORMAT;
      const size_t slash = value.find('/');
      const std::string dotted(value.substr(0, slash));
      in_addr parsed{};
      if (::inet_pton(AF_INET, dotted.c_str(), &parsed) != 1) return ERROR_BAD_FORMAT;
      uint32_t bits = dotted.starts_with("127.") ? 8 : 24;
      if (slash != std::string_view::npos) {
        const std::optional<uint32_t> given = ParseUnsigned(value.substr(slash + 1));
        if (!given || *given > 32) return ERROR_BAD_FORMAT;
        bits = *given;
      }
      Adapter adapter;
      adapter.address = ntohl(parsed.s_addr);
      const uint32_t host_mask = bits >= 32 ? 0 : 0xFFFFFFFFu >> bits;
      adapter.broadcast = adapter.address | host_mask;
      if (config.adapters.size() <= *number) config.adapters.resize(*number + 1);
      config.adapters[*number].address = adapter.address;
      config.adapters[*number].broadcast = adapter.broadcast;
    }
  }
  // A gap in the adapter numbers, or an adapter both on IP and on frames.
  if (std::any_of(config.adapters.begin(), config.adapters.end(), [](const Adapter& adapter) {
        // True when the adapter has neither address nor binding, and also when it has both.
        return (adapter.address == 0) == adapter.binding.empty();
      })) {
    return ERROR_BAD_FORMAT;
  }
  return config;
}

Result<NetworkConfig> ReadNetworkConfig(const std::string& machine_directory) {
  Result<std::string> text = host::ReadFile(Concat(machine_directory, "/PROTOCOL.INI"));
  if (!text.ok()) return text.status();
  Result<NetworkConfig> config = ParseProtocolIni(*text);
  if (!config.ok()) return config;
  // A missing profile or name is no error: computer_name stays empty and the machine then
  // registers no name of its own.
  Result<os2::HINI> profile = os2::PrfOpenProfile(Concat(machine_directory, "/OS2.INI"));
  if (profile.ok()) {
    Result<std::string> name = os2::PrfQueryProfileString(*profile, "Quillmesh", "ComputerName");
    if (name.ok()) config->computer_name = ToUpper(*name);
    Ignore(os2::PrfCloseProfile(*profile));
  }
  return config;
}

std::string ControlSocketPath(const std::string& machine_directory) {
  return Concat(machine_directory, "/run/netbios.sock");
}

std::string CountersPath(const std::string& machine_directory) {
  return Concat(machine_directory, "/run/netbios.counters");
}

// Longer text is cut at 15 bytes and the case is left alone: "AB" gives A, B, 13 blanks, then
// `last`.
wire::Name MakeName(std::string_view text, uint8_t last) {
  wire::Name name;
  name.fill(' ');
  for (size_t i = 0; i < std::min<size_t>(text.size(), 15); ++i) {
    name[i] = static_cast<uint8_t>(text[i]);
  }
  name[15] = last;
  return name;
}

wire::Name NameOf(const char (&field)[16]) {
  wire::Name name;
  std::copy(std::begin(field), std::end(field), name.begin());
  return name;
}

std::string PrintableName(const wire::Name& name) {
  std::string text;
  for (size_t i = 0; i < 15; ++i) {
    const char c = static_cast<char>(name[i]);
    text += IsControl(c) ? '.' : c;
  }
  return Format("%s<%02x>", std::string(TrimRight(text)).c_str(), name[15]);
}

std::string DottedAddress(uint32_t address) {
  return Format("%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                address & 0xFF);
}

Counters* MapCounters(const std::string& machine_directory, bool create) {
  const host::Fd file(::open(CountersPath(machine_directory).c_str(),
                             O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600));
  if (!file) return nullptr;
  // Setting the length fills a new file with zeros and keeps the counts of one that already has
  // this size. The mapping made below outlives the descriptor, which closes on return.
  if (create && ::ftruncate(file.get(), sizeof(Counters)) != 0) return nullptr;
  void* mapped =
      ::mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<Counters*>(mapped);
}

}  // namespace qm::netbios
