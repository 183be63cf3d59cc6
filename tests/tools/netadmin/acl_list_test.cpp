/*
 * Pins down the byte format of the access list and the edits on it. An entry is a length byte, the
 * letters and two bytes of rights, low byte first; bit 0x80 of the length marks an exact name, and
 * without it the name is a prefix whose "*" is not stored. The everybody entry has length 0 and
 * ends the list, so nothing may follow it. Edits either succeed in full or leave the 512 bytes as
 * they were, which the tests check against a copy taken before.
 */
#include "tools/netadmin/store/acl_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qm::netadmin {
namespace {

// The list's used bytes.
ByteVector Used(const AclEntryList& list) {
  return ByteVector(list.bytes.begin(), list.bytes.begin() + AclUsedBytes(list));
}

// Every byte behind the used ones is zero.
bool TailIsZero(const AclEntryList& list) {
  // A zero tail keeps bytes of removed entries from lingering, and lets two equal lists be
  // compared as whole arrays.
  for (size_t i = AclUsedBytes(list); i < kAclListSize; ++i) {
    if (list.bytes[i] != 0) return false;
  }
  return true;
}

// AclDecodeEntry returns the offset of the next entry, or none after the everybody entry or a
// damaged one. The entry is stored before that is looked at, so the everybody entry is included
// and a damaged one shows up as a last element.
std::vector<AclDecoded> DecodeAll(const AclEntryList& list) {
  std::vector<AclDecoded> entries;
  std::optional<size_t> entry = 0;
  while (entry) {
    AclDecoded decoded;
    entry = AclDecodeEntry(list, *entry, decoded);
    entries.push_back(decoded);
  }
  return entries;
}

TEST(AclCodec, InsertsExactAndPrefixEntriesBeforeEverybody) {
  AclEntryList list = AclEntryList::Everybody(0xE800);
  EXPECT_EQ(AclUsedBytes(list), 3u);
  EXPECT_EQ(AclFreeBytes(list), 509u);
  EXPECT_EQ(DecodeAll(list), (std::vector<AclDecoded>{{"*", 0xE800}}));

  // DESK takes 1 + 4 + 2 = 7 bytes and SALES* takes 8, its star being dropped. The everybody entry
  // therefore moves from offset 0 to 7 and then to 15, and the used bytes end at 18.
  ASSERT_TRUE(AclInsertEntry(list, {"DESK", 0x8000}, 0));
  EXPECT_EQ(Used(list), (ByteVector{0x84, 'D', 'E', 'S', 'K', 0x00, 0x80, 0x00, 0x00, 0xE8}));
  ASSERT_TRUE(AclInsertEntry(list, {"SALES*", 0xFFA0}, 1));
  EXPECT_EQ(Used(list), (ByteVector{0x84, 'D', 'E', 'S', 'K', 0x00, 0x80, 0x05, 'S', 'A', 'L', 'E',
                                    'S', 0xA0, 0xFF, 0x00, 0x00, 0xE8}));
  EXPECT_EQ(DecodeAll(list),
            (std::vector<AclDecoded>{{"DESK", 0x8000}, {"SALES*", 0xFFA0}, {"*", 0xE800}}));

  EXPECT_EQ(AclFindEntry(list, 2), 15u);  // the everybody entry is entry k
  EXPECT_EQ(AclFindEntry(list, 3), std::nullopt);
  EXPECT_EQ(AclFindEntry(list, -1), 18u);  // behind it
  // No entry goes behind the everybody entry.
  const AclEntryList before = list;
  EXPECT_FALSE(AclInsertEntry(list, {"LATE", 0}, 3));
  EXPECT_FALSE(AclInsertEntry(list, {"LATE", 0}, -1));
  EXPECT_FALSE(AclReplaceEntry(list, {"*", 0}, -1));
  EXPECT_FALSE(AclDeleteEntry(list, -1));
  EXPECT_EQ(list.bytes, before.bytes);
}

// The limit of 16 letters does not count the star, so a 16-letter prefix still fits. An empty name
// and a bare "*" are refused because their length of 0 would end the list early.
TEST(AclCodec, InsertRefusesNamesThatAreNoEntry) {
  AclEntryList list = AclEntryList::Everybody(1);
  const AclEntryList before = list;
  for (const char* name : {"", "*", "SEVENTEEN-LETTERS", "SEVENTEEN-LETTERS*"}) {
    EXPECT_FALSE(AclInsertEntry(list, {name, 0}, 0)) << name;
  }
  EXPECT_EQ(list.bytes, before.bytes);
  EXPECT_TRUE(AclInsertEntry(list, {"SIXTEEN-LETTERS!*", 0}, 0));
  EXPECT_EQ(list.bytes[0], 16);
}

TEST(AclCodec, InsertFitsExactlyTheFreeBytes) {
  AclEntryList list = AclEntryList::Everybody(0);
  // 26 entries of 16 letters leave 512 - 3 - 26 * 19 = 15 bytes.
  for (int i = 0; i < 26; ++i) ASSERT_TRUE(AclInsertEntry(list, {std::string(16, 'A'), 0}, 0));
  ASSERT_EQ(AclFreeBytes(list), 15u);
  const AclEntryList before = list;
  EXPECT_FALSE(AclInsertEntry(list, {std::string(13, 'B'), 0}, 0));  // needs 16
  EXPECT_EQ(list.bytes, before.bytes);
  // Index 26 is the place right before the everybody entry, which has to move into the last three
  // bytes.
  EXPECT_TRUE(AclInsertEntry(list, {std::string(12, 'B'), 0}, 26));  // needs 15
  EXPECT_EQ(AclFreeBytes(list), 0u);
  EXPECT_EQ(AclValidate(list), NO_ERROR);
  EXPECT_EQ(DecodeAll(list).back(), (AclDecoded{"*", 0}));
}

TEST(AclCodec, ReplaceRewritesInPlaceOnlyForTheSameSize) {
  AclEntryList list = AclEntryList::Everybody(0x8000);
  ASSERT_TRUE(AclInsertEntry(list, {"ABCD", 1}, 0));
  ASSERT_TRUE(AclInsertEntry(list, {"SALES*", 2}, 1));
  ASSERT_TRUE(AclInsertEntry(list, {"ABC*", 3}, 2));

  ASSERT_TRUE(AclReplaceEntry(list, {"WXYZ", 1}, 0));
  // Both names have six characters, but the star was not stored, so the entry grows from 8 to 9
  // bytes and the ones behind it must move.
  ASSERT_TRUE(AclReplaceEntry(list, {"SALESX", 2}, 1));  // one byte longer
  ASSERT_TRUE(AclReplaceEntry(list, {"ABCD", 3}, 2));    // exact, one longer
  EXPECT_EQ(Used(list),
            (ByteVector{0x84, 'W', 'X', 'Y',  'Z', 1,   0,   0x86, 'S', 'A', 'L', 'E', 'S',
                        'X',  2,   0,   0x84, 'A', 'B', 'C', 'D',  3,   0,   0,   0,   0x80}));
  EXPECT_TRUE(TailIsZero(list));

  // The everybody entry takes only new rights; no named entry may become one.
  EXPECT_TRUE(AclReplaceEntry(list, {"*", 0x8800}, 3));
  EXPECT_EQ(DecodeAll(list).back(), (AclDecoded{"*", 0x8800}));
  const AclEntryList before = list;
  EXPECT_FALSE(AclReplaceEntry(list, {"*", 0}, 0));
  EXPECT_FALSE(AclReplaceEntry(list, {"NAMED", 0}, 3));
  EXPECT_FALSE(AclReplaceEntry(list, {"X", 0}, 4));
  EXPECT_EQ(list.bytes, before.bytes);
}

// Only the growth has to fit, not the whole new entry. "B" takes 4 bytes and leaves 15 - 4 = 11
// free; 13 letters need 16 bytes, 12 more than before, while 12 letters need 11 more and fill the
// list exactly.
TEST(AclCodec, ReplaceThatDoesNotFitLeavesTheList) {
  AclEntryList list = AclEntryList::Everybody(0);
  for (int i = 0; i < 26; ++i) ASSERT_TRUE(AclInsertEntry(list, {std::string(16, 'A'), 0}, 0));
  ASSERT_TRUE(AclInsertEntry(list, {"B", 0}, 0));  // 11 bytes free
  const AclEntryList before = list;
  EXPECT_FALSE(AclReplaceEntry(list, {std::string(13, 'C'), 0}, 0));  // 1 -> 13: 12 more
  EXPECT_EQ(list.bytes, before.bytes);
  EXPECT_TRUE(AclReplaceEntry(list, {std::string(12, 'C'), 0}, 0));  // 11 more
  EXPECT_EQ(AclFreeBytes(list), 0u);
}

TEST(AclCodec, DeleteRemovesNamedEntriesAndZerosTheTail) {
  AclEntryList list = AclEntryList::Everybody(0xE800);
  ASSERT_TRUE(AclInsertEntry(list, {"ONE", 1}, 0));
  ASSERT_TRUE(AclInsertEntry(list, {"TWO", 2}, 1));
  EXPECT_FALSE(AclDeleteEntry(list, 2));  // everybody
  EXPECT_FALSE(AclDeleteEntry(list, 3));
  ASSERT_TRUE(AclDeleteEntry(list, 0));
  EXPECT_EQ(DecodeAll(list), (std::vector<AclDecoded>{{"TWO", 2}, {"*", 0xE800}}));
  EXPECT_TRUE(TailIsZero(list));
  ASSERT_TRUE(AclDeleteEntry(list, 0));
  EXPECT_EQ(list.bytes, AclEntryList::Everybody(0xE800).bytes);
}

TEST(AclCodec, EncoderAlwaysWritesTheLengthByte) {
  AclEntryList list;
  // If the encoder skipped the length byte for the everybody entry, this 0x85 would turn it into
  // an exact name of five letters.
  list.bytes[0] = 0x85;  // what stood there before
  ASSERT_TRUE(AclEncodeEntry(list, 0, {"*", 0x8880}));
  EXPECT_EQ(Used(list), (ByteVector{0x00, 0x80, 0x88}));
  EXPECT_EQ(AclEncodedSize({"*", 0}), 3u);
  EXPECT_EQ(AclEncodedSize({"SALES*", 0}), 8u);
  // The entry needs 4 bytes and only 3 remain at this offset.
  EXPECT_FALSE(AclEncodeEntry(list, kAclListSize - 3, {"A", 0}));  // would end past the list
}

// The first list breaks the limit on name length, though its 130 bytes would fit in the field. The
// second has no everybody entry: 128 entries of 4 bytes, the last of which claims 6 bytes from
// offset 508 and would end at 514. Entry 126 is still found at 126 * 4 = 504.
TEST(AclCodec, DamagedListsAreInvalidAndNeverWalkedPastTheField) {
  AclEntryList long_name = AclEntryList::Everybody(0);
  long_name.bytes[0] = 0x7F;  // a 127-character prefix name
  AclEntryList endless;
  for (size_t i = 0; i + 4 <= kAclListSize; i += 4) {
    endless.bytes[i] = 0x81;
    endless.bytes[i + 1] = 'A';
  }
  endless.bytes[kAclListSize - 4] = 0x83;  // an entry running past the end
  for (AclEntryList* list : {&long_name, &endless}) {
    EXPECT_EQ(AclValidate(*list), ERROR_INVALID_DATA);
    const AclEntryList before = *list;
    EXPECT_FALSE(AclInsertEntry(*list, {"X", 0}, 0));
    EXPECT_FALSE(AclDeleteEntry(*list, 0));
    EXPECT_FALSE(AclReplaceEntry(*list, {"Y", 0}, 0));
    EXPECT_EQ(AclFreeBytes(*list), 0u);
    EXPECT_EQ(list->bytes, before.bytes);
  }
  EXPECT_EQ(AclFindEntry(endless, 126), 504u);
  EXPECT_EQ(AclFindEntry(endless, 127), std::nullopt);
  AclDecoded decoded;
  EXPECT_EQ(AclDecodeEntry(long_name, 0, decoded), std::nullopt);
  EXPECT_EQ(decoded.name, "");
}

}  // namespace
}  // namespace qm::netadmin

