#include "formats/resource_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace qm {
namespace {

constexpr size_t kPath = offsetof(ResourceRecord, path);

TEST(ResourceRecord, FieldsLieAtTheirOffsets) {
  struct Place {
    const char* name;
    size_t offset;
    size_t expected;
  };
  const Place places[] = {
      {"path_length", offsetof(ResourceRecord, path_length), 64},
      {"path", kPath, 66},
      {"acl", offsetof(ResourceRecord, acl), 194},
      {"template_count", offsetof(ResourceRecord, template_count), 706},
      {"printer_flags", kPath + offsetof(ResourcePathArea, printer_flags), 82},
      {"tab_width", kPath + offsetof(ResourcePathArea, tab_width), 83},
      {"paper_width", kPath + offsetof(ResourcePathArea, paper_width), 84},
      {"chars_per_second", kPath + offsetof(ResourcePathArea, chars_per_second), 85},
      {"chars_per_second_146", kPath + offsetof(ResourcePathArea, chars_per_second_146), 87},
      {"setup_kind", kPath + offsetof(ResourcePathArea, setup_kind), 88},
      {"setup", kPath + offsetof(ResourcePathArea, setup), 90},
      {"device_code", kPath + offsetof(ResourcePathArea, device_code), 154},
      {"setup_delay", kPath + offsetof(ResourcePathArea, setup_delay), 156},
      {"cleanup_delay", kPath + offsetof(ResourcePathArea, cleanup_delay), 158},
      {"rate_index", kPath + offsetof(ResourcePathArea, rate_index), 160},
      {"rate_divisor", kPath + offsetof(ResourcePathArea, rate_divisor), 161},
      {"word_length", kPath + offsetof(ResourcePathArea, word_length), 163},
      {"stop_bits", kPath + offsetof(ResourcePathArea, stop_bits), 164},
      {"parity", kPath + offsetof(ResourcePathArea, parity), 165},
      {"serial_reserved", kPath + offsetof(ResourcePathArea, serial_reserved), 166},
      {"flow_control", kPath + offsetof(ResourcePathArea, flow_control), 168},
      {"lines_per_page", kPath + offsetof(ResourcePathArea, lines_per_page), 169},
      {"print_timeout", kPath + offsetof(ResourcePathArea, print_timeout), 170},
      {"mode", kPath + offsetof(ResourcePathArea, mode), 172},
      {"notification", kPath + offsetof(ResourcePathArea, notification), 174},
      {"notification_timeout", kPath + offsetof(ResourcePathArea, notification_timeout), 175},
      {"bios_serial", kPath + offsetof(ResourcePathArea, bios_serial), 177},
      {"drive_type", kPath + offsetof(ResourcePathArea, drive_type), 193},
  };
  for (const Place& place : places) EXPECT_EQ(place.offset, place.expected) << place.name;
}

TEST(ResourceRecord, PathTextStaysWithinItsLengthAndField) {
  ResourceRecord record{};
  record.path.drive_type = 'Z';  // never part of the text
  const MutableBytes area = MutableBytesOf(record.path);
  std::fill(area.begin(), area.end() - 1, 'p');
  record.path_length = 500;
  EXPECT_EQ(record.path_text(), std::string(127, 'p'));
  record.path_length = 5;
  EXPECT_EQ(record.path_text(), "ppppp");
  record.path.name[2] = '\0';
  EXPECT_EQ(record.path_text(), "pp");
}

ByteVector ListBytes(std::initializer_list<uint8_t> bytes) {
  ByteVector list(bytes);
  list.resize(kAclListSize);
  return list;
}

TEST(AclEntryList, EverybodyAloneIsThreeBytesThenZeros) {
  const AclEntryList list = AclEntryList::Everybody(0xE800);
  EXPECT_EQ(ByteVector(list.bytes.begin(), list.bytes.end()), ListBytes({0x00, 0x00, 0xE8}));
  EXPECT_EQ(*AclListUsedBytes(list.bytes), 3u);
}

TEST(AclEntryList, WritesAndReadsEntriesInOrder) {
  const AclEntries entries{{{"DESK", true, 0x8000}, {"SALES", false, 0xE800}}, 0x8880};
  AclEntryList list;
  list.bytes.fill(0xEE);
  ASSERT_EQ(WriteAclEntries(entries, list.bytes), NO_ERROR);
  EXPECT_EQ(ByteVector(list.bytes.begin(), list.bytes.end()),
            ListBytes({0x84, 'D', 'E', 'S', 'K', 0x00, 0x80, 0x05, 'S', 'A', 'L', 'E', 'S', 0x00,
                       0xE8, 0x00, 0x80, 0x88}));
  const Result<AclEntries> read = ReadAclEntries(list.bytes);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, entries);
  EXPECT_EQ(*AclListUsedBytes(list.bytes), 18u);
}

TEST(AclEntryList, RefusesWhatDoesNotFitOrIsNoName) {
  AclEntryList list = AclEntryList::Everybody(1);
  const AclEntryList before = list;
  AclEntries full;
  // 30 entries of 16 characters take 570 bytes.
  for (int i = 0; i < 30; ++i) full.named.push_back({std::string(16, 'A'), true, 0});
  EXPECT_EQ(WriteAclEntries(full, list.bytes), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(WriteAclEntries({{{std::string(17, 'A'), true, 0}}, 0}, list.bytes),
            ERROR_INVALID_DATA);
  EXPECT_EQ(WriteAclEntries({{{"", true, 0}}, 0}, list.bytes), ERROR_INVALID_DATA);
  EXPECT_EQ(list.bytes, before.bytes);

  // 26 entries of 16 characters and the everybody entry fill 497 of the 512 bytes.
  full.named.resize(26);
  EXPECT_EQ(WriteAclEntries(full, list.bytes), NO_ERROR);
  EXPECT_EQ(ReadAclEntries(list.bytes)->named.size(), 26u);
}

TEST(AclEntryList, DamagedListsAreInvalidData) {
  struct Case {
    const char* what;
    ByteVector bytes;
  };
  ByteVector no_everybody;
  while (no_everybody.size() + 4 <= kAclListSize) {
    for (const uint8_t b : {0x81, 0x41, 0x00, 0x80}) no_everybody.push_back(b);
  }
  no_everybody.resize(kAclListSize, 0x81);
  const Case cases[] = {
      {"a name of 17 characters", ListBytes({0x91, 'A', 'B', 'C'})},
      {"a prefix name of 127 characters", ListBytes({0x7F, 'A'})},
      {"an exact entry without a name", ListBytes({0x80, 0x00, 0x80})},
      {"no everybody entry within the list", no_everybody},
      {"an everybody entry cut short", {0x82, 'A', 'B', 0, 0, 0x00, 0x80}},
      {"a name running past the end", {0x84, 'A', 'B'}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAclEntries(c.bytes).status(), ERROR_INVALID_DATA) << c.what;
    EXPECT_EQ(AclListUsedBytes(c.bytes).status(), ERROR_INVALID_DATA) << c.what;
  }
}

}  // namespace
}  // namespace qm
