#pragma once

#include <QWidget>
#include <cstdint>

#include "platform/os2/profile.h"

// Starting the workstation (the redirector) with the machine name and start-up values of the
// installation profile, as every desktop tool that needs the network does first. The tools differ
// only in where they read the profile and in their messages.
namespace qm::tools {

struct WorkstationStart {
  // Where "ComputerName" and "Config" of application "Quillmesh" are read. A private profile
  // that lacks either falls back to the user profile's.
  os2::HINI profile = os2::kUserProfile;
  // The bytes of "ComputerName" that are read (the name has at most 15 characters).
  uint32_t name_bytes = 16;
  // "Config" is read before "ComputerName" (the server control panel).
  bool config_first = false;
  // A missing "Config" is written back to `profile` as {2, 10} (the send-message tool).
  bool write_missing_config = false;
  // Message ids of the tool's string table: no "ComputerName"; 52 (duplicate name, with the
  // name); 67 (invalid name, with the name); any other result (with the code in hex).
  uint16_t missing_name;
  uint16_t duplicate_name;
  uint16_t invalid_name;
  uint16_t network_error;
};

// Returns true when the workstation runs afterwards (also when it ran already); false after the
// reason was shown (Msg) and logged (erLog). While the redirector answers busy (301) it waits
// 3 seconds and tries again, at most 20 times.
bool StartWorkstation(QWidget* owner, const WorkstationStart& how);

// Whether the workstation runs now (NOSGetMachineName).
bool WorkstationStarted();

}  // namespace qm::tools
