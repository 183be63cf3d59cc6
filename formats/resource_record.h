#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/endian.h"
#include "base/fixed_text.h"
#include "base/status.h"

// The record of a shared resource: a resource file holds the resource's own record followed by
// its file templates, each a record of the same form.
namespace qm {

// Rights on a resource, one bit each, in the order the tools show their letters.
enum ResourceRights : uint16_t {
  kRightRead = 0x8000,             // R
  kRightWrite = 0x4000,            // W
  kRightCreate = 0x2000,           // C
  kRightMakeDirectory = 0x1000,    // M
  kRightLookUp = 0x0800,           // L: list directories
  kRightDelete = 0x0400,           // D
  kRightRemoveDirectory = 0x0200,  // K
  kRightRename = 0x0100,           // N
  kRightExecute = 0x0080,          // E
  kRightPhysical = 0x0040,         // P: physical device access
  kRightAttributes = 0x0020,       // A: change attributes
  kRightIndirect = 0x0010,         // I: indirect files
  kAllRights = 0xFFF0,
};

struct RightLetter {
  ResourceRights bit;
  char letter;
};
inline constexpr RightLetter kRightLetters[] = {
    {kRightRead, 'R'},
    {kRightWrite, 'W'},
    {kRightCreate, 'C'},
    {kRightMakeDirectory, 'M'},
    {kRightLookUp, 'L'},
    {kRightDelete, 'D'},
    {kRightRemoveDirectory, 'K'},
    {kRightRename, 'N'},
    {kRightExecute, 'E'},
    {kRightPhysical, 'P'},
    {kRightAttributes, 'A'},
    {kRightIndirect, 'I'},
};

// ---------------------------------------------------------------------------------------------
// An access list: entries of {length byte, name without NUL, u16 rights}, closed by the entry
// for everybody, whose length byte is 0. Bits 0-6 of the length byte are the name's length; bit 7
// set means the whole name must match, clear that it matches every name that starts with it.
// The bytes behind the everybody entry are zero.

constexpr size_t kAclListSize = 512;
constexpr size_t kAclNameMax = 16;
constexpr uint8_t kAclExact = 0x80;
constexpr uint8_t kAclLengthBits = 0x7F;
constexpr size_t kAclEntryOverhead = 3;  // the length byte and the rights

struct AclEntryList {
  std::array<uint8_t, kAclListSize> bytes{};

  // A list of the everybody entry alone.
  static AclEntryList Everybody(uint16_t rights);
};
static_assert(sizeof(AclEntryList) == kAclListSize);

struct AclEntry {
  std::string name;   // 1 to 16 characters
  bool exact = true;  // false: a prefix of the names it matches
  uint16_t rights = 0;
  friend bool operator==(const AclEntry&, const AclEntry&) = default;
};

struct AclEntries {
  std::vector<AclEntry> named;  // in the order of the list
  uint16_t everybody = 0;
  friend bool operator==(const AclEntries&, const AclEntries&) = default;
};

// Reads an access list within `list` (the 512-byte field, or what a shorter source holds).
// A name of more than 16 characters, an exact entry without a name, or a list whose everybody
// entry is missing within the bytes is ERROR_INVALID_DATA.
Result<AclEntries> ReadAclEntries(Bytes list);
// The bytes that the list takes up to and including its everybody entry.
Result<size_t> AclListUsedBytes(Bytes list);
// Writes the entries and zeros the rest of `list`. ERROR_INVALID_DATA for an empty name or one
// over 16 characters, ERROR_BUFFER_OVERFLOW when the entries do not fit; `list` is then left as
// it was.
Status WriteAclEntries(const AclEntries& entries, MutableBytes list);

// ---------------------------------------------------------------------------------------------
// The path area of a resource record. A directory resource or another computer's resource keeps
// its path text here (up to 127 characters, then the drive type); a device keeps a blank and its
// device or queue name in the first 16 bytes and its settings behind them.

enum DriveType : uint8_t {
  kDriveDos = 0,
  kDriveCdRom = 1,
  kDriveWorm = 2,
  kDriveNetWare = 3,
  kDriveOs2 = 4,
  kDriveOtherNonDos = 255,
};

struct ResourcePathArea {
  std::array<char, 16> name{};  // the start of the path text; a device: blank and name
  uint8_t printer_flags = 0;
  uint8_t tab_width = 0;
  uint8_t paper_width = 0;
  Le16 chars_per_second;
  uint8_t chars_per_second_146 = 0;  // chars_per_second / 146
  Le16 setup_kind;                   // 0 none, 0x8000 files, else the number of setup codes
  std::array<uint8_t, 64> setup{};   // codes, or two file names at 0 and 32
  LeSigned16 device_code;
  Le16 setup_delay;
  Le16 cleanup_delay;
  uint8_t rate_index = 0;
  Le16 rate_divisor;
  uint8_t word_length = 0;  // 0: no serial settings yet
  uint8_t stop_bits = 0;
  uint8_t parity = 0;
  Le16 serial_reserved;
  uint8_t flow_control = 0;
  uint8_t lines_per_page = 0;
  Le16 print_timeout;
  uint8_t mode = 0;  // keyboard and screen: 1 binary, 0 ASCII
  uint8_t reserved_173 = 0;
  uint8_t notification = 0;
  Le16 notification_timeout;
  Le16 bios_serial;
  std::array<uint8_t, 14> reserved_179{};
  uint8_t drive_type = 0;  // DriveType of a directory resource
};
static_assert(sizeof(ResourcePathArea) == 128);

constexpr size_t kResourcePathMax = 127;  // the path text never reaches the drive type
constexpr uint8_t kTemplateMark = 255;    // template_count of a template record

struct ResourceRecord {
  FixedText<64> description;  // may fill its 64 bytes without a NUL
  Le16 path_length;
  ResourcePathArea path;
  AclEntryList acl;
  uint8_t template_count = 0;  // in a template record: kTemplateMark

  // The path text: path_length characters, within the field and before any NUL.
  std::string_view path_text() const;
  bool IsTemplate() const { return template_count == kTemplateMark; }
};
static_assert(sizeof(ResourceRecord) == 707);

}  // namespace qm
