// NET's settings file: keys found by section and name whatever their case and blanks, values
// cut at the caller's length, a read that leaves the file and its attributes alone, and writes
// that change only the one value and never lose the file.

#include "dos/net/frame/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/dos/session.h"
#include "tests/platform/os2/temp_drive.h"

namespace qm::net {
namespace {

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<dos::Session>> session = dos::Session::Create(false);
    ASSERT_TRUE(session.ok()) << session.status();
    session_ = std::move(*session);
    ASSERT_EQ(session_->SetEnvironment({"LAN_CFG=T:\\CFG"}), NO_ERROR);
    ASSERT_EQ(session_->SetProgramPath("T:\\BIN\\NET"), NO_ERROR);
    dos_ = std::make_unique<Dos>(*session_);
    config_ = std::make_unique<Config>(*dos_);
  }
  void Holds(std::string_view text) { drive_.Write("CFG/QUILLMES.CFG", text); }
  std::string Disk() { return drive_.Read("CFG/QUILLMES.CFG"); }

  os2::TempDrive drive_;
  std::unique_ptr<dos::Session> session_;
  std::unique_ptr<Dos> dos_;
  std::unique_ptr<Config> config_;
};

TEST_F(ConfigFile, LivesWhereLanCfgSaysElseBesideTheProgram) {
  EXPECT_EQ(config_->path(), "T:\\CFG\\QUILLMES.CFG");
  ASSERT_EQ(session_->SetEnvironment({"PATH=C:\\"}), NO_ERROR);
  EXPECT_EQ(Config(*dos_).path(), "T:\\BIN\\QUILLMES.CFG");
}

TEST_F(ConfigFile, FindsKeysBySectionAndNameWhateverTheirCaseAndBlanks) {
  Holds(
      "; NET's settings\r\n"
      "[config]\r\n"
      "color = ocean\r\n"
      "[ DOCS ]\r\n"  // no section: the blank stands before the name
      "[DOCS  ]\n"
      "ONLINEMANUAL=yes\r"
      "PARAMETERS=   /A /B  \r\n"
      "[E-MAIL]\r\n"
      "PROGRAM=C:\\MAIL\\MAIL.EXE\r\n"
      "[NET]\r\n"
      "EDITOR=C:\\BIN\\EDITOR.EXE");  // the last line has no line end
  const struct Case {
    const char* section;
    const char* key;
    size_t maximum;
    std::optional<std::string> value;
  } cases[] = {
      {"CONFIG", "COLOR", 8, "ocean"},
      {"CONFIG", "COLO", 8, std::nullopt},
      {"DOCS", "ONLINEMANUAL", 6, "yes"},
      {"DOCS", "PARAMETERS", 66, "/A /B  "},  // leading blanks go, trailing ones stay
      {"docs", "parameters", 3, "/A "},       // cut at the caller's length
      {"DOCS", "PROGRAM", 66, std::nullopt},  // the one in [E-MAIL] does not count
      {"E-MAIL", "PROGRAM", 66, "C:\\MAIL\\MAIL.EXE"},
      {"NET", "EDITOR", 66, "C:\\BIN\\EDITOR.EXE"},
      {"MISSING", "EDITOR", 66, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config_->Read(c.section, c.key, c.maximum), c.value) << c.section << " " << c.key;
  }
  EXPECT_EQ(config_->ReadYesNo("DOCS", "ONLINEMANUAL"), YesNo::kYes);
  EXPECT_EQ(config_->ReadYesNo("CONFIG", "COLOR"), YesNo::kInvalid);
  EXPECT_EQ(config_->ReadYesNo("DOCS", "PROGRAM"), YesNo::kInvalid);
  Holds("[E-MAIL]\r\nEXTERNALMAIL= No\r\n");
  EXPECT_EQ(config_->ReadYesNo("E-MAIL", "EXTERNALMAIL"), YesNo::kNo);
}

TEST_F(ConfigFile, AMissingFileGivesNothing) {
  EXPECT_EQ(config_->Read("CONFIG", "COLOR", 8), std::nullopt);
  EXPECT_EQ(config_->ReadYesNo("DOCS", "ONLINEMANUAL"), YesNo::kInvalid);
  EXPECT_FALSE(drive_.Exists("CFG/QUILLMES.CFG"));
}

TEST_F(ConfigFile, AReadOnlyFileStillGivesItsValuesAndKeepsItsAttributes) {
  const std::string text = "[CONFIG]\r\nCOLOR=SKY\r\n";
  Holds(text);
  constexpr uint32_t kReadOnly = 0x01, kHidden = 0x02;
  ASSERT_FALSE(os2::SetPathAttributes(drive_("CFG\\QUILLMES.CFG"), kReadOnly | kHidden));
  EXPECT_EQ(config_->Read("CONFIG", "COLOR", 8), "SKY");
  Result<os2::FileStatus3> status = os2::QueryPathStatus(drive_("CFG\\QUILLMES.CFG"));
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->attributes.value(), kReadOnly | kHidden);
  EXPECT_EQ(Disk(), text);
}

