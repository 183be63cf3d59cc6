#pragma once

#include <string>
#include <vector>

#include "dos/net/screen/window.h"
#include "dos/net/servers/calls.h"

// A menu of the program's own texts, one item a row ("|" around each hot letter). The texts lie
// in the session's memory, NUL-ended one behind the other up to a byte 0xFF, where the display
// program reads them; they may change from one choice to the next (an item that says "Enable"
// or "Disable").
namespace qm::net {

struct Net;

class ItemMenu {
 public:
  // `window` gives the place, width, title, keys, status line, help and item handlers; the
  // menu gives it its rows.
  ItemMenu(Net& net, WindowDescriptor window);
  ~ItemMenu();
  ItemMenu(const ItemMenu&) = delete;
  ItemMenu& operator=(const ItemMenu&) = delete;

  // Shows `items` and waits for a choice. Without memory for them the choice is Esc's.
  Choice Choose(const std::vector<std::string>& items);
  void Close();
  WindowDescriptor& window() { return window_; }

 private:
  Net& net_;
  WindowDescriptor window_;
  OwnedBlock memory_;
};

}  // namespace qm::net
