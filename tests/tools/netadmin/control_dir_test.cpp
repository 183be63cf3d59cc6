/*
 * Drives the creation, opening, clearing, deletion and restoring of control directories on a
 * temporary drive and compares the files they leave byte for byte. The code under test is given
 * drive paths such as C:\CTRL, while the checks read the same files under host names such as
 * CTRL/LINKACL. Expected contents come from helpers that write at literal offsets instead of
 * through the record types, so a shifted field shows up as a mismatch. A test that needs a special
 * state creates a control directory first and then overwrites or adds files behind the back of the
 * code under test. A second drive, D, lets a spool record name a place outside the control
 * directory.
 */
#include "tools/netadmin/store/control_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/resource_record.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/spool_area.h"

namespace qm::netadmin {
namespace {

using testing::Filled;

constexpr const char* kCtrl = "C:\\CTRL";

// Stores the low byte first, so 0x8880 at 195 becomes 0x80 at 195 and 0x88 at 196. Writing single
// bytes also makes odd offsets such as 17 and 195 work. The caller must leave room for at + 1.
void PutU16(ByteVector& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A resource record as it lies on disk, built field by field.
ByteVector ResourceBytes(std::string_view description, std::string_view path, uint16_t rights) {
  // The vector starts zeroed, so whatever is not set below is expected to be zero on disk as well.
  ByteVector bytes(707);
  std::copy(description.begin(), description.end(), bytes.begin());
  // The length stands in front of the text, which is copied without a terminator. The text may
  // fill 66 to 193 at most, because the byte at 194 already belongs to the next entry.
  PutU16(bytes, 64, static_cast<uint16_t>(path.size()));
  std::copy(path.begin(), path.end(), bytes.begin() + 66);
  PutU16(bytes, 195, rights);  // the everybody entry: length byte 0 at 194, then the rights
  return bytes;
}

// The configuration of a new control directory, from the table of defaults.
ByteVector NewConfigBytes() {
  ByteVector bytes(314);
  // Each pair is an offset and a 16-bit value. The entry {2, 4096} puts 0x00 at 2 and 0x10 at 3.
  // Some offsets are odd because the record is packed, so it cannot be rebuilt as a plain array of
  // words.
  for (const auto& [at, value] : std::vector<std::pair<size_t, uint16_t>>{{0, 10},
                                                                          {2, 4096},
                                                                          {4, 6},
                                                                          {6, 1},
                                                                          {10, 512},
                                                                          {12, 1},
                                                                          {17, 33},
                                                                          {19, 32},
                                                                          {21, 2},
                                                                          {227, 100},
                                                                          {229, 2},
                                                                          {231, 50},
                                                                          {234, 128},
                                                                          {236, 512},
                                                                          {238, 1},
                                                                          {240, 12}}) {
    PutU16(bytes, at, value);
  }
  // These fields are one byte wide. PutU16 would also clear the byte behind them.
  for (const size_t at : {24, 39, 233}) bytes[at] = 1;
  bytes[26] = 9;
  // The tail is 18 bytes of 1 except for the 0 at 310. CompletesAnOlderConfiguration expects the
  // same tail to be added to a file that ends before it.
  for (size_t at = 296; at <= 313; ++at) bytes[at] = at == 310 ? 0 : 1;
  return bytes;
}

// The ten characters of the text are followed by 122 zero bytes, which makes the header 132 bytes
// long.
ByteVector QueueHeader() {
  ByteVector bytes(132);
  const std::string_view text = "Queue File";
  std::copy(text.begin(), text.end(), bytes.begin());
  return bytes;
}

// A failed query becomes 0xFFFF and not 0, because 0 is a real answer that one test expects. A
// missing file therefore fails the comparison instead of passing as one without attributes.
uint32_t Attributes(std::string_view path) { return GetFileAttributes(path).value_or(0xFFFF); }

// Adds drive D, backed by the host directory d, to the temporary drive C. A file is then reachable
// both as D:\SPOOL\QCONTROL and as d/SPOOL/QCONTROL.
class ControlDirTest : public testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    std::filesystem::create_directory(Host("d"));
    ASSERT_EQ(os2::MapDrive('D', Host("d")), NO_ERROR);
  }
  void TearDown() override {
    // The mapping is dropped before the base class tears down the tree that holds its host
    // directory.
    os2::UnmapDrive('D');
    TempDrive::TearDown();
  }

