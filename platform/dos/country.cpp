// Country information (INT 21h AH=38h and 65h) for code page 437: the formats of the machine's
// country (COUNTRY= of CONFIG.SYS, the United States without it) and DOS's tables of upper
// case, file-name characters and collating order.
#include <algorithm>
#include <array>

#include "platform/dos/devices.h"
#include "platform/dos/kernel_calls.h"
#include "platform/os2/country.h"

namespace qm::dos {
namespace {

constexpr uint16_t kCodePage = 437;
constexpr uint16_t kUnitedStates = 1;

// Where the tables stand in the kernel's segment; each begins with its length word.
constexpr FarPointer kUpperTable{0x0600, kKernelSegment};      // 128 bytes, 80h to FFh
constexpr FarPointer kFileUpperTable{0x0690, kKernelSegment};  // the same for file names
constexpr FarPointer kFileCharacterTable{0x0720, kKernelSegment};
constexpr FarPointer kCollatingTable{0x0740, kKernelSegment};   // 256 bytes
constexpr FarPointer kDoubleByteTable{0x0850, kKernelSegment};  // none: an empty list

// Code page 437's capitals of 80h to FFh as DOS has them for the United States: accented
// small letters without a capital of their own lose the accent.
constexpr std::array<uint8_t, 128> kUpperHigh = [] {
  std::array<uint8_t, 128> table{};
  for (int i = 0; i < 128; ++i) table[i] = static_cast<uint8_t>(0x80 + i);
  constexpr uint8_t kMapped[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 'A'}, {0x84, 0x8E}, {0x85, 'A'},
      {0x86, 0x8F}, {0x87, 0x80}, {0x88, 'E'}, {0x89, 'E'},  {0x8A, 'E'},
      {0x8B, 'I'},  {0x8C, 'I'},  {0x8D, 'I'}, {0x91, 0x92}, {0x93, 'O'},
      {0x94, 0x99}, {0x95, 'O'},  {0x96, 'U'}, {0x97, 'U'},  {0x98, 'Y'},
      {0xA0, 'A'},  {0xA1, 'I'},  {0xA2, 'O'}, {0xA3, 'U'},  {0xA4, 0xA5},
  };
  for (const auto& [small, capital] : kMapped) table[small - 0x80] = capital;
  return table;
}();

// The letters whose accents collating passes over.
constexpr std::array<uint8_t, 256> kCollating = [] {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint8_t c = static_cast<uint8_t>(i);
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    table[i] = c;
  }
  constexpr uint8_t kBase[] = {
      'C', 'U', 'E', 'A', 'A', 'A', 'A', 'C', 'E', 'E', 'E', 'I', 'I', 'I',
      'A', 'A', 'E', 'A', 'A', 'O', 'O', 'O', 'U', 'U', 'Y', 'O', 'U'};  // 80h to 9Ah
  for (size_t i = 0; i < sizeof kBase; ++i) table[0x80 + i] = kBase[i];
  constexpr uint8_t kMore[][2] = {{0xA0, 'A'}, {0xA1, 'I'}, {0xA2, 'O'}, {0xA3, 'U'},
                                  {0xA4, 'N'}, {0xA5, 'N'}, {0xE1, 'S'}};
  for (const auto& [c, base] : kMore) table[c] = base;
  return table;
}();

// What the file-name character table says: any byte from 00h to FFh but those of 00h to 20h
// and these.
constexpr char kForbidden[] = ".\"/\\[]:|<>+=;,";

#pragma pack(push, 1)
struct CountryRecord {
  Le16 date_format;
  FixedText<5> currency;
  FixedText<2> thousands;
  FixedText<2> decimal;
  FixedText<2> date;
  FixedText<2> time;
  uint8_t currency_format = 0;
  uint8_t currency_digits = 0;
  uint8_t time_format = 0;
  StoredFarPointer case_map;
  FixedText<2> list;
  uint8_t reserved[10] = {};
};
static_assert(sizeof(CountryRecord) == 34);

struct GeneralInformation {
  uint8_t id = 1;
  Le16 size;  // of what follows
  Le16 country;
  Le16 code_page;
  CountryRecord record;
};
static_assert(sizeof(GeneralInformation) == 41);

struct TablePointer {
  uint8_t id = 0;
  StoredFarPointer table;
};
static_assert(sizeof(TablePointer) == 5);
#pragma pack(pop)

struct Country {
  uint16_t code = kUnitedStates;
  CountryRecord record;
};

