/*
 * Tests for directory searches: DOS-style ones, where FindFirst and FindNext keep their place in a
 * SearchCache, and level searches held by LevelSearches. A Batch builds a DOS-style request and
 * decodes the entries written to its buffer; most tests start a search, then continue, restart or
 * steal it through the resume key and compare names, status and the hit and miss counters. The low
 * 16 bits of a resume key are the search's handle and the high 16 bits count the entries already
 * delivered. Both kinds of search belong to the owner number that started them. Two tests run
 * requests from several threads at once, one of them while the owner is being closed.
 */
#include "server/core/files/find.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "tests/platform/os2/temp_drive.h"

namespace qm::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Two unrelated owners: tests start searches as one and try to use them as the other.
constexpr uint32_t kOwner = 7;
constexpr uint32_t kStranger = 8;
// Bytes ahead of the attribute byte in each returned entry. The resume key lies inside this
// prefix, at offset 13.
constexpr uint32_t kDosPrefix = 21;

// One decoded entry; the key resumes the search just after it.
struct Entry {
  std::string name;
  uint8_t attributes = 0;
  uint32_t key = 0;
};

// A DOS-style client's batch: requests and reads its entries.
struct Batch {
  // Each entry takes the prefix, 9 bytes of attributes and other fields, and a name of up to
  // longest characters with its zero. Two entries with the defaults need 2 * (21 + 9 + 12 + 1) =
  // 86 bytes.
  explicit Batch(std::string pattern, uint32_t wanted = 1, uint32_t longest = 12)
      : text(std::move(pattern)), buffer(wanted * (kDosPrefix + 9 + longest + 1)) {
    request.pattern = text;
    request.attributes = os2::kAttrHidden | os2::kAttrSystem | os2::kAttrDirectory;
    request.longest_name = longest;
    request.prefix_size = kDosPrefix;
    request.output = buffer;
    request.wanted = wanted;
  }
  // Call it after a find call: by then request.wanted holds the number of entries returned, no
  // longer the number asked for, so an empty result decodes to an empty list.
  std::vector<Entry> Entries() const {
    std::vector<Entry> entries;
    const size_t size = FindEntrySize(request);
    for (uint32_t i = 0; i < request.wanted; ++i) {
      // Entries lie at a fixed stride whatever the length of their names, so entry i starts at i *
      // size.
      ByteReader reader(Bytes(buffer).subspan(i * size, size));
      reader.Skip(13);
      Entry entry;
      entry.key = reader.U32();
      // The key ends at offset 17, so 4 more bytes lead to the attribute at offset 21. The name
      // then starts at offset 30, after 8 bytes that these tests don't look at.
      reader.Skip(kDosPrefix - 17);
      entry.attributes = reader.U8();
      reader.Skip(8);
      entry.name = std::string(reader.CString());
      entries.push_back(entry);
    }
    return entries;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Entry& entry : Entries()) names.push_back(entry.name);
    return names;
  }
  // Asks again for the next batch of the same search.
  Batch& Again(uint32_t wanted) {
    // The last call overwrote wanted with its result, and assign may move the storage, so both
    // wanted and output must be set anew. The resume key stays as it is, which is what makes the
    // next call continue.
    buffer.assign(wanted * FindEntrySize(request), 0);
    request.output = buffer;
    request.wanted = wanted;
    return *this;
  }

  // Declared ahead of buffer and request because the constructor fills request from both.
  const std::string text;
  ByteVector buffer;
  FindRequest request;
};

// Each test gets a fresh drive and fresh counters. The counters are atomic because some tests use
// one cache from several threads, and they outlive the caches, which are locals of the test
// bodies.
class FindTest : public ::testing::Test {
 protected:
  os2::TempDrive drive{'T'};
  std::atomic<uint32_t> hits{0};
  std::atomic<uint32_t> misses{0};
};