  // Sets the spool record's path, as a copied or restored control directory may hold it.
  void SetSpoolPath(const std::string& relative, std::string_view path) {
    // Replaces the whole record with one that has the empty description and the rights of a newly
    // created spool record, so the path is the only difference. Writing through the host also gets
    // past the read-only attribute that creation sets.
    WriteHost(relative + "/SPOOL.NET/LINKACL", ResourceBytes({}, path, 0x8000));
  }
};

TEST_F(ControlDirTest, CreatesEveryFileOfANewControlDirectory) {
  ASSERT_EQ(CreateControlDirectory(kCtrl), NO_ERROR);

  EXPECT_EQ(HostBytes("CTRL/LINKACL"),
            ResourceBytes("Server's Network Directory", "C:\\CTRL", 0x8880));
  EXPECT_EQ(HostBytes("CTRL/SPOOL.NET/LINKACL"), ResourceBytes({}, "C:\\CTRL\\SPOOL.NET", 0x8000));
  EXPECT_EQ(HostBytes("CTRL/SPOOL.NET/QCONTROL"), QueueHeader());
  EXPECT_EQ(HostBytes("CTRL/SYSTEM.NET/ACCOUNTS"), ByteVector{});
  EXPECT_EQ(HostBytes("CTRL/SYSTEM.NET/CONFIG"), NewConfigBytes());
  // Comparing the full recursive listing catches files that should not be there, which the content
  // checks above cannot do.
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Host("CTRL"))) {
    entries.push_back(std::filesystem::relative(entry.path(), Host("CTRL")).string());
  }
  EXPECT_THAT(entries, ::testing::UnorderedElementsAre("LINKACL", "SPOOL.NET", "SPOOL.NET/LINKACL",
                                                       "SPOOL.NET/QCONTROL", "SYSTEM.NET",
                                                       "SYSTEM.NET/ACCOUNTS", "SYSTEM.NET/CONFIG"));

  constexpr uint32_t kDirHidden = os2::kAttrDirectory | os2::kAttrHidden;
  EXPECT_EQ(Attributes("C:\\CTRL\\SPOOL.NET"), kDirHidden);
  EXPECT_EQ(Attributes("C:\\CTRL\\SYSTEM.NET"), kDirHidden);
  // Compared exactly and not by mask: a newly created record must not carry the archive bit,
  // whereas a rewritten one does, as the restore test shows.
  EXPECT_EQ(Attributes("C:\\CTRL\\LINKACL"), os2::kAttrReadOnly | os2::kAttrHidden);
  EXPECT_EQ(Attributes("C:\\CTRL\\SPOOL.NET\\LINKACL"), os2::kAttrReadOnly | os2::kAttrHidden);
  // The account files are as good as the passwords in them.
  EXPECT_EQ(HostMode("CTRL/SYSTEM.NET"), 0700);
  EXPECT_EQ(HostMode("CTRL/SYSTEM.NET/ACCOUNTS"), 0600);
  EXPECT_EQ(HostMode("CTRL/SYSTEM.NET/CONFIG"), 0600);

  // Ties the hand-written table to the record type. InitServerConfig must give the same 314 bytes,
  // so padding or a moved field in ServerConfigRecord fails here.
  ServerConfigRecord record;
  InitServerConfig(record);
  EXPECT_EQ(ByteVector(BytesOf(record).begin(), BytesOf(record).end()), NewConfigBytes());
}

