/*
 * Holds the selected control directory and keeps the open configuration file, the window title and
 * the delayed server notification in step with it. Selecting or clearing changes the path first,
 * then the title, then emits the signal, so listeners see the final state. The countdown armed by
 * ScheduleServerNotify runs down in Tick, and the notification reads the current selection, so a
 * pending one must be flushed before the selection changes.
 */
#include "tools/netadmin/app/admin.h"

#include "platform/os2/country.h"
#include "platform/pm/text.h"
#include "tools/common/msg.h"
#include "tools/netadmin/app/dialog_parts.h"
#include "tools/netadmin/app/net_paths.h"
#include "tools/netadmin/app/server_link.h"

namespace qm::netadmin {

using namespace app;

namespace {

constexpr uint16_t kTitleSelected = 7000;
constexpr uint16_t kTitleNoneSelected = 6999;

// Cuts the path to kCtrlDirPathMax bytes, then maps the copy in place.
std::string UpperCase(std::string_view path) {
  std::string upper(path.substr(0, kCtrlDirPathMax));
  (void)os2::DosMapCase({}, MutableBytes(reinterpret_cast<uint8_t*>(upper.data()), upper.size()));
  return upper;
}

}  // namespace

Admin::Admin() = default;
Admin::~Admin() = default;

OpenStatus Admin::SelectControlDirectory(std::string_view path) {
  control_dir_ = UpperCase(path);
  const OpenStatus status =
      control_dir_.empty() ? OpenStatus::kInvalidName : config_.OpenControlDirectory(control_dir_);
  // The signal follows a failure too, so listeners learn that the selection is now empty.
  if (status != OpenStatus::kOpened && status != OpenStatus::kOlderVersion) control_dir_.clear();
  UpdateTitle();
  emit ControlDirectoryChanged();
  return status;
}

void Admin::ClearSelection() {
  config_.CloseControlDirectory();
  control_dir_.clear();
  UpdateTitle();
  emit ControlDirectoryChanged();
}

void Admin::UpdateTitle() {
  // Without a frame nothing is shown, and a later set_frame does not set the title by itself.
  if (frame_ == nullptr) return;
  if (control_dir_.empty()) {
    frame_->setWindowTitle(pm::FromPm(tools::Msg(nullptr, kTitleNoneSelected)));
  } else {
    frame_->setWindowTitle(pm::FromPm(tools::Msg(nullptr, kTitleSelected)) +
                           pm::FromPm(MapCtrlDirSharePath(control_dir_)));
  }
}

void Admin::ScheduleServerNotify(bool later) {
  if (later) {
    notify_ticks_ = kNotifyTicks;
    return;
  }
  // Zeroed before the early returns, so a notification that is not needed is dropped too.
  notify_ticks_ = 0;
  if (control_dir_.empty()) return;
  const WaitPointer wait;
  // Only a server on this computer is told; a control directory on another server (also one
  // reached through a redirected drive) is that server's to reload.
  const Result<std::string> full = DriveToUncPath(control_dir_, kCtrlDirPathMax);
  if (!full.ok() || full->starts_with("\\\\")) return;
  // A server that is not running has nothing to reload.
  (void)NotifyServerChange();
}

void Admin::Tick() {
  if (notify_ticks_ == 0) return;
  // From 60 ticks of 250 ms, this is reached about 15 seconds after the last change.
  if (--notify_ticks_ == 0) ScheduleServerNotify(false);
}

void Admin::FlushServerNotify() {
  if (notify_ticks_ != 0) ScheduleServerNotify(false);
}

void Admin::ShowDlgHelp(uint32_t dialog_id) const {
  if (help_) help_->DisplayPanel(dialog_id & ~1U);
}

void Admin::set_help(std::unique_ptr<pm::HelpInstance> help) { help_ = std::move(help); }

}  // namespace qm::netadmin
