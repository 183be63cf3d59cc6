#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The members of a control directory by number, as the server and the network manager both name
// them. Ids 0 to 14 are names in the control directory itself; ids from 100 are files inside
// SYSTEM.NET and SPOOL.NET, given as paths relative to the control directory.
namespace qm {

enum ControlDirMemberId : uint32_t {
  kMemberSystemNet = 0,
  kMemberSpoolNet = 1,
  kMemberLinkAcl = 2,
  kMemberAccounts = 3,
  kMemberConfig = 4,
  kMemberBootImg = 5,
  kMemberLogs = 6,
  kMemberZControl = 7,
  kMemberQControl = 8,
  kMemberMail = 9,
  kMemberAliases = 10,
  kMemberAclGroup = 11,
  kMemberRplDb = 12,
  kMemberLanCtrlDir = 13,
  kMemberAcctSync = 14,

  kMemberAccountsFile = 100,
  kMemberConfigFile = 101,
  kMemberLogsFile = 102,
  kMemberBootImgFile = 103,
  kMemberZControlFile = 104,
  kMemberQControlFile = 105,
  kMemberSpoolLinkAclFile = 106,
  kMemberAliasesFile = 107,
  kMemberAclGroupFile = 108,
  kMemberRplDbFile = 109,
  kMemberAcctSyncFile = 110,
};

inline constexpr std::array<std::string_view, 15> kControlDirMembers = {
    "SYSTEM.NET", "SPOOL.NET", "LINKACL",  "ACCOUNTS",     "CONFIG",
    "BOOT.IMG",   "LOGS",      "ZCONTROL", "QCONTROL",     "@MAIL",
    "ALIASES",    "ACLGROUP",  "RPL.DB",   "LAN-CTRL.DIR", "ACCTSYNC"};

inline constexpr uint32_t kFirstMemberFile = kMemberAccountsFile;
inline constexpr std::array<std::string_view, 11> kControlDirMemberFiles = {
    "SYSTEM.NET\\ACCOUNTS", "SYSTEM.NET\\CONFIG",  "SYSTEM.NET\\LOGS",    "SYSTEM.NET\\BOOT.IMG",
    "SYSTEM.NET\\ZCONTROL", "SPOOL.NET\\QCONTROL", "SPOOL.NET\\LINKACL",  "SYSTEM.NET\\ALIASES",
    "SYSTEM.NET\\ACLGROUP", "SYSTEM.NET\\RPL.DB",  "SYSTEM.NET\\ACCTSYNC"};

// The member name of ids 0 to 14; empty for the others.
constexpr std::string_view ControlDirMemberName(uint32_t id) {
  return id < kControlDirMembers.size() ? kControlDirMembers[id] : std::string_view{};
}

// The path of an id relative to the control directory; empty for an id without one.
constexpr std::string_view ControlDirMemberPath(uint32_t id) {
  if (id < kControlDirMembers.size()) return kControlDirMembers[id];
  if (id >= kFirstMemberFile && id - kFirstMemberFile < kControlDirMemberFiles.size()) {
    return kControlDirMemberFiles[id - kFirstMemberFile];
  }
  return {};
}

// The table is checked where it stands.
static_assert(ControlDirMemberPath(kMemberLanCtrlDir) == "LAN-CTRL.DIR");
static_assert(ControlDirMemberPath(kMemberConfigFile) == "SYSTEM.NET\\CONFIG");
static_assert(ControlDirMemberPath(kMemberAcctSyncFile) == "SYSTEM.NET\\ACCTSYNC");
static_assert(ControlDirMemberPath(99).empty() && ControlDirMemberPath(111).empty());

}  // namespace qm