TEST_F(ControlDirTest, CreatingOverAnOldOneKeepsItsRecordsAndRenewsTheQueueFile) {
  // The first path says where the files are made, the second which path the records name. LINKACL
  // lies in C:\CTRL here but names D:\SERVER\CTRL.
  ASSERT_EQ(CreateControlDirectory(kCtrl, "D:\\SERVER\\CTRL"), NO_ERROR);
  EXPECT_EQ(HostBytes("CTRL/LINKACL"),
            ResourceBytes("Server's Network Directory", "D:\\SERVER\\CTRL", 0x8880));
  // Letters and sizes that creation would not produce show which files were left alone. The queue
  // file is made longer than its 132-byte header, so renewing it must also cut the old tail off.
  WriteHost("CTRL/SYSTEM.NET/ACCOUNTS", Filled(256, 'A'));
  WriteHost("CTRL/SYSTEM.NET/CONFIG", Filled(314, 'C'));
  WriteHost("CTRL/SPOOL.NET/QCONTROL", Filled(500, 'Q'));

  // No second path is given this time, yet LINKACL must still name D:\SERVER\CTRL afterwards. An
  // existing record is kept and not brought into line with the new call.
  ASSERT_EQ(CreateControlDirectory(kCtrl), NO_ERROR);
  EXPECT_EQ(HostBytes("CTRL/SYSTEM.NET/ACCOUNTS"), Filled(256, 'A'));
  EXPECT_EQ(HostBytes("CTRL/SYSTEM.NET/CONFIG"), Filled(314, 'C'));
  EXPECT_EQ(HostBytes("CTRL/SPOOL.NET/QCONTROL"), QueueHeader());
  EXPECT_EQ(HostBytes("CTRL/LINKACL"),
            ResourceBytes("Server's Network Directory", "D:\\SERVER\\CTRL", 0x8880));
}

