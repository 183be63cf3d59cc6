#include "dos/net/monitor/activity.h"

#include <algorithm>

namespace qm::net {

uint32_t ActivitySince(FrameCounters& base, uint32_t sent, uint32_t received) {
  const FrameCounters before = base;
  base = {true, sent, received};
  if (!before.valid || sent < before.sent || received < before.received) return 0;
  // The counters of one sample never pass each other's 32 bits, so their sum is taken on 32
  // bits as the graph counts it.
  return (sent - before.sent) + (received - before.received);
}

uint32_t RoundedQuotient(uint64_t dividend, uint64_t divisor) {
  while (divisor > 0xFFFF) {
    divisor >>= 1;
    dividend >>= 1;
  }
  if (divisor == 0) return 0;
  uint64_t quotient = dividend / divisor;
  if ((dividend % divisor) * 2 >= divisor) ++quotient;
  return static_cast<uint32_t>(std::min<uint64_t>(quotient, UINT32_MAX));
}

void ComputeBars(std::span<MonitoredRow> rows, BarScale scale) {
  uint32_t greatest = 0;
  for (const MonitoredRow& row : rows) {
    if (row.answered) greatest = std::max(greatest, row.activity);
  }
  const auto counted = [](const MonitoredRow& row) { return row.answered ? row.activity : 0u; };
  if (scale == BarScale::kBusiest) {
    for (MonitoredRow& row : rows) {
      row.bar = static_cast<int>(std::min<uint32_t>(
          RoundedQuotient(uint64_t{counted(row)} * kBarCells, greatest), kBarCells));
    }
    return;
  }
  std::vector<uint32_t> scaled;
  uint64_t reference = 0;
  for (const MonitoredRow& row : rows) {
    scaled.push_back(RoundedQuotient(uint64_t{counted(row)} * 500, greatest));
    reference += scaled.back();
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].bar = static_cast<int>(
        std::min<uint32_t>(RoundedQuotient(uint64_t{scaled[i]} * kBarCells, reference), kBarCells));
  }
}

void SortRows(std::vector<MonitoredRow>& rows, RowOrder order) {
  if (order == RowOrder::kActivity) {
    std::stable_sort(rows.begin(), rows.end(), [](const MonitoredRow& a, const MonitoredRow& b) {
      return (a.answered ? a.bar : 0) > (b.answered ? b.bar : 0);
    });
  } else {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const MonitoredRow& a, const MonitoredRow& b) { return a.name < b.name; });
  }
}

Elapsed ElapsedOf(uint32_t ticks) {
  Elapsed elapsed;
  elapsed.hours = ticks / 64'800;
  ticks %= 64'800;
  elapsed.minutes = ticks / 1'080;
  elapsed.seconds = ticks % 1'080 / 18;
  return elapsed;
}

}  // namespace qm::net
