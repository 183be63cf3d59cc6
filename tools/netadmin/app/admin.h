#pragma once

#include <QObject>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pm/help.h"
#include "tools/common/options_dialogs.h"
#include "tools/netadmin/store/control_dir.h"

// The network manager's own state: the selected control directory with its open configuration
// file, the edit mode, the hint delay and the server notification that is pending. The main
// window owns the one instance; pages and dialogs are given it by reference. Window thread only.
namespace qm::netadmin {

// The kind of server whose control directory is edited: it decides the configuration pages.
enum class EditMode : uint16_t { kDosServer = 0, kKeystrandServer = 1, kOs2Server = 2 };

constexpr uint16_t kHintsOff = tools::kHintsOff;
// The main window's timer: hints and the notification countdown count its ticks.
constexpr int kTickMs = 250;
// Ticks from the last change to the server's notification.
constexpr uint32_t kNotifyTicks = 60;

class Admin : public QObject {
  Q_OBJECT

 public:
  Admin();
  ~Admin() override;

  // The frame window: the owner of messages, and the window that carries the title.
  QWidget* frame() const { return frame_; }
  void set_frame(QWidget* frame) { frame_ = frame; }

  // The selected control directory, upper-cased; empty when none is selected.
  const std::string& control_dir() const { return control_dir_; }
  bool has_control_dir() const { return !control_dir_.empty(); }
  // Its server configuration file and record, open while a control directory is selected.
  ServerConfigFile& config() { return config_; }

  // Upper-cases the path (at most 259 characters), makes it the selection, sets the frame's
  // title and opens it. A status other than kOpened and kOlderVersion empties the selection.
  OpenStatus SelectControlDirectory(std::string_view path);
  // Closes the configuration file; the selection stays named (see the control-directory dialog).
  void CloseControlDirectory() { config_.CloseControlDirectory(); }
  // Forgets the selection (after its directory was deleted).
  void ClearSelection();

  EditMode edit_mode() const { return edit_mode_; }
  void set_edit_mode(EditMode mode) { edit_mode_ = mode; }

  uint16_t hint_delay() const { return hint_delay_; }
  void set_hint_delay(uint16_t ticks) { hint_delay_ = ticks; }
  bool HintActive() const { return hint_delay_ != kHintsOff; }

  // With `later`, arms the countdown (again) at kNotifyTicks; without, tells the local server at
  // once. Pages call it after every change they wrote.
  void ScheduleServerNotify(bool later);
  bool notify_pending() const { return notify_ticks_ != 0; }
  // One timer tick: tells the server when the countdown runs out.
  void Tick();
  // Tells the server now when a notification is pending (before the selection changes, at the
  // end).
  void FlushServerNotify();

  // The help panel of a page or dialog: its id with the lowest bit cleared.
  void ShowDlgHelp(uint32_t dialog_id) const;
  pm::HelpInstance* help() const { return help_.get(); }
  void set_help(std::unique_ptr<pm::HelpInstance> help);

 signals:
  // The selection changed (selected, created, deleted, restored): the title and notebook follow.
  void ControlDirectoryChanged();

 private:
  void UpdateTitle();

  QWidget* frame_ = nullptr;
  std::string control_dir_;
  ServerConfigFile config_;
  EditMode edit_mode_ = EditMode::kOs2Server;
  uint16_t hint_delay_ = 4;
  uint32_t notify_ticks_ = 0;
  std::unique_ptr<pm::HelpInstance> help_;
};

}  // namespace qm::netadmin
