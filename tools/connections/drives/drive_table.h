#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/connections/drives/connection_text.h"
#include "tools/connections/drives/network_lists.h"

// The 26 drive letters as the Drives page shows them. No windows here.
namespace qm::connections {

constexpr uint16_t kDriveCount = 26;

struct DriveEntry {
  uint16_t drive = 0;  // 0 = A:
  std::string title;
  // A connected letter's computer name, a backslash and the resource; else empty.
  std::string path;
  bool redir = true;    // this tool may connect or disconnect it
  bool active = false;  // a local drive, or connected
  uint16_t icon = 0;    // 0 before its state is known
};

// The texts of the titles, from the string table: the states and the letters of the rights.
struct DriveStateTexts {
  std::string available = "(Available)";
  std::string local = "(Local)";
  std::string rights_letters = std::string(kRightsLetters);
};

// What the server says of a resource: its rights and its description (the tag cut off).
struct ResourceDetails {
  std::string rights;  // a single blank when the server could not be asked
  std::string description;
  std::optional<char> tag;
};
// NOSGetDirInfo on "\\SRV\DATA".
ResourceDetails QueryResourceDetails(const std::string& path, std::string_view rights_letters);

// The machine's diskette drives: A: and then B:, as far as the machine has them.
uint16_t DisketteCount();

// The entry of a letter connected to this network's resource. `shown_path` is the path of the
// title ("\\SRV\DATA", or the server's own form of it), `path` that of the entry.
void SetNetworkDrive(DriveEntry& entry, const std::string& shown_path, const std::string& path,
                     const ResourceDetails& details, bool large);
// The free letter.
void SetAvailableDrive(DriveEntry& entry, const DriveStateTexts& texts);

// The whole entry of a letter: its connection among `connections`, else what the machine has
// there.
DriveEntry BuildDriveEntry(uint16_t drive, const std::vector<Connection>& connections,
                           uint16_t diskettes, const DriveStateTexts& texts, bool large);

}  // namespace qm::connections
