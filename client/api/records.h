#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "base/endian.h"
#include "base/fixed_text.h"
#include "platform/os2/records.h"

// The records that programs exchange with the redirector, and that DOS programs see with the same
// sizes. Each is packed exactly as it travels; fields keep the names that the programs use.
namespace qm {

// A 16-byte machine, user or server name.
using NetName = FixedText<16>;

// Stores a name as the network expects it: upper-case, blank-padded, no NUL.
void AssignNetName(NetName& field, std::string_view name);

// ---------------------------------------------------------------------------------------------
// One network message (NOSSendMsg, NOSGetMsg).

enum MessageType : uint8_t {
  kMessageFromDosManager = 0,
  kMessageFromTool = 1,  // the send-message tool, the chat, the server's notices
  kMessageDirect = 2,    // a direct message of the notify module
};

constexpr size_t kMessageTextMax = 79;

struct message_block {
  uint8_t MB_type = 0;
  uint8_t MB_reserved = 0;
  NetName MB_to_machine;  // all zero: for everybody
  NetName MB_from_server;
  NetName MB_to_user;
  NetName MB_from_machine;
  FixedText<80> MB_text;  // NUL-terminated, the rest zero

  // Addresses the message to one machine, or with an empty name or "*" to everybody.
  void SetToMachine(std::string_view machine);
  bool IsForEverybody() const;
  // Cuts the text to 79 characters, so that a NUL always follows.
  void SetText(std::string_view text) { MB_text.AssignTerminated(text); }
  std::string_view text() const { return MB_text.view(); }
};
static_assert(sizeof(message_block) == 146);

// A cleared message of the given type; name fields that the builder leaves stay zero.
message_block MakeMessage(MessageType type, std::string_view to_machine, std::string_view text);

// ---------------------------------------------------------------------------------------------
// An account, as NOSGetAccount returns it and as the account database stores it.

// A date of the account database: u16 year, u8 day, u8 month. All zero means never.
struct AccountDate {
  Le16 year;
  uint8_t day = 0;
  uint8_t month = 0;

  bool never() const { return year == 0 && day == 0 && month == 0; }
  friend bool operator==(const AccountDate& a, const AccountDate& b) {
    return a.year == b.year && a.day == b.day && a.month == b.month;
  }
};
static_assert(sizeof(AccountDate) == 4);

// Bits of UA_privilege, by the letters that the tools show.
enum AccountPrivilege : uint8_t {
  kPrivilegeA = 0x80,  // administrator
  kPrivilegeQ = 0x40,  // queues and printing
  kPrivilegeM = 0x10,  // messages
  kPrivilegeU = 0x08,  // auditing
  kPrivilegeS = 0x04,  // remote control
};

// Bits of UA_xprivilege.
enum AccountExtraPrivilege : uint8_t {
  kPrivilegeFixedPassword = 0x01,  // the user can neither change the password nor disable it
  kPrivilegeO = 0x02,              // notification
  kPrivilegeD = 0x04,
  kPrivilegeN = 0x10,
};

constexpr size_t kLogonHoursSize = 42;  // 7 days from Sunday, 48 half hours each, MSB first

struct USER_ACCOUNT {
  NetName UA_name;                        // NUL-padded; a trailing "*" makes a wildcard account
  std::array<uint8_t, 16> UA_internal{};  // encoded password
  FixedText<32> UA_description;
  uint8_t UA_privilege = 0;
  uint8_t UA_concurrent = 0;                                // 0: disabled
  std::array<uint8_t, kLogonHoursSize> UA_allowed_times{};  // a set bit forbids that half hour
  Le16 UA_internal2;
  AccountDate UA_last_login_time;
  AccountDate UA_account_expiration;
  AccountDate UA_password_expiration;
  uint8_t UA_password_extension = 0;  // renew the password every N days
  uint8_t UA_undelete_char = 0;
  uint8_t UA_xprivilege = 0;
  std::array<uint8_t, 3> UA_internal1{};  // the word at its second byte is the sequence number

