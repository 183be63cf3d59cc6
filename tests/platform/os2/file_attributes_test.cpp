/*
 * Checks file metadata on a temporary drive: attributes, packed times, extended attributes, the
 * 32-bit size limit and injected faults. Most tests act through the Dos calls and then look at the
 * result through a query or straight on the host, so both views have to agree. EaList builds the
 * packed input for the extended attribute calls, and Eas turns what is stored back into short
 * strings. FileChild runs the cases that need another process, with its own mounts or environment.
 */
#include <sys/stat.h>
#include <sys/xattr.h>

#include <gmock/gmock.h>

#include "platform/os2/faults.h"
#include "tests/platform/os2/file_child.h"
#include "tests/platform/os2/temp_drive.h"
#include "tests/support/host_needs.h"

namespace qm::os2 {
namespace {

// An FEA2 list of (name, value) pairs, the second critical.
ByteVector EaList(const std::vector<std::pair<std::string, std::string>>& eas) {
  // The first four bytes are kept free for the total length, which is known only once all entries
  // are appended.
  ByteVector list(4);
  for (size_t index = 0; index < eas.size(); ++index) {
    const auto& [name, value] = eas[index];
    // An entry is 8 header bytes, the name with its NUL and the value, rounded up to a multiple of
    // four. For ".type" and "Text" that is 8 + 5 + 1 + 4 = 18, so 20.
    const size_t size = (8 + name.size() + 1 + value.size() + 3) & ~size_t{3};
    ByteVector entry(size);
    ByteWriter writer(entry);
    // Each entry gives the distance to the next one; zero marks the last.
    writer.U32(index + 1 == eas.size() ? 0 : static_cast<uint32_t>(size));
    writer.U8(index == 1 ? kEaCritical : 0);
    writer.U8(static_cast<uint8_t>(name.size()));
    writer.U16(static_cast<uint16_t>(value.size()));
    writer.CString(name);
    writer.Text(value);
    Append(list, entry);
  }
  // The total counts its own four bytes too.
  ByteWriter(list).U32(static_cast<uint32_t>(list.size()));
  return list;
}

std::vector<std::string> Eas(PathIn path) {
  std::vector<std::string> found;
  Result<std::vector<ExtendedAttribute>> eas = QueryPathEas(path);
  // An error becomes the sole element, so a failed query shows its number in the matcher's message
  // instead of passing for an empty list.
  if (!eas.ok()) return {Format("error %u", eas.status())};
  for (const ExtendedAttribute& ea : *eas) {
    found.push_back(Concat(ea.name, "=", AsText(ea.value), ea.flags ? "!" : ""));
  }
  return found;
}

TEST(Attributes, AreKeptAndTheReadOnlyOneIsTheWritePermission) {
  TempDrive drive;
  const HFILE file = MustOpen(drive("file"), kCreateIfNew, kAccessWrite | kShareDenyNone);
  ASSERT_EQ(DosClose(file), NO_ERROR);
  EXPECT_EQ(QueryPathStatus(drive("file"))->attributes, kAttrArchived);

  // The name is given in capitals on purpose of the lookup: the attributes must land on the host's
  // "file".
  ASSERT_EQ(SetPathAttributes(drive("FILE"), kAttrReadOnly | kAttrHidden | kAttrSystem), NO_ERROR);
  EXPECT_EQ(QueryPathStatus(drive("file"))->attributes, kAttrReadOnly | kAttrHidden | kAttrSystem);
  struct stat host {};
  ASSERT_EQ(::stat(drive.HostPath("file").c_str(), &host), 0);
  // Read-only clears the write permission of owner, group and others alike.
  EXPECT_EQ(host.st_mode & 0222, 0u);
  // Read-only holds for writes, replacing and deleting, and reading still works.
  EXPECT_EQ(DosOpen(drive("file"), kOpenIfExists, kAccessReadWrite | kShareDenyNone).status(),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosOpen(drive("file"), kReplaceIfExists, kAccessRead | kShareDenyNone).status(),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosDelete(drive("file")), ERROR_ACCESS_DENIED);
  const HFILE reader = MustOpen(drive("file"), kOpenIfExists, kAccessRead | kShareDenyNone);
  EXPECT_NE(reader, kNoHandle);
  EXPECT_EQ(DosClose(reader), NO_ERROR);

  // A write marks the file archived again.
  ASSERT_EQ(SetPathAttributes(drive("file"), kAttrNormal), NO_ERROR);
  // Setting the attributes without read-only must give the write permission back, or the open for
  // writing below would fail.
  EXPECT_EQ(QueryPathStatus(drive("file"))->attributes, kAttrNormal);
  const HFILE writer = MustOpen(drive("file"), kOpenIfExists, kAccessWrite | kShareDenyNone);
  uint32_t count = 0;
  ASSERT_EQ(DosWrite(writer, AsBytes("x"), &count), NO_ERROR);
  ASSERT_EQ(DosClose(writer), NO_ERROR);
  EXPECT_EQ(QueryPathStatus(drive("file"))->attributes, kAttrArchived);

  EXPECT_EQ(SetPathAttributes(drive("file"), kAttrVolume), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(DosCreateDir(drive("dir")), NO_ERROR);
  // The directory bit is accepted on a directory, so a queried value can be written back; the
  // volume bit above is refused.
  ASSERT_EQ(SetPathAttributes(drive("dir"), kAttrHidden | kAttrDirectory), NO_ERROR);
  EXPECT_EQ(QueryPathStatus(drive("dir"))->attributes, kAttrHidden | kAttrDirectory);

  // A file that the host made has what a file system without attributes shows.
  drive.Write("host.txt", "");
  ASSERT_EQ(::chmod(drive.HostPath("host.txt").c_str(), 0444), 0);
  // Read-only is derived here from the missing write permission (0444), and archived is the
  // default where nothing was stored.
  EXPECT_EQ(QueryPathStatus(drive("host.txt"))->attributes, kAttrArchived | kAttrReadOnly);
}

TEST(Attributes, TimesAreSetAndReadAsPackedDates) {
  TempDrive drive;
  drive.Write("dated", "");
  FileStatus3 status{};
  // A packed time counts seconds in steps of two, so the even 30 comes back unchanged.
  status.times.write_date = PackedDate::From(1999, 12, 31);
  status.times.write_time = PackedTime::From(23, 58, 30);
  status.times.creation_date = PackedDate::From(1990, 6, 1);
  status.times.creation_time = PackedTime::From(8, 0, 0);
  status.attributes = kAttrArchived;
  ASSERT_EQ(DosSetPathInfo(drive("dated"), kLevelStandard, BytesOf(status)), NO_ERROR);
  Result<FileStatus3> read = QueryPathStatus(drive("dated"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->times.write_date.bits, status.times.write_date.bits);
  EXPECT_EQ(read->times.write_time.bits, status.times.write_time.bits);
  const Result<int64_t> modified = QueryPathModified(drive("DATED"));
  ASSERT_TRUE(modified.ok());
  // The modification time is in nanoseconds; a packed time must leave no fraction of a second in
  // it.
  EXPECT_EQ(*modified % 1'000'000'000, 0);
  EXPECT_EQ(read->times.creation_date.bits, status.times.creation_date.bits);
  // The access date in the request was zero, which means "leave it alone" and not "set it to
  // zero".
  EXPECT_NE(read->times.access_date.bits, 0);  // left as it was

  // The stamp that marks a file as one that names another must come back exactly.
  status.times = {};
  status.times.write_date = PackedDate::From(1981, 1, 1);
  status.times.write_time = PackedTime::From(0, 0, 8);
  ASSERT_EQ(DosSetPathInfo(drive("dated"), kLevelStandard, BytesOf(status)), NO_ERROR);
  read = QueryPathStatus(drive("dated"));
  EXPECT_EQ(read->times.write_date.bits, status.times.write_date.bits);
  EXPECT_EQ(read->times.write_time.bits, status.times.write_time.bits);

  // From packs the numbers without checking the calendar; it is the set call that refuses 30
  // February.
  status.times.write_date = PackedDate::From(2001, 2, 30);
  EXPECT_EQ(DosSetPathInfo(drive("dated"), kLevelStandard, BytesOf(status)),
            ERROR_INVALID_PARAMETER);
  // Ten bytes are less than a whole FileStatus3, and a part of the structure is not applied.
  EXPECT_EQ(DosSetPathInfo(drive("dated"), kLevelStandard, Bytes(BytesOf(status)).first(10)),
            ERROR_INVALID_PARAMETER);
}

TEST(ExtendedAttributes, AreSetQueriedAndRemoved) {
  TempDrive drive;
  drive.Write("file", "");
  const ByteVector list = EaList({{".type", "Text"}, {"Icon", "pixels"}});
  ASSERT_EQ(DosSetPathInfo(drive("file"), kLevelEaSize, list), NO_ERROR);
  // Names are stored in capitals, values as they were given, and the critical flag of the second
  // entry is kept.
  EXPECT_THAT(Eas(drive("file")), testing::ElementsAre(".TYPE=Text", "ICON=pixels!"));

  FileStatus4 sized{};
  ASSERT_EQ(DosQueryPathInfo(drive("file"), kLevelEaSize, MutableBytesOf(sized)), NO_ERROR);
  // Four bytes of total length, then 18 rounded to 20 for .TYPE and 8 + 4 + 1 + 6 = 19 rounded to
  // 20 for ICON.
  EXPECT_EQ(sized.ea_list_size, 4u + 20 + 20);

  ByteVector all(sized.ea_list_size);
  ASSERT_EQ(DosQueryPathInfo(drive("file"), kLevelAllEas, all), NO_ERROR);
  // One byte too few is an error, not a shortened list.
  ByteVector small(sized.ea_list_size - 1);
  EXPECT_EQ(DosQueryPathInfo(drive("file"), kLevelAllEas, small), ERROR_BUFFER_OVERFLOW);

  // Level 3 takes a name list; a name the file lacks comes back empty.
  ByteVector names = {0, 0, 0, 0, 12, 0, 0, 0, 4,   'I', 'C', 'O', 'N',
                      0, 0, 0, 0, 0,  0, 0, 4, 'N', 'O', 'N', 'E', 0};
  // The name list is 26 bytes: the length, a 12-byte entry for ICON with two bytes of padding, and
  // a final 10-byte entry for NONE whose next offset is zero.
  ByteWriter(names).U32(static_cast<uint32_t>(names.size()));
  ByteVector chosen(64);
  ASSERT_EQ(DosQueryPathInfo(drive("file"), kLevelEasFromList, chosen, names), NO_ERROR);
  ByteReader reader(chosen);
  // ICON takes 20 bytes as before. NONE comes with an empty value, 8 + 4 + 1 = 13, rounded to 16,
  // which makes 40 in all.
  EXPECT_EQ(reader.U32(), 4u + 20 + 16);
  // From here the fields of the first entry follow in order: distance to the next, flags, name
  // length and value length, 6 for "pixels".
  EXPECT_EQ(reader.U32(), 20u);
  EXPECT_EQ(reader.U8(), kEaCritical);
  EXPECT_EQ(reader.U8(), 4u);
  EXPECT_EQ(reader.U16(), 6u);

  // An empty value removes the EA; a bad entry names its offset.
  ASSERT_EQ(DosSetPathInfo(drive("file"), kLevelEaSize, EaList({{"ICON", ""}})), NO_ERROR);
  EXPECT_THAT(Eas(drive("file")), testing::ElementsAre(".TYPE=Text"));
  ByteVector bad = EaList({{"GOOD", "1"}, {"BA*D", "2"}});
  uint32_t offset = 0;
  EXPECT_EQ(DosSetPathInfo(drive("file"), kLevelEaSize, bad, &offset), ERROR_INVALID_EA_NAME);
  // The offset points at the second entry: 4 bytes of length plus the 16 that GOOD fills (8 + 4 +
  // 1 + 1 = 14, rounded up).
  EXPECT_EQ(offset, 4u + 16);
  // The name starts 8 bytes into the second entry and is 4 long, so its NUL is at 12. The "*" is
  // still there, but the broken layout is now what gets reported.
  bad[4 + 16 + 12] = 'X';  // the NUL behind the name
  EXPECT_EQ(DosSetPathInfo(drive("file"), kLevelEaSize, bad, &offset), ERROR_EA_LIST_INCONSISTENT);
  // The list says it is 44 bytes long while 8 are handed over.
  EXPECT_EQ(DosSetPathInfo(drive("file"), kLevelEaSize, Bytes(list).first(8)),
            ERROR_EA_LIST_INCONSISTENT);

  // A create takes EAs along; a replace drops the old ones.
  Result<Opened> created = DosOpen(drive("new"), kCreateIfNew, kAccessWrite | kShareDenyNone,
                                   kAttrNormal, 0, EaList({{"A", "1"}}));
  ASSERT_TRUE(created.ok());
  ASSERT_EQ(DosClose(created->handle), NO_ERROR);
  EXPECT_THAT(Eas(drive("new")), testing::ElementsAre("A=1"));
  Result<Opened> replaced = DosOpen(drive("new"), kReplaceIfExists, kAccessWrite | kShareDenyNone);
  ASSERT_TRUE(replaced.ok());
  ASSERT_EQ(DosClose(replaced->handle), NO_ERROR);
  EXPECT_THAT(Eas(drive("new")), testing::IsEmpty());
  EXPECT_EQ(DosCreateDir(drive("d"), EaList({{"B", "2"}})), NO_ERROR);
  EXPECT_THAT(Eas(drive("d")), testing::ElementsAre("B=2"));
  EXPECT_EQ(DosCreateDir(drive("e"), bad, &offset), ERROR_EA_LIST_INCONSISTENT);
  // A refused list must not leave the directory behind without its attributes.
  EXPECT_FALSE(drive.Exists("e"));
}

TEST(ExtendedAttributes, AFileSystemWithoutThemGivesWhatItCan) {
  // ramfs keeps no extended attributes; it is mounted in a mount namespace of the child's own.
  TempDrive drive;
  // The child gets the drive's host directory twice: as drive T:, and as the place where it mounts
  // ramfs. It is a process of its own, so its mount does not touch this one.
  FileChild child(drive.host(), {"noxattr", drive.HostPath("")});
  const std::string first = child.Line();
  // A child that may not mount says so in its first line, and that line becomes the reason given
  // for the unmet host need.
  QM_REQUIRE_HOST(first.starts_with("mount failed") ? "a file system mounted by a test: " + first
                                                    : std::string());
  EXPECT_EQ(first, "create 0");
  EXPECT_EQ(child.Line(), Format("attributes %u", kAttrArchived));
  EXPECT_EQ(child.Line(), "readonly 0");
  EXPECT_EQ(child.Line(), Format("attributes %u", kAttrArchived | kAttrReadOnly));
  // Read-only still works there through the permission bits, but hidden has nowhere to be kept and
  // is refused rather than dropped silently.
  EXPECT_EQ(child.Line(), Format("hidden %u", ERROR_NOT_SUPPORTED));
  EXPECT_EQ(child.Line(), Format("setea %u", ERROR_EAS_NOT_SUPPORTED));
  // Reading succeeds with an empty list, although setting one fails.
  EXPECT_EQ(child.Line(), "eas 0 0");
  EXPECT_EQ(child.Finish(), 0);
}

TEST(Limits, SizesAndPositionsStayBelowFourGigabytes) {
  TempDrive drive;
  // Truncating upwards gives a file its length without writing the data, so a 4 GB file costs next
  // to nothing.
  const auto sparse = [&](const char* name, off_t size) {
    const host::Fd fd(::open(drive.HostPath(name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    ASSERT_EQ(::ftruncate(fd.get(), size), 0);
  };
  sparse("huge", off_t{1} << 32);
  sparse("edge", (off_t{1} << 32) - 2);
  EXPECT_EQ(DosOpen(drive("huge"), kOpenIfExists, kAccessRead | kShareDenyNone).status(),
            ERROR_ACCESS_DENIED);
  // The true size, 2^32, does not fit in 32 bits, so the status shows the largest value that does.
  EXPECT_EQ(QueryPathStatus(drive("huge"))->size, 0xFFFFFFFFu);

  const HFILE file = MustOpen(drive("edge"), kOpenIfExists, kAccessReadWrite | kShareDenyNone);
  uint32_t position = 0, count = 0;
  ASSERT_EQ(DosSetFilePtr(file, 0, 2, &position), NO_ERROR);
  EXPECT_EQ(position, 0xFFFFFFFEu);
  ASSERT_EQ(DosWrite(file, AsBytes("a"), &count), NO_ERROR);  // the last byte there can be
  EXPECT_EQ(DosWrite(file, AsBytes("b"), &count), ERROR_DISK_FULL);
  EXPECT_EQ(count, 0u);
  // The file now has 0xFFFFFFFF bytes, so two before the end is 0xFFFFFFFD. Three bytes from there
  // would end at 2^32, one more than is allowed.
  ASSERT_EQ(DosSetFilePtr(file, -2, 2, &position), NO_ERROR);
  EXPECT_EQ(DosWrite(file, AsBytes("xyz"), &count), ERROR_DISK_FULL);
  // One past the end would be position 2^32, which a 32-bit position cannot hold.
  EXPECT_EQ(DosSetFilePtr(file, 1, 2, &position), ERROR_INVALID_PARAMETER);
  struct stat host {};
  ASSERT_EQ(::stat(drive.HostPath("edge").c_str(), &host), 0);
  EXPECT_EQ(host.st_size, 0xFFFFFFFF);
  EXPECT_EQ(DosSetFileSize(file, 10), NO_ERROR);
  EXPECT_EQ(QueryFileStatus(file)->size, 10u);
  EXPECT_EQ(DosClose(file), NO_ERROR);
}

class Faults : public testing::Test {
 protected:
  // Armed faults are shared by the whole process, and some tests leave one unused; without this it
  // could strike a later test.
  void TearDown() override { ClearFaults(); }
  TempDrive drive_;
};

TEST_F(Faults, AFullDiskAnIoErrorAndAShortWrite) {
  drive_.Write("f", "old!");
  const HFILE file = MustOpen(drive_("f"), kOpenIfExists, kAccessReadWrite | kShareDenyNone);
  // A value that no call here returns, so the zero below proves that the failing write set the
  // count.
  uint32_t count = 99;
  InjectFault(FaultOn::kWrite, FaultKind::kDiskFull, drive_.HostPath("f"));
  EXPECT_EQ(DosWrite(file, AsBytes("new!"), &count), ERROR_DISK_FULL);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(drive_.Read("f"), "old!");

  InjectFault(FaultOn::kWrite, FaultKind::kShortWrite, drive_.HostPath("f"));
  ASSERT_EQ(DosWrite(file, AsBytes("NEW!"), &count), NO_ERROR);
  // Half of the four bytes are written. The failed write before did not move the position, so "NE"
  // lands at the start of "old!" and gives "NEd!".
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(drive_.Read("f"), "NEd!");

  // The pattern matches any file of the drive, and the last argument arms the fault for two reads;
  // the third goes through.
  InjectFault(FaultOn::kRead, FaultKind::kIoError, drive_.HostPath("*"), 2);
  uint8_t buffer[8];
  EXPECT_EQ(DosRead(file, buffer, &count), ERROR_READ_FAULT);
  EXPECT_EQ(DosRead(file, buffer, &count), ERROR_READ_FAULT);
  EXPECT_EQ(DosRead(file, buffer, &count), NO_ERROR);  // used up
  InjectFault(FaultOn::kWrite, FaultKind::kIoError, drive_.HostPath("other"));
  EXPECT_EQ(DosWrite(file, AsBytes("ok"), &count), NO_ERROR);  // another file's fault
  EXPECT_EQ(DosClose(file), NO_ERROR);

  // A copy meets them too, and leaves no half a target behind.
  InjectFault(FaultOn::kWrite, FaultKind::kDiskFull, drive_.HostPath("copy"));
  EXPECT_EQ(DosCopy(drive_("f"), drive_("copy"), false), ERROR_DISK_FULL);
  EXPECT_FALSE(drive_.Exists("copy"));
  // A copy over a file that fails leaves the file as it was.
  drive_.Write("kept", "kept");
  // A copy over an existing file is written under a temporary ~QM name first, so the fault has to
  // name that pattern to hit it.
  InjectFault(FaultOn::kWrite, FaultKind::kIoError, drive_.HostPath("~QM*"));
  EXPECT_EQ(DosCopy(drive_("f"), drive_("kept"), true), ERROR_WRITE_FAULT);
  EXPECT_EQ(drive_.Read("kept"), "kept");
  // Hidden and system files are included, so a leftover temporary file would be counted besides
  // "f" and "kept".
  EXPECT_THAT(FindAll(drive_("*"), kAttrHidden | kAttrSystem)->size(), 2u);
}

TEST_F(Faults, AProgramArmsThemFromItsEnvironment) {
  // Rules are separated by semicolons, each with the operation, the fault, a count and a path. The
  // first names a file the child never reads, so the second alone takes effect.
  FileChild child(
      drive_.host(), {"write", drive_("out"), "hello"},
      {Concat("QMESH_FAULTS=read ioerror 1 /nowhere;write diskfull 1 ", drive_.HostPath("out"))});
  EXPECT_EQ(child.Line(), Format("%u 0", ERROR_DISK_FULL));
  EXPECT_EQ(child.Finish(), 0);
  FileChild again(drive_.host(), {"write", drive_("out"), "hello"});
  EXPECT_EQ(again.Line(), "0 5");
  EXPECT_EQ(drive_.Read("out"), "hello");
  EXPECT_EQ(InjectFaults("write nonsense 1 /x"), ERROR_INVALID_PARAMETER);
  // A fault must strike at least once; a count of zero is refused like an unknown kind.
  EXPECT_EQ(InjectFaults("write diskfull 0 /x"), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qm::os2
