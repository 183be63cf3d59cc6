#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "client/api/records.h"

// The installation profile that PMQMCFG edits: application "Quillmesh" of the user profile,
// which the other tools read at their start.
namespace qm::config {

constexpr std::string_view kInstallApp = "Quillmesh";
constexpr size_t kComputerNameMax = 15;
constexpr size_t kControlDirMax = 260;
constexpr size_t kProgramDirMax = 259;
// The characters that the path fields refuse; every other one is upper-cased.
constexpr std::string_view kPathRefused = "+=[]|?<>,/ \";*";

// What the profile holds now; a missing key is none.
struct Installation {
  std::optional<std::string> computer_name;
  std::optional<std::string> control_dir;
  std::optional<std::string> program_dir;
  std::optional<STARTUP> config;
  std::string user_name;
  std::string company_name;
};

Installation ReadInstallation();

[[nodiscard]] Status WriteComputerName(std::string_view name);
[[nodiscard]] Status WriteControlDir(std::string_view path);
[[nodiscard]] Status WriteConfig(const STARTUP& startup);
[[nodiscard]] Status WriteProgramDir(std::string_view path);

// The program directory as typed into its dialog, made ready to store: at most 259 characters,
// upper case, without trailing blanks. None when it is not a path with a drive and its root
// ("C:\..."), which the other tools could not start programs from.
std::optional<std::string> ProgramDirFromText(std::string_view text);

// The default program directory on `drive` ('C' when the current drive is unknown).
std::string DefaultProgramDir(char drive);

// The key sequence that opens the Program Directory dialog: Shift+F2, Shift+F4, Shift+F6 with
// no other command between them. Every command of the window passes through Command.
class HiddenSequence {
 public:
  static constexpr uint32_t kFirst = 170;
  static constexpr uint32_t kSecond = 171;
  static constexpr uint32_t kThird = 172;

  // True when `id` completes the sequence.
  bool Command(uint32_t id);
  uint16_t state() const { return state_; }

 private:
  uint16_t state_ = 0;
};

}  // namespace qm::config
