#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "tools/connections/app/connections.h"

// Connecting a device to a shared resource, with the login that the resource asks for: the
// work that the Drives and Printers pages share.
namespace qm::connections {

// What the computer says of the resource (kResourceNeedsAuthentication, ...); 0 on any
// failure, which has then been shown and logged.
uint32_t ResourceFlags(QWidget* owner, const std::string& computer, const std::string& resource,
                       uint32_t type);

// Connects `device` ("X:", "LPT1") to the computer's resource of `type` (kDiskResource or
// kPrintResource), logging in first when the resource asks for it: with the redirector's default
// login when "AUTOLOG" is set, else with the user name and password prompted for. True when the
// device is connected; a failure has been shown.
bool Connect(Connections& state, QWidget* owner, const std::string& computer,
             const std::string& resource, const std::string& device, uint32_t type);

// Shows the message and writes what it said to the error log.
void ShowAndLog(QWidget* owner, const char* source, uint16_t line, uint32_t id);
void ShowAndLog(QWidget* owner, const char* source, uint16_t line, uint32_t id, unsigned code);
void ShowAndLog(QWidget* owner, const char* source, uint16_t line, uint32_t id, const char* text,
                unsigned code);

}  // namespace qm::connections
