#include "tools/netadmin/store/journals.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "client/api/records.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/private_files.h"

namespace qm::netadmin {
namespace {

using os2::OwnedFile;

constexpr std::string_view kSyncTempName = "TAA.AAA";
constexpr uint32_t kJournalOpenMode = os2::kAccessReadWrite | os2::kShareDenyNone;

Result<OwnedFile> Open(std::string_view path, uint32_t flags, uint32_t mode) {
  Result<os2::Opened> opened = os2::DosOpen(path, flags, mode);
  if (!opened.ok()) return opened.status();
  return OwnedFile(opened->handle);
}

Status Seek(const OwnedFile& file, uint32_t offset) {
  uint32_t reached = 0;
  if (Status status = os2::DosSetFilePtr(file.get(), offset, 0, &reached)) return status;
  return reached == offset ? NO_ERROR : ERROR_NEGATIVE_SEEK;
}

Status ReadAt(const OwnedFile& file, uint32_t offset, MutableBytes buffer, uint32_t* count) {
  *count = 0;
  if (Status status = Seek(file, offset)) return status;
  return os2::DosRead(file.get(), buffer, count);
}

// A write that puts down fewer bytes than asked is a failure.
Status WriteAt(const OwnedFile& file, uint32_t offset, Bytes bytes) {
  if (Status status = Seek(file, offset)) return status;
  uint32_t written = 0;
  if (Status status = os2::DosWrite(file.get(), bytes, &written)) return status;
  return written == bytes.size() ? NO_ERROR : ERROR_DISK_FULL;
}

Status ReadHeader(const OwnedFile& file, AccountSyncHeader& header) {
  uint32_t count = 0;
  if (Status status = ReadAt(file, 0, MutableBytesOf(header), &count)) return status;
  if (count != sizeof header || !header.IsJournal()) return ERROR_INVALID_DATA;
  return NO_ERROR;
}

// A symbolic link in a journal's place is refused: it could point the writes at any file.
bool IsSymbolicLink(std::string_view path) {
  Result<std::string> host = os2::HostPathOf(path);
  if (!host.ok()) return false;
  std::error_code error;
  return std::filesystem::symlink_status(*host, error).type() ==
         std::filesystem::file_type::symlink;
}

std::string_view TrimmedTarget(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  constexpr std::string_view kWhite = " \t\r\n";
  const size_t first = text.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhite) - first + 1);
}

AccountSyncRecord MakeRecord(uint16_t kind, uint16_t sequence, Bytes account) {
  AccountSyncRecord record;
  record.kind = kind;
  record.sequence = sequence;
  CopyBytes(account.first(std::min(account.size(), kSyncAccountSize)), record.account);
  return record;
}

// Moves the compacted file over the journal in one step, so that a failure leaves either the
// old journal or the new one. Where the machine cannot rename over (another computer's drive),
// the journal is deleted first and a failed move leaves the records in the temporary file.
Status RenameOver(std::string_view from, std::string_view to) {
  Result<std::string> host_from = os2::HostPathOf(from);
  Result<std::string> host_to = os2::HostPathOf(to);
  if (host_from.ok() && host_to.ok()) {
    if (IsSymbolicLink(to)) return ERROR_ACCESS_DENIED;
    std::error_code error;
    std::filesystem::rename(*host_from, *host_to, error);
    return error ? ERROR_ACCESS_DENIED : NO_ERROR;
  }
  if (Status status = os2::DosDelete(to)) return status;
  return os2::DosMove(from, to);
}

// Resets a journal whose records the consumer has taken: only the header stays, with sequence 0.
Status ResetSyncJournal(SyncJournal& journal) {
  AccountSyncHeader header;
  if (Status status = ReadHeader(journal.file, header)) return status;
  if (Status status = os2::DosSetFileSize(journal.file.get(), 0)) return status;
  header.sequence = 0;
  header.flags = kSyncFlagsBatch;
  return WriteAt(journal.file, 0, BytesOf(header));
}

