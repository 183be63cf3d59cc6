/*
 * Exercises the backup archive from both ends: a control directory is written to an archive, the
 * archive is read back or damaged, and a restore is judged by the files it leaves on the host. The
 * fixture builds one varied source directory for the tests that touch files. Directories are
 * compared as maps from relative path to bytes, so one expectation covers a whole tree. Damaged
 * archives are put together from a good header and hand-made entries. Status and side effects are
 * both checked, since a failed backup or restore must leave what was there before.
 */
#include "tools/netadmin/store/backup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "formats/resource_record.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/resources.h"

namespace qm::netadmin {
namespace {

using testing::Filled;

// Everything below a host directory: each path with its bytes (directories with none).
using Tree = std::map<std::string, ByteVector>;

// Gives only the entry record, never the file data: a caller that passes a non-zero size appends
// the data itself, or leaves it short on purpose.
ByteVector Entry(std::string_view name, uint8_t attributes, uint32_t size) {
  ArchiveEntryRecord record{};
  record.name.AssignTerminated(name);
  record.attributes = attributes;
  record.size = size;
  const Bytes bytes = BytesOf(record);
  return ByteVector(bytes.begin(), bytes.end());
}

ByteVector Concat(std::initializer_list<ByteVector> parts) {
  ByteVector all;
  for (const ByteVector& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class BackupTest : public testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    ASSERT_EQ(CreateControlDirectory("C:\\CTRL"), NO_ERROR);
    WriteHost("CTRL/SYSTEM.NET/ACCOUNTS", Filled(3000, 0x41));  // more than one copy piece
    WriteHost("CTRL/DATA/LINKACL", Filled(707, 7));
    WriteHost("CTRL/DATA/SUB/DEEP.TXT", Filled(10, 9));
    std::filesystem::create_directories(Host("CTRL/EMPTY"));
    WriteHost("CTRL/LOCKED.DAT", Filled(5, 1));
    ASSERT_EQ(SetFileDateTime("C:\\CTRL\\LOCKED.DAT", os2::PackedDate::From(2001, 2, 3),
                              os2::PackedTime::From(4, 5, 6)),
              NO_ERROR);
    ASSERT_EQ(SetFileAttributes("C:\\CTRL\\LOCKED.DAT", os2::kAttrReadOnly | os2::kAttrHidden),
              NO_ERROR);
  }

  // Keys are what is left of each path once the root is cut off, so trees under different roots
  // can be equal: CTRL/DATA/LINKACL becomes "/DATA/LINKACL". Dates and attributes are not
  // included. The iterator does not descend into a symbolic link to a directory; such a link is an
  // entry without bytes.
  Tree HostTree(const std::string& relative) const {
    Tree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Host(relative))) {
      const std::string name = entry.path().string().substr(Host(relative).size());
      tree[name] = entry.is_directory() ? ByteVector{} : HostBytes(relative + name);
    }
    return tree;
  }

  ParsedArchive Parsed(const std::string& relative) const {
    const ByteVector bytes = HostBytes(relative);
    ParseResult result = ParseArchive(bytes);
    EXPECT_EQ(result.status, kArchiveDone);
    // Members point into the bytes, which end here.
    for (ArchiveMember& member : result.archive.members) member.data = {};
    return result.archive;
  }
};

TEST_F(BackupTest, RestoreGivesBackTheBackedUpDirectory) {
  ASSERT_EQ(WriteBackupArchive("C:\\CTRL", "C:\\ARCH.BAK"), kArchiveDone);
  EXPECT_EQ(HostMode("ARCH.BAK"), 0600);
  EXPECT_FALSE(HostExists("ARCH.BAK.TMP"));

  std::string source;
  ASSERT_EQ(ReadArchiveHeader("C:\\ARCH.BAK", &source), 0u);
  EXPECT_EQ(source, "C:\\CTRL");

  // The empty subdirectory has its entry, with the directory attribute and no data.
  bool empty_found = false;
  for (const ArchiveMember& member : Parsed("ARCH.BAK").members) {
    if (member.name == "EMPTY") empty_found = member.is_directory();
  }
  EXPECT_TRUE(empty_found);

  // A plain directory as the target: the restored SYSTEM.NET is still kept to its owner.
  std::filesystem::create_directories(Host("NEW"));
  ASSERT_EQ(RestoreBackupArchive("C:\\NEW", "C:\\ARCH.BAK", "C:\\NEW"), kArchiveDone);
  EXPECT_EQ(HostMode("NEW/SYSTEM.NET"), 0700);
  Tree before = HostTree("CTRL");
  Tree after = HostTree("NEW");
  // The root and spool records were given the new directory's path; everything else is equal.
  for (const char* rewritten : {"/LINKACL", "/SPOOL.NET/LINKACL"}) {
    EXPECT_NE(before[rewritten], after[rewritten]);
    before.erase(rewritten);
    after.erase(rewritten);
  }
  EXPECT_EQ(before, after);
  ResourceRecord spool;
  ASSERT_EQ(ReadResourceHeader("C:\\NEW\\SPOOL.NET\\LINKACL", spool), NO_ERROR);
  EXPECT_EQ(spool.path_text(), "C:\\NEW\\SPOOL.NET");

  // Only the read-only, hidden and system bits are compared, so the archive bit cannot disturb the
  // result. A failed query counts as 0 and does not match.
  EXPECT_EQ(GetFileAttributes("C:\\NEW\\LOCKED.DAT").value_or(0) & 0x07,
            os2::kAttrReadOnly | os2::kAttrHidden);
  Result<os2::FileStatus3> locked = os2::QueryPathStatus("C:\\NEW\\LOCKED.DAT");
  ASSERT_TRUE(locked.ok());
  EXPECT_EQ(locked->times.write_date.bits, os2::PackedDate::From(2001, 2, 3).bits);
  EXPECT_EQ(locked->times.write_time.bits, os2::PackedTime::From(4, 5, 6).bits);

  // A second restore replaces the read-only file.
  EXPECT_EQ(RestoreBackupArchive("C:\\NEW", "C:\\ARCH.BAK", "C:\\NEW"), kArchiveDone);
}

