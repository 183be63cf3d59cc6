#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/status.h"
#include "tools/connections/drives/drive_table.h"
#include "tools/connections/drives/network_lists.h"

// The 13 printer ports as the Printers page shows them. No windows here.
namespace qm::connections {

constexpr std::array<const char*, 13> kPortNames = {"LPT1", "LPT2", "LPT3", "LPT4", "LPT5",
                                                    "LPT6", "LPT7", "LPT8", "LPT9", "COM1",
                                                    "COM2", "COM3", "COM4"};

struct PrinterEntry {
  std::string name;  // "LPT1"
  std::string title;
  // A connected port: the computer name and the resource ("Quillmesh:\\SRV\@LASER"), or for
  // another network the server part and the resource; else empty.
  std::string path;
  bool redir = true;
  bool active = false;
  uint16_t icon = 0;
};

// The free port.
void SetFreePort(PrinterEntry& entry, const DriveStateTexts& texts);
// The port connected to this network's printer; `shown_path` is the path of the title.
void SetNetworkPort(PrinterEntry& entry, const std::string& shown_path, const std::string& path,
                    const ResourceDetails& details, bool large);
// The port from what the connection library says of it (no connection: free).
PrinterEntry BuildPrinterEntry(const std::string& port, const Result<Connection>& connection,
                               const DriveStateTexts& texts, bool large);

// Whether the port is connected to this network's printer, as the connection library says now.
bool IsNOSRedir(const std::string& port);

}  // namespace qm::connections
