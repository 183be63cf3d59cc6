/*
 * Checks how the tables of drive and printer connections are read, how redirections are made and
 * cancelled, and how device names match patterns. Each fixture test first loads answers keyed by
 * DOS function number, directly or through DriveAnswers and ListRedirections, then calls the code
 * under test, which gets its data from them. Some handlers also keep or check the registers and
 * memory they are given, so the request is tested as well as the result.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dos/net/connections/connection_lines.h"
#include "dos/net/connections/redirections.h"
#include "tests/dos/net/connections/shell_fixture.h"

namespace qm::net {
namespace {

using ConnectionLines = ShellFixture;

constexpr uint16_t kLocal = 0x0000, kRemote = kRemoteDrive, kSubst = kSubstDrive;

TEST_F(ConnectionLines, ShowsWhatEachDriveIs) {
  DriveAnswers(8, {kLocal, kLocal, kLocal, kSubst, kRemote, kRemote, kRemote});
  // Each entry is type, local name and network path: 4 for a drive, 3 for a printer. LPT1 must add
  // no line to a drive table.
  ListRedirections(0x5F02, {{4, "E:", "\\\\SRV\\DATA"},
                            {4, "F:", "\\\\CD\\X."},       // seven characters, "." the last
                            {4, "g:", "\\\\CD\\XY."},      // eight: an ordinary connection
                            {4, "H:", "H:\\NOT\\A\\NET"},  // its own letter: passed over
                            {3, "LPT1", "\\\\SRV\\@LASER"}});
  ConnectionTable table = ReadConnections(*dos_, Devices::kDrives, false);
  EXPECT_EQ(table.error, kNoDosError);
  // The eighth letter is the last that DOS counts.
  ASSERT_EQ(table.lines.size(), 8u);
  // H: got no drive answer and its entry is passed over, yet it keeps a line, without flags or
  // path. G: was listed in lower case and comes out as a capital.
  const struct {
    std::string_view name;
    uint8_t flags;
    std::string_view network;
  } expected[] = {
      {"A:", kLocalDrive | kFloppyDrive, ""},
      {"B:", kLocalDrive | kFloppyDrive, ""},
      {"C:", kLocalDrive, ""},
      {"D:", kLocalDrive | kSubstDriveLine, ""},
      {"E:", 0, "\\\\SRV\\DATA"},
      {"F:", kCdRomDrive, "\\\\CD\\X."},
      {"G:", 0, "\\\\CD\\XY."},
      {"H:", 0, ""},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(table.lines[i].name, expected[i].name);
    EXPECT_EQ(table.lines[i].flags, expected[i].flags) << expected[i].name;
    EXPECT_EQ(table.lines[i].network, expected[i].network) << expected[i].name;
  }
}

// Sharing must work both ways: an entry for PRN also fills LPT1, and below one for LPT1 also fills
// PRN. COM2: is listed with its colon and found without it.
TEST_F(ConnectionLines, PrnAndLpt1ShareTheirConnection) {
  ListRedirections(0x5F02, {{3, "PRN", "\\\\SRV\\@LASER"}, {3, "COM2:", "\\\\SRV\\@PLOT"}});
  ConnectionTable table = ReadConnections(*dos_, Devices::kPrinters, false);
  ASSERT_EQ(table.lines.size(), 9u);
  EXPECT_EQ(FindLine(table, "PRN")->network, "\\\\SRV\\@LASER");
  EXPECT_EQ(FindLine(table, "lpt1")->network, "\\\\SRV\\@LASER");
  EXPECT_EQ(FindLine(table, "COM2")->network, "\\\\SRV\\@PLOT");
  EXPECT_FALSE(FindLine(table, "LPT2")->connected());

  ListRedirections(0x5F02, {{3, "LPT1", "\\\\SRV\\@LASER"}});
  table = ReadConnections(*dos_, Devices::kPrinters, false);
  EXPECT_EQ(FindLine(table, "PRN")->network, "\\\\SRV\\@LASER");
}

TEST_F(ConnectionLines, AFailingListIsReportedWithWhatItGave) {
  DriveAnswers(26, {kLocal, kLocal, kLocal});
  // The list gives Z: and then ends with 59. The error is passed on, but the path already read
  // stays in the table, at index 25.
  ListRedirections(0x5F02, {{4, "Z:", "\\\\SRV\\DATA"}}, /*end=*/59);
  const ConnectionTable table = ReadConnections(*dos_, Devices::kDrives, false);
  EXPECT_EQ(table.error, 59);
  ASSERT_EQ(table.lines.size(), 26u);
  EXPECT_EQ(table.lines[25].network, "\\\\SRV\\DATA");
}

