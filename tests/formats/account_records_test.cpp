#include "formats/account_records.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qm {
namespace {

using Names = std::vector<std::string>;

TEST(AclGroupRecord, FieldsLieAtTheirOffsets) {
  EXPECT_EQ(offsetof(AclGroupRecord, description), 16u);
  EXPECT_EQ(offsetof(AclGroupRecord, sequence), 48u);
  AclGroupRecord group{};
  group.name.Assign("SIXTEEN-LETTERS!");  // fills the field, no NUL
  group.description.Assign("desc");
  EXPECT_EQ(group.name.view(), "SIXTEEN-LETTERS!");
  EXPECT_FALSE(group.IsFree());
}

AliasRecord AliasOf(std::string_view bytes) {
  AliasRecord record;
  std::copy(bytes.begin(), bytes.end(), record.names.begin());
  return record;
}

TEST(AliasRecord, AddsNamesWhileTheClosingNulFits) {
  AliasRecord record;
  EXPECT_EQ(*record.Names(), Names{});
  ASSERT_EQ(record.Add("STAFF"), NO_ERROR);
  ASSERT_EQ(record.Add("PRINTING"), NO_ERROR);
  EXPECT_EQ(std::string(record.names.data(), 16), std::string("STAFF\0PRINTING\0\0", 16));
  EXPECT_EQ(*record.Names(), (Names{"STAFF", "PRINTING"}));

  // 15 bytes are used; seven names of 16 characters take 119 more, leaving room for none else.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(record.Add(std::string(16, 'A' + i)), NO_ERROR) << i;
  EXPECT_EQ(record.Add(std::string(16, 'Z')), ERROR_BUFFER_OVERFLOW);
  // 117 bytes used: a name of 9 characters and its NUL reach byte 126, byte 127 closes the list.
  ASSERT_EQ(record.Add("NINECHARS"), NO_ERROR);
  EXPECT_EQ(record.Add("X"), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(record.names[127], '\0');
  EXPECT_EQ(record.Names()->size(), 9u);

  EXPECT_EQ(record.Add(""), ERROR_INVALID_DATA);
  EXPECT_EQ(AliasRecord{}.Add(std::string(17, 'A')), ERROR_INVALID_DATA);
}

TEST(AliasRecord, ReadsWithinTheRecord) {
  // Names that run to the last byte without a NUL end there.
  std::string full;
  for (int i = 0; i < 7; ++i) full += std::string(16, 'A' + i) + '\0';  // 119 bytes
  full += "LASTNAME1";                                                  // to byte 127
  ASSERT_EQ(full.size(), 128u);
  const Result<Names> names = AliasOf(full).Names();
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(names->size(), 8u);
  EXPECT_EQ(names->back(), "LASTNAME1");

  EXPECT_EQ(AliasOf(std::string("OK\0", 3) + std::string(17, 'L')).Names().status(),
            ERROR_INVALID_DATA);
  EXPECT_EQ(AliasOf(std::string(128, 'L')).Names().status(), ERROR_INVALID_DATA);

  // A caller that skips long names sees the rest.
  Names seen;
  AliasOf(std::string(20, 'L') + std::string("\0ENG\0", 5)).ForEachName([&](std::string_view n) {
    if (n.size() <= kGroupNameMax) seen.emplace_back(n);
    return true;
  });
  EXPECT_EQ(seen, Names{"ENG"});
}

}  // namespace
}  // namespace qm
