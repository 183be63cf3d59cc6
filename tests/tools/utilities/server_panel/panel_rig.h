#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>

#include "platform/os2/profile.h"
#include "platform/pm/ids.h"
#include "tools/utilities/server_panel/ids.h"
#include "tools/utilities/server_panel/panel.h"
#include "tools/utilities/server_panel/server_control.h"

// What the server control panel's tests share: reading its items, and ending a server that
// one of them started.
namespace qm::server_panel::testing {

// The text of a label or of a read-only field.
inline QString ItemText(QWidget* window, uint32_t id) {
  if (auto* label = pm::Item<QLabel>(window, id)) return label->text();
  if (auto* field = pm::Item<QLineEdit>(window, id)) return field->text();
  ADD_FAILURE() << "no text item " << id;
  return {};
}

inline bool Shown(QWidget* window, uint32_t id) {
  auto* item = pm::Item<QWidget>(window, id);
  EXPECT_NE(item, nullptr) << id;
  return item != nullptr && !item->isHidden();
}

// The line that the panel shows in place of the two status texts.
inline QString StatusLine(ServerPanel& panel) {
  EXPECT_NE(Shown(&panel, kStatusActive), Shown(&panel, kStatusOther));
  return ItemText(&panel, Shown(&panel, kStatusActive) ? kStatusActive : kStatusOther);
}

// Which of the Sharing menu's commands are enabled.
struct SharingMenu {
  bool share_now, stop, stop_now, cancel, flush, summary;
  friend bool operator==(const SharingMenu&, const SharingMenu&) = default;
};
inline SharingMenu MenuOf(ServerPanel& panel) {
  return {panel.action(kShareNow)->isEnabled(),       panel.action(kStopSharing)->isEnabled(),
          panel.action(kStopSharingNow)->isEnabled(), panel.action(kCancelShutdown)->isEnabled(),
          panel.action(kFlushCaches)->isEnabled(),    panel.action(kServerSummary)->isEnabled()};
}
inline std::ostream& operator<<(std::ostream& out, const SharingMenu& menu) {
  return out << "share now " << menu.share_now << ", stop " << menu.stop << ", stop now "
             << menu.stop_now << ", cancel " << menu.cancel << ", flush " << menu.flush
             << ", summary " << menu.summary;
}
constexpr SharingMenu kNotSharing{true, false, false, false, false, false};
constexpr SharingMenu kSharing{false, true, true, false, true, true};
constexpr SharingMenu kShuttingDown{false, false, true, true, true, true};

// Presses OK in every box of one message that shows up while it lives, and counts them; for a
// message whose moment depends on how fast the server ends.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(uint32_t id) : id_(id) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || pm::IdOf(modal) != id_) return;
      if (auto* ok = modal->findChild<QAbstractButton*>("ok")) {
        ++count_;
        ok->click();
      }
    });
    timer_.start();
  }
  int count() const { return count_; }

 private:
  uint32_t id_;
  int count_ = 0;
  QTimer timer_;
};

// Ticks the panel until the server has ended (a shutdown takes a moment); false after `seconds`.
inline bool TickUntilEnded(ServerPanel& panel, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    panel.Tick();
    if (panel.running() == 0) return true;
    QApplication::processEvents(QEventLoop::AllEvents, 100);
  }
  return false;
}

// Ends the server of this computer, if one runs: asked through its pipe, killed when it does not
// go. Tests call it when they end, also after a failure, since a server that the panel started
// belongs to no machine's processes.
inline void EndServer() {
  const Result<uint32_t> process = ControlWord(kControlServerProcess);
  if (!process.ok()) return;
  static_cast<void>(ControlWord(kControlShutDown, 0));
  for (int wait = 0; wait < 100; ++wait) {
    if (!ControlWord(kControlServerProcess).ok()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(static_cast<pid_t>(*process), SIGKILL);
}

// "ProgramDir" of the installation: the panel finds SERVER there (any directory does, as the
// machine finds its programs by name).
inline void SetProgramDir(bool present) {
  if (present) {
    ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, "Quillmesh", "ProgramDir",
                                         "C:\\QUILLMES\\OS2"),
              NO_ERROR);
  } else {
    static_cast<void>(os2::PrfDeleteProfile(os2::kUserProfile, "Quillmesh", "ProgramDir"));
  }
}

inline void StoreSettings(bool share, uint32_t level) {
  ASSERT_EQ(StorePanelSettings({share, level}), NO_ERROR);
}

}  // namespace qm::server_panel::testing
