#include "platform/pm/alarm.h"

#include <QApplication>
#include <array>
#include <atomic>

namespace qm::pm {
namespace {

std::array<std::atomic<uint64_t>, 3>& Counts() {
  static std::array<std::atomic<uint64_t>, 3> counts{};
  return counts;
}

}  // namespace

void WinAlarm(Alarm kind) {
  ++Counts()[static_cast<size_t>(kind)];
  if (qApp != nullptr) QApplication::beep();
}

uint64_t AlarmCount(Alarm kind) { return Counts()[static_cast<size_t>(kind)].load(); }

}  // namespace qm::pm
