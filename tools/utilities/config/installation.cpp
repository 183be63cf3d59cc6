/*
 * Reads and writes the workstation's settings in the user profile, and keeps the rules for a typed
 * program directory and for the hidden key sequence. ReadInstallation gathers the values in one
 * pass, while each Write function stores a single value and hands back the profile call's status.
 */
#include "tools/utilities/config/installation.h"

#include <cstdio>

#include "base/bytes.h"
#include "base/text.h"
#include "platform/os2/profile.h"

namespace qm::config {
namespace {

// A query that fails for whatever reason counts as a missing key, so callers see no difference
// between the two.
std::optional<std::string> Query(std::string_view key) {
  Result<std::string> text = os2::PrfQueryProfileString(os2::kUserProfile, kInstallApp, key);
  if (!text.ok()) return std::nullopt;
  return std::move(*text);
}

Status Write(std::string_view key, std::string_view value) {
  return os2::PrfWriteProfileString(os2::kUserProfile, kInstallApp, key, value);
}

}  // namespace

Installation ReadInstallation() {
  Installation installation;
  installation.computer_name = Query("ComputerName");
  installation.control_dir = Query("ControlDir");
  installation.program_dir = Query("ProgramDir");
  installation.user_name = Query("UserName").value_or("");
  installation.company_name = Query("CompanyName").value_or("");
  if (Result<ByteVector> data =
          os2::PrfQueryProfileData(os2::kUserProfile, kStartupApplication, kStartupKey);
      data.ok()) {
    installation.config = StartupFromProfile(Bytes(*data));
  }
  return installation;
}

Status WriteComputerName(std::string_view name) {
  return Write("ComputerName", name.substr(0, kComputerNameMax));
}

Status WriteControlDir(std::string_view path) {
  return Write("ControlDir", path.substr(0, kControlDirMax));
}

Status WriteConfig(const STARTUP& startup) {
  return os2::PrfWriteProfileData(os2::kUserProfile, kStartupApplication, kStartupKey,
                                  BytesOf(startup));
}

Status WriteProgramDir(std::string_view path) {
  return Write("ProgramDir", path.substr(0, kProgramDirMax));
}

std::optional<std::string> ProgramDirFromText(std::string_view text) {
  // The cut comes before the trim, so trailing blanks count towards the 259 characters.
  // "c:\quillmes  " becomes "C:\QUILLMES"; leading blanks stay and fail the test below.
  std::string path = ToUpper(TrimRight(text.substr(0, kProgramDirMax), " \t"));
  if (path.size() < 3 || !IsLetter(path[0]) || path[1] != ':' || path[2] != '\\') {
    return std::nullopt;
  }
  return path;
}

std::string DefaultProgramDir(char drive) {
  // Sixteen bytes hold "C:\QUILLMES\OS2" exactly: 15 characters and the closing zero. snprintf
  // would cut a longer default, so the buffer must grow with the text.
  char text[16];
  std::snprintf(text, sizeof text, "%c:\\QUILLMES\\OS2", IsLetter(drive) ? ToUpper(drive) : 'C');
  return text;
}

// state_ counts the steps matched so far: 170, 171, 172 take it from 0 to 1, to 2, and back to 0
// with true returned. A command out of turn sets it to 0.
bool HiddenSequence::Command(uint32_t id) {
  switch (id) {
    case kFirst:
      state_ = state_ == 0 ? 1 : 0;
      return false;
    case kSecond:
      state_ = state_ == 1 ? 2 : 0;
      return false;
    case kThird: {
      const bool complete = state_ == 2;
      state_ = 0;
      return complete;
    }
    default:
      state_ = 0;
      return false;
  }
}

}  // namespace qm::config
