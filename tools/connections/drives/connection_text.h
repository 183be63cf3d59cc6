#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the Drives and Printers pages write under their icons, and which icon each entry shows.
// Texts are in the process's code page. No windows here.
namespace qm::connections {

// The icons of the connections pages, by the ids of their pictures.
enum ConnectionIconId : uint16_t {
  kIconNoDiskette = 297,    // A: or B: without a diskette drive behind it
  kIconAvailable = 298,     // a free drive letter
  kIconFreePort = 299,      // a free printer port
  kIconForeign = 303,       // a connection through another network
  kIconDiskette = 305,      // a diskette drive
  kIconLocal = 306,         // a local drive
  kIconCdrom = 307,         // a local drive holding a compact disc
  kIconPrinterShare = 310,  // this network's printers: 310 to 315, by the description's tag
  kIconLastPrinterShare = 315,
  kIconDriveShare = 316,  // this network's directories: 316 to 328, by the description's tag
  kIconLastDriveShare = 328,
};

// The tag of a description ("Reports<C>") picks the icon: "A" is the first of its group. A
// missing tag, or one beyond the group, gives the first.
uint16_t DriveShareIcon(std::optional<char> tag);
uint16_t PrinterShareIcon(std::optional<char> tag);

// The letters of the access rights that are set, in the order of `letters` (12 letters for
// R W C M L D K N E A I P; P is looked at last).
constexpr std::string_view kRightsLetters = "RWCMLDKNEAIP";
std::string RightsString(uint16_t rights, std::string_view letters = kRightsLetters);

// A resource description as the server keeps it (64 bytes, which need not end in a NUL), cut at
// its last "<" with the character behind that as the tag.
struct Description {
  std::string text;
  std::optional<char> tag;
};
Description SplitDescription(std::string_view field);

// The parts of a computer name as the connection library gives it ("Quillmesh:\\SRV").
bool IsThisNetwork(std::string_view computer);
// From the first backslash on ("\\SRV"); the whole name when it has none.
std::string_view ServerPart(std::string_view computer);
// Up to the colon ("Quillmesh"); empty without one.
std::string_view NetworkOf(std::string_view computer);
// After the first colon ("\\SRV"); the whole name without one.
std::string_view AfterNetwork(std::string_view computer);
// Up to the last backslash: the computer of a page entry's path.
std::string_view BeforeLastBackslash(std::string_view path);
// After the last backslash: the resource of a path, or the whole text without one.
std::string_view AfterLastBackslash(std::string_view path);

// Titles. `device` is "X:" for a drive, or the port name; `large` puts the second part on a
// line of its own, as the large icons show it.
//   this network: "X: = \\SRV\DATA (RWC) Reports"
std::string NetworkTitle(std::string_view device, std::string_view path, std::string_view rights,
                         std::string_view description, bool large);
//   another network: "X: = \\HOST\DOCS [Other]"
std::string ForeignTitle(std::string_view device, std::string_view path, std::string_view network,
                         bool large);
//   "X: = (Available)", "LPT1 = (Available)", "A: = (Local)"; an empty state gives "X: =".
std::string StateTitle(std::string_view device, std::string_view state);

// The device name of drive `index` (0 = A:): "A:".
std::string DriveDevice(uint16_t index);

}  // namespace qm::connections
