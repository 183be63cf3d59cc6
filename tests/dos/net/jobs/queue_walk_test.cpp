// Walking a queue by returned indexes, names compared as names, and the printer filter.

#include "dos/net/jobs/queue_walk.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::net {
namespace {

// A walk starts at index 0 and goes on while Next() accepts the index returned.
TEST(QueueWalkTest, EndsWhenTheIndexWrapsOrRepeats) {
  QueueWalk walk;
  EXPECT_EQ(walk.index(), 0);
  EXPECT_TRUE(walk.Next(1));
  EXPECT_TRUE(walk.Next(65535));
  EXPECT_EQ(walk.index(), 65535);
  // In 16 bits 65,535 plus one is 0, which would start the queue over.
  EXPECT_FALSE(walk.Next(0));  // job 65,535 plus one

  QueueWalk looping;
  EXPECT_TRUE(looping.Next(4));
  EXPECT_TRUE(looping.Next(9));
  // An index seen before ends the walk; otherwise a looping queue would be read forever.
  EXPECT_FALSE(looping.Next(4));
}

TEST(QueueWalkTest, NamesCompareWithoutPaddingOrCase) {
  // Both are 16-byte fields, one padded with blanks, the other with nulls.
  EXPECT_TRUE(SameName(std::string("ADMIN", 5) + std::string(11, ' '),
                       std::string("ADMIN") + std::string(11, '\0')));
  EXPECT_TRUE(SameName("admin", "ADMIN"));
  EXPECT_FALSE(SameName("ADMIN", "ADMINS"));
  EXPECT_FALSE(SameName("", "A"));
}

TEST(QueueWalkTest, ThePrinterFilterMatchesCharacterByCharacter) {
  const struct {
    const char* filter;
    const char* destination;
    bool matches;
  } cases[] = {
      {"", "@LASER", true},         {"@LAS*", "@LASER", true},
      {"@LAS*", "@LINE", false},    {"?LASER", "@LASER", true},
      {"?LASE", "@LASER", false},   {"@LASER", "@laser", true},
      {"@LASERS", "@LASER", false}, {"*", "", true},
      {"@?????", "@LASER", true},
  };
  for (const auto& [filter, destination, matches] : cases) {
    // `*` takes any rest, even an empty one, while `?` takes exactly one character, so "?LASE" is
    // too short for "@LASER".
    EXPECT_EQ(FilterMatches(filter, destination), matches) << filter << " " << destination;
  }
  // A missing @ is added, an extension is cut to three characters, and an empty filter stays
  // empty, so it still matches every printer.
  EXPECT_EQ(FilterForThisSystem("laser"), "@laser");
  EXPECT_EQ(FilterForThisSystem("@LASER.PRINTER"), "@LASER.PRI");
  EXPECT_EQ(FilterForThisSystem(""), "");
}

}  // namespace
}  // namespace qm::net
