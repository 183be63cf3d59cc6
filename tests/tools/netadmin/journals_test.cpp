/*
 * Checks the journals that pass account changes on: a journal file is a header followed by records
 * of the same size, and ACCTSYNC in the control directory names the journals to write. The tests
 * build such files byte by byte on a temporary drive, run one store operation and parse the result
 * back. Single appends read ACCTSYNC themselves, while batches are given their names, collect
 * records in memory and write them when the buffer fills or AppendSyncBatch is called. An import
 * joins both halves: it prepares the journals, compares two account files and appends the
 * differences.
 */
#include "tools/netadmin/store/journals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/api/records.h"
#include "tests/tools/netadmin/temp_drive.h"

namespace qm::netadmin {
namespace {

using ::testing::ElementsAre;

// The store is given OS/2 style paths and the fixture's helpers take host paths, so C:\CTRL here
// and "CTRL" in Host() or WriteHost() are the same directory.
constexpr const char* kCtrl = "C:\\CTRL";

// Sets just the fields that the tests vary; the others keep the defaults of AccountSyncHeader,
// which must therefore describe a valid empty journal. The preparation test relies on this when it
// compares a new journal with Header(0, 0) byte for byte.
ByteVector Header(uint16_t sequence, uint8_t flags, uint8_t hold = 0) {
  AccountSyncHeader header;
  header.sequence = sequence;
  header.flags = flags;
  header.hold = hold;
  return ByteVector(BytesOf(header).begin(), BytesOf(header).end());
}

// Kind 0 stands for a free slot, 1 for an added account, 2 for a deleted one and 3 for a changed
// one. The fill byte marks the account data, so that a test can tell which record ended up where.
ByteVector Record(uint16_t kind, uint16_t sequence, uint8_t fill) {
  AccountSyncRecord record;
  record.kind = kind;
  record.sequence = sequence;
  record.account.fill(fill);
  return ByteVector(BytesOf(record).begin(), BytesOf(record).end());
}

// A journal's header and records as stored.
struct Parsed {
  AccountSyncHeader header;
  std::vector<AccountSyncRecord> records;
};
// Reads the header from the first slot and a record from each whole slot after it, so a file of
// two slots gives one record. Free slots are kept, which lets tests check positions as well as
// contents.
Parsed Parse(const ByteVector& bytes) {
  Parsed parsed;
  EXPECT_GE(bytes.size(), kSyncRecordSize);
  EXPECT_EQ(bytes.size() % kSyncRecordSize, 0u);
  // The expectations above do not end the function, and a fatal assertion cannot be used where a
  // value is returned. Without this exit a short file would be read past its end.
  if (bytes.size() < kSyncRecordSize) return parsed;
  CopyBytes(Bytes(bytes).first(kSyncRecordSize), MutableBytesOf(parsed.header));
  for (size_t at = kSyncRecordSize; at + kSyncRecordSize <= bytes.size(); at += kSyncRecordSize) {
    AccountSyncRecord record;
    CopyBytes(Bytes(bytes).subspan(at, kSyncRecordSize), MutableBytesOf(record));
    parsed.records.push_back(record);
  }
  return parsed;
}

// Kinds in file order, with 0 for each free slot, so one comparison shows both what was written
// and where.
std::vector<uint16_t> Kinds(const Parsed& parsed) {
  std::vector<uint16_t> kinds;
  for (const AccountSyncRecord& record : parsed.records) kinds.push_back(record.kind);
  return kinds;
}

class JournalsTest : public testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    std::filesystem::create_directories(Host("CTRL/SYSTEM.NET"));
    std::filesystem::create_directories(Host("SYNC"));
  }

  // ACCTSYNC with one 128-byte record per text.
  void WriteTargets(const std::vector<std::string>& texts) {
    // Each name is padded with zeros to the fixed record size, because the file has no separators:
    // a name's position alone tells where it starts.
    ByteVector file;
    for (const std::string& text : texts) {
      ByteVector record(kSyncTargetNameSize, 0);
      CopyBytes(AsBytes(text), record);
      file.insert(file.end(), record.begin(), record.end());
    }
    WriteHost("CTRL/SYSTEM.NET/ACCTSYNC", file);
  }