TEST_F(FindTest, EntriesCarryTheirResumeKeysAndTheSearchContinuesInBatches) {
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.DAT"}) drive.Write(name, "x");
  SearchCache cache(10, &hits, &misses);
  Batch batch(drive("*.TXT"), 2);
  ASSERT_EQ(FindFirst(cache, kOwner, batch.request), NO_ERROR);
  std::vector<Entry> first = batch.Entries();
  ASSERT_EQ(first.size(), 2u);
  const uint32_t handle = batch.request.resume_key & 0xFFFF;
  // An entry's key counts the entries up to and including itself: the first has index 1, the
  // second 2. The request's own key equals that of the last entry returned.
  EXPECT_EQ(first[0].key, handle | (1u << 16));
  EXPECT_EQ(first[1].key, handle | (2u << 16));
  EXPECT_EQ(batch.request.resume_key, handle | (2u << 16));

  std::vector<std::string> names = batch.Names();
  // Unlike a first call, a continuation that finds some but not all of the wanted entries returns
  // NO_ERROR; only the next one, which finds nothing, reports the end.
  ASSERT_EQ(FindNext(cache, kOwner, batch.Again(3).request), NO_ERROR);
  EXPECT_EQ(batch.request.wanted, 2u);  // only two are left
  for (const std::string& name : batch.Names()) names.push_back(name);
  EXPECT_THAT(names, UnorderedElementsAreArray({"A.TXT", "B.TXT", "C.TXT", "D.TXT"}));
  EXPECT_EQ(FindNext(cache, kOwner, batch.Again(1).request), ERROR_NO_MORE_FILES);
  EXPECT_EQ(batch.request.wanted, 0u);
  // Both FindNext calls count as hits, even the one with nothing left to return: a hit means that
  // the handle was found, not that entries were.
  EXPECT_EQ(hits, 2u);
  EXPECT_EQ(misses, 0u);
}

// A short first call reports the end at once but still delivers what it found, so callers must
// look at wanted as well as the status.
TEST_F(FindTest, FewerEntriesThanWantedEndTheFirstCallWithNoMoreFiles) {
  drive.Write("ONLY.TXT", "x");
  SearchCache cache(10, &hits, &misses);
  Batch batch(drive("*.TXT"), 4);
  EXPECT_EQ(FindFirst(cache, kOwner, batch.request), ERROR_NO_MORE_FILES);
  EXPECT_THAT(batch.Names(), ElementsAre("ONLY.TXT"));
  Batch none(drive("*.XYZ"));
  EXPECT_EQ(FindFirst(cache, kOwner, none.request), ERROR_NO_MORE_FILES);
  EXPECT_EQ(none.request.wanted, 0u);
}

TEST_F(FindTest, AnEleventhSearchOfTenSlotsMakesTheFirstHandleStale) {
  drive.Write("A.TXT", "x");
  drive.Write("B.TXT", "x");
  SearchCache cache(10, &hits, &misses);
  std::vector<uint32_t> keys;
  // Each search reads one of two files, so it is still unfinished and keeps its slot. The eleventh
  // has to take the slot of the oldest.
  for (int i = 0; i < 11; ++i) {
    Batch batch(drive("*.TXT"));
    ASSERT_EQ(FindFirst(cache, kOwner, batch.request), NO_ERROR);
    keys.push_back(batch.request.resume_key);
  }
  Batch stale(drive("*.TXT"));
  stale.request.resume_key = keys[0];
  EXPECT_EQ(FindNext(cache, kOwner, stale.request), ERROR_NO_MORE_FILES);
  EXPECT_EQ(misses, 1u);
  Batch live(drive("*.TXT"));
  // Only the oldest search was given up; the second one still continues.
  live.request.resume_key = keys[1];
  EXPECT_EQ(FindNext(cache, kOwner, live.request), NO_ERROR);
  EXPECT_EQ(hits, 1u);
  // The reused slot answers to its new handle only: the generations differ.
  EXPECT_EQ(keys[0] & 0x3FF, keys[10] & 0x3FF);
  // The low 10 bits of a handle name the slot and the 6 bits above them its generation. Without
  // the generation, a stale key would silently continue the search that now has the slot.
  EXPECT_NE(keys[0] & 0xFC00, keys[10] & 0xFC00);
}