TEST_F(ConfigFile, WritesChangeOnlyTheOneValueOrAddWhatIsMissing) {
  const struct Case {
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {nullptr, "NET", "EDITOR", "C:\\E.EXE", "[NET]\r\nEDITOR=C:\\E.EXE\r\n"},
      {"[DOCS]\r\nONLINEMANUAL=YES\r\n", "NET", "EDITOR", "C:\\E.EXE",
       "[DOCS]\r\nONLINEMANUAL=YES\r\n[NET]\r\nEDITOR=C:\\E.EXE\r\n"},
      // A last line without its line end gets one before anything is added behind it.
      {"[CONFIG]\r\nCOLOR=OCEAN", "NET", "EDITOR", "E",
       "[CONFIG]\r\nCOLOR=OCEAN\r\n[NET]\r\nEDITOR=E\r\n"},
      {"[NET]", "NET", "EDITOR", "E", "[NET]\r\nEDITOR=E\r\n"},
      {"[CONFIG]\r\nCOLOR = OCEAN  \r\n[NET]\r\nEDITOR=A\r\n", "config", "color", "WHITEBRD",
       "[CONFIG]\r\nCOLOR = WHITEBRD\r\n[NET]\r\nEDITOR=A\r\n"},
      {"[CONFIG]\r\nCOLOR=SKY\r\n[NET]\r\nEDITOR=A", "NET", "EDITOR", "LONGER",
       "[CONFIG]\r\nCOLOR=SKY\r\n[NET]\r\nEDITOR=LONGER"},
      {"[NET]\nX=1\n[CONFIG]\nCOLOR=SKY\n", "NET", "EDITOR", "E",
       "[NET]\nEDITOR=E\r\nX=1\n[CONFIG]\nCOLOR=SKY\n"},
      // The key of the same name in a later section is another key.
      {"[DOCS]\r\n[E-MAIL]\r\nPROGRAM=M\r\n", "DOCS", "PROGRAM", "V",
       "[DOCS]\r\nPROGRAM=V\r\n[E-MAIL]\r\nPROGRAM=M\r\n"},
  };
  for (const Case& c : cases) {
    if (c.before != nullptr) {
      Holds(c.before);
    } else {
      std::filesystem::create_directories(drive_.HostPath("CFG"));
      std::filesystem::remove(drive_.HostPath("CFG/QUILLMES.CFG"));
    }
    EXPECT_EQ(config_->Write(c.section, c.key, c.value), kNoDosError) << c.after;
    EXPECT_EQ(Disk(), c.after);
    EXPECT_EQ(config_->Read(c.section, c.key, 66), c.value);
    // Nothing of the rewrite is left beside the file.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(drive_.HostPath("CFG"))) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"QUILLMES.CFG"}) << c.after;
  }
}

TEST_F(ConfigFile, AFailedRewriteKeepsTheOldFile) {
  const std::string text = "[CONFIG]\r\nCOLOR=SKY\r\n";
  Holds(text);
  // Another program holds the file open: it cannot be replaced.
  Result<os2::Opened> held = os2::DosOpen(drive_("CFG\\QUILLMES.CFG"), os2::kOpenIfExists,
                                          os2::kAccessRead | os2::kShareDenyNone);
  ASSERT_TRUE(held.ok()) << held.status();
  EXPECT_NE(config_->Write("CONFIG", "COLOR", "OCEAN"), kNoDosError);
  EXPECT_EQ(Disk(), text);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(drive_.HostPath("CFG"))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"QUILLMES.CFG"});
  EXPECT_FALSE(os2::DosClose(held->handle));
  EXPECT_EQ(config_->Write("CONFIG", "COLOR", "OCEAN"), kNoDosError);
  EXPECT_EQ(Disk(), "[CONFIG]\r\nCOLOR=OCEAN\r\n");
}

TEST_F(ConfigFile, AReadOnlyFileIsNotWritten) {
  const std::string text = "[CONFIG]\r\nCOLOR=SKY\r\n";
  Holds(text);
  ASSERT_FALSE(os2::SetPathAttributes(drive_("CFG\\QUILLMES.CFG"), 0x01));
  EXPECT_EQ(config_->Write("CONFIG", "COLOR", "OCEAN"), dos::kDosAccessDenied);
  EXPECT_EQ(Disk(), text);
}

}  // namespace
}  // namespace qm::net
