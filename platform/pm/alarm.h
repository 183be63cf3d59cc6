#pragma once

#include <cstdint>
#include <vector>

// The system alarms. They sound through the desktop (QApplication::beep); each kind is also
// counted, so that a test can see that a refusal was signalled.
namespace qm::pm {

enum class Alarm { kWarning, kError, kNote };

void WinAlarm(Alarm kind);
// How often the kind has sounded in this process.
uint64_t AlarmCount(Alarm kind);

// A tone of a pitch and a length. The desktop has one sound, which each tone makes; the tones are
// kept too, so that a test can see which sounded.
struct Tone {
  uint32_t frequency;
  uint32_t milliseconds;
  friend bool operator==(const Tone&, const Tone&) = default;
};
void Beep(uint32_t frequency, uint32_t milliseconds);
// The tones sounded in this process, the oldest first (the last 64).
std::vector<Tone> TonesSounded();

}  // namespace qm::pm
