// The activity graph's arithmetic: counts between samples, bars, order and elapsed time.

#include "dos/net/monitor/activity.h"

#include <gtest/gtest.h>

namespace qm::net {
namespace {

// All four calls share one base, and each leaves its own sample there for the next, so their order
// matters.
TEST(ActivityTest, AFirstSampleAndARestartedComputerCountNothingAndBecomeTheBase) {
  FrameCounters base;
  EXPECT_EQ(ActivitySince(base, 1000, 2000), 0u);
  // The two differences are added: 10 of the one counter and 5 of the other give 15.
  EXPECT_EQ(ActivitySince(base, 1010, 2005), 15u);
  // Restarted: its counters begin again near 0.
  EXPECT_EQ(ActivitySince(base, 3, 4), 0u);
  // Measured from 3 and 4, this gives 2 + 0, so the sample after the restart did replace the old
  // base.
  EXPECT_EQ(ActivitySince(base, 5, 4), 2u);
}

TEST(ActivityTest, QuotientsRoundHalfUpAndShiftLargeDivisors) {
  EXPECT_EQ(RoundedQuotient(5, 10), 1u);
  EXPECT_EQ(RoundedQuotient(4, 10), 0u);
  EXPECT_EQ(RoundedQuotient(150, 3), 50u);
  // This divisor does not fit in 16 bits. The cast keeps the product 64 bits wide, and the
  // quotient is still exactly 50.
  EXPECT_EQ(RoundedQuotient(uint64_t{0x30000} * 50, 0x30000), 50u);
  // A divisor of 0 gives 0 instead of a division fault, as an idle network would need.
  EXPECT_EQ(RoundedQuotient(7, 0), 0u);
}

std::vector<MonitoredRow> Rows(std::initializer_list<std::pair<uint32_t, bool>> counts) {
  std::vector<MonitoredRow> rows;
  int i = 0;
  for (const auto& [activity, answered] : counts) {
    rows.push_back({"\\\\PC" + std::to_string(i++), answered, activity, 0});
  }
  return rows;
}

// A full bar is 50 cells. Against a busiest count of 100, a count of 1 makes half a cell, which
// rounds up to 1.
TEST(ActivityTest, BarsScaleToTheBusiestOrToTheTotalAndNothingCountedIsEmpty) {
  const struct {
    const char* name;
    BarScale scale;
    std::vector<MonitoredRow> rows;
    std::vector<int> bars;
  } cases[] = {
      {"busiest", BarScale::kBusiest, Rows({{100, true}, {50, true}, {1, true}}), {50, 25, 1}},
      {"total", BarScale::kTotal, Rows({{100, true}, {100, true}, {0, true}}), {25, 25, 0}},
      {"inactive counts 0", BarScale::kBusiest, Rows({{100, false}, {40, true}}), {0, 50}},
      {"idle", BarScale::kBusiest, Rows({{0, true}, {0, true}}), {0, 0}},
      {"idle total", BarScale::kTotal, Rows({{0, true}, {0, false}}), {0, 0}},
      {"nobody answers", BarScale::kTotal, Rows({{9, false}, {9, false}}), {0, 0}},
  };
  // Each case is copied because ComputeBars writes into the rows and the table is const.
  for (auto c : cases) {
    ComputeBars(c.rows, c.scale);
    std::vector<int> bars;
    for (const MonitoredRow& row : c.rows) bars.push_back(row.bar);
    EXPECT_EQ(bars, c.bars) << c.name;
  }
}

TEST(ActivityTest, RowsSortByBarKeepingTiesOrByName) {
  std::vector<MonitoredRow> rows = Rows({{10, true}, {90, false}, {50, true}, {10, true}});
  rows[0].name = "\\\\ZED";
  rows[1].name = "\\\\AB";
  rows[2].name = "\\\\ABC";
  rows[3].name = "\\\\MID";
  // The bars become 10, 0, 50 and 10, and the sort reads them, so they must be computed first.
  ComputeBars(rows, BarScale::kBusiest);
  SortRows(rows, RowOrder::kActivity);
  EXPECT_EQ(rows[0].name, "\\\\ABC");
  EXPECT_EQ(rows[1].name, "\\\\ZED");  // a tie keeps its order
  EXPECT_EQ(rows[2].name, "\\\\MID");
  EXPECT_EQ(rows[3].name, "\\\\AB");  // inactive: behind every longer bar
  SortRows(rows, RowOrder::kName);
  EXPECT_EQ(rows[0].name, "\\\\AB");  // the shorter name first
  EXPECT_EQ(rows[1].name, "\\\\ABC");
}

TEST(ActivityTest, ElapsedTicksAreHoursMinutesAndSeconds) {
  // A second is 18 ticks, a minute 1,080 and an hour 64,800. The 5 ticks left over are dropped.
  const Elapsed elapsed = ElapsedOf(64'800 * 2 + 1'080 * 3 + 18 * 4 + 5);
  EXPECT_EQ(elapsed.hours, 2u);
  EXPECT_EQ(elapsed.minutes, 3u);
  EXPECT_EQ(elapsed.seconds, 4u);
}

}  // namespace
}  // namespace qm::net