Country MachineCountry() {
  Country country;
  os2::CountryInfo info;
  if (Result<os2::CountryInfo> found = os2::DosQueryCtryInfo({0, kCodePage}); found.ok()) {
    info = *found;
  } else {
    info.country = kUnitedStates;
    info.currency = "$";
    info.thousands_separator = ",";
    info.decimal_separator = ".";
    info.date_separator = "-";
    info.time_separator = ":";
    info.data_separator = ",";
  }
  country.code = static_cast<uint16_t>(info.country);
  CountryRecord& record = country.record;
  record.date_format = static_cast<uint16_t>(info.date_format);
  record.currency.Assign(info.currency.substr(0, 4));
  record.thousands.Assign(info.thousands_separator.substr(0, 1));
  record.decimal.Assign(info.decimal_separator.substr(0, 1));
  record.date.Assign(info.date_separator.substr(0, 1));
  record.time.Assign(info.time_separator.substr(0, 1));
  record.currency_format = static_cast<uint8_t>(info.currency_format);
  record.currency_digits = static_cast<uint8_t>(info.currency_decimals);
  record.time_format = static_cast<uint8_t>(info.time_format);
  record.case_map = kDeviceReturn;  // a far routine that returns at once
  record.list.Assign(info.data_separator.substr(0, 1));
  return country;
}

bool WriteTables(Memory& memory) {
  const Le16 half(128), whole(256), none(0);
  std::array<uint8_t, 24> characters{};
  const Le16 character_size(sizeof characters - 2);
  std::copy_n(reinterpret_cast<const uint8_t*>(&character_size), 2, characters.begin());
  const uint8_t ranges[] = {0x01, 0x00, 0xFF, 0x00, 0x00, 0x20, 0x02, sizeof kForbidden - 1};
  std::copy(std::begin(ranges), std::end(ranges), characters.begin() + 2);
  std::copy_n(kForbidden, sizeof kForbidden - 1, characters.begin() + 10);
  return memory.Put(kUpperTable, BytesOf(half)) && memory.Put(kUpperTable + 2, kUpperHigh) &&
         memory.Put(kFileUpperTable, BytesOf(half)) &&
         memory.Put(kFileUpperTable + 2, kUpperHigh) &&
         memory.Put(kFileCharacterTable, characters) &&
         memory.Put(kCollatingTable, BytesOf(whole)) &&
         memory.Put(kCollatingTable + 2, kCollating) && memory.Put(kDoubleByteTable, BytesOf(none));
}

}  // namespace

uint8_t UpperCase437(uint8_t character) {
  if (character >= 'a' && character <= 'z') return static_cast<uint8_t>(character - 32);
  return character >= 0x80 ? kUpperHigh[character - 0x80] : character;
}

void KernelCalls::CountryInformation() {
  const Country country = MachineCountry();
  const uint16_t asked = r_.al() == 0xFF ? r_.bx : r_.al();
  // Only the machine's country is known; setting it to itself changes nothing.
  if (asked != 0 && asked != country.code) return r_.Fail(kDosFileNotFound);
  if (r_.dx == 0xFFFF) return r_.Succeed();
  if (!s_.memory().Write(FarPointer{r_.dx, r_.ds}, country.record)) {
    return r_.Fail(kDosInvalidBlock);
  }
  r_.bx = country.code;
  r_.ax = country.code;
  r_.Succeed();
}

void KernelCalls::ExtendedCountryInformation() {
  const Country country = MachineCountry();
  if ((r_.bx != 0xFFFF && r_.bx != kCodePage) || (r_.dx != 0xFFFF && r_.dx != country.code)) {
    return r_.Fail(kDosFileNotFound);
  }
  if (r_.cx < sizeof(TablePointer)) return r_.Fail(kDosInvalidFunction);
  const FarPointer buffer{r_.di, r_.es};
  if (r_.al() == 0x01) {
    GeneralInformation information;
    information.size = sizeof information - 3;
    information.country = country.code;
    information.code_page = kCodePage;
    information.record = country.record;
    const uint16_t length = std::min<uint16_t>(r_.cx, sizeof information);
    if (!s_.memory().Put(buffer, BytesOf(information).first(length))) {
      return r_.Fail(kDosInvalidBlock);
    }
    r_.cx = length;
    return r_.Succeed();
  }
  FarPointer table;
  switch (r_.al()) {
    case 0x02:
      table = kUpperTable;
      break;
    case 0x04:
      table = kFileUpperTable;
      break;
    case 0x05:
      table = kFileCharacterTable;
      break;
    case 0x06:
      table = kCollatingTable;
      break;
    case 0x07:
      table = kDoubleByteTable;
      break;
    default:
      return r_.Fail(kDosInvalidFunction);
  }
  if (!WriteTables(s_.memory())) return r_.Fail(kDosInvalidBlock);
  TablePointer pointer;
  pointer.id = r_.al();
  pointer.table = table;
  if (!s_.memory().Write(buffer, pointer)) return r_.Fail(kDosInvalidBlock);
  r_.cx = sizeof pointer;
  r_.Succeed();
}

}  // namespace qm::dos
