#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/endian.h"
#include "base/status.h"
#include "platform/os2/files.h"

// Account-sync journals. SYSTEM.NET\ACCTSYNC may name files into which every change of an
// account is recorded, so that another party can replay the changes elsewhere. Each journal is a
// header and up to 500 change records of 144 bytes; the network manager appends to them and
// never clears a record or the flags itself: the consuming party does. Every call opens, writes
// and closes its journals.
//
// ACCTSYNC may come from an archive or another computer, so a file that it names is touched only
// when it is a journal already (record size 144, data offset 16) or missing; a symbolic link is
// never followed. Journals hold encoded passwords and are made readable by their owner only.
namespace qm::netadmin {

constexpr uint16_t kSyncRecordSize = 144;
constexpr uint16_t kSyncDataOffset = 16;
constexpr uint32_t kSyncJournalRecords = 500;
constexpr uint32_t kSyncJournalMaxSize = kSyncRecordSize * (kSyncJournalRecords + 1);  // 72,144
constexpr size_t kSyncTargetNameSize = 128;  // one record of ACCTSYNC
constexpr size_t kSyncSingleTargets = 64;    // journals a single append writes
constexpr size_t kSyncBatchTargets = 500;    // journals an import batch writes
constexpr size_t kSyncBatchBufferSize = 5120;
constexpr size_t kSyncBatchRecords = kSyncBatchBufferSize / kSyncRecordSize;  // 35
constexpr size_t kSyncAccountSize = 128;
// "Account sync file write error %x, press OK to continue."
constexpr uint32_t kMsgSyncWriteError = 10095;

enum SyncKind : uint16_t {
  kSyncFreeSlot = 0,
  kSyncAccountAdded = 1,
  kSyncAccountDeleted = 2,
  kSyncAccountChanged = 3,
};

// Flags of the header: a single append ORs in kSyncFlagsSingle, a batch or a reset sets
// kSyncFlagsBatch.
constexpr uint8_t kSyncFlagsSingle = 7;
constexpr uint8_t kSyncFlagsBatch = 1;

struct AccountSyncHeader {
  Le16 record_size{kSyncRecordSize};
  Le16 sequence;  // records appended since the journal was created or reset
  uint8_t flags = 0;
  uint8_t one_a = 1;
  uint8_t one_b = 1;
  uint8_t hold = 0;  // nonzero: an import leaves the journal's records alone
  Le16 data_offset{kSyncDataOffset};
  std::array<uint8_t, 134> zero{};

  bool IsJournal() const {
    return record_size == kSyncRecordSize && data_offset == kSyncDataOffset;
  }
};
static_assert(sizeof(AccountSyncHeader) == kSyncRecordSize);

struct AccountSyncRecord {
  Le16 kind;  // SyncKind
  Le16 sequence;
  std::array<uint8_t, 12> zero{};
  std::array<uint8_t, kSyncAccountSize> account{};  // the USER_ACCOUNT, zero-padded
};
static_assert(sizeof(AccountSyncRecord) == kSyncRecordSize);

// What a journal operation gave. The callers treat kDone and kNoTargets as success and show
// kMsgSyncWriteError with the value of any other.
enum class SyncResult : int32_t {
  kDone = 0,
  kNoTargets = 1,    // no ACCTSYNC: nothing is journalled
  kFailed = -1,      // a journal could not be opened, read or written, or is full
  kRecordsLost = 2,  // a batch appended what fit, but a full journal lost the rest
};
constexpr bool SyncSucceeded(SyncResult result) {
  return result == SyncResult::kDone || result == SyncResult::kNoTargets;
}

// Appends one change record of `kind` with the account data (cut to 128 bytes, zero-padded) to
// each of the first 64 journals of ACCTSYNC, into the first free slot. The first journal that
// fails or is full ends the call with kFailed; the journals after it are not written.
[[nodiscard]] SyncResult AppendSyncRecords(uint16_t kind, std::string_view control_dir,
                                           Bytes account);

// The journal names of ACCTSYNC, at most `max_count`: each record's text up to its NUL, without
// the white space around it. A missing or unreadable ACCTSYNC is its open's failure.
Result<std::vector<std::string>> ReadSyncTargets(std::string_view control_dir, size_t max_count);

// An open journal and the header read (or written) at its open.
struct SyncJournal {
  os2::OwnedFile file;
  bool created = false;
  AccountSyncHeader header;
};
// Opens the journal, cut at its first carriage return; a missing one is created with a fresh
// header. An empty name is ERROR_INVALID_NAME, a symbolic link ERROR_ACCESS_DENIED, an existing
// file that is no journal ERROR_INVALID_DATA.
Result<SyncJournal> OpenSyncJournal(std::string_view name);

// The temporary file beside a journal into which it is compacted; none for a name without a
// directory part.
Result<std::string> SyncTempPath(std::string_view journal);

// Before an import: every journal is opened (created when missing); one that holds records and
// has no hold is compacted when its flags are set (the consumer has not read it all), else reset
// to its header. kFailed when a journal cannot be opened or compacted.
[[nodiscard]] SyncResult PrepareSyncJournals(const std::vector<std::string>& names);

// The records that an import queues, written to the journals 35 at a time.
struct SyncBatch {
  std::vector<std::string> names;
  std::array<AccountSyncRecord, kSyncBatchRecords> records{};
  size_t position = 0;        // records queued
  bool records_lost = false;  // a full journal could not take all of a flush
};
// Queues a record, flushing the batch first when it is full. kFailed when that flush failed.
[[nodiscard]] SyncResult QueueSyncRecord(uint16_t kind, SyncBatch& batch, Bytes account);
// Appends the queued records at the end of every journal, as many as fit in one that is nearly
// full (that loss is remembered in the batch), numbered from the header's sequence; then the
// sequence counts them and the flags become kSyncFlagsBatch. kFailed on an open, read or write
// failure. The batch is empty afterwards.
[[nodiscard]] SyncResult AppendSyncBatch(SyncBatch& batch);

// After an import has written its new accounts file, before it replaces the old one: the
// journals of ACCTSYNC (at most 500) are prepared, then every account of the new file is
// journalled as changed when the old file has its name (without regard to case), else as added,
// and every account of the old file that the new one lacks as deleted. Free slots and the
// separator record have no name and are never journalled. Passwords are carried over by the
// import itself, so the new file is only read. kNoTargets without ACCTSYNC; kFailed when a file
// cannot be read or a journal fails; kRecordsLost when a full journal lost records.
[[nodiscard]] SyncResult JournalImportChanges(std::string_view control_dir,
                                              std::string_view old_accounts,
                                              std::string_view new_accounts);

}  // namespace qm::netadmin