TEST_F(ControlDirTest, RefusesAPathThatLeavesNoRoomForTheSpoolDirectory) {
  // "\SPOOL.NET" behind the path must fit in 127 characters.
  const std::string fits = "C:\\" + std::string(114, 'F');
  // One character more: 3 + 115 + 10 makes 128, the first length that is refused.
  const std::string too_long = "C:\\" + std::string(115, 'L');
  ASSERT_EQ(fits.size() + 10, 127u);
  ASSERT_EQ(CreateControlDirectory(fits), NO_ERROR);
  const ByteVector spool = HostBytes(std::string(114, 'F') + "/SPOOL.NET/LINKACL");
  // The checks below index into the vector, so a wrong size has to end the test here.
  ASSERT_EQ(spool.size(), 707u);
  EXPECT_EQ(spool[64], 127);
  EXPECT_EQ(spool[66 + 126], 'T');
  EXPECT_EQ(spool[66 + 127], 0);  // the drive type is untouched

  // The length is checked before anything is created, so a refusal leaves no half-made directory
  // behind.
  EXPECT_EQ(CreateControlDirectory(too_long), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(HostExists(std::string(115, 'L')));
  // The limit also holds for the path that goes into the records. C:\SHORT would fit by itself,
  // but it must not be created either.
  EXPECT_EQ(CreateControlDirectory("C:\\SHORT", too_long), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(HostExists("SHORT"));
}

TEST_F(ControlDirTest, OpensTheConfigurationAndHoldsItAgainstOthers) {
  ASSERT_EQ(CreateControlDirectory(kCtrl), NO_ERROR);
  // A read-only configuration must not stop the opening. The attribute is taken off, which the
  // check for 0 below confirms.
  ASSERT_EQ(SetFileAttributes("C:\\CTRL\\SYSTEM.NET\\CONFIG", os2::kAttrReadOnly), NO_ERROR);
  ServerConfigFile first;
  EXPECT_EQ(first.OpenControlDirectory(kCtrl), OpenStatus::kOpened);
  EXPECT_EQ(Attributes("C:\\CTRL\\SYSTEM.NET\\CONFIG"), 0u);
  EXPECT_EQ(first.record().max_logins, 10);

  // Opening is exclusive: while first has the file, second gets kInUse, stays closed and keeps its
  // initial record.
  ServerConfigFile second;
  EXPECT_EQ(second.OpenControlDirectory(kCtrl), OpenStatus::kInUse);
  EXPECT_FALSE(second.is_open());
  EXPECT_EQ(second.record().max_logins, 2);  // still the record of no control directory

  // record() gives access to the copy in memory, and the change reaches the disk only through
  // WriteServerConfig. The value 77 fits in the low byte, so only byte 0 of the expected file
  // differs.
  first.record().max_logins = 77;
  EXPECT_EQ(first.WriteServerConfig(), WriteStatus::kWritten);
  ByteVector expected = NewConfigBytes();
  expected[0] = 77;
  // Read while first is still open, so the data must be in the file by the time WriteServerConfig
  // returns and not only after the close.
  EXPECT_EQ(HostBytes("CTRL/SYSTEM.NET/CONFIG"), expected);

  // Closing releases the file. The object that was refused before can be used again, and it reads
  // the 77 that first wrote. Writing through the closed object is an error.
  first.CloseControlDirectory();
  EXPECT_EQ(second.OpenControlDirectory(kCtrl), OpenStatus::kOpened);
  EXPECT_EQ(second.record().max_logins, 77);
  EXPECT_EQ(first.WriteServerConfig(), WriteStatus::kFileError);
}

TEST_F(ControlDirTest, CompletesAnOlderConfiguration) {
  ASSERT_EQ(CreateControlDirectory(kCtrl), NO_ERROR);
  // The file ends at 229, well before the full 314 bytes. The filler 0x22 makes every old byte
  // recognizable.
  ByteVector older = Filled(229, 0x22);
  WriteHost("CTRL/SYSTEM.NET/CONFIG", older);
  ServerConfigFile file;
  // This status is a warning and not a failure: the file is open, and the write below succeeds.
  ASSERT_EQ(file.OpenControlDirectory(kCtrl), OpenStatus::kOlderVersion);
  EXPECT_EQ(OpenStatusMessage(OpenStatus::kOlderVersion), 10007u);
  ASSERT_EQ(file.WriteServerConfig(), WriteStatus::kWritten);
  ByteVector expected = older;
  // The old 229 bytes stay, 229 to 295 become zero and only the tail from 296 gets defaults. Byte
  // 231, for example, is 0 here, although a new configuration holds 50 there.
  expected.resize(314);
  for (size_t at = 296; at <= 313; ++at) expected[at] = at == 310 ? 0 : 1;
  EXPECT_EQ(HostBytes("CTRL/SYSTEM.NET/CONFIG"), expected);
}

TEST_F(ControlDirTest, ReportsWhyAControlDirectoryCannotBeOpened) {
  ServerConfigFile file;
  EXPECT_EQ(file.OpenControlDirectory(""), OpenStatus::kInvalidName);
  EXPECT_EQ(file.OpenControlDirectory("C:\\NONE"), OpenStatus::kNotFound);
  // A SYSTEM.NET without a CONFIG is reported like a directory that does not exist at all.
  std::filesystem::create_directories(Host("EMPTY/SYSTEM.NET"));
  EXPECT_EQ(file.OpenControlDirectory("C:\\EMPTY"), OpenStatus::kNotFound);
  EXPECT_EQ(OpenStatusMessage(OpenStatus::kNotFound), 10010u);
  EXPECT_EQ(OpenStatusMessage(OpenStatus::kInUse), 10009u);
  EXPECT_EQ(OpenStatusMessage(OpenStatus::kFileError), 10012u);
  EXPECT_FALSE(file.is_open());
}

TEST_F(ControlDirTest, DeletesAControlDirectoryButNotWhatItShares) {
  ASSERT_EQ(CreateControlDirectory(kCtrl), NO_ERROR);
  // Besides the files that creation makes, SYSTEM.NET may hold these, and each has to go before
  // the directory itself can be removed.
  WriteHost("CTRL/SYSTEM.NET/ALIASES", Filled(128, 0));
  WriteHost("CTRL/SYSTEM.NET/ZCONTROL", Filled(16, 1));
  WriteHost("CTRL/SYSTEM.NET/PC.IMG", {});
  WriteHost("CTRL/SPOOL.NET/0001._SP", Filled(10, 1));
  // A shared directory loses its record and disappears if that leaves it empty. DATA keeps its
  // report and so remains, without LINKACL. NESTED is recognized by its own SYSTEM.NET and keeps
  // even its record.
  WriteHost("CTRL/EMPTY/LINKACL", Filled(707, 0));  // a shared directory
  WriteHost("CTRL/DATA/LINKACL", Filled(707, 0));   // one with files in it
  WriteHost("CTRL/DATA/REPORT.TXT", Filled(10, 1));
  WriteHost("CTRL/NESTED/LINKACL", Filled(707, 0));  // a nested control directory
  WriteHost("CTRL/NESTED/SYSTEM.NET/ACCOUNTS", {});
  WriteHost("CTRL/@LPT1", Filled(707, 0));  // a device resource
  WriteHost("CTRL/@BIG", Filled(708, 0));   // not a resource record
  // Read-only must not save a device record from deletion.
  ASSERT_EQ(SetFileAttributes("C:\\CTRL\\@LPT1", os2::kAttrReadOnly), NO_ERROR);

  // An error here does not mean that nothing happened. Whatever belongs to the control directory
  // is deleted, and the call fails because the directory is not empty at the end.
  EXPECT_NE(DeleteControlDirectory(kCtrl), NO_ERROR);  // what is left keeps it
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Host("CTRL"))) {
    left.push_back(std::filesystem::relative(entry.path(), Host("CTRL")).string());
  }
  EXPECT_THAT(left, ::testing::UnorderedElementsAre("DATA", "DATA/REPORT.TXT", "NESTED",
                                                    "NESTED/LINKACL", "NESTED/SYSTEM.NET",
                                                    "NESTED/SYSTEM.NET/ACCOUNTS", "@BIG"));

  // The counterpart: with nothing foreign inside, the directory itself goes too and the call
  // succeeds.
  ASSERT_EQ(CreateControlDirectory("C:\\OTHER"), NO_ERROR);
  EXPECT_EQ(DeleteControlDirectory("C:\\OTHER"), NO_ERROR);
  EXPECT_FALSE(HostExists("OTHER"));
}

