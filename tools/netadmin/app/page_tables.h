#pragma once

#include <cstdint>
#include <span>

#include "tools/netadmin/app/admin.h"

// The notebook's pages in each edit mode, in their order.
namespace qm::netadmin::app {

struct PageRow {
  const char* page;      // the page class ("dpAccounts")
  uint16_t status_line;  // string id of the status line
  uint16_t tab;          // string id of the tab text; 0 for a page without a tab
  uint32_t dialog;       // the page without hint area; the one with it is dialog + 1
  bool edit_menu;        // the page serves Cut, Copy and Paste
  bool undo_menu;        // Undo is enabled while the page is current
};

std::span<const PageRow> PageTable(EditMode mode);

}  // namespace qm::netadmin::app
