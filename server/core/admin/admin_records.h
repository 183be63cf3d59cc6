#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/endian.h"
#include "base/fixed_text.h"
#include "client/api/records.h"
#include "formats/account_records.h"

// The reply records of administration requests, which the protocol module sends to the client
// as they stand.
namespace qm::core {

// The server's statistics (function 15).
struct ServerStatistics {
  Le32 extendedNetwork;  // 1 when the caller holds the extended privilege N
  Le32 runFlags;
  Le32 options;
  Le32 shutdownFlags;
  Le32 one;
  Le32 currentLogins;
  Le32 maxLogins;
  Le32 sessionsRefused;
  Le32 openFiles;
  Le32 maxFiles;
  Le32 activeThreads;
  Le32 busyThreads;
  Le32 shutdownMinutesPlusOne;
  Le32 auditMask;
  Le32 auditGrantedMask;
  Le32 auditDeniedMask;
  Le32 auditDiskKB;
  Le32 auditCpuPercent;
  Le32 notifyDiskKB;
  Le32 notifyCpuPercent;
  Le32 notifyMask;
  Le32 numDrives;
  Le32 driveWithMin;
  Le32 freeOnDriveWithMin;
  Le32 freeKBTotal;
  Le32 lockWaitMs;
  Le32 locksGranted;
  Le32 locksRefused;
  Le32 searchCacheHits;
  Le32 searchCacheMisses;
  Le32 resourceOpens;
  Le32 serverState;
  Le32 cpuIdlePercent;
  Le32 cpuIdleMax;
  Le32 cpuIdleMin;
  Le32 cpuSamples;
  Le32 cpuIdleSum;
  Le32 zero;
  // When the core started, in the control program's layout.
  uint8_t startedHours;
  uint8_t startedMinutes;
  uint8_t startedSeconds;
  uint8_t startedHundredths;
  uint8_t startedDay;
  uint8_t startedMonth;
  Le16 startedYear;
  LeSigned16 startedTimeZone;
  uint8_t startedWeekday;
  uint8_t unused;
};
static_assert(sizeof(ServerStatistics) == 164);

// One connection of the enumeration (function 18).
struct ConnectionRecord {
  Le16 position;  // of this connection, counted from 1
  uint8_t firstSessionId;
  uint8_t secondSessionId;
  uint8_t privileges;  // the privilege byte; bit 0: logged in
  uint8_t unused1;
  Le32 bytes;
  uint8_t unused2;
  Le24 requests;  // the low 24 bits
  FixedText<16> userName;
  FixedText<16> machineName;
  uint8_t extendedPrivileges;
  Le16 minutesLeft;
};
static_assert(sizeof(ConnectionRecord) == 49);

// An account by name (function 13): the record, then its index. The protocol module sends it
// as it stands behind its reply header.
struct OwnAccountReply {
  USER_ACCOUNT account;  // the password bytes always zero
  Le16 index;
};
static_assert(sizeof(OwnAccountReply) == 130);
static_assert(offsetof(OwnAccountReply, index) == sizeof(USER_ACCOUNT));

// An account whole, with its group names (function 16).
struct FullAccountReply {
  USER_ACCOUNT account;
  AliasRecord aliases;
};
static_assert(sizeof(FullAccountReply) == 256);

// The next used account of the enumeration (function 12).
struct AccountNameReply {
  FixedText<16> name;
  char nul;
};
static_assert(sizeof(AccountNameReply) == 17);

// The prefix of a name that asks function 16 for a group: the group's index follows as a 16-bit
// number.
constexpr std::array<char, 6> kGroupByIndexPrefix = {' ', ' ', '\\', '\\', '*', '*'};

}  // namespace qm::core