TEST_F(FindTest, NamesTooLongAreSkippedEvenAtTheStart) {
  SearchCache cache(10, &hits, &misses);
  // Longer than the 12 characters that a Batch allows, so the only match cannot be returned and
  // the search counts as empty.
  drive.Write("ABCDEFGHIJKLMNOP.TXT", "x");  // 20 characters
  {
    Batch batch(drive("*.TXT"));
    EXPECT_EQ(FindFirst(cache, kOwner, batch.request), ERROR_NO_MORE_FILES);
    EXPECT_EQ(batch.request.wanted, 0u);
  }
  // No slot was taken for it: the next search gets the first slot's first handle.
  drive.Write("FITS.TXT", "x");
  drive.Write("ALSO.TXT", "x");
  drive.Write("ANOTHERLONGNAME.TXT", "x");
  Batch batch(drive("*.TXT"), 5);
  EXPECT_EQ(FindFirst(cache, kOwner, batch.request), ERROR_NO_MORE_FILES);
  EXPECT_THAT(batch.Names(), UnorderedElementsAreArray({"FITS.TXT", "ALSO.TXT"}));
  // The slot part of a handle is the slot number plus one, so slot 9 of generation 0 gives 10. Had
  // the empty search above used up a handle, this one would differ.
  EXPECT_EQ(batch.request.resume_key & 0xFFFF, 10u);  // slot 9, generation 0
}

TEST_F(FindTest, ResumingAtAnotherIndexRestartsAndSkipsOnlyFittingNames) {
  for (int i = 0; i < 8; ++i) drive.Write(Format("F%d.TXT", i), "x");
  for (int i = 0; i < 4; ++i) drive.Write(Format("LONGER_NAME_%d.TXT", i), "x");
  SearchCache cache(10, &hits, &misses);
  // Asks for more than exist, to learn the order in which the drive lists the 8 names that fit.
  // The later checks compare against this order rather than assume a sorted one.
  Batch all(drive("*.TXT"), 20);
  ASSERT_EQ(FindFirst(cache, kOwner, all.request), ERROR_NO_MORE_FILES);
  const std::vector<std::string> order = all.Names();
  ASSERT_EQ(order.size(), 8u);

  Batch batch(drive("*.TXT"), 7);
  ASSERT_EQ(FindFirst(cache, kOwner, batch.request), NO_ERROR);
  const uint32_t handle = batch.request.resume_key & 0xFFFF;
  // The search stands at index 7, so asking for index 5 makes it start over and pass 5 names.
  // Names that don't fit must not count: if a LONGER_NAME file were counted among the 5, the
  // entries returned would come too early.
  batch.request.resume_key = handle | (5u << 16);
  ASSERT_EQ(FindNext(cache, kOwner, batch.Again(2).request), NO_ERROR);
  EXPECT_THAT(batch.Names(), ElementsAre(order[5], order[6]));
  EXPECT_EQ(batch.request.resume_key, handle | (7u << 16));
  // At the index reached, nothing restarts.
  ASSERT_EQ(FindNext(cache, kOwner, batch.Again(1).request), NO_ERROR);
  EXPECT_THAT(batch.Names(), ElementsAre(order[7]));
}

TEST_F(FindTest, AStrangerCannotContinueAnothersSearchAndAnEndedOwnersSearchesClose) {
  drive.Write("A.TXT", "x");
  drive.Write("B.TXT", "x");
  drive.Write("C.TXT", "x");
  SearchCache cache(10, &hits, &misses);
  Batch batch(drive("*.TXT"));
  ASSERT_EQ(FindFirst(cache, kOwner, batch.request), NO_ERROR);
  const uint32_t key = batch.request.resume_key;

  Batch stranger(drive("*.TXT"));
  stranger.request.resume_key = key;
  // A foreign key gets the same answer as a finished search, and the owner's search keeps its
  // place, as the next call shows.
  EXPECT_EQ(FindNext(cache, kStranger, stranger.request), ERROR_NO_MORE_FILES);
  EXPECT_EQ(stranger.request.wanted, 0u);
  EXPECT_EQ(FindNext(cache, kOwner, batch.request), NO_ERROR);

  cache.CloseOwner(kOwner);
  // At this key two of the three files are still to come, so the error can only mean that the
  // search was closed.
  batch.request.resume_key = key;
  EXPECT_EQ(FindNext(cache, kOwner, batch.Again(1).request), ERROR_NO_MORE_FILES);
}

