#pragma once

#include <QObject>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pm/help.h"
#include "tools/common/options_dialogs.h"

// The connections tool's own state: its title, the hint delay, the icon sizes and the help
// instance. The main window owns the one instance; pages and dialogs are given it by reference.
// Window thread only.
namespace qm::connections {

// The profile application of the tool.
constexpr const char* kProfileApp = "PMCONN";
// The main window's timer.
constexpr int kTickMs = 250;
// The defaults of "ICONS": drives, printers, computers.
constexpr tools::IconSizes kDefaultIconSizes = {2, 2, 2};
// The page dialogs' hint field and its frame.
constexpr uint32_t kHintField = 4982;
constexpr uint32_t kHintFrame = 4983;

// The page messages.
enum class PageMessage : uint32_t { kLeaving = 4096, kShown = 4097, kRefresh = 4100 };

class Connections {
 public:
  Connections();
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // The frame window: the owner of messages.
  QWidget* frame() const { return frame_; }
  void set_frame(QWidget* frame) { frame_ = frame; }

  // The frame's title with every character that is not printable made a blank: the title of
  // every message box of the tool.
  const std::string& program_title() const { return program_title_; }
  void set_program_title(std::string title);

  uint16_t hint_delay() const { return hint_delay_; }
  void set_hint_delay(uint16_t ticks) { hint_delay_ = ticks; }
  bool HintActive() const { return hint_delay_ != tools::kHintsOff; }

  // "ICONS": the sizes of the Drives, Printers and Computers pages.
  tools::IconSizes GetIconSize() const;
  bool SetIconSize(tools::IconSizes sizes) const;

  // The help panel of a page or dialog: its id with the lowest bit cleared.
  void ShowDlgHelp(uint32_t dialog_id) const;
  pm::HelpInstance* help() const { return help_.get(); }
  void set_help(std::unique_ptr<pm::HelpInstance> help);

 private:
  QWidget* frame_ = nullptr;
  std::string program_title_;
  uint16_t hint_delay_ = tools::kDefaultHintDelay;
  std::unique_ptr<pm::HelpInstance> help_;
};

}  // namespace qm::connections