  // Record n gets sequence n and the fill 0x40 + n, free slots included, so the third record is
  // filled with 0x42 wherever it is moved later. The fill wraps to 0 at record 192, so in long
  // journals it does not identify a record.
  static ByteVector Journal(uint16_t sequence, uint8_t flags, const std::vector<uint16_t>& kinds,
                            uint8_t hold = 0) {
    ByteVector bytes = Header(sequence, flags, hold);
    uint16_t number = 0;
    for (uint16_t kind : kinds) {
      const ByteVector record = Record(kind, number, static_cast<uint8_t>(0x40 + number));
      bytes.insert(bytes.end(), record.begin(), record.end());
      ++number;
    }
    return bytes;
  }

  static ByteVector Account(uint8_t fill) { return ByteVector(kSyncAccountSize, fill); }
};

TEST_F(JournalsTest, TargetsAreTrimmedAndCutAtTheirNul) {
  // The third text needs its explicit length of 9, since a plain literal would end at the NUL and
  // the part behind it would never reach the file.
  WriteTargets({"  C:\\SYNC\\J1.DAT  ", "\t C:\\SYNC\\J2.DAT\r\n", std::string("C:\\A\0C:\\B", 9)});
  Result<std::vector<std::string>> names = ReadSyncTargets(kCtrl, 500);
  ASSERT_TRUE(names.ok());
  EXPECT_THAT(*names, ElementsAre("C:\\SYNC\\J1.DAT", "C:\\SYNC\\J2.DAT", "C:\\A"));

  // The second argument limits how many names are returned, counted from the start of the file.
  Result<std::vector<std::string>> first = ReadSyncTargets(kCtrl, 1);
  ASSERT_TRUE(first.ok());
  EXPECT_THAT(*first, ElementsAre("C:\\SYNC\\J1.DAT"));
}

TEST_F(JournalsTest, WithoutTargetsNothingIsJournalled) {
  // No ACCTSYNC has been written here. That is a normal setup and counts as success, unlike lost
  // records.
  EXPECT_EQ(AppendSyncRecords(kSyncAccountAdded, kCtrl, Account(1)), SyncResult::kNoTargets);
  EXPECT_TRUE(SyncSucceeded(SyncResult::kNoTargets));
  EXPECT_FALSE(SyncSucceeded(SyncResult::kRecordsLost));
}

TEST_F(JournalsTest, FirstAppendCreatesAPrivateJournal) {
  WriteTargets({"  C:\\SYNC\\J1.DAT  "});
  // A datum longer than an account record keeps its first 128 bytes.
  ByteVector data = Account(0x5A);
  data.resize(144, 0xEE);
  ASSERT_EQ(AppendSyncRecords(kSyncAccountAdded, kCtrl, data), SyncResult::kDone);

  const ByteVector bytes = HostBytes("SYNC/J1.DAT");
  ASSERT_EQ(bytes.size(), 2u * kSyncRecordSize);
  const Parsed journal = Parse(bytes);
  EXPECT_EQ(journal.header.record_size, 144);
  // The header holds the number that the next record will get: the first record took 0 and left 1
  // behind.
  EXPECT_EQ(journal.header.sequence, 1);
  EXPECT_EQ(journal.header.flags, 7);
  EXPECT_EQ(journal.header.one_a, 1);
  EXPECT_EQ(journal.header.one_b, 1);
  EXPECT_EQ(journal.header.hold, 0);
  EXPECT_EQ(journal.header.data_offset, 16);
  ASSERT_EQ(journal.records.size(), 1u);
  EXPECT_EQ(journal.records[0].kind, kSyncAccountAdded);
  EXPECT_EQ(journal.records[0].sequence, 0);
  EXPECT_EQ(ByteVector(journal.records[0].account.begin(), journal.records[0].account.end()),
            Account(0x5A));
  EXPECT_EQ(HostMode("SYNC/J1.DAT") & 077, 0);

  // A short datum is padded with zeros; the second record carries the header's sequence.
  ASSERT_EQ(AppendSyncRecords(kSyncAccountChanged, kCtrl, ByteVector(3, 0x11)), SyncResult::kDone);
  const Parsed again = Parse(HostBytes("SYNC/J1.DAT"));
  ASSERT_EQ(again.records.size(), 2u);
  EXPECT_EQ(again.records[1].sequence, 1);
  // Byte 2 is the last of the three bytes given and byte 3 the first of the padding.
  EXPECT_EQ(again.records[1].account[2], 0x11);
  EXPECT_EQ(again.records[1].account[3], 0);
  EXPECT_EQ(again.header.sequence, 2);
}

