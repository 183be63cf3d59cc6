#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "server/core/common/dates.h"
#include "server/core/files/ea16.h"
#include "server/core/files/files.h"
#include "tests/platform/os2/temp_drive.h"

namespace qm::core {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class FileCallsTest : public ::testing::Test {
 protected:
  void Hide(std::string_view name) {
    ASSERT_EQ(os2::SetPathAttributes(drive(name), os2::kAttrHidden), NO_ERROR);
  }
  os2::TempDrive drive{'T'};
};

// A 1.x EA list of one EA.
ByteVector Ea16(std::string_view name, std::string_view value) {
  ByteVector list(4 + 4 + name.size() + 1 + value.size());
  ByteWriter writer(list);
  writer.U32(static_cast<uint32_t>(list.size()));
  writer.U8(0);
  writer.U8(static_cast<uint8_t>(name.size()));
  writer.U16(static_cast<uint16_t>(value.size()));
  writer.CString(name);
  writer.Text(value);
  return list;
}

// A 1.x name list.
ByteVector Names16(std::initializer_list<std::string_view> names) {
  size_t size = 4;
  for (std::string_view name : names) size += 1 + name.size() + 1;
  ByteVector list(size);
  ByteWriter writer(list);
  writer.U32(static_cast<uint32_t>(size));
  for (std::string_view name : names) {
    writer.U8(static_cast<uint8_t>(name.size()));
    writer.CString(name);
  }
  return list;
}

TEST(UniqueNameTest, EachValueIsReducedBy25WhileAbove25) {
  os2::DateTime now;
  now.hours = 25;
  now.hundredths = 25;  // 25, 26, 27, 28
  now.minutes = 26;
  now.seconds = 50;
  now.day = 1;
  EXPECT_EQ(UniqueName(now), "ZZBBZCBD");
  now.hours = 0;
  now.minutes = 51;
  now.hundredths = 0;
  EXPECT_EQ(UniqueName(now), "AABBZCBD");
}

TEST_F(FileCallsTest, DeleteByPatternHonoursTheMaskTheNameLimitAndTheCheck) {
  drive.Write("A.TMP", "x");
  drive.Write("B.TMP", "x");
  drive.Write("H.TMP", "x");
  drive.Write("LONGER_THAN_12.TMP", "x");
  Hide("H.TMP");
  std::vector<std::string> checked;
  auto refuse_b = [&](const os2::PathIn& path) {
    checked.emplace_back(path.path);
    return EndsWithIgnoreCase(path.path, "B.TMP") ? ERROR_ACCESS_DENIED : NO_ERROR;
  };
  EXPECT_EQ(GenDeleteFile(drive("*.TMP"), 12, 0, refuse_b), NO_ERROR);
  EXPECT_FALSE(drive.Exists("A.TMP"));
  EXPECT_TRUE(drive.Exists("B.TMP"));
  EXPECT_TRUE(drive.Exists("H.TMP"));
  EXPECT_TRUE(drive.Exists("LONGER_THAN_12.TMP"));
  EXPECT_THAT(checked, UnorderedElementsAre(drive("A.TMP"), drive("B.TMP")));
  // Only the refused file is left of those that the mask allows: its refusal is the result.
  EXPECT_EQ(GenDeleteFile(drive("*.TMP"), 12, 0, refuse_b), ERROR_ACCESS_DENIED);
  EXPECT_EQ(GenDeleteFile(drive("H.TMP"), 12, 0), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(drive.Exists("H.TMP"));
  EXPECT_EQ(GenDeleteFile(drive("H.TMP"), 12, os2::kAttrHidden), NO_ERROR);
  EXPECT_FALSE(drive.Exists("H.TMP"));
  EXPECT_EQ(GenDeleteFile(drive("*.NONE"), 12, 0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GenDeleteFile(drive("NODIR\\*.TMP"), 12, 0), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileCallsTest, DeleteStaysBelowTheRootItIsGiven) {
  drive.Write("SHARE/IN.TMP", "x");
  drive.Write("OUT.TMP", "x");
  EXPECT_EQ(GenDeleteFile(os2::PathIn(drive("SHARE"), "..\\*.TMP"), 12, 0), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GenDeleteFile(os2::PathIn(drive("SHARE"), "*.TMP"), 12, 0), NO_ERROR);
  EXPECT_FALSE(drive.Exists("SHARE/IN.TMP"));
  EXPECT_TRUE(drive.Exists("OUT.TMP"));
}

TEST_F(FileCallsTest, MoveByPatternChecksEachMatchAndEachTarget) {
  drive.Write("A.TXT", "a");
  drive.Write("B.TXT", "b");
  drive.Write("C.TXT", "c");
  drive.Write("H.TXT", "h");
  drive.Write("OLD/keep", "");
  Hide("H.TXT");
  std::vector<std::string> checked;
  auto refuse_c = [&](const os2::PathIn& path) {
    checked.emplace_back(path.path);
    return EndsWithIgnoreCase(path.path, "C.BAK") ? ERROR_ACCESS_DENIED : NO_ERROR;
  };
  EXPECT_EQ(MoveFiles(drive("*.TXT"), drive("OLD\\*.BAK"), 0, 12, refuse_c), NO_ERROR);
  EXPECT_EQ(drive.Read("OLD/A.BAK"), "a");
  EXPECT_EQ(drive.Read("OLD/B.BAK"), "b");
  EXPECT_TRUE(drive.Exists("C.TXT"));
  EXPECT_TRUE(drive.Exists("H.TXT"));
  EXPECT_THAT(checked,
              UnorderedElementsAre(drive("A.TXT"), drive("OLD\\A.BAK"), drive("B.TXT"),
                                   drive("OLD\\B.BAK"), drive("C.TXT"), drive("OLD\\C.BAK")));
  EXPECT_EQ(MoveFiles(drive("C.TXT"), drive("OLD\\*.BAK"), 0, 12, refuse_c), ERROR_ACCESS_DENIED);
  EXPECT_EQ(MoveFiles(drive("H.TXT"), drive("*.BAK"), os2::kAttrHidden, 12), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(MoveFiles(drive("*.NONE"), drive("*.BAK"), 0, 12), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(MoveFiles(drive("NODIR\\*.TXT"), drive("*.BAK"), 0, 12), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(drive.Exists("C.TXT"));
}

TEST_F(FileCallsTest, GeneralOpenDeniesOthersBySharingZeroAndTakesOldEaLists) {
  uint32_t action = os2::kCreateIfNew | os2::kFailIfExists;
  const ByteVector eas = Ea16(".LONGNAME", "a long name");
  uint32_t form16 = 1;
  os2::HFILE file = os2::kNoHandle;
  ASSERT_EQ(
      GenOpenFile(drive("NEW.DAT"), os2::kAccessReadWrite, 0, 0, &action, eas, &form16, &file),
      NO_ERROR);
  EXPECT_EQ(action, os2::kFileCreated);
  uint32_t count = 0;
  EXPECT_EQ(GenWriteFile(file, AsBytes("hello"), &count), NO_ERROR);
  uint32_t position = 0;
  EXPECT_EQ(GenLSeek(file, 1, 0, &position), NO_ERROR);
  std::array<uint8_t, 8> read{};
  EXPECT_EQ(GenReadFile(file, read, &count), NO_ERROR);
  EXPECT_EQ(AsText(Bytes(read).first(count)), "ello");

  os2::HFILE second = os2::kNoHandle;
  EXPECT_EQ(GenOpenFile(drive("NEW.DAT"), os2::kAccessRead, os2::kShareDenyNone, 0, nullptr, {},
                        nullptr, &second),
            ERROR_SHARING_VIOLATION);
  EXPECT_EQ(GenCloseFile(file), NO_ERROR);
  Result<std::vector<os2::ExtendedAttribute>> stored = os2::QueryPathEas(drive("NEW.DAT"));
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].name, ".LONGNAME");

  // A bad entry of an old list is reported at its offset in that list.
  ByteVector bad = Ea16(".A", "1");
  const ByteVector second_entry = Ea16(".B", "2");
  bad.insert(bad.end(), second_entry.begin() + 4, second_entry.end());
  bad[bad.size() - 2] = 'x';  // the second entry's NUL
  bad[0] = static_cast<uint8_t>(bad.size());
  form16 = 1;
  action = os2::kCreateIfNew;
  EXPECT_EQ(
      GenOpenFile(drive("BAD.DAT"), os2::kAccessReadWrite, 0, 0, &action, bad, &form16, &file),
      ERROR_EA_LIST_INCONSISTENT);
  EXPECT_EQ(form16, 4u + 4 + 3 + 1);
  EXPECT_FALSE(drive.Exists("BAD.DAT"));
}

TEST_F(FileCallsTest, CreationReplacesOrRefusesAnExistingFile) {
  drive.Write("OLD.DAT", "old contents");
  os2::HFILE file = os2::kNoHandle;
  EXPECT_EQ(CreateFile(drive("OLD.DAT"), os2::kAccessRead, 0, 0, true, &file), ERROR_FILE_EXISTS);
  ASSERT_EQ(CreateFile(drive("OLD.DAT"), os2::kAccessRead, 0, 0, false, &file), NO_ERROR);
  uint32_t count = 0;
  // Read access was raised to read-write.
  EXPECT_EQ(GenWriteFile(file, AsBytes("new"), &count), NO_ERROR);
  EXPECT_EQ(GenCloseFile(file), NO_ERROR);
  EXPECT_EQ(drive.Read("OLD.DAT"), "new");

  drive.Write("DIR/x", "");
  std::string name;
  ASSERT_EQ(CreateUniqueFile(drive("DIR"), 0, &file, &name), NO_ERROR);
  EXPECT_EQ(GenCloseFile(file), NO_ERROR);
  ASSERT_EQ(name.size(), drive("DIR\\").size() + 8);
  EXPECT_TRUE(drive.Exists(Concat("DIR/", name.substr(name.size() - 8))));
}

TEST_F(FileCallsTest, CheckDirAndSetAttributes) {
  drive.Write("DIR/F.TXT", "x");
  uint32_t attributes = 0;
  EXPECT_EQ(GenCheckDir(drive("DIR"), &attributes), NO_ERROR);
  EXPECT_TRUE(attributes & os2::kAttrDirectory);
  EXPECT_EQ(GenCheckDir(drive("DIR\\F.TXT"), &attributes), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GenCheckDir(drive("NONE"), &attributes), ERROR_PATH_NOT_FOUND);

  EXPECT_EQ(GenSetFileAttrib(drive("DIR\\F.TXT"), os2::kAttrReadOnly | os2::kAttrHidden), NO_ERROR);
  Result<os2::FileStatus3> status = os2::QueryPathStatus(drive("DIR\\F.TXT"));
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->attributes & 0x07u, os2::kAttrReadOnly | os2::kAttrHidden);
  // A directory keeps its bit when it is given.
  EXPECT_EQ(GenSetFileAttrib(drive("DIR"), os2::kAttrDirectory | os2::kAttrHidden), NO_ERROR);
  EXPECT_EQ(GenCheckDir(drive("DIR"), &attributes), NO_ERROR);
  EXPECT_TRUE(attributes & os2::kAttrHidden);
}

TEST_F(FileCallsTest, OldClientsGetNarrowRecordsAndOldEaLists) {
  drive.Write("F.TXT", "12345");
  uint32_t offset = 0;
  ASSERT_EQ(
      SetPathInfo(drive("F.TXT"), os2::kLevelEaSize, Ea16(".TYPE", "Plain Text"), true, &offset),
      NO_ERROR);
  std::array<uint8_t, 64> buffer{};
  uint32_t size = 0;
  ASSERT_EQ(QueryPathInfo(drive("F.TXT"), os2::kLevelStandard, buffer, {}, true, &size), NO_ERROR);
  EXPECT_EQ(size, 22u);
  ByteReader reader(buffer);
  reader.Skip(12);
  EXPECT_EQ(reader.U32(), 5u);
  ASSERT_EQ(QueryPathInfo(drive("F.TXT"), os2::kLevelEaSize, buffer, {}, true, &size), NO_ERROR);
  EXPECT_EQ(size, 26u);
  reader = ByteReader(buffer);
  reader.Skip(22);
  const ByteVector expected = Ea16(".TYPE", "Plain Text");
  EXPECT_EQ(reader.U32(), expected.size());
  ASSERT_EQ(QueryPathInfo(drive("F.TXT"), os2::kLevelAllEas, buffer, {}, true, &size), NO_ERROR);
  EXPECT_EQ(ByteVector(buffer.begin(), buffer.begin() + size), expected);
  // The EAs of a name list; one that the file lacks comes back empty.
  ASSERT_EQ(QueryPathInfo(drive("F.TXT"), os2::kLevelEasFromList, buffer,
                          Names16({".TYPE", ".NONE"}), true, &size),
            NO_ERROR);
  ByteVector both = expected;
  const ByteVector none = Ea16(".NONE", "");
  both.insert(both.end(), none.begin() + 4, none.end());
  both[0] = static_cast<uint8_t>(both.size());
  EXPECT_EQ(ByteVector(buffer.begin(), buffer.begin() + size), both);
  EXPECT_EQ(QueryPathInfo(drive("F.TXT"), os2::kLevelStandard, buffer, {}, false, &size), NO_ERROR);
  EXPECT_EQ(size, 24u);

  // Setting the narrow record leaves the upper attribute bits clear and sets the date.
  FileStatus16 record{};
  record.times.write_date = os2::PackedDate::From(1999, 12, 31);
  record.times.write_time = os2::PackedTime::From(23, 58, 0);
  record.attributes = os2::kAttrReadOnly;
  ASSERT_EQ(SetPathInfo(drive("F.TXT"), os2::kLevelStandard, BytesOf(record), true, nullptr),
            NO_ERROR);
  FileReport report;
  ASSERT_EQ(ReportPath(drive("F.TXT"), 0x8, &report), NO_ERROR);
  EXPECT_EQ(report.attributes & 0x37u, os2::kAttrReadOnly);
  EXPECT_EQ(report.date.bits, record.times.write_date.bits);
  EXPECT_EQ(report.seconds,
            DosDateTimeToJulian(&record.times.write_date, &record.times.write_time));
  EXPECT_EQ(report.flags, 0x9u);
  ASSERT_EQ(ReportPath(drive("F.TXT"), 0x4, &report), NO_ERROR);
  EXPECT_EQ(report.third_form, kThirdFormMark);
  EXPECT_EQ(report.seconds, 0u);
}

TEST_F(FileCallsTest, DatesOfAnOpenFileFollowTheFlagsPrecedence) {
  drive.Write("F.TXT", "x");
  os2::HFILE file = os2::kNoHandle;
  ASSERT_EQ(GenOpenFile(drive("F.TXT"), os2::kAccessReadWrite, 0, 0, nullptr, {}, nullptr, &file),
            NO_ERROR);
  const os2::PackedDate date = os2::PackedDate::From(2001, 2, 3);
  const os2::PackedTime time = os2::PackedTime::From(4, 5, 6);
  os2::PackedDate seconds_date = os2::PackedDate::From(2010, 6, 7);
  os2::PackedTime seconds_time = os2::PackedTime::From(8, 9, 10);
  const uint32_t seconds = DosDateTimeToJulian(&seconds_date, &seconds_time);
  struct Case {
    uint32_t flags;
    os2::PackedDate expected;
  };
  FileReport before;
  ASSERT_EQ(ReportFile(file, 0, &before), NO_ERROR);
  for (const Case& c : {Case{0x4 | 0x1, before.date}, Case{0x0, before.date}, Case{0x1, date},
                        Case{0x2 | 0x1, seconds_date}}) {
    EXPECT_EQ(SetFileDates(file, c.flags, date, time, seconds), NO_ERROR);
    FileReport report;
    ASSERT_EQ(ReportFile(file, 0, &report), NO_ERROR);
    EXPECT_EQ(report.date.bits, c.expected.bits) << "flags " << c.flags;
  }
  EXPECT_EQ(GenCloseFile(file), NO_ERROR);
}

TEST_F(FileCallsTest, DirectoriesWithOldEaListsAndLocks) {
  uint32_t offset = 0;
  ASSERT_EQ(MakeDirectory(drive("NEW"), Ea16(".SUBJECT", "files"), true, &offset), NO_ERROR);
  Result<std::vector<os2::ExtendedAttribute>> eas = os2::QueryPathEas(drive("NEW"));
  ASSERT_TRUE(eas.ok());
  ASSERT_EQ(eas->size(), 1u);
  EXPECT_EQ((*eas)[0].name, ".SUBJECT");
  EXPECT_EQ(RemoveDirectory(drive("NEW")), NO_ERROR);
  EXPECT_EQ(RemoveDirectory(drive("NEW")), ERROR_PATH_NOT_FOUND);

  drive.Write("L.DAT", "0123456789");
  os2::HFILE one = os2::kNoHandle;
  os2::HFILE two = os2::kNoHandle;
  ASSERT_EQ(GenOpenFile(drive("L.DAT"), os2::kAccessReadWrite, os2::kShareDenyNone, 0, nullptr, {},
                        nullptr, &one),
            NO_ERROR);
  ASSERT_EQ(GenOpenFile(drive("L.DAT"), os2::kAccessReadWrite, os2::kShareDenyNone, 0, nullptr, {},
                        nullptr, &two),
            NO_ERROR);
  EXPECT_EQ(LockFile(one, {}, {2, 4}, 0), NO_ERROR);
  EXPECT_EQ(LockFile(two, {}, {4, 4}, 0), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(LockFile(one, {2, 4}, {}, 0), NO_ERROR);
  EXPECT_EQ(LockFile(two, {}, {4, 4}, 0), NO_ERROR);
  EXPECT_EQ(ClientDevIOCtl(one, 8, 0x40), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(GenCloseFile(one), NO_ERROR);
  EXPECT_EQ(GenCloseFile(two), NO_ERROR);
}

TEST_F(FileCallsTest, DrivesSpaceAndHandleLimits) {
  uint64_t bytes = 0;
  EXPECT_EQ(GetDriveSpace(&bytes, "T:"), NO_ERROR);
  struct statvfs host {};
  ASSERT_EQ(::statvfs(drive.host().c_str(), &host), 0);
  EXPECT_NEAR(static_cast<double>(bytes), static_cast<double>(host.f_bavail) * host.f_frsize,
              64.0 * 1024 * 1024);
  EXPECT_EQ(GetDriveSpace(&bytes, "T"), ERROR_INVALID_DRIVE);
  uint32_t disks = 0;
  EXPECT_EQ(GetPhysicalDisks(&disks), NO_ERROR);
  EXPECT_GE(disks, 1u);
  os2::FsAllocate allocation{};
  EXPECT_EQ(QueryDiskInfo(os2::PathIn(drive("SHARE"), "X"), &allocation), NO_ERROR);
  EXPECT_GT(allocation.units, 0u);

  // The limit rises by what is wanted and 7, as far as the host lets it.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const uint32_t before = GetMaxFileHandles();
  EXPECT_EQ(GenSetMaxFiles(before + 10), NO_ERROR);
  EXPECT_EQ(GenGetMaxFileHandles(), std::min<uint64_t>(before + 17, limit.rlim_max));
}

TEST_F(FileCallsTest, TheModuleCountsTheServersSearchesAndClosesAnOwnersOnes) {
  drive.Write("A.TXT", "x");
  drive.Write("B.TXT", "x");
  KernelInfo& kernel = *pKernInfo;  // the cache keeps counting into it
  kernel.dwSearchCacheHits = 0;
  kernel.dwSearchCacheMisses = 0;
  kernel.dwDirHandles = 1024;
  kernel.dwMaxFiles = 50;
  ASSERT_EQ(InitFileModule(kernel), NO_ERROR);
  EXPECT_EQ(ServerSearchCache().slots(), kMaxSearchSlots);
  ByteVector buffer(43);
  const std::string pattern = drive("*.TXT");
  FindRequest request;
  request.pattern = pattern;
  request.prefix_size = 21;
  request.output = buffer;
  ASSERT_EQ(FindFirst(ServerSearchCache(), 5, request), NO_ERROR);
  const uint32_t key = request.resume_key;
  ASSERT_EQ(FindNext(ServerSearchCache(), 5, request), NO_ERROR);
  CloseOwnerSearches(5);
  request.resume_key = key;
  request.wanted = 1;
  EXPECT_EQ(FindNext(ServerSearchCache(), 5, request), ERROR_NO_MORE_FILES);
  EXPECT_EQ(kernel.dwSearchCacheHits, 1u);
  EXPECT_EQ(kernel.dwSearchCacheMisses, 1u);
}

TEST_F(FileCallsTest, ARequestBlockSearchesForItsConnection) {
  drive.Write("A.TXT", "x");
  drive.Write("B.TXT", "x");
  drive.Write("C.TXT", "x");
  ByteVector buffer(2 * 43);
  SXB sxb{};
  sxb.hConnection = 41;
  sxb.dwFlags = sxb_flag::kRequest;
  sxb.file.searchAttributes = 0;
  sxb.file.nameLength = 12;
  sxb.file.entryExtra = 21;
  sxb.file.searchCount = 2;
  ASSERT_EQ(FindFirstForSxb(sxb, drive("*.TXT"), buffer), NO_ERROR);
  EXPECT_EQ(sxb.dwFlags, 1u);
  EXPECT_EQ(sxb.file.searchCount, 2u);
  EXPECT_EQ(sxb.file.hSearch >> 16, 2u);
  SXB next = sxb;
  next.file.searchCount = 2;
  EXPECT_EQ(FindNextForSxb(next, buffer), NO_ERROR);
  EXPECT_EQ(next.file.searchCount, 1u);
  SXB stranger = sxb;
  stranger.hConnection = 42;
  stranger.file.searchCount = 1;
  EXPECT_EQ(FindNextForSxb(stranger, buffer), ERROR_NO_MORE_FILES);
  EXPECT_EQ(stranger.file.searchCount, 0u);
  CloseOwnerSearches(41);
}

TEST_F(FileCallsTest, ARequestBlockGetsTheDatesItsFlagsAskFor) {
  drive.Write("F.TXT", "12345");
  os2::PackedDate date = os2::PackedDate::From(2002, 3, 4);
  os2::PackedTime time = os2::PackedTime::From(5, 6, 8);
  os2::HFILE file = os2::kNoHandle;
  ASSERT_EQ(GenOpenFile(drive("F.TXT"), os2::kAccessReadWrite, 0, 0, nullptr, {}, nullptr, &file),
            NO_ERROR);
  SXB sxb{};
  sxb.dwFlags = sxb_flag::kSecondsDate | sxb_flag::kDosDateTime;
  sxb.file.seconds = DosDateTimeToJulian(&date, &time);
  ASSERT_EQ(SetFileDatesFromSxb(file, sxb), NO_ERROR);
  ASSERT_EQ(GenCloseFile(file), NO_ERROR);

  SXB query{};
  query.dwFlags = sxb_flag::kSetDateTime;
  ASSERT_EQ(QueryPathIntoSxb(drive("F.TXT"), query), NO_ERROR);
  EXPECT_EQ(query.file.fileSize, 5u);
  EXPECT_EQ(query.file.dosDate, date.bits);
  EXPECT_EQ(query.file.dosTime, time.bits);
  EXPECT_EQ(query.file.seconds, sxb.file.seconds);
  EXPECT_EQ(query.dwFlags, sxb_flag::kSetDateTime | sxb_flag::kDosDateTime);
  SXB third{};
  third.dwFlags = sxb_flag::kThirdDateForm;
  ASSERT_EQ(QueryPathIntoSxb(drive("F.TXT"), third), NO_ERROR);
  EXPECT_EQ(third.file.seconds, 0u);
  EXPECT_EQ(third.file.thirdDate[0] | (third.file.thirdDate[1] << 8), kThirdFormMark);
}

}  // namespace
}  // namespace qm::core
