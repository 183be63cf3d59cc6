/*
 * Checks how the entry of a printer port gets its title, icon, path and flags, with no window or
 * network: BuildPrinterEntry makes one from a connection or the lack of one, while SetNetworkPort
 * and SetFreePort rewrite an existing entry.
 */
#include "tools/connections/printers/printer_table.h"

#include <gtest/gtest.h>

#include "tools/connections/drives/connection_text.h"

namespace qm::connections {
namespace {

TEST(PrinterEntries, HaveTheFormOfTheirConnection) {
  const PrinterEntry free = BuildPrinterEntry("LPT3", kNotConnected, {}, true);
  EXPECT_EQ(free.title, "LPT3 = (Available)");
  EXPECT_EQ(free.icon, kIconFreePort);
  EXPECT_TRUE(free.redir);
  EXPECT_FALSE(free.active);
  EXPECT_TRUE(free.path.empty());

  const Connection foreign{"Other:\\\\HOST", "INK", "COM2", kPrintType};
  const PrinterEntry other = BuildPrinterEntry("COM2", foreign, {}, true);
  EXPECT_EQ(other.title, "COM2 = \\\\HOST\\INK\n[Other]");
  // The last argument decides whether the network's name goes on a second line or follows after a
  // blank.
  EXPECT_EQ(BuildPrinterEntry("COM2", foreign, {}, false).title, "COM2 = \\\\HOST\\INK [Other]");
  EXPECT_EQ(other.path, "\\\\HOST\\INK");
  EXPECT_EQ(other.icon, kIconForeign);
  EXPECT_FALSE(other.redir);
  EXPECT_TRUE(other.active);
}

TEST(PrinterEntries, ThisNetworksPrinterShowsItsRightsDescriptionAndTagIcon) {
  PrinterEntry entry;
  entry.name = "LPT1";
  SetNetworkPort(entry, "\\\\SRV\\@LASER", "Quillmesh:\\\\SRV\\@LASER",
                 {.rights = "RWC", .description = "Second floor", .tag = 'C'}, false);
  EXPECT_EQ(entry.title, "LPT1 = \\\\SRV\\@LASER (RWC) Second floor");
  // The tag counts from 'A', so 'C' is two icons past the first.
  EXPECT_EQ(entry.icon, kIconPrinterShare + 2);
  EXPECT_EQ(entry.path, "Quillmesh:\\\\SRV\\@LASER");
  EXPECT_TRUE(entry.redir && entry.active);
  // The same entry is reused, so the old path must be cleared.
  SetFreePort(entry, {.available = "(Frei)"});
  EXPECT_EQ(entry.title, "LPT1 = (Frei)");
  EXPECT_TRUE(entry.path.empty());
}

}  // namespace
}  // namespace qm::connections