TEST_F(ControlDirTest, ClearsTheSpoolDirectoryThatTheSpoolRecordNames) {
  ASSERT_EQ(CreateControlDirectory(kCtrl), NO_ERROR);
  SetSpoolPath("CTRL", "D:\\SPOOL");
  WriteHost("d/SPOOL/A._SP", {});
  WriteHost("d/SPOOL/QCONTROL", QueueHeader());
  WriteHost("d/SPOOL/KEEP.TXT", {});
  // The queue file must go even when it is read-only.
  ASSERT_EQ(SetFileAttributes("D:\\SPOOL\\QCONTROL", os2::kAttrReadOnly), NO_ERROR);
  EXPECT_EQ(ReadSpoolDirectory(kCtrl), "D:\\SPOOL");

  // Only spool files and QCONTROL are removed from the named directory. KEEP.TXT stays, since the
  // directory may hold files of other origin.
  EXPECT_TRUE(ClearSpoolArea(kCtrl));
  EXPECT_FALSE(HostExists("d/SPOOL/A._SP"));
  EXPECT_FALSE(HostExists("d/SPOOL/QCONTROL"));
  EXPECT_TRUE(HostExists("d/SPOOL/KEEP.TXT"));
}

TEST_F(ControlDirTest, LeavesAnotherControlDirectorysSpoolAreaAlone) {
  ASSERT_EQ(CreateControlDirectory("C:\\LIVE"), NO_ERROR);
  WriteHost("LIVE/SPOOL.NET/JOB._SP", Filled(10, 1));
  // A copy of LIVE whose spool record still names LIVE's spool directory.
  ASSERT_EQ(CreateControlDirectory("C:\\COPY"), NO_ERROR);
  SetSpoolPath("COPY", "C:\\LIVE\\SPOOL.NET");
  WriteHost("COPY/SPOOL.NET/OLD._SP", Filled(10, 1));

  // Success also proves that OLD._SP was cleared from COPY's own SPOOL.NET, as a file left there
  // would have kept the directory.
  EXPECT_EQ(DeleteControlDirectory("C:\\COPY"), NO_ERROR);
  EXPECT_FALSE(HostExists("COPY"));
  EXPECT_EQ(HostBytes("LIVE/SPOOL.NET/JOB._SP"), Filled(10, 1));
  EXPECT_EQ(HostBytes("LIVE/SPOOL.NET/QCONTROL"), QueueHeader());

  // Nor one that a network path names.
  ASSERT_EQ(CreateControlDirectory("C:\\REMOTE"), NO_ERROR);
  SetSpoolPath("REMOTE", "\\\\SERVER\\LAN-CTRL.DIR\\SPOOL.NET");
  WriteHost("REMOTE/SPOOL.NET/OLD._SP", Filled(10, 1));
  // With a network path in the record, the clearing falls back to the control directory's own
  // SPOOL.NET and still reports success.
  EXPECT_TRUE(ClearSpoolArea("C:\\REMOTE"));
  EXPECT_FALSE(HostExists("REMOTE/SPOOL.NET/OLD._SP"));
  EXPECT_FALSE(HostExists("REMOTE/SPOOL.NET/QCONTROL"));
  EXPECT_EQ(HostBytes("LIVE/SPOOL.NET/JOB._SP"), Filled(10, 1));
}

