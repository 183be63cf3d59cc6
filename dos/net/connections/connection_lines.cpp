/*
 * Builds the table in layers, a later source overriding an earlier one. The base is a line for
 * each drive letter with what DOS says of it, or the fixed printer names. The redirection list
 * then fills in network names by way of FindLine, and the other network's shell has the last word.
 * The floppy and CD-ROM flags follow after that, since they depend on what the line has become.
 */
#include "dos/net/connections/connection_lines.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "dos/net/connections/other_shell.h"
#include "dos/net/connections/redirections.h"

namespace qm::net {
namespace {

constexpr int kMostDrives = 26;
constexpr std::array<std::string_view, 9> kPrinterNames = {"PRN",  "LPT1", "LPT2", "LPT3", "LPT4",
                                                           "COM1", "COM2", "COM3", "COM4"};
// Positions in kPrinterNames. Port n of the other shell is line kLpt1 + n, so the order of the
// names must stay.
constexpr size_t kPrn = 0, kLpt1 = 1;
// The redirection list is read until its end; a list that never ends is cut here.
constexpr uint16_t kMostRedirections = 256;
constexpr uint8_t kCapturedPorts = 3;

// A local name as the redirection list gives it, "y:" or "LPT1:", as the line's name.
std::string LineName(std::string_view local, Devices devices) {
  // "lpt1:" becomes "LPT1" and "PRN:" becomes "PRN"; without a colon, find gives npos and the
  // limit of 4 applies.
  std::string name = ToUpper(local);
  if (devices == Devices::kDrives) return name.substr(0, 2);
  return name.substr(0, std::min(name.find(':'), size_t{4}));
}

std::vector<ConnectionLine> DriveLines(Dos& dos, bool other_shell) {
  // Selecting the drive that is current already changes nothing and yields the number of drive
  // letters. The cap keeps 'A' + drive within the alphabet.
  const int count = std::min<int>(
      other_shell ? OtherShellDriveCount(dos) : dos.SelectDrive(dos.CurrentDrive()), kMostDrives);
  std::vector<ConnectionLine> lines;
  for (int drive = 0; drive < count; ++drive) {
    ConnectionLine line;
    line.name = {static_cast<char>('A' + drive), ':'};
    const DosResult<uint16_t> information = DriveInformation(dos, static_cast<uint8_t>(drive));
    // A failed call leaves the flags at 0, the same as for a remote drive. A value of 0x8000 gives
    // kLocalDrive and kSubstDriveLine, one of 0x9000 neither.
    if (information.ok() && (information.value & kRemoteDrive) == 0) {
      line.flags = kLocalDrive;
      if ((information.value & kSubstDrive) != 0) line.flags |= kSubstDriveLine;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

bool IsCdRom(std::string_view network) { return network.size() == 7 && network[6] == '.'; }

ConnectionLine* FindLine(ConnectionTable& table, std::string_view name) {
  for (ConnectionLine& line : table.lines) {
    if (EqualsIgnoreCase(line.name, name)) return &line;
  }
  return nullptr;
}

// "LPT?" matches "LPT1" but not "LPT", as each "?" needs a character. Without a "*" both must end
// together.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
  size_t i = 0;
  for (const char p : pattern) {
    if (p == '*') return true;
    if (i >= name.size() || (p != '?' && ToUpper(p) != ToUpper(name[i]))) return false;
    ++i;
  }
  return i == name.size();
}

ConnectionTable ReadConnections(Dos& dos, Devices devices, bool other_shell) {
  ConnectionTable table;
  if (devices == Devices::kDrives) {
    table.lines = DriveLines(dos, other_shell);
  } else {
    for (const std::string_view name : kPrinterNames) table.lines.push_back({std::string(name)});
  }

  for (uint16_t index = 0; index < kMostRedirections; ++index) {
    const DosResult<Redirection> entry = ReadRedirection(dos, index, other_shell);
    if (!entry.ok()) {
      // The end of the list is no failure. Any other error is handed on together with the lines
      // filled so far.
      if (entry.error != kNoMoreRedirections) table.error = entry.error;
      break;
    }
    const bool disk = entry.value.type == RedirectionType::kDisk;
    if (disk != (devices == Devices::kDrives)) continue;
    const std::string name = LineName(entry.value.local, devices);
    // A disk entry whose network name starts with its own letter is not a connection.
    if (disk && !entry.value.network.empty() && ToUpper(entry.value.network[0]) == name[0]) {
      continue;
    }
    ConnectionLine* line = FindLine(table, name);
    // An entry for a name without a line, such as a letter beyond the drive count, is passed over.
    if (line == nullptr) continue;
    line->network = entry.value.network;
    // The letter is a connection now, so a local mark from DriveLines must not survive.
    line->flags = 0;
    if (!disk && line->name == kPrinterNames[kPrn]) {
      table.lines[kLpt1].network = entry.value.network;
      table.lines[kLpt1].flags = 0;
    }
  }

  if (devices == Devices::kDrives) {
    for (size_t drive = 0; drive < table.lines.size(); ++drive) {
      ConnectionLine& line = table.lines[drive];
      if (other_shell) {
        if (std::optional<std::string> mapped =
                OtherShellMapping(dos, static_cast<uint8_t>(drive))) {
          line.flags = kOtherShellLine;
          line.network = std::move(*mapped);
        }
      }
      // Tested after the shell's mapping, which replaces the flags: a mapped A: is no longer a
      // floppy drive.
      if (drive < 2 && (line.flags & kLocalDrive) != 0) line.flags |= kFloppyDrive;
      if (!(line.flags & kLocalDrive) && IsCdRom(line.network)) line.flags |= kCdRomDrive;
    }
  } else if (other_shell) {
    for (uint8_t port = 0; port < kCapturedPorts; ++port) {
      if (!OtherShellCaptures(dos, port)) continue;
      table.lines[kLpt1 + port].flags = kOtherShellLine;
      if (port == 0) {
        table.lines[kPrn].flags = kOtherShellLine;
        table.lines[kPrn].network = table.lines[kLpt1].network;
      }
    }
  }
  // "PRN" and "LPT1" are one printer: what is connected to the one is shown on both.
  if (devices == Devices::kPrinters && table.lines[kPrn].network.empty()) {
    // An entry for PRN was copied to LPT1 in the loop above; this is the other direction, and it
    // fills PRN only when it is empty.
    table.lines[kPrn].network = table.lines[kLpt1].network;
  }
  return table;
}

}  // namespace qm::net