TEST_F(ConnectionLines, TheOtherShellsMappingsAndCapturesAreMarked) {
  // The shell's tables in the session's memory.
  const std::optional<DosBlock> tables = dos_->Allocate(512);
  ASSERT_TRUE(tables);
  // One flag byte a drive from offset 0, with A: as index 0; the server names start at offset 32.
  const FarPointer flags = tables->at, names = *tables + 32;
  std::optional<MutableBytes> drive_flags = dos_->At(flags, 32);
  (*drive_flags)[5] = 0x01;  // F: is the shell's
  (*drive_flags)[2] = 0x80;  // C: is local
  Put(names + 48, "NWSERVER");
  answers[0x5F8D] = [](Registers& r) { r.set_dl(6); };
  answers[0xEF02] = [flags](Registers& r) {
    r.es = flags.segment;
    r.si = flags.offset;
  };
  answers[0xEF04] = [names](Registers& r) {
    r.es = names.segment;
    r.si = names.offset;
  };
  // Drive 5 is F:. The low byte of 0x0207 is the 7 that the E200 answer below demands in byte 3 of
  // its request.
  answers[0xE900] = [](Registers& r) { r.ax = r.dl() == 5 ? 0x0207 : 0x0000; };
  answers[0xE200] = [this](Registers& r) {
    std::optional<MutableBytes> request = dos_->At({r.si, r.ds}, 4);
    if (!request || (*request)[2] != 1 || (*request)[3] != 7) return r.Fail(0x9B);
    // The reply carries the path's length, 10, in byte 2 and its characters from byte 3; no
    // closing zero is written.
    std::optional<MutableBytes> reply = dos_->At({r.di, r.es}, 16);
    const std::string_view path = "SYS:PUBLIC";
    (*reply)[2] = static_cast<uint8_t>(path.size());
    std::copy(path.begin(), path.end(), reply->begin() + 3);
    r.Succeed();
  };
  // Only DH 0, the first printer, counts as captured, so LPT1 and PRN get the mark and LPT2 does
  // not.
  answers[0xB802] = [](Registers& r) { r.set_al(r.dh() == 0 ? 0xFF : 0); };
  DriveAnswers(26, {kLocal, kLocal, kLocal});
  ListRedirections(0x5F8A, {{4, "E:", "\\\\SRV\\DATA"}, {3, "LPT1", "\\\\NWSERVER\\QUEUE"}});
  // With true as the last argument the list must come from 5F8A, so this entry must never show up.
  ListRedirections(0x5F02, {{4, "Y:", "\\\\WRONG\\CALL"}});

  ConnectionTable drives = ReadConnections(*dos_, Devices::kDrives, true);
  // Six lines although DriveAnswers was given 26: the 6 that 5F8D returns in DL is the limit here.
  ASSERT_EQ(drives.lines.size(), 6u);
  EXPECT_EQ(drives.lines[4].network, "\\\\SRV\\DATA");
  EXPECT_EQ(drives.lines[4].flags, 0);
  EXPECT_EQ(drives.lines[5].network, "\\\\NWSERVER\\SYS:PUBLIC");
  EXPECT_EQ(drives.lines[5].flags, kOtherShellLine);

  ConnectionTable printers = ReadConnections(*dos_, Devices::kPrinters, true);
  EXPECT_EQ(FindLine(printers, "LPT1")->flags, kOtherShellLine);
  EXPECT_EQ(FindLine(printers, "PRN")->flags, kOtherShellLine);
  EXPECT_EQ(FindLine(printers, "PRN")->network, "\\\\NWSERVER\\QUEUE");
  EXPECT_EQ(FindLine(printers, "LPT2")->flags, 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), 0x5F02), 0);
}

TEST_F(ConnectionLines, RedirectsWithThePasswordBehindTheNameAndWipesIt) {
  std::string seen_local, seen_network, seen_password;
  uint8_t seen_type = 0;
  FarPointer password_at;
  answers[0x5F03] = [&](Registers& r) {
    seen_type = r.bl();
    seen_local = At(r.ds, r.si);
    seen_network = At(r.es, r.di);
    // The password follows the name's closing zero: seven characters and the zero put it 8 bytes
    // past DI.
    password_at = FarPointer{r.di, r.es} + static_cast<uint16_t>(seen_network.size() + 1);
    seen_password = At(password_at.segment, password_at.offset);
    r.Fail(86);
  };
  EXPECT_EQ(Redirect(*dos_, RedirectionType::kPrinter, "LPT1", "\\\\FAR\\Q", "S3CRET", false), 86);
  EXPECT_EQ(seen_type, 3);
  EXPECT_EQ(seen_local, "LPT1");
  EXPECT_EQ(seen_network, "\\\\FAR\\Q");
  EXPECT_EQ(seen_password, "S3CRET");
  // Read after Redirect has returned: the password must be gone even though the call failed.
  EXPECT_EQ(At(password_at.segment, password_at.offset), "");

  answers[0x5F8C] = [&](Registers& r) {
    seen_local = At(r.ds, r.si);
    r.Succeed();
  };
  EXPECT_EQ(CancelRedirection(*dos_, "Y:", true), kNoDosError);
  // seen_local still held LPT1 from the call above, so Y: proves that 5F8C was reached.
  EXPECT_EQ(seen_local, "Y:");

  // The server's name for a path: asked at ES:DI, answered at DS:SI.
  answers[0x5FB3] = [this](Registers& r) {
    if (r.dx != 1 || At(r.es, r.di) != "\\\\SRV\\DATA\\?") return r.Fail(1);
    Put({r.si, r.ds}, "\\\\SRV\\REAL\\?");
    r.Succeed();
  };
  EXPECT_EQ(TranslatePath(*dos_, "\\\\SRV\\DATA\\?"), "\\\\SRV\\REAL\\?");
  EXPECT_EQ(TranslatePath(*dos_, "\\\\SRV\\X\\?"), std::nullopt);
}

TEST(ConnectionPatterns, MatchOneCharacterOrTheRest) {
  EXPECT_TRUE(MatchesPattern("LPT1", "*"));
  EXPECT_TRUE(MatchesPattern("COM3", "COM*"));
  EXPECT_TRUE(MatchesPattern("lpt2", "LPT?"));
  // The question mark takes exactly one character, which leaves the 2 over.
  EXPECT_FALSE(MatchesPattern("LPT12", "LPT?"));
  EXPECT_FALSE(MatchesPattern("COM1", "LPT*"));
  EXPECT_TRUE(MatchesPattern("Y:", "Y:"));
  EXPECT_TRUE(IsCdRom("\\\\CD\\X."));
  EXPECT_FALSE(IsCdRom("\\\\CD\\XY."));
}

}  // namespace
}  // namespace qm::net
