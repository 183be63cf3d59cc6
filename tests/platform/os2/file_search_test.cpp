/*
 * Checks wildcard matching, name editing, directory searches, file moves and copies, and drive
 * queries against a temporary drive whose files exist on the host. The first two tests are tables
 * of pattern and name. The Searching fixture fills a small tree with known attributes, and its
 * tests read it either through FindAll, as plain names, or through DosFindFirst and DosFindNext,
 * by decoding the packed bytes in the caller's buffer. Host paths with forward slashes go to
 * Write, Read and Exists, while machine paths with backslashes come from calling the drive object.
 */
#include <gmock/gmock.h>

#include "tests/platform/os2/temp_drive.h"

namespace qm::os2 {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

// Case is ignored, and "*.*" also accepts a name without a dot. A final dot in the pattern asks
// for a name without an extension, so "*." takes README but not A.TXT. A "?" may match nothing at
// the end of the name or before a dot, as in "A?.TXT" against A.TXT, yet it can also consume a
// dot, as in "A?B" against A.B. The long row of A's makes a matcher try many ways to split the
// name between the stars before it can say no.
TEST(Search, WildcardsMatchByTheRuleOfTheSystem) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*", "README", true},
      {"*", ".", true},
      {"*.*", "README", true},
      {"*.*", "A.B.C", true},
      {"*.TXT", "notes.txt", true},
      {"*.TXT", "notes.txt.bak", false},
      {"*.", "README", true},
      {"*.", "A.TXT", false},
      {"?", "A", true},
      {"?", "AB", false},
      {"A?", "A", true},
      {"A?.TXT", "A.TXT", true},
      {"A??B", "AXYB", true},
      {"A?B", "A.B", true},
      {"*A*A*A*B", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},
      {"DATA*", "DATA", true},
      {"DATA*", "DAT", false},
      {"LINKACL", "linkacl", true},
      {"@*.*", "@PRINTER", true},
      {"@*.*", "PRINTER", false},
      {"*.BAK", ".BAK", true},
  };
  for (const Case& entry : cases) {
    EXPECT_EQ(MatchesPattern(entry.pattern, entry.name), entry.matches)
        << entry.pattern << " against " << entry.name;
  }
}

TEST(Search, TheEditNameRule) {
  struct Case {
    const char* source;
    const char* pattern;
    const char* result;
  };
  const Case cases[] = {
      {"A.TXT", "*.BAK", "A.BAK"},
      {"A.B.TXT", "*.BAK", "A.B.BAK"},
      {"A.TXT", "*", "A.TXT"},
      {"A.TXT", "*.*", "A.TXT"},
      {"README", "*.*", "README"},
      {"A.TXT", "*.", "A"},
      {"ABC", "X?Y", "XBY"},
      {"AB.TXT", "?.*", "A.TXT"},
      {"LETTER.DOC", "??????1.*", "LETTER1.DOC"},
      {"LETTER.DOC", "NEW*", "NEWTER.DOC"},
      {"FILE.TXT", "D:\\OUT\\*.OLD", "D:\\OUT\\FILE.OLD"},
      {"C:\\DIR\\FILE.TXT", "*.X", "FILE.X"},
  };
  for (const Case& entry : cases) {
    // A failed edit turns into "<error>", which equals no expected result, so it shows up as a
    // mismatch in its own row.
    EXPECT_EQ(DosEditName(entry.source, entry.pattern).value_or("<error>"), entry.result)
        << entry.pattern << " of " << entry.source;
  }
  EXPECT_EQ(DosEditName("A.TXT", "B|C").status(), ERROR_INVALID_NAME);
  EXPECT_EQ(DosEditName("A", ".").status(), ERROR_INVALID_NAME);
}

class Searching : public testing::Test {
 protected:
  // The attributes can be set only after the files are written. The paths given to
  // SetPathAttributes are in lower case although the host directory is "Dir", so the setup already
  // relies on lookup without regard to case.
  void SetUp() override {
    drive_.Write("Dir/plain.txt", "plain");
    drive_.Write("Dir/hidden.txt", "h");
    drive_.Write("Dir/system.sys", "s");
    drive_.Write("Dir/Sub/inner.txt", "");
    drive_.Write("top.txt", "");
    ASSERT_EQ(SetPathAttributes(drive_("dir\\hidden.txt"), kAttrHidden), NO_ERROR);
    ASSERT_EQ(SetPathAttributes(drive_("dir\\system.sys"), kAttrSystem | kAttrReadOnly), NO_ERROR);
  }

