// The numbers of the active users' list and the server control.

#include "dos/net/server/user_facts.h"

#include <gtest/gtest.h>

namespace qm::net {
namespace {

// Names come back padded to 15 characters, the length of SET SERVER TIME, and the question mark is
// padded alike.
TEST(UserFactsTest, RequestNamesArePaddedAndUnknownCodesAreQuestionMarks) {
  EXPECT_EQ(RequestName(0x00), "LOGIN          ");
  EXPECT_EQ(RequestName(0x3F), "GET QUEUE SEQ# ");
  EXPECT_EQ(RequestName(0x40), "SET SERVER TIME");
  EXPECT_EQ(RequestName(0x41), "?              ");
  EXPECT_EQ(RequestName(0x81), "SMB connection ");
  EXPECT_EQ(RequestName(0x82), "NCP connection ");
  EXPECT_EQ(RequestName(0x80), "?              ");
  EXPECT_EQ(RequestName(0xFF), "?              ");
}

// Division is by 1024 and drops the remainder: 1,000,000 gives 976. It repeats while more than six
// digits remain, so 2^39 stays at 524,288 M, while 2^40 would be 1,048,576 M and becomes 1,024 G.
TEST(UserFactsTest, ByteCountsAreScaledAboveSixDigits) {
  const struct {
    uint64_t bytes;
    uint32_t value;
    char unit;
  } cases[] = {
      {999'999, 999'999, ' '},
      {1'000'000, 976, 'K'},
      {1'100'000'000, 1'049, 'M'},
      {uint64_t{1} << 39, 524'288, 'M'},
      {uint64_t{1} << 40, 1'024, 'G'},
      {uint64_t{1} << 50, 1'048'576, 'G'},  // three divisions at most
  };
  for (const auto& c : cases) {
    const ScaledCount scaled = ScaleBytes(c.bytes);
    EXPECT_EQ(scaled.value, c.value) << c.bytes;
    EXPECT_EQ(scaled.unit, c.unit) << c.bytes;
  }
}

TEST(UserFactsTest, UsageAndTheWarningMessage) {
  // The first argument is the free part. No capacity, or more free than the capacity, gives 0
  // instead of a division by zero or a wrapped number.
  EXPECT_EQ(UsagePercent(25, 100), 75u);
  EXPECT_EQ(UsagePercent(0, 0), 0u);
  EXPECT_EQ(UsagePercent(150, 100), 0u);
  // The # turns into byte FF and the $ into FE.
  EXPECT_EQ(ShutdownWarning("Server will shut down in # minute$"),
            "Server will shut down in \xFF minute\xFE");
}

}  // namespace
}  // namespace qm::net