TEST_F(FindTest, TheVolumeLabelIsOneEntryWithoutASearch) {
  // The drive's label is kept in an extended attribute of its host directory. The length 6 leaves
  // out the terminating zero.
  if (::setxattr(drive.host().c_str(), "user.qm.label", "SHARED", 6, 0) != 0) {
    FAIL() << "the temporary drive takes no label";
  }
  drive.Write("A.TXT", "x");
  SearchCache cache(10, &hits, &misses);
  Batch batch(drive("*.*"));
  // The volume bit alone asks for the label.
  batch.request.attributes = os2::kAttrVolume;
  ASSERT_EQ(FindFirst(cache, kOwner, batch.request), NO_ERROR);
  std::vector<Entry> entries = batch.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "SHARED");
  EXPECT_EQ(entries[0].attributes, os2::kAttrVolume);
  EXPECT_EQ(entries[0].key, batch.request.resume_key);
  // The label's key leads to no further entries, though A.TXT matches the pattern.
  EXPECT_EQ(FindNext(cache, kOwner, batch.request), ERROR_NO_MORE_FILES);
  // Volume and archive bits together ask for files, not the label.
  Batch files(drive("*.*"));
  files.request.attributes = os2::kAttrVolume | os2::kAttrDirectory;
  ASSERT_EQ(FindFirst(cache, kOwner, files.request), NO_ERROR);
  EXPECT_THAT(files.Names(), ElementsAre("A.TXT"));
}

TEST_F(FindTest, WhenTheSystemHasNoSearchLeftCachedSearchesMakeRoom) {
  drive.Write("A.TXT", "x");
  drive.Write("B.TXT", "x");
  SearchCache cache(10, &hits, &misses);
  std::vector<uint32_t> keys;
  for (int i = 0; i < 10; ++i) {
    Batch batch(drive("*.TXT"));
    ASSERT_EQ(FindFirst(cache, kOwner, batch.request), NO_ERROR);
    keys.push_back(batch.request.resume_key);
  }
  // Take every search that the system has left.
  std::vector<os2::HDIR> taken;
  for (;;) {
    // Reset in each pass so that every call opens a further search; the loop ends only when the
    // system refuses one.
    os2::HDIR search = os2::kNoSearch;
    std::array<uint8_t, 300> buffer{};
    uint32_t count = 1;
    const Status status = os2::DosFindFirst(drive("*.TXT"), &search, 0, buffer, &count);
    if (status == ERROR_NO_MORE_SEARCH_HANDLES) break;
    // Any other error has to stop the test, or the loop might never end.
    ASSERT_EQ(status, NO_ERROR);
    taken.push_back(search);
  }
  Batch batch(drive("*.TXT"));
  EXPECT_EQ(FindFirst(cache, kOwner, batch.request), NO_ERROR);
  Batch oldest(drive("*.TXT"));
  // The new search could start because the oldest cached one gave way, so its key is now dead.
  oldest.request.resume_key = keys[0];
  EXPECT_EQ(FindNext(cache, kOwner, oldest.request), ERROR_NO_MORE_FILES);
  // These searches were opened directly with the system, outside the cache, so the test must close
  // them itself.
  for (os2::HDIR search : taken) Ignore(os2::DosFindClose(search));
}

