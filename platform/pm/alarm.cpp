/*
 * Sounds the desktop's beep for alarms and tones, and records each request first, alarms in atomic
 * counters and tones in a short list under a mutex, so that the record is kept even without a
 * QApplication.
 */
#include "platform/pm/alarm.h"

#include <QApplication>
#include <array>
#include <atomic>
#include <mutex>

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

namespace {

constexpr size_t kTonesKept = 64;
std::mutex tones_mutex;  // alone

std::vector<Tone>& Kept() {
  static std::vector<Tone> tones;
  return tones;
}

}  // namespace

void Beep(uint32_t frequency, uint32_t milliseconds) {
  {
    const std::lock_guard lock(tones_mutex);
    std::vector<Tone>& tones = Kept();
    // At 64 tones the oldest makes room, so the list never grows further.
    if (tones.size() == kTonesKept) tones.erase(tones.begin());
    tones.push_back({frequency, milliseconds});
  }
  if (qApp != nullptr) QApplication::beep();
}

std::vector<Tone> TonesSounded() {
  const std::lock_guard lock(tones_mutex);
  // The copy is made while the lock is held.
  return Kept();
}

}  // namespace qm::pm