// Writes the header and every record in use to the temporary file, then moves it over the
// journal. The journal is closed on return.
Status CompactSyncJournal(SyncJournal& journal, std::string_view name) {
  std::array<uint8_t, kSyncBatchRecords * kSyncRecordSize> piece{};
  uint32_t count = 0;
  if (Status status = ReadAt(journal.file, 0, piece, &count)) return status;
  if (count < kSyncRecordSize) return ERROR_INVALID_DATA;
  if (count == kSyncRecordSize) return NO_ERROR;  // the header alone: nothing to remove

  Result<std::string> temp = SyncTempPath(name);
  if (!temp.ok()) return temp.status();
  // Another file of that name is not ours to replace or remove.
  Result<OwnedFile> out = Open(*temp, os2::kFailIfExists | os2::kCreateIfNew,
                               os2::kAccessWrite | os2::kShareDenyReadWrite);
  if (!out.ok()) return out.status();
  auto write_all = [&]() -> Status {
    if (Status status = KeepToOwner(*temp)) return status;
    uint32_t written = 0;
    uint32_t offset = 0;
    bool header = true;
    while (count > 0) {
      for (uint32_t at = 0; at + kSyncRecordSize <= count; at += kSyncRecordSize) {
        const Bytes record = Bytes(piece).subspan(at, kSyncRecordSize);
        if (!header && record[0] == 0 && record[1] == 0) continue;
        header = false;
        if (Status status = WriteAt(*out, written, record)) return status;
        written += kSyncRecordSize;
      }
      offset += count;
      if (Status status = ReadAt(journal.file, offset, piece, &count)) return status;
    }
    return NO_ERROR;
  };
  Status status = write_all();
  journal.file.reset();
  if (Status closed = os2::DosClose(out->release()); !status) status = closed;
  if (!status) status = RenameOver(*temp, name);
  if (status) Ignore(os2::DosDelete(*temp));
  return status;
}

// The named accounts of a record file, in file order; a short record at the end is not one.
Result<std::vector<USER_ACCOUNT>> ReadNamedAccounts(std::string_view path) {
  Result<OwnedFile> file =
      Open(path, os2::kOpenIfExists | os2::kFailIfNew, os2::kAccessRead | os2::kShareDenyNone);
  if (!file.ok()) return file.status();
  std::vector<USER_ACCOUNT> accounts;
  for (;;) {
    USER_ACCOUNT account;
    uint32_t count = 0;
    if (Status status = os2::DosRead(file->get(), MutableBytesOf(account), &count)) return status;
    if (count < sizeof account) return accounts;
    if (!account.UA_name.view().empty()) accounts.push_back(account);
  }
}

bool HasAccount(const std::vector<USER_ACCOUNT>& accounts, std::string_view name) {
  return std::any_of(accounts.begin(), accounts.end(), [&](const USER_ACCOUNT& account) {
    return EqualsIgnoreCase(account.UA_name.view(), name);
  });
}

}  // namespace

Result<std::vector<std::string>> ReadSyncTargets(std::string_view control_dir, size_t max_count) {
  Result<OwnedFile> file =
      Open(BuildControlDirPath(control_dir, kMemberAcctSyncFile),
           os2::kOpenIfExists | os2::kFailIfNew, os2::kAccessRead | os2::kShareDenyNone);
  if (!file.ok()) return file.status();
  std::vector<std::string> names;
  std::array<char, kSyncTargetNameSize> record{};
  while (names.size() < max_count) {
    uint32_t count = 0;
    if (os2::DosRead(file->get(), MutableBytesOf(record), &count) || count == 0) break;
    names.emplace_back(TrimmedTarget(std::string_view(record.data(), count)));
  }
  return names;
}

Result<std::string> SyncTempPath(std::string_view journal) {
  const size_t end = journal.find_last_of("\\/:");
  if (end == std::string_view::npos) return ERROR_INVALID_NAME;
  return std::string(journal.substr(0, end + 1)) + std::string(kSyncTempName);
}

Result<SyncJournal> OpenSyncJournal(std::string_view name) {
  name = name.substr(0, name.find('\r'));
  if (name.empty()) return ERROR_INVALID_NAME;
  if (IsSymbolicLink(name)) return ERROR_ACCESS_DENIED;
  SyncJournal journal;
  Result<OwnedFile> file = Open(name, os2::kOpenIfExists | os2::kFailIfNew, kJournalOpenMode);
  if (file.ok()) {
    journal.file = std::move(*file);
    if (Status status = ReadHeader(journal.file, journal.header)) return status;
    return journal;
  }
  if (file.status() != ERROR_OPEN_FAILED) return file.status();

  // Missing: made here, so that nothing that stood in its place is written.
  file = Open(name, os2::kFailIfExists | os2::kCreateIfNew, kJournalOpenMode);
  if (!file.ok()) return file.status();
  journal.file = std::move(*file);
  journal.created = true;
  Status status = KeepToOwner(name);
  if (!status) status = WriteAt(journal.file, 0, BytesOf(journal.header));
  if (status) {
    journal.file.reset();
    Ignore(os2::DosDelete(name));
    return status;
  }
  return journal;
}