  // A failed search becomes a single text such as "error N", so a test can compare failures and
  // name lists with the same matchers, and an unexpected status appears in the output.
  std::vector<std::string> Names(std::string_view pattern, uint32_t attributes) {
    Result<std::vector<FoundEntry>> found = FindAll(drive_(pattern), attributes);
    if (!found.ok()) return {Format("error %u", found.status())};
    std::vector<std::string> names;
    for (const FoundEntry& entry : *found) names.push_back(entry.name);
    return names;
  }

  TempDrive drive_;
};

TEST_F(Searching, AttributesChooseWhatIsFound) {
  // Hidden, system and directory entries stay out unless their bits are given. The archived bit
  // that a written file carries needs no request.
  EXPECT_THAT(Names("dir\\*", kAttrNormal), UnorderedElementsAre("plain.txt"));
  EXPECT_THAT(Names("dir\\*", kAttrHidden | kAttrSystem),
              UnorderedElementsAre("plain.txt", "hidden.txt", "system.sys"));
  // A bit in the low byte adds entries and does not restrict the search to them: plain.txt is
  // still listed beside the directories.
  EXPECT_THAT(Names("dir\\*", kAttrDirectory), UnorderedElementsAre(".", "..", "plain.txt", "Sub"));
  // Must-have bits, shifted left by eight.
  EXPECT_THAT(Names("dir\\*", kAttrDirectory << 8), UnorderedElementsAre(".", "..", "Sub"));
  // The shift binds tighter than the "|", so only kAttrReadOnly becomes a must-have bit. System
  // entries are allowed, read-only is required, and plain.txt drops out because it is not
  // read-only.
  EXPECT_THAT(Names("dir\\*", kAttrSystem | kAttrReadOnly << 8), ElementsAre("system.sys"));
  EXPECT_THAT(Names("dir\\*.txt", kAttrHidden | kAttrHidden << 8), ElementsAre("hidden.txt"));
  // The root has no "." and "..".
  EXPECT_THAT(Names("*", kAttrDirectory), UnorderedElementsAre("Dir", "top.txt"));
  // A name without wildcards is found without regard to case, and only it.
  EXPECT_THAT(Names("DIR\\PLAIN.TXT", kAttrNormal), ElementsAre("plain.txt"));
  // Spelling out the exact name does not get past the attribute filter. The result is an empty
  // list and not an error, since Names would otherwise return an "error" text.
  EXPECT_THAT(Names("DIR\\HIDDEN.TXT", kAttrNormal), testing::IsEmpty());
  // A host name that a machine path cannot spell is left out.
  drive_.Write("Dir/bad|name", "");
  // On the host this backslash is part of one file name, but in a machine path it would separate a
  // directory from a file.
  drive_.Write("Dir/back\\slash", "");
  EXPECT_THAT(Names("dir\\*", kAttrNormal), UnorderedElementsAre("plain.txt"));
  // A directory that does not exist is an error, unlike one in which nothing matches.
  EXPECT_THAT(Names("NONE\\*", kAttrNormal), ElementsAre(Format("error %u", ERROR_PATH_NOT_FOUND)));
}