namespace qm::netadmin {
namespace {

// Random edits against a plain model of the list: the list must stay sound, keep its zero tail
// and hold what the model holds; a refused edit must change nothing.
TEST(AclCodec, RandomEditsMatchAModel) {
  // The seed is fixed, so a failing step number can be reproduced.
  std::mt19937 random(20261229);
  auto name = [&random] {
    std::string text(1 + random() % 16, 'A');
    for (char& c : text) c = static_cast<char>('A' + random() % 26);
    if (random() % 2 == 0) text += '*';
    return text;
  };
  AclEntryList list = AclEntryList::Everybody(0x8000);
  std::vector<AclDecoded> model = {{"*", 0x8000}};
  for (int step = 0; step < 5000; ++step) {
    // The index may equal the model's size, one behind the everybody entry, so refusals are
    // exercised along with edits that succeed.
    const int n = static_cast<int>(random() % (model.size() + 1));
    const AclDecoded entry{name(), static_cast<uint16_t>(random())};
    const AclEntryList before = list;
    bool done = false;
    switch (random() % 3) {
      case 0:
        done = AclInsertEntry(list, entry, n);
        // The model follows only once the list has accepted the edit; erasing or assigning at an
        // index equal to its size would be undefined.
        if (done) model.insert(model.begin() + n, entry);
        break;
      case 1:
        done = AclDeleteEntry(list, n);
        if (done) model.erase(model.begin() + n);
        break;
      case 2:
        done = AclReplaceEntry(list, entry, n);
        if (done) model[n] = entry;
        break;
    }
    if (!done) {
      ASSERT_EQ(list.bytes, before.bytes) << step;
    }
    ASSERT_EQ(AclValidate(list), NO_ERROR) << step;
    ASSERT_TRUE(TailIsZero(list)) << step;
    ASSERT_EQ(DecodeAll(list), model) << step;
  }
}

// Random bytes: whatever the list holds, no operation reads or writes outside it (the sanitizer
// builds watch), and a list that is not sound is never changed.
TEST(AclCodec, RandomBytesAreWalkedWithinTheList) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    AclEntryList list;
    // Extra zero bytes make the length 0 that ends a list more frequent, so that some walks stop
    // early.
    for (uint8_t& byte : list.bytes) byte = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
    const bool sound = AclValidate(list) == NO_ERROR;
    const AclEntryList before = list;
    DecodeAll(list);
    AclFreeBytes(list);
    bool changed = AclInsertEntry(list, {"X", 1}, 0);
    // The call stands to the left of || so that it runs even when changed is already true.
    changed = AclDeleteEntry(list, 0) || changed;
    changed = AclReplaceEntry(list, {"Y*", 2}, 0) || changed;
    if (!sound) {
      ASSERT_FALSE(changed) << round;
      ASSERT_EQ(list.bytes, before.bytes) << round;
    }
  }
}

}  // namespace
}  // namespace qm::netadmin
