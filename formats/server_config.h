#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/endian.h"
#include "base/fixed_text.h"
#include "base/status.h"

// The server's settings, stored whole as SYSTEM.NET\CONFIG of its control directory. The record
// serves three kinds of server; fields of the DOS kind are kept and written back unchanged. An
// option byte counts as set when it is not 0.
namespace qm {

// Events that the server audits (audit_events) or tells the operator of (notify_events).
enum ServerEvent : uint16_t {
  kEventServerStart = 0x8000,  // audit only
  kEventLogin = 0x4000,
  kEventLogout = 0x2000,
  kEventPrintFinished = 0x1000,
  kEventPrintStarted = 0x0800,
  kEventDiskSpace = 0x0400,
  kEventProcessorLoad = 0x0200,
  kEventUserEntries = 0x0001,  // audit only: entries written by users
};

// Bits of print_flags.
enum ServerPrintFlag : uint8_t {
  kPrintStartDespooling = 0x01,
  kPrintShowLocalJobs = 0x02,
};

// How remotely run programs start (run_session_type).
enum RunSessionType : uint16_t {
  kRunWindowed = 33,
  kRunFullScreen = 34,
  kRunAsynchronous = 35,
  kRunBackground = 36,
};

constexpr uint8_t kAnyAdapter = 255;

// A server that answers for this server's accounts. A first byte of 0 marks a free entry; used
// entries stand first.
struct AccountServerEntry {
  FixedText<15> name;   // upper case, blank-padded
  uint8_t adapter = 0;  // kAnyAdapter: any

  bool IsFree() const { return name.chars[0] == '\0'; }
};
static_assert(sizeof(AccountServerEntry) == 16);

constexpr size_t kAccountServerCount = 8;

struct ServerConfigRecord {
  Le16 max_logins;
  Le16 network_buffer_size;
  Le16 adapter_count;
  Le16 network_tasks;  // DOS kind
  uint8_t no_identification_broadcast = 0;
  uint8_t diskless_support = 0;  // DOS kind
  Le16 printer_buffer_size;      // DOS kind
  Le16 printer_tasks;            // DOS kind
  Le16 max_open_files;           // 0 on the DOS kind: the system's own setting
  uint8_t reserved_16 = 0;
  Le16 run_session_type;        // RunSessionType; DOS kind: keyboard run buffer size + 1
  Le16 user_request_buffer;     // DOS kind
  Le16 background_share;        // DOS kind
  uint8_t seek_cache = 0;       // DOS kind
  uint8_t resource_caches = 0;  // DOS kind
  uint8_t reserved_25 = 0;
  uint8_t lock_wait_ticks = 0;  // in 1/18 s; 1: no waiting
  std::array<uint8_t, 11> reserved_27{};
  uint8_t direct_floppy_access = 0;  // DOS kind
  uint8_t print_flags = 0;           // ServerPrintFlag
  Le16 audit_events;                 // ServerEvent
  FixedText<17> audit_text1;         // written into the server-start audit entry
  Le16 audit_granted_rights;         // ResourceRights whose granted uses are audited
  FixedText<17> audit_text2;
  Le16 audit_denied_rights;  // ResourceRights whose refusals are audited
  FixedText<17> audit_text3;
  std::array<AccountServerEntry, kAccountServerCount> account_servers{};
  Le16 notify_events;       // ServerEvent
  Le16 dir_search_handles;  // DOS kind: disk buffers
  // The older form of the record ends here.
  Le16 file_name_buffer_kb;  // DOS kind
  Le16 max_locks;            // DOS kind
  uint8_t reserved_233 = 0;
  Le16 reserved_234;
  Le16 reserved_236;
  Le16 reserved_238;
  Le16 reserved_240;
  Le16 audit_disk_kb;
  Le16 notify_disk_kb;
  Le16 audit_cpu_percent;
  Le16 notify_cpu_percent;
  uint8_t queue_maintenance = 0;  // DOS kind
  std::array<uint8_t, 45> reserved_251{};
  // Option bytes.
  uint8_t login_accounts = 0;
  uint8_t acl_checking = 0;
  uint8_t file_acls = 0;   // only while acl_checking
  uint8_t group_acls = 0;  // only while acl_checking
  uint8_t print_server = 0;
  uint8_t immediate_printing = 0;  // DOS kind
  uint8_t printer_streams = 0;     // only while print_server
  uint8_t reserved_303 = 0;
  uint8_t reserved_304 = 0;
  uint8_t auditing = 0;
  uint8_t remote_print_support = 0;  // only while print_server
  uint8_t remote_control = 0;
  uint8_t operator_notification = 0;
  uint8_t file_sharing_support = 0;  // DOS kind
  uint8_t reserved_310 = 0;
  uint8_t option_311 = 0;  // no meaning here; taken over as it stands
  uint8_t option_312 = 0;  // the same
  uint8_t reserved_313 = 0;
};
static_assert(sizeof(ServerConfigRecord) == 314);

constexpr size_t kServerConfigSize = 314;
constexpr size_t kOlderServerConfigSize = 229;

// The record of a new control directory.
ServerConfigRecord NewServerConfig();
// What the network manager edits while no control directory is open.
ServerConfigRecord NoControlDirServerConfig();
// The network manager's buffer before it reads a file: zeros, the option bytes 296-309 and
// 311-313 set, 310 clear. A shorter file leaves the rest as it stands.
ServerConfigRecord ManagerConfigPreset();
// Completes a record read from the older 229-byte form, as the server does: the bytes behind it
// zero, then the option bytes 296-312 set (313 stays 0).
void CompleteOlderServerConfig(ServerConfigRecord& record);

// A record as the server reads it from its file.
struct ServerConfigFile {
  ServerConfigRecord record;
  bool older = false;  // the file had the older form and was completed
};
// The record of a file of 314 bytes, or of 229 bytes completed; any other length is
// ERROR_BAD_LENGTH.
Result<ServerConfigFile> DecodeServerConfig(Bytes file);

}  // namespace qm