TEST_F(JournalsTest, SingleAppendTakesTheFirstFreeSlot) {
  WriteTargets({"C:\\SYNC\\J1.DAT"});
  // Only the middle slot is free. The new record goes there with the header's number 9, not one
  // that suits its position, so sequence numbers need not rise through the file.
  WriteHost("SYNC/J1.DAT", Journal(9, 0, {1, 0, 3}));
  ASSERT_EQ(AppendSyncRecords(kSyncAccountDeleted, kCtrl, Account(2)), SyncResult::kDone);
  const Parsed journal = Parse(HostBytes("SYNC/J1.DAT"));
  EXPECT_THAT(Kinds(journal), ElementsAre(1, 2, 3));
  EXPECT_EQ(journal.records[1].sequence, 9);
  EXPECT_EQ(journal.header.sequence, 10);
  EXPECT_EQ(journal.header.flags, 7);
}

TEST_F(JournalsTest, AFullJournalFailsAndStopsTheAppend) {
  // The full journal comes first on purpose: the append gives up at the first target that fails,
  // so J2.DAT, which would otherwise be created, must not appear.
  WriteTargets({"C:\\SYNC\\FULL.DAT", "C:\\SYNC\\J2.DAT"});
  const ByteVector full = Journal(500, 7, std::vector<uint16_t>(kSyncJournalRecords, 1));
  ASSERT_EQ(full.size(), kSyncJournalMaxSize);
  WriteHost("SYNC/FULL.DAT", full);
  EXPECT_EQ(AppendSyncRecords(kSyncAccountAdded, kCtrl, Account(3)), SyncResult::kFailed);
  EXPECT_EQ(HostBytes("SYNC/FULL.DAT"), full);
  EXPECT_FALSE(HostExists("SYNC/J2.DAT"));
}

// ACCTSYNC may come from elsewhere: files that are no journal are never written.
TEST_F(JournalsTest, FilesThatAreNoJournalStayUntouched) {
  // One wrong byte in an otherwise valid header is enough to be refused.
  ByteVector wrong_size = Header(0, 0);
  wrong_size[0] = 128;
  ByteVector wrong_offset = Header(0, 0);
  wrong_offset[8] = 0;
  const ByteVector text(400, 'x');
  const ByteVector short_file(100, 0);
  for (const ByteVector& contents : {wrong_size, wrong_offset, text, short_file}) {
    WriteTargets({"C:\\SYNC\\OTHER.DAT"});
    WriteHost("SYNC/OTHER.DAT", contents);
    EXPECT_EQ(AppendSyncRecords(kSyncAccountAdded, kCtrl, Account(4)), SyncResult::kFailed);
    EXPECT_EQ(PrepareSyncJournals({"C:\\SYNC\\OTHER.DAT"}), SyncResult::kFailed);
    SyncBatch batch{.names = {"C:\\SYNC\\OTHER.DAT"}};
    // Queuing succeeds because a single record only goes into the buffer; the target is not opened
    // until the batch is appended, and the failure shows there.
    ASSERT_EQ(QueueSyncRecord(kSyncAccountAdded, batch, Account(4)), SyncResult::kDone);
    EXPECT_EQ(AppendSyncBatch(batch), SyncResult::kFailed);
    EXPECT_EQ(HostBytes("SYNC/OTHER.DAT"), contents);
  }

  WriteTargets({""});
  EXPECT_EQ(AppendSyncRecords(kSyncAccountAdded, kCtrl, Account(4)), SyncResult::kFailed);
}