  // A free slot of the account file.
  bool IsFree() const { return UA_name.chars[0] == '\0'; }
  uint16_t sequence() const {
    return static_cast<uint16_t>(UA_internal1[1] | (UA_internal1[2] << 8));
  }
  void set_sequence(uint16_t value) {
    UA_internal1[1] = static_cast<uint8_t>(value);
    UA_internal1[2] = static_cast<uint8_t>(value >> 8);
  }
  // Whether logins are forbidden in half hour `half_hour` (0-47) of `weekday` (0 = Sunday).
  bool LogonForbidden(unsigned weekday, unsigned half_hour) const;
};
static_assert(sizeof(USER_ACCOUNT) == 128);

// ---------------------------------------------------------------------------------------------
// One entry of a server's print or mail queue (NOSGetQueue, NOSSetQueue).

enum QueueEntryType : uint8_t {
  kQueuePrintJob = 0,
  kQueueMail = 1,
};

// Bits of QE_output_control.
enum QueueOutputControl : uint8_t {
  kQueueImmediate = 0x01,
  kQueuePrintAtTime = 0x04,  // at the time held at kQueueCommentTimeOffset of QE_comment
  kQueueVoiceMail = 0x20,
  kQueueKeepAfterPrinting = 0x40,
};
constexpr size_t kQueueCommentTimeOffset = 40;

struct QUEUE_ENTRY {
  uint8_t QE_status = 0;
  Le32 QE_size;
  uint8_t QE_type = 0;
  uint8_t QE_output_control = 0;
  Le16 QE_copies;
  Le32 QE_sequence;
  FixedText<48> QE_spooled_file;
  NetName QE_user;
  NetName QE_machine;
  os2::PackedDate QE_date;
  os2::PackedTime QE_time;
  FixedText<17> QE_destination;
  FixedText<48> QE_comment;
};
static_assert(sizeof(QUEUE_ENTRY) == 162);

// ---------------------------------------------------------------------------------------------
// A server's date and time (NOSGetTime). Mind the order: day before month, minutes before hour,
// hundredths before seconds.

struct TIME_BLOCK {
  Le16 TB_year;
  uint8_t TB_day = 0;
  uint8_t TB_month = 0;
  uint8_t TB_minutes = 0;
  uint8_t TB_hour = 0;
  uint8_t TB_hundredths = 0;
  uint8_t TB_seconds = 0;
};
static_assert(sizeof(TIME_BLOCK) == 8);

// ---------------------------------------------------------------------------------------------
// The redirector's start-up parameters (NOSStartWorkstation), kept whole in the user profile.

constexpr std::string_view kStartupApplication = "Quillmesh";
constexpr std::string_view kStartupKey = "Config";

struct STARTUP {
  Le16 SP_Tasks{2};
  Le16 SP_Logins{10};
};
static_assert(sizeof(STARTUP) == 4);

// The parameters that a profile entry holds. A missing, empty or damaged entry (one of another
// size) gives the defaults {2, 10}.
STARTUP StartupFromProfile(Bytes entry);

// ---------------------------------------------------------------------------------------------
// Information on one login (NOSGetConnectInfo).

struct SINFO {
  uint8_t rlogin_connected_type = 0;
  uint8_t reserved = 0;
  Le16 rlogin_capabilities;
};
static_assert(sizeof(SINFO) == 4);

// ---------------------------------------------------------------------------------------------
// Records that the redirector fills and programs copy unchanged. Only the fields that programs
// of this system read are named.

struct PRINTER_STATUS {
  std::array<uint8_t, 15> bytes{};
};
static_assert(sizeof(PRINTER_STATUS) == 15);

// One logical print stream of a server.
struct STREAM_INFO {
  uint8_t is_set = 0;        // nonzero when the stream is set
  FixedText<12> queue_mask;  // blank-padded, no NUL
};
static_assert(sizeof(STREAM_INFO) == 13);

// One connection of a server, enumerated by index until the call fails.
struct USER_INFO {
  Le16 connection_id;        // the low 12 bits are shown
  uint8_t in_use = 0;        // slots with 0 hold no connection
  uint8_t last_request = 0;  // an SNB command code, or one of the kLastRequest values
  Le40 bytes_transferred;
  Le24 requests;
  NetName user;
  NetName machine;
  uint8_t privilege = 0;
  std::array<uint8_t, 2> reserved{};

  static constexpr uint8_t kLastRequestSmb = 0x81;
  static constexpr uint8_t kLastRequestNcp = 0x82;
  uint16_t shown_id() const { return connection_id & 0x0FFF; }
};
static_assert(sizeof(USER_INFO) == 47);

struct EXT_PRINTER_STATUS {
  std::array<uint8_t, 21> bytes{};
};
static_assert(sizeof(EXT_PRINTER_STATUS) == 21);

struct ADD_NAME_INFO {
  std::array<uint8_t, 60> bytes{};
};
static_assert(sizeof(ADD_NAME_INFO) == 60);

// The description of a shared resource (NOSGetDirInfo): text that may fill all 64 bytes without
// a NUL, optionally ending in an icon tag behind the last "<".
struct RESOURCE_DESCRIPTION {
  FixedText<64> text;

  // The character behind the last "<", if there is one.
  std::optional<char> icon_tag() const;
};
static_assert(sizeof(RESOURCE_DESCRIPTION) == 64);

}  // namespace qm
