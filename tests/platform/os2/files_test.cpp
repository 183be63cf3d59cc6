/*
 * Walks through the basic life of files and directories on a temporary drive: opening with
 * different actions, reading, writing, seeking, querying, deleting and searching. The calls use
 * machine paths in mixed case, and the results are then compared with what the host holds under
 * its exact spelling. Handles come from DosOpen or DosFindFirst and are given back by the matching
 * close call, after which they are invalid. Several checks tell similar failures apart, such as a
 * missing file and a missing directory.
 */
#include "platform/os2/files.h"

#include <gmock/gmock.h>

#include <cstring>

#include "tests/platform/os2/temp_drive.h"

namespace qm::os2 {
namespace {

using testing::ElementsAre;

TEST(Files, CreateWriteReadAndTheActionsOfEachOpen) {
  TempDrive drive;
  Result<Opened> created =
      DosOpen(drive("Notes.txt"), kCreateIfNew | kFailIfExists, kAccessReadWrite | kShareDenyNone);
  ASSERT_TRUE(created.ok()) << created.status();
  EXPECT_EQ(created->action, kFileCreated);
  uint32_t count = 0;
  ASSERT_EQ(DosWrite(created->handle, AsBytes("hello world"), &count), NO_ERROR);
  EXPECT_EQ(count, 11u);
  uint32_t position = 99;
  // The write left the position at 11. An origin of 0 counts from the start, so 6 skips "hello "
  // and the next read returns the remaining 5 bytes, although the buffer has room for 32.
  ASSERT_EQ(DosSetFilePtr(created->handle, 6, 0, &position), NO_ERROR);
  EXPECT_EQ(position, 6u);
  uint8_t buffer[32];
  ASSERT_EQ(DosRead(created->handle, buffer, &count), NO_ERROR);
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(buffer), count), "world");
  // Reading at the end of the file is a success with a count of zero, not an error.
  ASSERT_EQ(DosRead(created->handle, buffer, &count), NO_ERROR);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosSetFilePtr(created->handle, -1, 0, &position), ERROR_NEGATIVE_SEEK);
  ASSERT_EQ(DosClose(created->handle), NO_ERROR);
  EXPECT_EQ(DosClose(created->handle), ERROR_INVALID_HANDLE);
  EXPECT_EQ(drive.Read("Notes.txt"), "hello world");

  // The name keeps its case on the host and is found under any case.
  Result<Opened> again = DosOpen(drive("NOTES.TXT"), kOpenIfExists, kAccessRead | kShareDenyNone);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->action, kFileExisted);
  EXPECT_EQ(DosWrite(again->handle, AsBytes("x"), &count), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosClose(again->handle), NO_ERROR);

  EXPECT_EQ(
      DosOpen(drive("notes.TXT"), kFailIfExists | kCreateIfNew, kAccessReadWrite | kShareDenyNone)
          .status(),
      ERROR_OPEN_FAILED);
  // Without kCreateIfNew a missing file makes the open fail. When the directory itself is missing,
  // the status is ERROR_PATH_NOT_FOUND even if creating is allowed.
  EXPECT_EQ(DosOpen(drive("missing"), kOpenIfExists, kAccessRead | kShareDenyNone).status(),
            ERROR_OPEN_FAILED);
  EXPECT_EQ(
      DosOpen(drive("no\\missing"), kOpenIfExists | kCreateIfNew, kAccessRead | kShareDenyNone)
          .status(),
      ERROR_PATH_NOT_FOUND);

  // The last argument is the initial size, so the old text is gone and the file holds three zero
  // bytes.
  Result<Opened> replaced = DosOpen(drive("notes.txt"), kReplaceIfExists,
                                    kAccessWrite | kShareDenyReadWrite, kAttrNormal, 3);
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(replaced->action, kFileTruncated);
  EXPECT_EQ(DosClose(replaced->handle), NO_ERROR);
  EXPECT_EQ(drive.Read("Notes.txt"), std::string(3, '\0'));
  // Exists looks for the exact host spelling. Replacing through another case must reuse the file
  // Notes.txt and not create a second one beside it.
  EXPECT_FALSE(drive.Exists("notes.txt"));
}

TEST(Files, HandlesAreReusedLowestFirst) {
  TempDrive drive;
  drive.Write("a", "");
  const HFILE first = MustOpen(drive("a"), kOpenIfExists, kAccessRead | kShareDenyNone);
  const HFILE second = MustOpen(drive("a"), kOpenIfExists, kAccessRead | kShareDenyNone);
  EXPECT_GE(first, 3u);  // 0, 1 and 2 are the standard streams
  EXPECT_EQ(second, first + 1);
  // Freeing the lower handle while the higher one stays open leaves a gap, which the next open
  // must fill instead of taking second + 1.
  ASSERT_EQ(DosClose(first), NO_ERROR);
  const HFILE third = MustOpen(drive("a"), kOpenIfExists, kAccessRead | kShareDenyNone);
  EXPECT_EQ(third, first);
  EXPECT_EQ(DosClose(second), NO_ERROR);
  EXPECT_EQ(DosClose(third), NO_ERROR);
}