TEST_F(JournalsTest, SymbolicLinksAreNotFollowed) {
  // The link's target is a valid journal with room left, so a refusal can only come from the link
  // itself. The dangling link covers creation: following it would make NOWHERE.DAT.
  const ByteVector victim = Journal(1, 0, {1});
  WriteHost("SYNC/REAL.DAT", victim);
  std::filesystem::create_symlink("REAL.DAT", Host("SYNC/LINK.DAT"));
  std::filesystem::create_symlink("NOWHERE.DAT", Host("SYNC/DANGLING.DAT"));
  WriteTargets({"C:\\SYNC\\LINK.DAT"});
  EXPECT_EQ(AppendSyncRecords(kSyncAccountAdded, kCtrl, Account(5)), SyncResult::kFailed);
  EXPECT_EQ(PrepareSyncJournals({"C:\\SYNC\\LINK.DAT"}), SyncResult::kFailed);
  WriteTargets({"C:\\SYNC\\DANGLING.DAT"});
  EXPECT_EQ(AppendSyncRecords(kSyncAccountAdded, kCtrl, Account(5)), SyncResult::kFailed);
  EXPECT_EQ(HostBytes("SYNC/REAL.DAT"), victim);
  EXPECT_FALSE(HostExists("SYNC/NOWHERE.DAT"));
}

TEST_F(JournalsTest, PreparationCompactsResetsOrHolds) {
  // The header decides each outcome. Flags 7 with free slots means compaction that keeps the
  // sequence, flags 0 means the records are dropped and numbering restarts at 0, and a hold of 1
  // leaves the file alone even though it has a free slot.
  WriteHost("SYNC/UNREAD.DAT", Journal(4, 7, {1, 0, 3, 0}));
  WriteHost("SYNC/READ.DAT", Journal(4, 0, {1, 2}));
  WriteHost("SYNC/HELD.DAT", Journal(4, 7, {1, 0}, 1));
  WriteHost("SYNC/EMPTY.DAT", Journal(4, 7, {}));
  ASSERT_EQ(PrepareSyncJournals({"C:\\SYNC\\UNREAD.DAT", "C:\\SYNC\\READ.DAT", "C:\\SYNC\\HELD.DAT",
                                 "C:\\SYNC\\EMPTY.DAT\rjunk", "C:\\SYNC\\NEW.DAT"}),
            SyncResult::kDone);

  const Parsed compacted = Parse(HostBytes("SYNC/UNREAD.DAT"));
  EXPECT_THAT(Kinds(compacted), ElementsAre(1, 3));
  EXPECT_EQ(compacted.records[1].account[0], 0x42);  // the third record, moved up
  EXPECT_EQ(compacted.header.sequence, 4);
  EXPECT_EQ(HostMode("SYNC/UNREAD.DAT") & 077, 0);
  EXPECT_FALSE(HostExists("SYNC/TAA.AAA"));

  const Parsed reset = Parse(HostBytes("SYNC/READ.DAT"));
  EXPECT_TRUE(reset.records.empty());
  EXPECT_EQ(reset.header.sequence, 0);
  EXPECT_EQ(reset.header.flags, 1);

  EXPECT_EQ(HostBytes("SYNC/HELD.DAT"), Journal(4, 7, {1, 0}, 1));
  EXPECT_EQ(HostBytes("SYNC/EMPTY.DAT"), Journal(4, 7, {}));
  EXPECT_EQ(HostBytes("SYNC/NEW.DAT"), Header(0, 0));
}

