#pragma once

#include <cstdint>

// The network manager's own help panels beside those of its dialogs and pages.
namespace qm::netadmin::app {

constexpr uint32_t kContentsHelpPanel = 1;
constexpr uint32_t kGeneralHelpPanel = 2;
// The panel that the help window's keys help shows.
constexpr uint32_t kKeysHelpPanel = 95;

}  // namespace qm::netadmin::app
