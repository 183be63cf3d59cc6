#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/net/system/dos.h"

// The lines of the drive and printer windows: each drive letter or printer port with what it
// is connected to, read from DOS, the redirection list and the other network's shell before
// every display.
namespace qm::net {

// What a line is.
constexpr uint8_t kLocalDrive = 0x01;
constexpr uint8_t kOtherShellLine = 0x02;  // mapped or captured by the other network's shell
constexpr uint8_t kSubstDriveLine = 0x04;
constexpr uint8_t kFloppyDrive = 0x08;  // A: or B:
constexpr uint8_t kCdRomDrive = 0x10;   // a network name of seven characters, "." the last

struct ConnectionLine {
  std::string name;  // "A:".."Z:", or "PRN", "LPT1".."LPT4", "COM1".."COM4"
  uint8_t flags = 0;
  std::string network;  // empty: not connected
  bool connected() const { return !network.empty(); }
};

enum class Devices : uint8_t { kDrives, kPrinters };

struct ConnectionTable {
  std::vector<ConnectionLine> lines;  // the printers: "PRN" first, then the eight ports
  DosError error = kNoDosError;       // a failure of the redirection list other than its end
};

ConnectionTable ReadConnections(Dos& dos, Devices devices, bool other_shell);

// Whether a network name is a CD-ROM drive's: seven characters with "." as the seventh.
bool IsCdRom(std::string_view network);

// The line of `name` (in any case), or nullptr.
ConnectionLine* FindLine(ConnectionTable& table, std::string_view name);

// "?" matches one character, "*" the rest.
bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace qm::net