TEST(Files, QueryPathInfoDeleteAndDirectories) {
  TempDrive drive;
  ASSERT_EQ(DosCreateDir(drive("Sub")), NO_ERROR);
  // The name is taken under any case, so a second directory that differs only in case is refused.
  EXPECT_EQ(DosCreateDir(drive("SUB")), ERROR_ACCESS_DENIED);
  drive.Write("Sub/File.dat", "12345");

  FileStatus3 status{};
  ASSERT_EQ(DosQueryPathInfo(drive("sub\\file.dat"), kLevelStandard, MutableBytesOf(status)),
            NO_ERROR);
  EXPECT_EQ(status.size, 5u);
  EXPECT_EQ(status.attributes, kAttrArchived);
  ASSERT_EQ(DosQueryPathInfo(drive("SUB"), kLevelStandard, MutableBytesOf(status)), NO_ERROR);
  EXPECT_EQ(status.attributes, kAttrDirectory);
  // A missing last part of the path gives ERROR_FILE_NOT_FOUND, while a missing directory on the
  // way gives ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(DosQueryPathInfo(drive("sub\\none"), kLevelStandard, MutableBytesOf(status)),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosQueryPathInfo(drive("none\\none"), kLevelStandard, MutableBytesOf(status)),
            ERROR_PATH_NOT_FOUND);
  char full[64] = {};
  ASSERT_EQ(DosQueryPathInfo(drive("sub\\.\\file.dat"), kLevelFullName,
                             {reinterpret_cast<uint8_t*>(full), sizeof full}),
            NO_ERROR);
  // The full name drops the "." part and shows the names as the host stores them, not as the
  // caller typed them.
  EXPECT_STREQ(full, "T:\\Sub\\File.dat");

  EXPECT_EQ(DosDeleteDir(drive("sub")), ERROR_ACCESS_DENIED);  // not empty
  // DosDelete removes files only; a directory needs DosDeleteDir, and it must be empty.
  EXPECT_EQ(DosDelete(drive("sub")), ERROR_ACCESS_DENIED);
  ASSERT_EQ(DosDelete(drive("SUB\\FILE.DAT")), NO_ERROR);
  EXPECT_FALSE(drive.Exists("Sub/File.dat"));
  EXPECT_EQ(DosDelete(drive("SUB\\FILE.DAT")), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(DosDeleteDir(drive("sub")), NO_ERROR);
  EXPECT_FALSE(drive.Exists("Sub"));
}

TEST(Files, FindFirstListsMatchesWithTheirInformation) {
  TempDrive drive;
  drive.Write("Dir/one.txt", "1");
  drive.Write("Dir/Two.TXT", "22");
  drive.Write("Dir/three.doc", "333");
  HDIR search = kNoSearch;
  uint8_t buffer[512];
  uint32_t count = 10;
  ASSERT_EQ(DosFindFirst(drive("DIR\\*.txt"), &search, kAttrNormal, buffer, &count), NO_ERROR);
  ASSERT_EQ(count, 2u);
  std::vector<std::pair<std::string, uint32_t>> found;
  ByteReader reader(buffer);
  // The entries form a chain in the buffer: next_entry is the distance from the start of this
  // entry to the next. Because names differ in length, the distance has to be read and cannot be
  // assumed.
  for (uint32_t index = 0, offset = 0; index < count; ++index) {
    reader.Seek(offset);
    const auto entry = reader.Read<FindEntry3>();
    const uint8_t length = reader.U8();
    found.emplace_back(std::string(reader.Text(length)), entry.size);
    offset += entry.next_entry;
    // Zero must appear on the last entry and on no other, or a caller that follows the chain would
    // stop early or run past the end.
    EXPECT_EQ(entry.next_entry == 0, index + 1 == count);
  }
  // The test does not depend on the order in which the search delivers names. Sorting compares
  // bytes, so the capital T of Two.TXT comes before the small o of one.txt.
  std::sort(found.begin(), found.end());
  EXPECT_THAT(found, ElementsAre(std::pair<std::string, uint32_t>{"Two.TXT", 2},
                                 std::pair<std::string, uint32_t>{"one.txt", 1}));
  count = 1;
  EXPECT_EQ(DosFindNext(search, buffer, &count), ERROR_NO_MORE_FILES);
  EXPECT_EQ(DosFindClose(search), NO_ERROR);
  EXPECT_EQ(DosFindClose(search), ERROR_INVALID_HANDLE);

  search = kNoSearch;
  count = 1;
  // A first search without a match fails with the same status that ends a search, so a caller can
  // handle both cases alike.
  EXPECT_EQ(DosFindFirst(drive("DIR\\*.none"), &search, kAttrNormal, buffer, &count),
            ERROR_NO_MORE_FILES);
  count = 1;
  EXPECT_EQ(DosFindFirst(drive("NODIR\\*"), &search, kAttrNormal, buffer, &count),
            ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace qm::os2
