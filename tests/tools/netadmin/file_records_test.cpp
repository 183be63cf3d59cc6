/*
 * Tests the layer under the control directory code: numbered records in files, attributes and
 * dates, deletion by pattern, path joining and the table of control directory members. Files are
 * set up and inspected through the host, while the functions under test see them as paths on drive
 * C. The path and member name tests work on strings alone and need no drive. Several cases fix
 * what a result means at its edges, such as a read at the end of a file, a pattern without matches
 * or an unknown member number.
 */
#include "tools/netadmin/store/file_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/paths.h"

namespace qm::netadmin {
namespace {

using ::testing::ElementsAre;
using testing::Filled;
using ::testing::UnorderedElementsAre;

class FileRecordsTest : public testing::TempDrive {};

TEST_F(FileRecordsTest, ReadsRecordsUpToTheEndOfTheFile) {
  WriteHost("FULL", Filled(1280, 7));
  WriteHost("SHORT", Filled(100, 9));
  // The filler and the odd count make it visible if a call leaves either of them unset.
  ByteVector record(128, 0xEE);
  uint32_t count = 99;

  // Record n starts at n times the record size. With 128 bytes, 1280 bytes hold records 0 to 9,
  // and record 9 starts at 1152.
  EXPECT_EQ(ReadFileRecord("C:\\FULL", record, 9, &count), NO_ERROR);
  EXPECT_EQ(count, 128u);
  EXPECT_EQ(record, Filled(128, 7));
  // Reading at the end of the file is not an error. Only the count of 0 tells the caller that
  // there are no more records.
  EXPECT_EQ(ReadFileRecord("C:\\FULL", record, 10, &count), NO_ERROR);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ReadFileRecord("C:\\SHORT", record, 0, &count), NO_ERROR);
  EXPECT_EQ(count, 100u);
  EXPECT_EQ(ReadFileRecord("C:\\SHORT", record, 0), NO_ERROR);  // the count may be left out