TEST_F(BackupTest, WalkLeavesOutTheArchiveAndSymbolicLinks) {
  WriteHost("OUTSIDE.TXT", Filled(4, 4));
  ASSERT_EQ(::symlink(Host("OUTSIDE.TXT").c_str(), Host("CTRL/LINK.TXT").c_str()), 0);
  ASSERT_EQ(::symlink(Host("CTRL/DATA").c_str(), Host("CTRL/LINKDIR").c_str()), 0);
  ASSERT_EQ(WriteBackupArchive("C:\\CTRL", "C:\\CTRL\\SELF.BAK"), kArchiveDone);
  // The second run is the one that finds a finished SELF.BAK in the directory it walks; during the
  // first there was none yet.
  ASSERT_EQ(WriteBackupArchive("C:\\CTRL", "C:\\CTRL\\SELF.BAK"), kArchiveDone);
  for (const ArchiveMember& member : Parsed("CTRL/SELF.BAK").members) {
    EXPECT_NE(member.name, "SELF.BAK");
    EXPECT_NE(member.name, "SELF.BAK.TMP");
    EXPECT_NE(member.name, "LINK.TXT");
    EXPECT_NE(member.name, "LINKDIR");
  }
}

TEST_F(BackupTest, FailedBackupKeepsThePreviousArchive) {
  ASSERT_EQ(WriteBackupArchive("C:\\CTRL", "C:\\ARCH.BAK"), kArchiveDone);
  const ByteVector previous = HostBytes("ARCH.BAK");
  // Five levels below the control directory are more than the walk goes.
  WriteHost("CTRL/A/B/C/D/E/F.TXT", Filled(1, 1));
  EXPECT_EQ(WriteBackupArchive("C:\\CTRL", "C:\\ARCH.BAK"), kArchiveTooDeep);
  EXPECT_EQ(ArchiveStatusMessage(kArchiveTooDeep), 10084u);
  EXPECT_EQ(HostBytes("ARCH.BAK"), previous);
  EXPECT_FALSE(HostExists("ARCH.BAK.TMP"));
  // The control directory is still too deep at this point, so this also fixes the order: an
  // archive that cannot be opened is reported ahead of the depth.
  EXPECT_EQ(WriteBackupArchive("C:\\CTRL", "C:\\NOWHERE\\ARCH.BAK"), kArchiveCannotOpen);
}

// The path has 3 + 70 = 73 characters and 64 come back from the header. A full path must therefore
// go through ArchiveSourceForm before it is compared with a stored one.
TEST_F(BackupTest, LongSourcePathIsStoredAndComparedCut) {
  const std::string long_dir = "C:\\" + std::string(70, 'L');
  ASSERT_EQ(CreateControlDirectory(long_dir), NO_ERROR);
  ASSERT_EQ(WriteBackupArchive(long_dir, "C:\\LONG.BAK"), kArchiveDone);
  std::string source;
  ASSERT_EQ(ReadArchiveHeader("C:\\LONG.BAK", &source), 0u);
  EXPECT_EQ(source.size(), 64u);
  EXPECT_EQ(source, ArchiveSourceForm(long_dir));
}

TEST_F(BackupTest, HeaderOfOtherFiles) {
  WriteHost("SHORT.BAK", Filled(40, 0));
  EXPECT_EQ(ReadArchiveHeader("C:\\SHORT.BAK", nullptr), kArchiveInvalid);
  EXPECT_EQ(ReadArchiveHeader("C:\\MISSING.BAK", nullptr), 2u);
  // A directory in place of the archive gives the same status 2, file not found, as a missing
  // file.
  EXPECT_EQ(ReadArchiveHeader("C:\\CTRL", nullptr), 2u);
  EXPECT_EQ(HeaderStatusMessage(2), 10087u);
  EXPECT_EQ(HeaderStatusMessage(kArchiveInvalid), 10088u);
}

