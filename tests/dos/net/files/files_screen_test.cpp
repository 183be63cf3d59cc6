// The viewer, the editor, the port list and the copies, driven by keys in the whole program,
// on files of a drive of the test's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dos/net/files/files.h"
#include "dos/net/frame/net.h"
#include "platform/os2/files.h"
#include "tests/support/net_rig.h"

namespace qm::net {
namespace {

constexpr char kDrive = 'T';
constexpr std::string_view kF2 = "\x1bOQ";
constexpr uint16_t kEventNotCopied = 0x22F;

// A test's own host directory is mapped as T:, so the tests reach a file through Write and Read
// while the program sees it as a DOS path such as T:\OLD.TXT. The rig is a member, so it is built
// before SetUp maps the drive and destroyed after TearDown.
class FileTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/net-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
    ASSERT_EQ(os2::MapDrive(kDrive, directory_), NO_ERROR);
    ASSERT_TRUE(rig_.ok()) << rig_.error();
  }
  void TearDown() override {
    os2::UnmapDrive(kDrive);
    std::filesystem::remove_all(directory_);
  }

  // Binary mode keeps CR LF and NUL as given. The temporary stream closes with the statement, so
  // the contents are written out before the program opens the file.
  void Write(std::string_view name, std::string_view contents) {
    std::ofstream(directory_ + "/" + std::string(name), std::ios::binary) << contents;
  }
  std::string Read(std::string_view name) {
    std::ifstream file(directory_ + "/" + std::string(name), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Leaves QE_type at its default, which gives the viewer's title for a print job with the user's
  // name in it; the mail case changes the type.
  static QUEUE_ENTRY Entry(std::string_view file, std::string_view user = "ALICE") {
    QUEUE_ENTRY entry;
    entry.QE_spooled_file.Assign(file);
    entry.QE_user.Assign(user);
    entry.QE_destination.Assign("@LASER");
    return entry;
  }

  std::string directory_;
  test::NetRig rig_;
};

TEST_F(FileTools, TheViewerShowsTheFirst4096BytesInLinesOf75) {
  std::string contents = std::string(200, 'x') + "\r\n\tTAB\r\n";
  // The length is spelled out because a view made from the bare literal would stop at the NUL. The
  // CR has no LF behind it, so it shows as a note instead of ending the line, and the NUL shows as
  // a blank before the real one.
  contents += std::string_view("|MARK\x01\x0D\x00 A\r\n", 12);
  while (contents.size() < 4096) contents += "filler line\r\n";
  // Cuts the last filler line so that the text behind starts exactly at offset 4096, the first
  // byte that may not be shown.
  contents.resize(4096);
  contents += "\r\nBEYOND THE START\r\n";
  Write("JOB.SPL", contents);
  const test::NetRig::Outcome seen =
      rig_.Run([](Net& net) { ViewEntry(net, "T:", Entry("\\JOB.SPL")); },
               {{"Viewing the Selected Print Job from ALICE", ""}});
  ASSERT_TRUE(seen.done) << seen.screen;
  // The 200 characters fall into lines of 75, 75 and 50; a full line leaves one blank column
  // before the frame.
  EXPECT_NE(seen.screen.find("\u2551" + std::string(75, 'x') + " \u2551"), std::string::npos)
      << seen.screen;
  EXPECT_NE(seen.screen.find("\u2551" + std::string(50, 'x') + " "), std::string::npos);
  EXPECT_NE(seen.screen.find("        TAB"), std::string::npos);
  // Bytes of the file are glyphs, never marks of the program's texts.
  EXPECT_NE(seen.screen.find("|MARK\u263A\u266A  A"), std::string::npos) << seen.screen;

  // The end of what was read: the bytes behind the first 4,096 never come.
  const test::NetRig::Outcome end =
      rig_.Run([](Net& net) { ViewEntry(net, "T:", Entry("\\JOB.SPL")); },
               {{"Viewing the Selected", "\x1b[F"}, {"filler", ""}});
  EXPECT_EQ(end.screen.find("BEYOND"), std::string::npos) << end.screen;
}

TEST_F(FileTools, TheViewerRefusesAnEmptyFileAndAPathAboveTheServer) {
  Write("EMPTY.SPL", "");
  test::NetRig::Outcome seen = rig_.Run(
      [](Net& net) { ViewEntry(net, "T:", Entry("\\EMPTY.SPL")); }, {{"Cannot view file", ""}});
  EXPECT_TRUE(seen.done) << seen.screen;
  EXPECT_EQ(seen.screen.find("Viewing the Selected"), std::string::npos);

  Write("SECRET.TXT", "secret");
  // Taken literally, the path leads back to T:\SECRET.TXT, which exists, so the refusal comes from
  // the path and not from a missing file.
  seen = rig_.Run([](Net& net) { ViewEntry(net, "T:", Entry("\\X\\..\\SECRET.TXT")); },
                  {{"Cannot view file", ""}});
  EXPECT_TRUE(seen.done) << seen.screen;
  EXPECT_EQ(seen.screen.find("secret"), std::string::npos);

  // A mail message is titled by its addressee.
  Write("MAIL.SPL", "Hello Bob\r\n");
  QUEUE_ENTRY mail = Entry("\\MAIL.SPL");
  // Type 1 switches the title to mail, and the name then comes from QE_destination instead of
  // QE_user, which still says ALICE.
  mail.QE_type = 1;
  mail.QE_destination.Assign("BOB");
  seen = rig_.Run([&](Net& net) { ViewEntry(net, "T:", mail); },
                  {{"Viewing the Selected Mail Message to BOB", ""}, {"Hello Bob", ""}});
  EXPECT_TRUE(seen.done) << seen.screen;
}

TEST_F(FileTools, TheEditorHandsBackWhatWasTyped) {
  // No result of the editor looks like this, as text it hands back ends in CR LF, so a run that
  // stores no result cannot pass.
  std::string text = "unset";
  test::NetRig::Outcome seen =
      rig_.Run([&](Net& net) { text = EditText(net); },
               {{"Quillmesh Text Editor (Press F2 to Send, Esc to Cancel)", "first\rsecond"},
                {"second", "\x1b[A\x1b[18~top"},  // Up, F7 inserts above
                {"top", std::string(kF2)}});
  EXPECT_TRUE(seen.returned) << seen.screen;
  EXPECT_EQ(text, "top\r\nfirst\r\nsecond\r\n");

  // F2 at once sends nothing; a 76th character changes nothing.
  rig_.Run([&](Net& net) { text = EditText(net); }, {{"Quillmesh Text Editor", std::string(kF2)}});
  EXPECT_EQ(text, "");
  // Typed a few keys at a time, as the key buffer holds 15; the 76th character changes
  // nothing.
  std::vector<test::NetRig::Step> steps{{"Quillmesh Text Editor", std::string(15, 'a')}};
  // Four rounds, at 15, 30, 45 and 60, bring the line to 75; each waits until what was typed so
  // far is on the screen before it sends the next 15.
  for (size_t typed = 15; typed < 75; typed += 15)
    steps.push_back({std::string(typed, 'a'), std::string(15, 'a')});
  steps.push_back({std::string(75, 'a'), "b"});
  steps.push_back({std::string(75, 'a'), ""});
  const test::NetRig::Outcome full = rig_.Run([&](Net& net) { text = EditText(net); }, steps);
  EXPECT_TRUE(full.done) << full.failed << "\n" << full.screen;
  EXPECT_NE(full.screen.find("\u2551" + std::string(75, 'a') + " \u2551"), std::string::npos)
      << full.screen;
}

TEST_F(FileTools, EscInTheEditorAsksBeforeTheTextIsThrownAway) {
  std::string text = "unset";
  rig_.Run([&](Net& net) { text = EditText(net); },
           {{"Quillmesh Text Editor", "kept\x1b"},
            {"Press Esc to Cancel, Enter to Return to Typing.", "\r"},
            {"kept", "!" + std::string(kF2)}});
  // The ! lands behind kept: the question leaves both the text and the cursor alone.
  EXPECT_EQ(text, "kept!\r\n");
  rig_.Run([&](Net& net) { text = EditText(net); },
           {{"Quillmesh Text Editor", "lost\x1b"},
            {"Press Esc to Cancel, Enter to Return to Typing.", "\x1b"}});
  EXPECT_EQ(text, "");
}

TEST_F(FileTools, CopyAsksBeforeOverwritingAndOpensTheSourceFirst) {
  // 100,000 bytes make two full pieces of 40,960 and a last one of 18,080.
  Write("SOURCE.SPL", std::string(100000, 'q'));
  Write("OLD.TXT", "the user's own file");
  bool copied = true;
  // The returned function outlives this call, so it holds source by value, a view of a literal,
  // and refers to the test's own copied.
  const auto copy = [&](std::string_view source) {
    return
        [&copied, source](Net& net) { copied = CopyToFile(net, source, {}, 64, kEventNotCopied); };
  };
  // Esc at the question leaves the file as it was.
  rig_.Run(
      copy("T:\\SOURCE.SPL"),
      {{"Enter the Pathname Where You Want to Copy the File:", "T:\\OLD.TXT\r"},
       {"Filename Already Exists. Press Enter to Overwrite Old File (Esc to Cancel)", "\x1b"}});
  EXPECT_FALSE(copied);
  EXPECT_EQ(Read("OLD.TXT"), "the user's own file");
  // A source that cannot be opened: the target is never touched.
  const test::NetRig::Outcome failed =
      rig_.Run(copy("T:\\MISSING.SPL"),
               {{"Enter the Pathname Where You Want to Copy the File:", "T:\\OLD.TXT\r"},
                {"File not copied", ""}});
  // No step answers the overwrite question although OLD.TXT exists: the failure shows up before it
  // would be asked.
  EXPECT_TRUE(failed.done) << failed.screen;
  EXPECT_FALSE(copied);
  EXPECT_EQ(Read("OLD.TXT"), "the user's own file");
  // Enter overwrites; the copy is whole across its 40,960-byte pieces.
  rig_.Run(copy("T:\\SOURCE.SPL"),
           {{"Enter the Pathname Where You Want to Copy the File:", "T:\\OLD.TXT\r"},
            {"Filename Already Exists", "\r"}});
  EXPECT_TRUE(copied);
  // Compared inside EXPECT_TRUE so that a mismatch prints the size and not 100,000 characters.
  EXPECT_TRUE(Read("OLD.TXT") == std::string(100000, 'q')) << Read("OLD.TXT").size();
  rig_.Run(copy("T:\\SOURCE.SPL"),
           {{"Enter the Pathname Where You Want to Copy the File:", "T:\\NEW.TXT\r"}});
  EXPECT_TRUE(copied);
  EXPECT_EQ(Read("NEW.TXT").size(), 100000u);
}

TEST_F(FileTools, ThePortListOffersTheEightPorts) {
  std::optional<std::string> port = "unset";
  const test::NetRig::Outcome seen =
      rig_.Run([&](Net& net) { port = ChoosePort(net); }, {{"COM4", ""}});
  EXPECT_TRUE(seen.done) << seen.screen;
  EXPECT_EQ(port, std::nullopt);  // the rig's Esc
  for (const char* name : {"LPT1", "LPT2", "LPT3", "LPT4", "COM1", "COM2", "COM3", "COM4"}) {
    EXPECT_NE(seen.screen.find(name), std::string::npos) << name;
  }
  // Four Downs go past LPT1 to LPT4 to the fifth entry.
  rig_.Run([&](Net& net) { port = ChoosePort(net); }, {{"COM4", "\x1b[B\x1b[B\x1b[B\x1b[B\r"}});
  EXPECT_EQ(port, "COM1");
}

}  // namespace
}  // namespace qm::net