SyncResult AppendSyncRecords(uint16_t kind, std::string_view control_dir, Bytes account) {
  Result<std::vector<std::string>> names = ReadSyncTargets(control_dir, kSyncSingleTargets);
  if (!names.ok()) return SyncResult::kNoTargets;
  for (const std::string& name : *names) {
    Result<SyncJournal> journal = OpenSyncJournal(name);
    if (!journal.ok()) return SyncResult::kFailed;
    uint32_t slot = kSyncRecordSize;
    if (!journal->created) {
      // The first free slot; a partial record at the end counts as free.
      for (;; slot += kSyncRecordSize) {
        AccountSyncRecord record;
        uint32_t count = 0;
        if (ReadAt(journal->file, slot, MutableBytesOf(record), &count)) {
          return SyncResult::kFailed;
        }
        if (count < sizeof record || record.kind == kSyncFreeSlot) break;
      }
    }
    if (slot >= kSyncJournalMaxSize) return SyncResult::kFailed;
    const AccountSyncRecord record = MakeRecord(kind, journal->header.sequence, account);
    if (WriteAt(journal->file, slot, BytesOf(record))) return SyncResult::kFailed;
    AccountSyncHeader header;
    if (ReadHeader(journal->file, header)) return SyncResult::kFailed;
    header.flags |= kSyncFlagsSingle;
    header.sequence = static_cast<uint16_t>(header.sequence + 1);
    if (WriteAt(journal->file, 0, BytesOf(header))) return SyncResult::kFailed;
  }
  return SyncResult::kDone;
}

SyncResult PrepareSyncJournals(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    Result<SyncJournal> journal = OpenSyncJournal(name);
    if (!journal.ok()) return SyncResult::kFailed;
    if (journal->created || journal->header.hold != 0) continue;
    const Status status = journal->header.flags != 0
                              ? CompactSyncJournal(*journal, name.substr(0, name.find('\r')))
                              : ResetSyncJournal(*journal);
    if (status) return SyncResult::kFailed;
  }
  return SyncResult::kDone;
}

SyncResult QueueSyncRecord(uint16_t kind, SyncBatch& batch, Bytes account) {
  if (batch.position == batch.records.size()) {
    if (AppendSyncBatch(batch) == SyncResult::kFailed) return SyncResult::kFailed;
  }
  batch.records[batch.position++] = MakeRecord(kind, 0, account);
  return SyncResult::kDone;
}

SyncResult AppendSyncBatch(SyncBatch& batch) {
  const size_t queued = batch.position;
  batch.position = 0;
  if (queued == 0) return SyncResult::kDone;
  for (const std::string& name : batch.names) {
    Result<SyncJournal> journal = OpenSyncJournal(name);
    if (!journal.ok()) return SyncResult::kFailed;
    uint32_t size = 0;
    if (os2::DosSetFilePtr(journal->file.get(), 0, 2, &size)) return SyncResult::kFailed;
    const uint32_t room = size < kSyncJournalMaxSize ? kSyncJournalMaxSize - size : 0;
    const size_t fits = std::min<size_t>(queued, room / kSyncRecordSize);
    if (fits < queued) batch.records_lost = true;
    if (fits == 0) continue;
    const uint16_t first = journal->header.sequence;
    for (size_t i = 0; i < fits; ++i) {
      AccountSyncRecord record = batch.records[i];
      record.sequence = static_cast<uint16_t>(first + i);
      if (WriteAt(journal->file, static_cast<uint32_t>(size + i * kSyncRecordSize),
                  BytesOf(record))) {
        return SyncResult::kFailed;
      }
    }
    AccountSyncHeader header;
    if (ReadHeader(journal->file, header)) return SyncResult::kFailed;
    header.sequence = static_cast<uint16_t>(header.sequence + fits);
    header.flags = kSyncFlagsBatch;
    if (WriteAt(journal->file, 0, BytesOf(header))) return SyncResult::kFailed;
  }
  return SyncResult::kDone;
}

SyncResult JournalImportChanges(std::string_view control_dir, std::string_view old_accounts,
                                std::string_view new_accounts) {
  Result<std::vector<std::string>> names = ReadSyncTargets(control_dir, kSyncBatchTargets);
  if (!names.ok()) return SyncResult::kNoTargets;
  Result<std::vector<USER_ACCOUNT>> old_table = ReadNamedAccounts(old_accounts);
  Result<std::vector<USER_ACCOUNT>> new_table = ReadNamedAccounts(new_accounts);
  if (!old_table.ok() || !new_table.ok()) return SyncResult::kFailed;
  if (PrepareSyncJournals(*names) != SyncResult::kDone) return SyncResult::kFailed;

  SyncBatch batch{.names = std::move(*names)};
  for (const USER_ACCOUNT& account : *new_table) {
    const uint16_t kind =
        HasAccount(*old_table, account.UA_name.view()) ? kSyncAccountChanged : kSyncAccountAdded;
    if (QueueSyncRecord(kind, batch, BytesOf(account)) != SyncResult::kDone) {
      return SyncResult::kFailed;
    }
  }
  for (const USER_ACCOUNT& account : *old_table) {
    if (HasAccount(*new_table, account.UA_name.view())) continue;
    if (QueueSyncRecord(kSyncAccountDeleted, batch, BytesOf(account)) != SyncResult::kDone) {
      return SyncResult::kFailed;
    }
  }
  if (AppendSyncBatch(batch) != SyncResult::kDone) return SyncResult::kFailed;
  return batch.records_lost ? SyncResult::kRecordsLost : SyncResult::kDone;
}

}  // namespace qm::netadmin
