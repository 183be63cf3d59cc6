#pragma once

#include <cstdint>

// The system alarms. They sound through the desktop (QApplication::beep); each kind is also
// counted, so that a test can see that a refusal was signalled.
namespace qm::pm {

enum class Alarm { kWarning, kError, kNote };

void WinAlarm(Alarm kind);
// How often the kind has sounded in this process.
uint64_t AlarmCount(Alarm kind);

}  // namespace qm::pm
