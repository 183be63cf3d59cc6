#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "formats/resource_record.h"
#include "server/core/kernel/request_block.h"

// The whole server core in the test process, started as the server program starts it, over a
// real control directory on a drive C: of its own: login security, resource and group access
// lists and remote control on; the resource DATA (C:\DATA) with the access list that the test
// gives; accounts of the test's choosing. Requests go through Dispatch as the protocol module
// sends them. The core exists once in a process, so a test program starts it once.
namespace qm::test {

struct TestAccount {
  std::string name;
  uint16_t rights = 0;      // its entry in DATA's access list; 0: none
  uint8_t privileges = 0;   // UA_privilege
  uint8_t xprivileges = 0;  // UA_xprivilege
  std::string group;        // its one group, when not empty
};

struct CoreSetup {
  std::vector<TestAccount> accounts;
  uint16_t everybody = 0;               // DATA's rights for everybody
  std::vector<AclEntry> group_entries;  // further entries of DATA's list, for groups
};

constexpr const char* kCorePassword = "PASS";
constexpr const char* kCoreCtrlDir = "C:\\QUILLMES.NET";

class WholeCore {
 public:
  // Makes the drive, the control directory and starts the core; failures are test failures.
  static void Start(const CoreSetup& setup);
  // The host path of a path below C:\DATA, written with slashes ("" is the directory).
  static std::string DataPath(std::string_view relative);
  static std::string HostRoot();

  // A connection of the test's protocol module: its handle, or 0 after a test failure.
  static uint32_t Connect(std::string_view machine);
  static Status Login(uint32_t connection, std::string_view user,
                      std::string_view password = kCorePassword);
  static Status Logout(uint32_t connection);
  static Status Disconnect(uint32_t connection);
  // A connection that is logged in as `user`.
  static uint32_t LoggedIn(std::string_view user);

  // A request block of the module for `connection`, with its scratch area.
  static core::SXB Request(uint32_t sxb_class, uint32_t function, uint32_t connection);
  static Status Send(core::SXB& sxb);

  static uint32_t module_object();
};

}  // namespace qm::test