// The temporary file is made, never taken over: one that is there already is someone else's.
TEST_F(JournalsTest, CompactionLeavesAForeignTemporaryFileAndTheJournal) {
  // The free slot in the middle is what makes compaction, and with it the temporary file,
  // necessary.
  const ByteVector journal = Journal(2, 7, {1, 0, 3});
  const ByteVector foreign(10, 'f');
  WriteHost("SYNC/J1.DAT", journal);
  WriteHost("SYNC/TAA.AAA", foreign);
  EXPECT_EQ(PrepareSyncJournals({"C:\\SYNC\\J1.DAT"}), SyncResult::kFailed);
  EXPECT_EQ(HostBytes("SYNC/J1.DAT"), journal);
  EXPECT_EQ(HostBytes("SYNC/TAA.AAA"), foreign);

  // The temporary name replaces whatever follows the last backslash, slash or colon, which keeps
  // the file beside its journal. A bare name has no such part and is an error.
  EXPECT_FALSE(SyncTempPath("J1.DAT").ok());
  EXPECT_EQ(*SyncTempPath("C:J1.DAT"), "C:TAA.AAA");
  EXPECT_EQ(*SyncTempPath("C:\\SYNC/J1.DAT"), "C:\\SYNC/TAA.AAA");
}

TEST_F(JournalsTest, BatchAppendsWhatFitsAndReportsTheRest) {
  // Room for exactly 10 records.
  const ByteVector nearly_full = Journal(490, 1, std::vector<uint16_t>(490, 1));
  WriteHost("SYNC/NEAR.DAT", nearly_full);
  SyncBatch batch{.names = {"C:\\SYNC\\NEAR.DAT", "C:\\SYNC\\J2.DAT"}};
  for (uint8_t i = 0; i < 40; ++i) {
    ASSERT_EQ(QueueSyncRecord(kSyncAccountChanged, batch, Account(i)), SyncResult::kDone);
  }
  // 35 were flushed when the 36th came.
  EXPECT_EQ(batch.position, 5u);
  // Writes the five records still buffered. NEAR.DAT had taken numbers 0 to 9 of the first 35 and
  // lost the rest, yet the result is kDone: in a batch a full journal sets records_lost and does
  // not keep J2.DAT from getting all 40.
  ASSERT_EQ(AppendSyncBatch(batch), SyncResult::kDone);
  EXPECT_TRUE(batch.records_lost);

  const Parsed near = Parse(HostBytes("SYNC/NEAR.DAT"));
  ASSERT_EQ(near.records.size(), 500u);
  EXPECT_EQ(near.header.sequence, 500);
  EXPECT_EQ(near.records[490].sequence, 490);
  EXPECT_EQ(near.records[499].sequence, 499);
  EXPECT_EQ(near.records[499].account[0], 9);

  const Parsed fresh = Parse(HostBytes("SYNC/J2.DAT"));
  ASSERT_EQ(fresh.records.size(), 40u);
  EXPECT_EQ(fresh.header.sequence, 40);
  EXPECT_EQ(fresh.header.flags, 1);
  for (uint16_t i = 0; i < 40; ++i) {
    EXPECT_EQ(fresh.records[i].sequence, i);
    EXPECT_EQ(fresh.records[i].kind, kSyncAccountChanged);
    EXPECT_EQ(fresh.records[i].account[0], i);
  }
}