TEST_F(ControlDirTest, ReadsTheSpoolPathWithinItsField) {
  ASSERT_EQ(CreateControlDirectory(kCtrl), NO_ERROR);
  // A stored length beyond the field, and a path that fills it without a NUL.
  ByteVector record = ResourceBytes({}, {}, 0x8000);
  // The stored length 300 must be cut to 127. The fill covers 128 bytes, 66 to 193, but the last
  // of them is not part of the path, so 127 letters come back.
  PutU16(record, 64, 300);
  std::fill(record.begin() + 66, record.begin() + 194, 'P');
  WriteHost("CTRL/SPOOL.NET/LINKACL", record);
  EXPECT_EQ(ReadSpoolDirectory(kCtrl), std::string(127, 'P'));

  // A record shorter than its first 132 bytes names no spool directory.
  WriteHost("CTRL/SPOOL.NET/LINKACL", ByteVector(record.begin(), record.begin() + 131));
  WriteHost("CTRL/SPOOL.NET/A._SP", {});
  EXPECT_EQ(ReadSpoolDirectory(kCtrl), std::nullopt);
  // Unlike a network path, an unreadable record gives no fallback: the call fails and the control
  // directory's own spool files stay.
  EXPECT_FALSE(ClearSpoolArea(kCtrl));
  EXPECT_TRUE(HostExists("CTRL/SPOOL.NET/A._SP"));
  EXPECT_TRUE(HostExists("CTRL/SPOOL.NET/QCONTROL"));
}

TEST_F(ControlDirTest, RemovesOnlyTheRemoteBootFiles) {
  ASSERT_EQ(CreateControlDirectory(kCtrl), NO_ERROR);
  // One name for each pattern that has to go, and F.TXT as one that matches none of them.
  for (const char* name : {"RPL.DB", "A.TYP", "B.BST", "C.BSD", "D.IMG", "E.IMD", "F.TXT"}) {
    WriteHost(Concat("CTRL/SYSTEM.NET/", name), {});
  }
  RemoveRemoteBootFiles(kCtrl);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(Host("CTRL/SYSTEM.NET"))) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(left, ::testing::UnorderedElementsAre("ACCOUNTS", "CONFIG", "F.TXT"));
}

TEST_F(ControlDirTest, RewritesTheRecordsOfARestoredControlDirectory) {
  // Restored from an archive of C:\LIVE into C:\NEW.
  ASSERT_EQ(CreateControlDirectory("C:\\NEW", "C:\\LIVE"), NO_ERROR);
  // The first path locates the restored files, the second is what their records shall name from
  // now on.
  ASSERT_EQ(RewriteRestoredPaths("C:\\NEW", "C:\\NEW"), NO_ERROR);
  EXPECT_EQ(HostBytes("NEW/LINKACL"),
            ResourceBytes("Server's Network Directory", "C:\\NEW", 0x8880));
  EXPECT_EQ(HostBytes("NEW/SPOOL.NET/LINKACL"), ResourceBytes({}, "C:\\NEW\\SPOOL.NET", 0x8000));
  EXPECT_EQ(Attributes("C:\\NEW\\LINKACL"),
            os2::kAttrReadOnly | os2::kAttrHidden | os2::kAttrArchived);

  // A spool directory of its own stays as it is.
  SetSpoolPath("NEW", "D:\\SPOOL");
  // The new path applies to the control directory's own record. The spool record names a directory
  // on another drive, so it must not be turned into C:\ELSEWHERE\SPOOL.NET.
  ASSERT_EQ(RewriteRestoredPaths("C:\\NEW", "C:\\ELSEWHERE"), NO_ERROR);
  EXPECT_EQ(HostBytes("NEW/SPOOL.NET/LINKACL"), ResourceBytes({}, "D:\\SPOOL", 0x8000));
  EXPECT_EQ(RewriteRestoredPaths("C:\\NEW", "C:\\" + std::string(115, 'L')),
            ERROR_FILENAME_EXCED_RANGE);
}
}  // namespace
}  // namespace qm::netadmin
