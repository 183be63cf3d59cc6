#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dos/net/jobs/estimate.h"
#include "dos/net/system/dos.h"

// A server's printers with their despooling control, and its logical print streams.
namespace qm::net {

struct Net;

// The printer table: a line a printer (at most 16), then the end line.
std::vector<PrinterLine> ReadPrinterTable(Dos& dos, std::string_view server_path);

// The rights that despooler control and stream changes need (UA_privilege).
constexpr uint8_t kPrivilegeQueue = 0x40, kPrivilegeServer = 0x04;

// The printers window, and the streams window.
void ShowPrinters(Net& net, std::string_view server_path, uint8_t privilege);
void ShowStreams(Net& net, std::string_view server_path, uint8_t privilege);

}  // namespace qm::net
