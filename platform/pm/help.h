#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

// Help panels by id, and the help window that shows them. A program's panels are added at
// static initialisation, as its strings are (see strings.h):
//
//   static const qm::pm::HelpPanels kPanels{
//       {100, "Accounts", "The Accounts page lists ...\n\nSelect an account and ..."},
//   };
//
// Panel texts are plain text; a blank line begins a new paragraph. The help instance of a
// program is associated with its frame: dialogs and message boxes find it from any window they
// are owned by. Window thread only.
namespace qm::pm {

struct HelpPanel {
  uint32_t id;
  const char* title;
  const char* text;
};

class HelpPanels {
 public:
  HelpPanels(std::initializer_list<HelpPanel> panels);
};

// The panel, or nullptr.
const HelpPanel* FindHelpPanel(uint32_t id);
// Panel ids that two panels gave.
std::vector<uint32_t> DuplicateHelpPanelIds();

class HelpInstance {
 public:
  // `title` is the help window's title. `contents` is the panel of the contents, `keys` that of
  // keys help.
  HelpInstance(QString title, uint32_t contents, uint32_t keys);
  ~HelpInstance();
  HelpInstance(const HelpInstance&) = delete;
  HelpInstance& operator=(const HelpInstance&) = delete;

  // Makes this the instance of `frame` and of every window owned by it.
  void Associate(QWidget* frame);
  void Dissociate();

  // A panel that does not exist shows a panel saying so, with its id.
  void DisplayPanel(uint32_t id);
  void DisplayContents();
  // Every panel's title, sorted, each a link to its panel.
  void DisplayIndex();
  // How to use the help window itself.
  void DisplayHelpForHelp();
  void DisplayKeysHelp();

  // The id of the panel last shown (0 before any); for the tests.
  uint32_t shown_panel() const;
  QWidget* window() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The instance associated with the window or the first of its owners that has one.
HelpInstance* HelpFor(const QWidget* window);
// Shows the panel through HelpFor(window); does nothing when there is none.
void ShowHelpPanel(const QWidget* window, uint32_t id);

}  // namespace qm::pm