TEST_F(Searching, EntriesComeInBatchesThatFitTheBuffer) {
  for (int index = 0; index < 5; ++index) drive_.Write(Format("Many/file%d.dat", index), "12");
  HDIR search = kNoSearch;
  uint8_t buffer[200];
  // The count goes in as the most entries wanted and comes back as the number delivered, which is
  // why it is set again before later calls.
  uint32_t count = 100;
  // Each level-2 entry takes 32 bytes, a length byte, the 9 letters and a NUL: 44 bytes.
  ASSERT_EQ(DosFindFirst(drive_("many\\*.dat"), &search, kAttrNormal, buffer, &count, kLevelEaSize),
            NO_ERROR);
  // Four entries take 176 of the 200 bytes and a fifth would need 220, so the buffer ends the
  // batch long before the limit of 100.
  EXPECT_EQ(count, 4u);
  ByteReader reader(buffer);
  const auto entry = reader.Read<FindEntry4>();
  EXPECT_EQ(entry.next_entry, 44u);
  EXPECT_EQ(entry.size, 2u);
  EXPECT_EQ(entry.attributes, kAttrArchived);
  // A file without extended attributes still reports 4, the size of the length field that an empty
  // list consists of.
  EXPECT_EQ(entry.ea_list_size, 4u);
  // The fourth entry starts at byte 132. Its offset to the next entry is zero, which marks the end
  // of the batch even though the search has more to give.
  reader.Seek(3 * 44);
  EXPECT_EQ(reader.U32(), 0u);  // the last one written

  count = 100;
  ASSERT_EQ(DosFindNext(search, buffer, &count), NO_ERROR);
  // The entry that did not fit before is delivered now and not lost.
  EXPECT_EQ(count, 1u);
  count = 100;
  EXPECT_EQ(DosFindNext(search, buffer, &count), ERROR_NO_MORE_FILES);
  EXPECT_EQ(DosFindClose(search), NO_ERROR);

  search = kNoSearch;
  count = 1;
  // When not even one entry fits, the call fails instead of reporting success with a count of
  // zero.
  EXPECT_EQ(
      DosFindFirst(drive_("many\\*"), &search, kAttrNormal, MutableBytes(buffer).first(20), &count),
      ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosFindFirst(drive_("many\\*"), &search, kAttrNormal, buffer, &count, 4),
            ERROR_INVALID_LEVEL);
  count = 1;
  // Level 3 needs a list of attribute names, and none is passed here.
  EXPECT_EQ(DosFindFirst(drive_("many\\*"), &search, kAttrNormal, buffer, &count, 3),
            ERROR_EA_LIST_INCONSISTENT);
  EXPECT_EQ(DosFindNext(12345, buffer, &count), ERROR_INVALID_HANDLE);
}

TEST_F(Searching, LevelThreeCarriesTheEasThatTheListNames) {
  ExtendedAttribute ea;
  ea.name = "COLOUR";
  ea.value = {'r', 'e', 'd'};
  ASSERT_EQ(SetPathEa(drive_("top.txt"), ea), NO_ERROR);
  // A name list of COLOUR and SIZE.
  ByteVector names = {0,   0,   0, 0, 12, 0, 0, 0, 6,   'C', 'O', 'L', 'O',
                      'U', 'R', 0, 0, 0,  0, 0, 4, 'S', 'I', 'Z', 'E', 0};
  // The first four bytes, left zero above, take the size of the whole list, 26. The first entry
  // starts at byte 4 and its offset of 12 leads to the second at byte 16, where an offset of zero
  // ends the list.
  ByteWriter(names).U32(static_cast<uint32_t>(names.size()));
  HDIR search = kNoSearch;
  uint8_t buffer[200];
  uint32_t count = 5;
  ASSERT_EQ(DosFindFirst(drive_("TOP.TXT"), &search, kAttrNormal, buffer, &count, kLevelEasFromList,
                         names),
            NO_ERROR);
  ASSERT_EQ(count, 1u);
  ByteReader reader(buffer);
  EXPECT_EQ(reader.Read<FindEntry3>().next_entry, 0u);
  const uint32_t list_size = reader.U32();
  // The leading 4 is the size field itself. An entry has 8 bytes of header, the name with its NUL
  // and the value, rounded up to a multiple of four: COLOUR needs 8 + 7 + 3 = 18, so 20, and SIZE
  // needs 8 + 5 = 13, so 16.
  EXPECT_EQ(list_size, 4u + 20 + 16);  // COLOUR=red, then SIZE without a value
  reader.Seek(sizeof(FindEntry3) + 4 + 8);
  EXPECT_EQ(reader.Text(6), "COLOUR");
  // The list size counts its own four bytes, so adding it to the fixed part lands exactly on the
  // length byte of the file name.
  reader.Seek(sizeof(FindEntry3) + list_size);
  const uint8_t length = reader.U8();
  EXPECT_EQ(reader.Text(length), "top.txt");
  EXPECT_EQ(DosFindClose(search), NO_ERROR);
  search = kNoSearch;
  count = 1;
  // The 40-byte list leaves 20 of the 60 bytes, too few for the fixed part and the name. At this
  // level the failure has its own status and is not ERROR_BUFFER_OVERFLOW.
  EXPECT_EQ(DosFindFirst(drive_("TOP.TXT"), &search, kAttrNormal, MutableBytes(buffer).first(60),
                         &count, kLevelEasFromList, names),
            ERROR_EAS_DIDNT_FIT);
}

