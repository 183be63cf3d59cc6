#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The arithmetic of the network activity graph: frames counted between two adapter status
// samples, bars of at most 50 cells scaled to the busiest computer or to the total, the order
// of the rows, and the elapsed time.
namespace qm::net {

constexpr int kBarCells = 50;

// The frame counters of one computer's last answer.
struct FrameCounters {
  bool valid = false;
  uint32_t sent = 0, received = 0;
};

// The frames sent and received since `base`, which becomes the new sample. A first sample, or
// counters that went down (the computer restarted), count 0 and only set the base.
uint32_t ActivitySince(FrameCounters& base, uint32_t sent, uint32_t received);

// dividend / divisor, rounded half up; both are shifted right together until the divisor fits
// 16 bits. A divisor of 0 gives 0.
uint32_t RoundedQuotient(uint64_t dividend, uint64_t divisor);

enum class BarScale : uint8_t { kBusiest, kTotal };
enum class RowOrder : uint8_t { kActivity, kName };

struct MonitoredRow {
  std::string name;  // the name field, as the graph shows it
  bool answered = false;
  uint32_t activity = 0;
  int bar = 0;
  size_t index = 0;  // the caller's own: which computer the row is
};

// The bars of every row: relative to the greatest activity, or (kTotal) each pre-scaled to
// x 500 / greatest and then taken as its part of the sum. Nothing counted gives empty bars.
void ComputeBars(std::span<MonitoredRow> rows, BarScale scale);
// The rows in the graph's order: by bar length, largest first, or by name; ties keep their
// order.
void SortRows(std::vector<MonitoredRow>& rows, RowOrder order);

struct Elapsed {
  uint32_t hours = 0, minutes = 0, seconds = 0;
};
// BIOS ticks (18.2 a second) as hours, minutes and seconds.
Elapsed ElapsedOf(uint32_t ticks);

}  // namespace qm::net
