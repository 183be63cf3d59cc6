#pragma once

#include <cstdint>

// The network functions that the main menu starts. Each subject's folder registers its own
// with NET_MENU_FUNCTION in one of its sources; the program links every folder whole.
namespace qm::net {

struct Net;

enum class MenuFunction : uint8_t {
  kDrives,    // D
  kPrinters,  // P
  kJobs,      // J
  kMail,      // M
  kChat,      // C
  kLogins,    // L
  kAccounts,  // U
  kNetwork,   // A
  kServer,    // S
  kManual,    // O
  kCount,
};

using MenuEntry = void (*)(Net& net);

// The function registered for `which`, or nullptr.
MenuEntry FindMenuFunction(MenuFunction which);

struct MenuRegistration {
  MenuRegistration(MenuFunction which, MenuEntry entry);
};

}  // namespace qm::net

#define NET_MENU_FUNCTION(which, entry)                                                     \
  [[maybe_unused]] static const ::qm::net::MenuRegistration net_menu_registration_##entry { \
    ::qm::net::MenuFunction::which, &(entry)                                                \
  }