TEST(Files, MoveAndCopy) {
  TempDrive drive;
  TempDrive other('U');
  drive.Write("a.txt", "alpha");
  drive.Write("b.txt", "beta");
  ASSERT_EQ(DosCreateDir(drive("Dir")), NO_ERROR);
  EXPECT_EQ(DosMove(drive("a.txt"), drive("B.TXT")), ERROR_ACCESS_DENIED);  // never replaces
  ASSERT_EQ(DosMove(drive("A.TXT"), drive("dir\\Moved.txt")), NO_ERROR);
  EXPECT_EQ(drive.Read("Dir/Moved.txt"), "alpha");
  // The target name already matches a file when case is ignored, but that file is the source
  // itself, so the rule against replacing does not apply.
  ASSERT_EQ(DosMove(drive("dir\\moved.txt"), drive("dir\\MOVED.TXT")), NO_ERROR);  // the case
  EXPECT_TRUE(drive.Exists("Dir/MOVED.TXT"));
  EXPECT_FALSE(drive.Exists("Dir/Moved.txt"));
  EXPECT_EQ(DosMove(drive("b.txt"), other("b.txt")), ERROR_NOT_SAME_DEVICE);
  EXPECT_EQ(DosMove(drive("none"), drive("x")), ERROR_FILE_NOT_FOUND);
  // A directory cannot be moved into itself.
  EXPECT_EQ(DosMove(drive("Dir"), drive("Dir\\Inside")), ERROR_ACCESS_DENIED);
  {
    // Sharing everything does not help: an open handle blocks the move whatever its share mode
    // grants.
    const HFILE open = MustOpen(drive("b.txt"), kOpenIfExists, kAccessRead | kShareDenyNone);
    EXPECT_EQ(DosMove(drive("b.txt"), drive("c.txt")), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(DosClose(open), NO_ERROR);
  }

  ExtendedAttribute ea;
  ea.name = "KEPT";
  ea.value = {'y'};
  ASSERT_EQ(SetPathEa(drive("b.txt"), ea), NO_ERROR);
  ASSERT_EQ(SetPathAttributes(drive("b.txt"), kAttrHidden), NO_ERROR);
  // Unlike a move, a copy may cross drives, and it takes the attributes and the extended
  // attributes along with the data.
  ASSERT_EQ(DosCopy(drive("b.txt"), other("copy.txt"), false), NO_ERROR);
  EXPECT_EQ(other.Read("copy.txt"), "beta");
  EXPECT_EQ(QueryPathStatus(other("copy.txt"))->attributes, kAttrHidden);
  ASSERT_EQ(QueryPathEas(other("copy.txt"))->size(), 1u);
  // The last argument says whether an existing target may be replaced. A refusal must leave the
  // old contents as they were, which the next check confirms.
  EXPECT_EQ(DosCopy(drive("dir\\moved.txt"), other("copy.txt"), false), ERROR_ACCESS_DENIED);
  EXPECT_EQ(other.Read("copy.txt"), "beta");
  ASSERT_EQ(DosCopy(drive("dir\\moved.txt"), other("copy.txt"), true), NO_ERROR);
  EXPECT_EQ(other.Read("copy.txt"), "alpha");
}

TEST(Files, DriveInformation) {
  TempDrive drive;
  uint8_t buffer[32];
  // Drives are numbered from 1 for A, so T is 19 + 1 = 20.
  ASSERT_EQ(DosQueryFSInfo('T' - 'A' + 1, 1, buffer), NO_ERROR);
  ByteReader reader(buffer);
  const auto allocation = reader.Read<FsAllocate>();
  // Widening the first factor makes the multiplication run in 64 bits, so it cannot wrap in 32.
  // The actual sizes vary between machines, so the checks cover only how the figures relate.
  const uint64_t unit = uint64_t{allocation.sectors_per_unit} * allocation.bytes_per_sector;
  EXPECT_GT(unit, 0u);
  EXPECT_GT(uint64_t{allocation.units}, uint64_t{allocation.units_free});
  EXPECT_GT(uint64_t{allocation.units_free}, 0u);
  ASSERT_EQ(DosQueryFSInfo('T' - 'A' + 1, 2, buffer), NO_ERROR);
  EXPECT_EQ(buffer[4], 0u);  // no label
  EXPECT_EQ(DosQueryFSInfo('T' - 'A' + 1, 1, MutableBytes(buffer).first(10)),
            ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryFSInfo('T' - 'A' + 1, 3, buffer), ERROR_INVALID_LEVEL);
  EXPECT_EQ(DosQueryFSInfo('Q' - 'A' + 1, 1, buffer), ERROR_INVALID_DRIVE);
}

}  // namespace
}  // namespace qm::os2
