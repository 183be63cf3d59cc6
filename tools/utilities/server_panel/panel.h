#pragma once

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pm/help.h"
#include "tools/utilities/server_panel/server_control.h"

// The server control panel: whether this computer shares its resources, its users and open
// files, a countdown while sharing is shutting down, and the slider of how the server shares
// the processor. A top-level dialog with a menu bar, brought up to date every second.
namespace qm::server_panel {

// The command-line switches.
struct PanelOptions {
  bool minimized = false;  // -m
  bool share = false;      // -s: share at start when the profile says so
  bool close = false;      // -c: the start-up work only
};
PanelOptions ParseSwitches(int argc, char** argv);

class ServerPanel : public QWidget {
  Q_OBJECT

 public:
  explicit ServerPanel(PanelOptions options, QWidget* parent = nullptr);
  ~ServerPanel() override;

  // The start-up work: starts the workstation when it is not, learns whether the server runs,
  // starts sharing with -s, hands the server its level. False when the panel is to end now
  // (the workstation did not start, or -c); otherwise it is shown, placed and ticking.
  bool Open();

  // One tick of the 1000 ms timer (public for tests, which drive it themselves).
  void Tick();
  QAction* action(uint32_t id) const;
  // The server's process id while sharing is active, else 0.
  uint32_t running() const { return running_; }
  bool shutdown_pending() const { return shutdown_pending_; }

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWindow();
  void BuildMenu();
  QAction* AddAction(QMenu* menu, uint32_t id, const char* text);
  void Command(uint32_t id);
  // Starts the server and waits up to 30 seconds for it to answer; running_ tells the outcome.
  void StartSharing();
  void StopSharing();
  void StopSharingNow();
  void SliderMoved(int position);
  void SetSlider(uint32_t level);
  void ShowStatus(const ServerStatus& status);
  void ShowInactive();
  void UpdateMenu();
  void StoreSettings();
  void SaveState();
  // A tick as soon as the window thread is free, after a command.
  void PostTick();

  PanelOptions options_;
  PanelSettings settings_;
  uint32_t running_ = 0;
  bool shutdown_pending_ = false;
  bool ticking_ = false;
  bool positioned_ = false;
  QPointer<QWidget> previous_active_;
  std::unique_ptr<pm::HelpInstance> help_;
  QTimer timer_;
  QSlider* slider_ = nullptr;
  QLabel* active_text_ = nullptr;
  QLabel* other_text_ = nullptr;
  QLabel* users_ = nullptr;
  QLabel* files_ = nullptr;
  QWidget* statistics_ = nullptr;
  QWidget* users_label_ = nullptr;
  std::vector<QAction*> actions_;
};

}  // namespace qm::server_panel
