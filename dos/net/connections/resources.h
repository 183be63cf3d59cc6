#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/net/servers/servers.h"

// The shared directories or devices of a server, picked from a list (also the printer of a new
// print job and the screen and keyboard devices of the remote console).
namespace qm::net {

struct Net;

constexpr uint16_t kScreenDevice = 0xFFFC;
constexpr uint16_t kKeyboardDevice = 0xFFFD;
constexpr uint16_t kSpoolerQueue = 0xFFFA;
constexpr uint16_t kOtherServer = 0x5C5C;
constexpr uint16_t kAnyDevice = 0xFFFF;

struct SharedResource {
  std::string name;         // at most 13 characters
  std::string description;  // at most 64
  uint16_t kind = 0;        // the device kind, or kOtherServer
  uint8_t sub_kind = 0;
  uint16_t rights = 0;
  std::string password;  // typed for a server of another kind
};

struct ResourceFilter {
  bool directories = false;     // else devices
  std::vector<uint16_t> kinds;  // accepted device kinds (empty: all)
  std::optional<uint8_t> sub_kind;
  uint16_t sub_kind_of = kAnyDevice;  // the kind whose sub-kind is checked (kAnyDevice: all)
  uint16_t rights = 0;                // every one of these must be granted
};

// The print-job filter: the kinds 0..8, 0x5C5C, 0xFFFA and 0xFFFF with any rights.
ResourceFilter PrintJobFilter();

// The list "Shared Directories/Devices on Server ..."; when the filter admits exactly one
// resource it is taken without showing the window. Nothing after Esc or when none is left (its
// message shown).
std::optional<SharedResource> ChooseResource(Net& net, const SelectedServer& server,
                                             const ResourceFilter& filter);

}  // namespace qm::net