TEST_F(BackupTest, CutOrHostileArchiveChangesNothing) {
  ASSERT_EQ(WriteBackupArchive("C:\\CTRL", "C:\\ARCH.BAK"), kArchiveDone);
  const ByteVector good = HostBytes("ARCH.BAK");
  const ByteVector header(good.begin(), good.begin() + kArchiveHeaderSize);
  // A sound member before the fault: nothing may be written before the whole archive is checked.
  const ByteVector fresh = Concat({Entry("FRESH.TXT", 0, 3), Filled(3, 1)});
  const ByteVector nameless = [] {
    ByteVector bytes = Entry("X", 0, 0);
    // Overwrites the whole name field, terminator included. Entry cannot make such a record
    // itself, because it stores a terminated name.
    std::fill(bytes.begin(), bytes.begin() + kArchivePathField, 'A');
    return bytes;
  }();
  // Two kinds of fault are told apart: bytes that run out, such as an entry promising 100 bytes
  // with 99 following, are a read error, while a bad signature or member name makes the archive
  // invalid.
  const struct {
    const char* what;
    ByteVector archive;
    uint32_t status;
  } cases[] = {
      {"cut inside a file's data", ByteVector(good.begin(), good.end() - 1), kArchiveReadError},
      {"cut inside an entry", Concat({header, fresh, ByteVector(10)}), kArchiveReadError},
      {"size past the end", Concat({header, fresh, Entry("A", 0, 100), Filled(99, 0)}),
       kArchiveReadError},
      {"wrong signature", Concat({Filled(21, 'Q'), ByteVector(65)}), kArchiveInvalid},
      {"parent component", Concat({header, fresh, Entry("..\\ESCAPE", 0, 0)}), kArchiveInvalid},
      {"dot component", Concat({header, fresh, Entry("A\\.\\B", 0, 0)}), kArchiveInvalid},
      {"leading backslash", Concat({header, fresh, Entry("\\ROOT", 0, 0)}), kArchiveInvalid},
      {"drive", Concat({header, fresh, Entry("D:X", 0, 0)}), kArchiveInvalid},
      {"slash", Concat({header, fresh, Entry("A/B", 0, 0)}), kArchiveInvalid},
      {"empty name", Concat({header, fresh, Entry("", 0, 0)}), kArchiveInvalid},
      {"empty component", Concat({header, fresh, Entry("A\\\\B", 0, 0)}), kArchiveInvalid},
      {"no NUL in the name", Concat({header, fresh, nameless}), kArchiveInvalid},
  };
  ASSERT_EQ(CreateControlDirectory("C:\\NEW"), NO_ERROR);
  // Gives the target an ACCOUNTS file unlike the archived one, so that overwriting it would show
  // as well as adding FRESH.TXT.
  WriteHost("NEW/SYSTEM.NET/ACCOUNTS", Filled(100, 0x55));
  const Tree before = HostTree("NEW");
  for (const auto& [what, archive, status] : cases) {
    WriteHost("BAD.BAK", archive);
    EXPECT_EQ(RestoreBackupArchive("C:\\NEW", "C:\\BAD.BAK", "C:\\NEW"), status) << what;
    EXPECT_EQ(HostTree("NEW"), before) << what;
  }
  EXPECT_EQ(RestoreBackupArchive("C:\\NEW", "C:\\MISSING.BAK", "C:\\NEW"), kArchiveCannotOpen);
}

TEST_F(BackupTest, RestoreWritesNothingThroughASymbolicLink) {
  ASSERT_EQ(WriteBackupArchive("C:\\CTRL", "C:\\ARCH.BAK"), kArchiveDone);
  ASSERT_EQ(CreateControlDirectory("C:\\NEW"), NO_ERROR);
  std::filesystem::create_directories(Host("ELSEWHERE"));
  ASSERT_EQ(::symlink(Host("ELSEWHERE").c_str(), Host("NEW/DATA").c_str()), 0);
  const Tree before = HostTree("NEW");
  // The archive also holds members outside DATA, such as LOCKED.DAT, and none of them may be left
  // behind when the link stops the restore.
  EXPECT_EQ(RestoreBackupArchive("C:\\NEW", "C:\\ARCH.BAK", "C:\\NEW"), kArchiveCannotOpenData);
  EXPECT_EQ(HostTree("NEW"), before);
  // Needs its own check, as HostTree does not look behind the link.
  EXPECT_TRUE(std::filesystem::is_empty(Host("ELSEWHERE")));
}

TEST(ArchiveMemberNameTest, AcceptsPlainRelativePaths) {
  EXPECT_TRUE(IsValidMemberName("SYSTEM.NET\\ACCOUNTS"));
  EXPECT_TRUE(IsValidMemberName("A\\B\\C\\D\\E.TXT"));
  // Dots are refused only as a whole component, "." or "..", not at the start of a longer name.
  EXPECT_TRUE(IsValidMemberName("...X"));
}

}  // namespace
}  // namespace qm::netadmin