  // The count is reset on failure too, here from the 100 of the earlier read.
  EXPECT_EQ(ReadFileRecord("C:\\MISSING", record, 0, &count), ERROR_OPEN_FAILED);
  EXPECT_EQ(count, 0u);
  // 0x2000000 times 128 is exactly 2^32. In 32 bits that offset would wrap to 0 and quietly return
  // record 0, so the call has to fail.
  EXPECT_NE(ReadFileRecord("C:\\FULL", record, 0x2000000, &count), NO_ERROR);  // past 4 GiB
}

TEST_F(FileRecordsTest, WritesRecordsAndGrowsTheFile) {
  WriteHost("F", Filled(256, 1));
  uint32_t count = 0;
  EXPECT_EQ(WriteFileRecord("C:\\F", Filled(128, 2), 1, &count), NO_ERROR);
  EXPECT_EQ(count, 128u);
  // Record 3 starts at 384 but the file ends at 256. The gap, which is record 2, must read as
  // zeros, and the file grows to 512 bytes.
  EXPECT_EQ(WriteFileRecord("C:\\F", Filled(128, 3), 3), NO_ERROR);  // past the end

  ByteVector expected = Filled(128, 1);
  Append(expected, Filled(128, 2));
  Append(expected, Filled(128, 0));
  Append(expected, Filled(128, 3));
  EXPECT_EQ(HostBytes("F"), expected);
}

TEST_F(FileRecordsTest, WritingNeverCreatesAFile) {
  uint32_t count = 5;
  EXPECT_EQ(WriteFileRecord("C:\\NEW", Filled(128, 1), 3, &count), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(HostExists("NEW"));
}

TEST_F(FileRecordsTest, WritingKeepsReadOnlyAndHiddenAndAddsArchive) {
  WriteHost("LOCKED", Filled(128, 1));
  ASSERT_EQ(SetFileAttributes("C:\\LOCKED", os2::kAttrReadOnly | os2::kAttrHidden), NO_ERROR);

  // The write has to get past the read-only attribute and leave it in place afterwards.
  EXPECT_EQ(WriteFileRecord("C:\\LOCKED", Filled(128, 2), 0), NO_ERROR);
  EXPECT_EQ(HostBytes("LOCKED"), Filled(128, 2));
  EXPECT_EQ(GetFileAttributes("C:\\LOCKED").value_or(0),
            os2::kAttrReadOnly | os2::kAttrHidden | os2::kAttrArchived);
}

TEST_F(FileRecordsTest, CreatesFilesWithDataOnlyWhenAskedToReplace) {
  const ByteVector data = {1, 2, 3};
  uint32_t count = 0;
  EXPECT_EQ(CreateFileWithData("C:\\NEW", data, &count), NO_ERROR);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(HostBytes("NEW"), data);

  // Without the replace flag an existing file is refused, and its contents must survive the
  // refusal.
  EXPECT_NE(CreateFileWithData("C:\\NEW", ByteVector{9}), NO_ERROR);
  EXPECT_EQ(HostBytes("NEW"), data);

  EXPECT_EQ(CreateFileWithData("C:\\NEW", ByteVector{9}, nullptr, true), NO_ERROR);
  EXPECT_EQ(HostBytes("NEW"), ByteVector{9});
  // Replacing with no data empties the file and does not leave the old byte in it.
  EXPECT_EQ(CreateFileWithData("C:\\NEW", {}, nullptr, true), NO_ERROR);
  EXPECT_EQ(HostBytes("NEW"), ByteVector{});
}

TEST_F(FileRecordsTest, SetsAttributesAndDates) {
  WriteHost("F", {});
  EXPECT_EQ(SetFileAttributes("C:\\F", os2::kAttrSystem), NO_ERROR);
  // Only the hidden bit changes in either direction; the system bit set before must stay.
  EXPECT_EQ(SetFileHidden("C:\\F", true), NO_ERROR);
  EXPECT_EQ(GetFileAttributes("C:\\F").value_or(0), os2::kAttrSystem | os2::kAttrHidden);
  EXPECT_EQ(SetFileHidden("C:\\F", false), NO_ERROR);
  EXPECT_EQ(GetFileAttributes("C:\\F").value_or(0), uint32_t{os2::kAttrSystem});

  // The packed time counts seconds in steps of two, so an even value comes back unchanged.
  EXPECT_EQ(SetFileDateTime("C:\\F", os2::PackedDate::From(1999, 12, 31),
                            os2::PackedTime::From(23, 58, 0)),
            NO_ERROR);
  Result<os2::FileStatus3> info = os2::QueryPathStatus("C:\\F");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->times.write_date.bits, os2::PackedDate::From(1999, 12, 31).bits);
  EXPECT_EQ(info->times.write_time.bits, os2::PackedTime::From(23, 58, 0).bits);
  EXPECT_EQ(info->attributes, uint32_t{os2::kAttrSystem});

  EXPECT_EQ(GetFileAttributes("C:\\MISSING").status(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileRecordsTest, TellsFilesFromDirectories) {
  WriteHost("D/F", {});
  EXPECT_EQ(GetPathKind("C:\\D"), PathKind::kDirectory);
  // Names are matched without regard to case, although the host file is called D/F.
  EXPECT_EQ(GetPathKind("C:\\d\\f"), PathKind::kFile);
  EXPECT_EQ(GetPathKind("C:\\D\\NONE"), PathKind::kMissing);
  EXPECT_TRUE(IsDirectory("C:\\D"));
  EXPECT_FALSE(IsFile("C:\\D"));
  EXPECT_TRUE(IsFile("C:\\D\\F"));
}

TEST_F(FileRecordsTest, DeletesFilesByPatternButNotDirectoriesOrSystemFiles) {
  for (const char* name : {"A.SP", "B.SP", "C.SP", "KEEP.TXT", "SYS.SP"}) WriteHost(name, {});
  std::filesystem::create_directory(Host("DIR.SP"));
  ASSERT_EQ(SetFileAttributes("C:\\B.SP", os2::kAttrReadOnly), NO_ERROR);
  ASSERT_EQ(SetFileAttributes("C:\\C.SP", os2::kAttrHidden), NO_ERROR);
  ASSERT_EQ(SetFileAttributes("C:\\SYS.SP", os2::kAttrSystem), NO_ERROR);

  // Read-only and hidden files are deleted; system files and directories that match the pattern
  // are passed over. Leaving those behind does not turn the result into a failure.
  EXPECT_TRUE(DeleteFiles("C:\\*.SP"));
  EXPECT_FALSE(HostExists("A.SP"));
  EXPECT_FALSE(HostExists("B.SP"));
  EXPECT_FALSE(HostExists("C.SP"));
  EXPECT_TRUE(HostExists("KEEP.TXT"));
  EXPECT_TRUE(HostExists("SYS.SP"));
  EXPECT_TRUE(HostExists("DIR.SP"));

  // False means that nothing was deleted, be it for lack of a match or of the directory.
  EXPECT_FALSE(DeleteFiles("C:\\*.NONE"));
  EXPECT_FALSE(DeleteFiles("C:\\NODIR\\*.*"));
}

TEST_F(FileRecordsTest, DeletesSingleFilesAndEmptyDirectories) {
  WriteHost("D/RO", {});
  ASSERT_EQ(SetFileAttributes("C:\\D\\RO", os2::kAttrReadOnly), NO_ERROR);
  // A directory can go only once it is empty, so its files must be deleted first.
  EXPECT_FALSE(RemoveDir("C:\\D"));
  EXPECT_TRUE(DeleteOneFile("C:\\D\\RO"));
  EXPECT_FALSE(DeleteOneFile("C:\\D\\RO"));
  EXPECT_TRUE(RemoveDir("C:\\D"));
  EXPECT_FALSE(HostExists("D"));
}

TEST_F(FileRecordsTest, CreatesEmptyFilesOverOldOnes) {
  WriteHost("OLD", Filled(10, 1));
  ASSERT_EQ(SetFileAttributes("C:\\OLD", os2::kAttrReadOnly), NO_ERROR);
  // The given attributes replace the old ones: read-only is gone, and the archive bit comes on top
  // of hidden.
  EXPECT_TRUE(CreateEmptyFile("C:\\OLD", os2::kAttrHidden));
  EXPECT_EQ(HostBytes("OLD"), ByteVector{});
  EXPECT_EQ(GetFileAttributes("C:\\OLD").value_or(0), os2::kAttrHidden | os2::kAttrArchived);
  EXPECT_FALSE(CreateEmptyFile("C:\\NODIR\\NEW", 0));
}

TEST_F(FileRecordsTest, EnumeratesUntilTheCallbackStops) {
  for (const char* name : {"A.X", "B.X", "C.X"}) WriteHost(name, {});
  std::vector<std::string> seen;
  // Returning true asks for the next entry. The names are compared without order, since the search
  // promises none.
  EXPECT_EQ(EnumFiles("C:\\*.X", 0,
                      [&](const os2::FoundEntry& entry) {
                        seen.push_back(entry.name);
                        return true;
                      }),
            3u);
  EXPECT_THAT(seen, UnorderedElementsAre("A.X", "B.X", "C.X"));
  // The entry at which the callback stops is counted as well, hence 1 and not 0.
  EXPECT_EQ(EnumFiles("C:\\*.X", 0, [](const os2::FoundEntry&) { return false; }), 1u);
  EXPECT_EQ(EnumFiles("C:\\*.NONE", 0, [](const os2::FoundEntry&) { return true; }), 0u);
}

TEST(PathsTest, JoinsPathsWithOneBackslash) {
  struct Case {
    std::string path;
    bool force;
    std::string expected;
  };
  // A backslash is added only if the path does not end in one, unless force is set, which doubles
  // it. An empty path gets one too.
  for (const Case& c : std::vector<Case>{{"C:", false, "C:\\"},
                                         {"C:\\", false, "C:\\"},
                                         {"C:\\", true, "C:\\\\"},
                                         {"", false, "\\"}}) {
    std::string path = c.path;
    AddBackslash(path, c.force);
    EXPECT_EQ(path, c.expected) << c.path;
  }
  // Backslashes at the joint collapse into one, whichever side they come from.
  EXPECT_EQ(JoinPath("C:\\CTRL", "\\\\SYSTEM.NET"), "C:\\CTRL\\SYSTEM.NET");
  EXPECT_EQ(JoinPath("C:\\CTRL\\", "SYSTEM.NET"), "C:\\CTRL\\SYSTEM.NET");
  EXPECT_EQ(CountPathComponents("\\\\SERVER\\DIR\\"), 2u);
  EXPECT_EQ(CountPathComponents("\\\\"), 0u);
  EXPECT_EQ(SkipBackslashes("\\\\A\\B"), "A\\B");
  EXPECT_EQ(*StrLastChar("ABC"), 'C');
  // For an empty string both functions stay on the terminator and never step outside the string.
  EXPECT_EQ(*StrLastChar(""), '\0');
  const char* empty = "";
  EXPECT_EQ(StrNextChar(empty), empty);
}

TEST(MembersTest, BuildsMemberAndResourcePaths) {
  for (const char* dir : {"C:\\CTRL", "C:\\CTRL\\"}) {
    EXPECT_EQ(BuildControlDirPath(dir, kMemberConfigFile), "C:\\CTRL\\SYSTEM.NET\\CONFIG");
    EXPECT_EQ(BuildControlDirPath(dir, kMemberLanCtrlDir), "C:\\CTRL\\LAN-CTRL.DIR");
    // An unknown member number gives the bare directory path and no error. The existence and
    // delete functions therefore have to reject such a number themselves, as MembersOnDiskTest
    // checks.
    EXPECT_EQ(BuildControlDirPath(dir, 99), "C:\\CTRL\\");
    // The record of a directory lies inside it as LINKACL. A name that starts with @ is itself the
    // record file, and "." stands for the control directory's own record.
    EXPECT_EQ(BuildResourceRecordPath(dir, "DATA"), "C:\\CTRL\\DATA\\LINKACL");
    EXPECT_EQ(BuildResourceRecordPath(dir, "@PRINTER"), "C:\\CTRL\\@PRINTER");
    EXPECT_EQ(BuildResourceRecordPath(dir, "."), "C:\\CTRL\\LINKACL");
  }
  EXPECT_EQ(GetMemberPath(kMemberSpoolLinkAclFile), "SPOOL.NET\\LINKACL");
  EXPECT_EQ(GetMemberPath(kMemberAcctSync), "ACCTSYNC");
  EXPECT_EQ(GetMemberPath(111), "");
  // A file below a subdirectory has a path but no name of its own, so the result is empty.
  EXPECT_EQ(GetMemberName(kMemberAccountsFile), "");
  EXPECT_TRUE(IsMemberName("system.net", kMemberSystemNet));
  // An unknown member must not match the empty string, even though there is no name to compare
  // with.
  EXPECT_FALSE(IsMemberName("", 99));
  EXPECT_FALSE(IsMemberName("SYSTEM.NET", kMemberSpoolNet));
  EXPECT_TRUE(IsDirectoryResourceName("DATA"));
  EXPECT_FALSE(IsDirectoryResourceName("@MAIL"));
}

class MembersOnDiskTest : public testing::TempDrive {};

TEST_F(MembersOnDiskTest, DeletesMembersAndFindsResourceRecords) {
  WriteHost("CTRL/SYSTEM.NET/ACCOUNTS", {});
  WriteHost("CTRL/DATA/LINKACL", {});
  std::filesystem::create_directory(Host("CTRL/NOREC"));
  ASSERT_EQ(SetFileAttributes("C:\\CTRL\\SYSTEM.NET\\ACCOUNTS", os2::kAttrReadOnly), NO_ERROR);

  EXPECT_TRUE(ResourceRecordExists("C:\\CTRL", "DATA"));
  EXPECT_FALSE(ResourceRecordExists("C:\\CTRL", "NOREC"));
  EXPECT_TRUE(CtrlDirMemberExists("C:\\CTRL", kMemberSystemNet));
  EXPECT_FALSE(CtrlDirMemberExists("C:\\CTRL", 99));

  EXPECT_FALSE(DeleteCtrlDirMember("C:\\CTRL", kMemberSystemNet));  // not empty
  // Deleting the read-only account file empties SYSTEM.NET, so the call that failed above succeeds
  // below.
  EXPECT_TRUE(DeleteCtrlDirMember("C:\\CTRL", kMemberAccountsFile));
  EXPECT_FALSE(DeleteCtrlDirMember("C:\\CTRL", kMemberAccountsFile));  // missing
  EXPECT_TRUE(DeleteCtrlDirMember("C:\\CTRL", kMemberSystemNet));
  EXPECT_FALSE(HostExists("CTRL/SYSTEM.NET"));
  EXPECT_FALSE(DeleteCtrlDirMember("C:\\CTRL", 99));
}

}  // namespace
}  // namespace qm::netadmin
