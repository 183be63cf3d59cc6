/*
 * Checks how rights, descriptions, tags and computer names are turned into the titles, icons and
 * entries of drives and printers. The tests call the functions directly with literal values, with
 * no window or server, and share no state, so their order does not matter. The small pieces come
 * first: rights letters, description and tag, icon, and the parts of a name. The titles follow,
 * and last the drive entries, whose titles have the same forms.
 */
#include "tools/connections/drives/connection_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/connections/drives/drive_table.h"

namespace qm::connections {
namespace {

TEST(RightsString, WritesTheSetRightsInTheirOrderWithPLast) {
  struct Case {
    uint16_t rights;
    std::string text;
  };
  // 0xC800 has the bits of R, W and L and gives "RWL". P has bit 0x0040, above those of A and I,
  // yet is written after them: 0x0070 gives "AIP", not "PAI".
  for (const Case& c : {Case{0, ""}, Case{0x8000, "R"}, Case{0xC000 | 0x0800, "RWL"},
                        Case{0x0040 | 0x0010 | 0x0020, "AIP"}, Case{0xFFFF, "RWCMLDKNEAIP"},
                        // bits 0x000F name no right
                        Case{0x000F, ""}, Case{0x0040 | 0x8000, "RP"}}) {
    EXPECT_EQ(RightsString(c.rights), c.text) << std::hex << c.rights;
  }
  // The letters are the string table's: another language's letters stand in their places.
  EXPECT_EQ(RightsString(0x8000 | 0x0040, "LSCMRDKNEAIP"), "LP");
}

TEST(Description, IsReadWithinItsFieldAndCutAtTheLastTag) {
  const std::string full(64, 'x');  // a full field has no NUL
  EXPECT_EQ(SplitDescription(full).text, full);
  EXPECT_FALSE(SplitDescription(full).tag);

  // The length of 26 keeps the NUL and the "junk" behind it in the string. Reading stops at the
  // NUL, and the last "<" starts the tag C, so the earlier "<old>" stays in the text.
  const Description tagged = SplitDescription(std::string("Reports <old> here<C>\0junk", 26));
  EXPECT_EQ(tagged.text, "Reports <old> here");
  EXPECT_EQ(tagged.tag, 'C');
  // A "<" at the very end has no tag behind it.
  const Description open = SplitDescription("Trailing<");
  EXPECT_EQ(open.text, "Trailing");
  EXPECT_FALSE(open.tag);
}

TEST(TagIcons, PickTheIconOfTheLetterWithinTheGroupElseTheFirst) {
  EXPECT_EQ(DriveShareIcon('A'), 316);
  // Letters count up from the group's first icon: M is 12 after A, so 316 + 12 = 328. N is past
  // the group and falls back to 316, as do a small letter and a missing tag.
  EXPECT_EQ(DriveShareIcon('M'), 328);
  EXPECT_EQ(DriveShareIcon('N'), 316);
  EXPECT_EQ(DriveShareIcon('a'), 316);
  EXPECT_EQ(DriveShareIcon(std::nullopt), 316);
  // The printer group is shorter: A to F give 310 to 315, and G falls back to 310.
  EXPECT_EQ(PrinterShareIcon('A'), 310);
  EXPECT_EQ(PrinterShareIcon('F'), 315);
  EXPECT_EQ(PrinterShareIcon('G'), 310);
}

TEST(ComputerNames, SplitIntoNetworkAndServer) {
  EXPECT_TRUE(IsThisNetwork("Quillmesh:\\\\SRV"));
  EXPECT_FALSE(IsThisNetwork("Other:\\\\SRV"));
  EXPECT_EQ(ServerPart("Quillmesh:\\\\SRV"), "\\\\SRV");
  // A name without a separator comes back whole, not empty.
  EXPECT_EQ(ServerPart("NOSLASH"), "NOSLASH");
  EXPECT_EQ(NetworkOf("Other:\\\\HOST"), "Other");
  EXPECT_EQ(AfterNetwork("Other:\\\\HOST"), "\\\\HOST");
  EXPECT_EQ(BeforeLastBackslash("Quillmesh:\\\\SRV\\DATA"), "Quillmesh:\\\\SRV");
  EXPECT_EQ(AfterLastBackslash("\\\\SRV\\@LASER"), "@LASER");
}

TEST(Titles, HaveEveryFormAndGrowWithTheirParts) {
  // The last argument chooses the large form, with a line break before the description; the small
  // form has a blank there.
  EXPECT_EQ(NetworkTitle("X:", "\\\\SRV\\DATA", "RWC", "Reports", true),
            "X: = \\\\SRV\\DATA (RWC)\nReports");
  // Empty parts keep their places: the blank rights stand in the brackets, and the blank before
  // the empty description remains.
  EXPECT_EQ(NetworkTitle("LPT1", "\\\\SRV\\@LASER", " ", "", false), "LPT1 = \\\\SRV\\@LASER ( ) ");
  EXPECT_EQ(ForeignTitle("Y:", "\\\\HOST\\DOCS", "Other", true), "Y: = \\\\HOST\\DOCS\n[Other]");
  EXPECT_EQ(ForeignTitle("COM2", "\\\\HOST\\P", "Other", false), "COM2 = \\\\HOST\\P [Other]");
  EXPECT_EQ(StateTitle("Q:", "(Available)"), "Q: = (Available)");
  EXPECT_EQ(StateTitle("Q:", ""), "Q: =");
  // Long names fit whole: nothing is cut at a buffer's size.
  const std::string path = "\\\\SRV\\" + std::string(259, 'R');
  const std::string title = NetworkTitle("X:", path, "RWCMLDKNEAIP", std::string(63, 'd'), true);
  // The sum is "X: = " with 5, the path with 6 + 259 = 265, " (" with 2, the rights with 12, ")"
  // and the line break with 2, and the description with 63: 349 in all.
  EXPECT_EQ(title.size(), 5 + path.size() + 2 + 12 + 2 + 63);
}

TEST(DriveEntries, AnotherNetworksConnectionShowsItsNetworkAndCannotBeChanged) {
  const std::vector<Connection> connections = {
      {"Other:\\\\HOST", "DOCS", "y:", 0x10},
  };
  // Drives count from A = 0, so 24 is Y, and it has to match the connection's "y:" in spite of the
  // small letter.
  const DriveEntry large = BuildDriveEntry(24, connections, 0, {}, true);
  EXPECT_EQ(large.title, "Y: = \\\\HOST\\DOCS\n[Other]");
  // The path keeps the network's name in front, while the title shows it apart in brackets.
  EXPECT_EQ(large.path, "Other:\\\\HOST\\DOCS");
  EXPECT_EQ(large.icon, kIconForeign);
  EXPECT_FALSE(large.redir);
  EXPECT_TRUE(large.active);
  EXPECT_EQ(BuildDriveEntry(24, connections, 0, {}, false).title, "Y: = \\\\HOST\\DOCS [Other]");
}

TEST(DriveEntries, DisketteLettersAreLocalWithTheIconOfWhatIsThere) {
  const DriveEntry a = BuildDriveEntry(0, {}, 1, {}, true);
  // B has no diskette drive here, but it remains a local, active letter; only the icon differs
  // from A's.
  const DriveEntry b = BuildDriveEntry(1, {}, 1, {}, true);
  EXPECT_EQ(a.title, "A: = (Local)");
  EXPECT_EQ(a.icon, kIconDiskette);
  EXPECT_EQ(b.title, "B: = (Local)");
  EXPECT_EQ(b.icon, kIconNoDiskette);
  EXPECT_FALSE(b.redir);
  EXPECT_TRUE(b.active);
}

TEST(DriveEntries, AReleasedLetterIsAvailable) {
  DriveEntry entry;
  entry.drive = 23;
  entry.path = "Quillmesh:\\\\SRV\\DATA";
  entry.active = true;
  // The title is built anew from the drive number, 23 for X, and the word passed in, and the old
  // path is cleared.
  SetAvailableDrive(entry, {.available = "(Frei)"});
  EXPECT_EQ(entry.title, "X: = (Frei)");
  EXPECT_EQ(entry.icon, kIconAvailable);
  EXPECT_TRUE(entry.path.empty());
  EXPECT_TRUE(entry.redir);
  EXPECT_FALSE(entry.active);
}

}  // namespace
}  // namespace qm::connections