// Requests of one client on one search from many threads, each resuming at its own index: each
// must get the entry of its index. Without the slot pinned, one thread's restart moves the
// search under another's feet.
TEST_F(FindTest, ThreadsResumingOneSearchEachGetTheirOwnEntries) {
  for (int i = 0; i < 30; ++i) drive.Write(Format("F%02d.TXT", i), "x");
  // Four slots are enough for the three searches started here, so no wrong entry can come from a
  // search being pushed out.
  SearchCache cache(4, &hits, &misses);
  Batch all(drive("*.TXT"), 40);
  ASSERT_EQ(FindFirst(cache, kOwner, all.request), ERROR_NO_MORE_FILES);
  const std::vector<std::string> order = all.Names();
  ASSERT_EQ(order.size(), 30u);
  Batch first(drive("*.TXT"));
  ASSERT_EQ(FindFirst(cache, kOwner, first.request), NO_ERROR);
  const uint32_t handle = first.request.resume_key & 0xFFFF;

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        // Spreads the threads over indexes 0 to 27, mostly away from where the last request left
        // the search, which forces restarts. With t = 1 and round = 2 the index is 13. Even index
        // 27 leaves entries 27 and 28 of the 30 to return, so each call must succeed in full.
        const uint32_t index = (t * 7 + round * 3) % 28;
        Batch batch(drive("*.TXT"), 2);
        batch.request.resume_key = handle | (index << 16);
        if (FindNext(cache, kOwner, batch.request) != NO_ERROR ||
            batch.Names() != std::vector<std::string>{order[index], order[index + 1]}) {
          ++wrong;
        }
      }
    });
  }
  // Meanwhile another owner starts its own search over and over in a slot of its own.
  threads.emplace_back([&] {
    Batch batch(drive("F0*.TXT"));
    if (FindFirst(cache, kStranger, batch.request) != NO_ERROR) ++wrong;
    const uint32_t start = batch.request.resume_key & 0xFFFF;
    for (int round = 0; round < 100; ++round) {
      // A key with index 0 goes back to the beginning, so each round restarts this search.
      batch.request.resume_key = start;
      // The status is tested first because a failed call leaves no names, and Names()[0] would
      // then read past an empty list.
      if (FindNext(cache, kStranger, batch.Again(1).request) != NO_ERROR ||
          batch.Names()[0].substr(0, 2) != "F0") {
        ++wrong;
      }
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A connection that ends while its requests still run: its searches close once each is let go,
// and no request sees a search half closed.
TEST_F(FindTest, ClosingAnOwnerWaitsForItsSearchesInUse) {
  for (int i = 0; i < 10; ++i) drive.Write(Format("F%d.TXT", i), "x");
  SearchCache cache(8, &hits, &misses);
  std::vector<uint32_t> keys;
  for (int i = 0; i < 4; ++i) {
    Batch batch(drive("*.TXT"));
    ASSERT_EQ(FindFirst(cache, kOwner, batch.request), NO_ERROR);
    keys.push_back(batch.request.resume_key & 0xFFFF);
  }
  std::atomic<bool> closed{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (uint32_t key : keys) {
    threads.emplace_back([&, key] {
      for (int round = 0; round < 50; ++round) {
        // Must be read before the call. If it is already true, CloseOwner had returned before
        // FindNext began, so success is an error; if false, the search may close at any moment and
        // either outcome is allowed.
        const bool after = closed.load();
        Batch batch(drive("*.TXT"), 3);
        // The index is at most 6, so 3 of the 10 files always remain and a success with fewer
        // entries shows a search disturbed midway.
        batch.request.resume_key = key | ((round % 7) << 16);
        const Status status = FindNext(cache, kOwner, batch.request);
        if (status == NO_ERROR ? (after || batch.request.wanted != 3)
                               : status != ERROR_NO_MORE_FILES) {
          ++wrong;
        }
      }
    });
  }
  cache.CloseOwner(kOwner);
  // Set only after CloseOwner has returned, since the threads take it as proof that no search of
  // this owner is left.
  closed = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  for (uint32_t key : keys) {
    Batch batch(drive("*.TXT"));
    // Index 0 would restart a search that was still open and succeed, so the error proves that
    // each one is gone.
    batch.request.resume_key = key;
    EXPECT_EQ(FindNext(cache, kOwner, batch.request), ERROR_NO_MORE_FILES);
  }
}

TEST_F(FindTest, LevelSearchesBelongToTheirOwner) {
  drive.Write("A.TXT", "x");
  drive.Write("B.TXT", "x");
  LevelSearches searches;
  ByteVector buffer(512);
  LevelSearch search;
  search.buffer = buffer;
  os2::HDIR handle = os2::kNoSearch;
  ASSERT_EQ(searches.First(kOwner, drive("*.TXT"), 0, search, &handle), NO_ERROR);
  EXPECT_EQ(search.count, 1u);
  // Here a foreign handle is reported as invalid, where the cached searches report no more files.
  EXPECT_EQ(searches.Next(kStranger, handle, search), ERROR_INVALID_HANDLE);
  EXPECT_EQ(searches.Close(kStranger, handle), ERROR_INVALID_HANDLE);
  // count goes in as the number wanted and comes out as the number found, so it is set again after
  // the refused call.
  search.count = 1;
  // Succeeds only if the stranger's Close left the search open.
  EXPECT_EQ(searches.Next(kOwner, handle, search), NO_ERROR);
  EXPECT_EQ(search.count, 1u);
  searches.CloseOwner(kOwner);
  EXPECT_EQ(searches.Next(kOwner, handle, search), ERROR_INVALID_HANDLE);
  // The handle given out is the system's own, so it can be passed to the system directly.
  EXPECT_EQ(os2::DosFindClose(handle), ERROR_INVALID_HANDLE);  // closed for the system too
}

TEST_F(FindTest, LevelSearchEntriesInTheOldFormHaveNoOffsetsAndNarrowAttributes) {
  drive.Write("A.TXT", "abc");
  drive.Write("BB.TXT", "x");
  ASSERT_EQ(os2::SetPathEa(drive("A.TXT"), {0, ".TYPE", {'T', 'X'}}), NO_ERROR);
  LevelSearches searches;
  // The two levels differ only in a 4-byte EA size between the attributes and the name length.
  for (uint32_t level : {os2::kLevelStandard, os2::kLevelEaSize}) {
    ByteVector buffer(512);
    LevelSearch search;
    search.level = level;
    search.buffer = buffer;
    search.count = 2;
    search.form16 = true;
    os2::HDIR handle = os2::kNoSearch;
    ASSERT_EQ(searches.First(kOwner, drive("*.TXT"), 0, search, &handle), NO_ERROR);
    ASSERT_EQ(search.count, 2u);
    ByteReader reader(buffer);
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
      // Entries follow each other with no offset to the next, so each must be read exactly to its
      // end. The file size is at offset 12, the 16-bit attributes at 20 and, at the standard
      // level, the name length at 22; the entry for A.TXT then takes 22 + 1 + 5 + 1 = 29 bytes.
      reader.Skip(12);
      const uint32_t size = reader.U32();
      reader.Skip(4);
      EXPECT_EQ(reader.U16() & ~0x37u, 0u);
      const uint32_t ea_size = level == os2::kLevelEaSize ? reader.U32() : 0;
      names.emplace_back(reader.Text(reader.U8()));
      if (level == os2::kLevelEaSize) {
        // The size of the EAs as a 1.x list: 16 for .TYPE=TX (20 in the present form).
        EXPECT_EQ(ea_size, names.back() == "A.TXT" ? 16u : 4u);
      }
      // The name is followed by a zero that its length byte does not count.
      EXPECT_EQ(reader.U8(), 0);
      EXPECT_EQ(size, names.back() == "A.TXT" ? 3u : 1u);
    }
    ASSERT_TRUE(reader.ok());
    EXPECT_THAT(names, UnorderedElementsAreArray({"A.TXT", "BB.TXT"}));
    EXPECT_EQ(searches.Close(kOwner, handle), NO_ERROR);
  }
}

TEST_F(FindTest, LevelSearchEntriesInTheOldFormCarryOldEaLists) {
  drive.Write("A.TXT", "abc");
  ASSERT_EQ(os2::SetPathEa(drive("A.TXT"), {0, ".TYPE", {'T', 'X'}}), NO_ERROR);
  // The first 4 bytes give the length of the whole list, themselves included: 4 + 1 for the name's
  // length + 5 for the name + 1 for its zero = 11.
  const ByteVector names = {11, 0, 0, 0, 5, '.', 'T', 'Y', 'P', 'E', 0};  // a 1.x name list
  ByteVector buffer(512);
  LevelSearch search;
  search.level = os2::kLevelEasFromList;
  search.buffer = buffer;
  search.names = names;
  search.form16 = true;
  LevelSearches searches;
  os2::HDIR handle = os2::kNoSearch;
  ASSERT_EQ(searches.First(kOwner, drive("*.TXT"), 0, search, &handle), NO_ERROR);
  ASSERT_EQ(search.count, 1u);
  ByteReader reader(buffer);
  // Passes the fixed fields up to and including the attributes; at this level the EA list stands
  // between them and the file name.
  reader.Skip(22);
  EXPECT_EQ(reader.U32(), 4u + 4 + 6 + 2);  // the list: one EA of name .TYPE and value TX
  // The EA's 4-byte header: a zero byte, the name length without its zero, and a 16-bit value
  // length. The name with its zero and then the value follow.
  EXPECT_EQ(reader.U8(), 0);
  EXPECT_EQ(reader.U8(), 5);
  EXPECT_EQ(reader.U16(), 2);
  EXPECT_EQ(reader.CString(), ".TYPE");
  EXPECT_EQ(reader.Text(2), "TX");
  EXPECT_EQ(reader.Text(reader.U8()), "A.TXT");
  EXPECT_EQ(reader.U8(), 0);
  EXPECT_TRUE(reader.ok());
}

}  // namespace
}  // namespace qm::core