TEST_F(JournalsTest, HeldJournalStillReceivesTheBatch) {
  WriteHost("SYNC/HELD.DAT", Journal(3, 7, {1, 0}, 1));
  const std::vector<std::string> names = {"C:\\SYNC\\HELD.DAT"};
  ASSERT_EQ(PrepareSyncJournals(names), SyncResult::kDone);
  SyncBatch batch{.names = names};
  ASSERT_EQ(QueueSyncRecord(kSyncAccountAdded, batch, Account(7)), SyncResult::kDone);
  ASSERT_EQ(AppendSyncBatch(batch), SyncResult::kDone);
  EXPECT_FALSE(batch.records_lost);
  const Parsed held = Parse(HostBytes("SYNC/HELD.DAT"));
  // A batch adds at the end and leaves the free slot as it is, whereas a single append would have
  // filled it. The hold survives the write.
  EXPECT_THAT(Kinds(held), ElementsAre(1, 0, 1));
  EXPECT_EQ(held.records[2].sequence, 3);
  EXPECT_EQ(held.header.sequence, 4);
  EXPECT_EQ(held.header.flags, 1);
  EXPECT_EQ(held.header.hold, 1);
}

ByteVector Accounts(const std::vector<std::string>& names) {
  ByteVector file;
  for (const std::string& name : names) {
    USER_ACCOUNT account;
    account.UA_name.Assign(name);
    account.UA_internal.fill(name.empty() ? 0x77 : 0);  // a deleted account's password bytes
    file.insert(file.end(), BytesOf(account).begin(), BytesOf(account).end());
  }
  return file;
}

TEST_F(JournalsTest, ImportJournalsAddedChangedAndDeletedAccountsOnly) {
  // ALICE and alice must match without regard to case, or the import would be journalled as one
  // deletion and one addition. Entries of the new file come first in its order, then the accounts
  // found only in the old one, here BOB.
  const ByteVector old_file = Accounts({"ALICE", "", "BOB", ""});
  const ByteVector new_file = Accounts({"alice", "CAROL", "", "GUEST*"});
  WriteHost("CTRL/SYSTEM.NET/ACCOUNTS", old_file);
  WriteHost("CTRL/SYSTEM.NET/AA.AAA", new_file);
  const std::string old_path = "C:\\CTRL\\SYSTEM.NET\\ACCOUNTS";
  const std::string new_path = "C:\\CTRL\\SYSTEM.NET\\AA.AAA";

  EXPECT_EQ(JournalImportChanges(kCtrl, old_path, new_path), SyncResult::kNoTargets);
  EXPECT_FALSE(HostExists("SYNC/J1.DAT"));

  WriteTargets({"C:\\SYNC\\J1.DAT"});
  WriteHost("SYNC/J1.DAT", Journal(5, 0, {1, 1}));
  ASSERT_EQ(JournalImportChanges(kCtrl, old_path, new_path), SyncResult::kDone);
  const Parsed journal = Parse(HostBytes("SYNC/J1.DAT"));
  // The read journal was reset first; the separator records are not changes.
  EXPECT_THAT(Kinds(journal), ElementsAre(3, 1, 1, 2));
  std::vector<std::string> names;
  for (const AccountSyncRecord& record : journal.records) {
    USER_ACCOUNT account;
    CopyBytes(record.account, MutableBytesOf(account));
    names.push_back(account.UA_name.str());
  }
  EXPECT_THAT(names, ElementsAre("alice", "CAROL", "GUEST*", "BOB"));
  EXPECT_EQ(journal.header.sequence, 4);
  EXPECT_EQ(HostBytes("CTRL/SYSTEM.NET/AA.AAA"), new_file);

  // A full journal takes nothing and the loss is reported.
  WriteHost("SYNC/J1.DAT", Journal(500, 0, std::vector<uint16_t>(kSyncJournalRecords, 1), 1));
  // The hold matters here: with flags 0 and no hold, preparation would empty the journal and all
  // four changes would fit.
  EXPECT_EQ(JournalImportChanges(kCtrl, old_path, new_path), SyncResult::kRecordsLost);

  // An old file that cannot be read is a failure and is not taken as an empty list, which would
  // report every account as added.
  EXPECT_EQ(JournalImportChanges(kCtrl, "C:\\CTRL\\MISSING", new_path), SyncResult::kFailed);
}

}  // namespace
}  // namespace qm::netadmin
