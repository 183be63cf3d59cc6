/*
 * Turns what the connection library says of a port into the title, path, icon and flags that the
 * page keeps for it. BuildPrinterEntry picks one of three outcomes, free, this network's or
 * another network's, and leaves the first two to the setters, which the page's code also calls
 * after a release or a new connection. IsNOSRedir asks the library again instead of reading a
 * stored entry.
 */
#include "tools/connections/printers/printer_table.h"

#include "tools/connections/drives/connection_text.h"

namespace qm::connections {

void SetFreePort(PrinterEntry& entry, const DriveStateTexts& texts) {
  entry.title = StateTitle(std::string_view(entry.name).substr(0, 16), texts.available);
  entry.path.clear();
  entry.icon = kIconFreePort;
  entry.redir = true;
  entry.active = false;
}

void SetNetworkPort(PrinterEntry& entry, const std::string& shown_path, const std::string& path,
                    const ResourceDetails& details, bool large) {
  entry.title = NetworkTitle(entry.name, shown_path, details.rights, details.description, large);
  entry.icon = PrinterShareIcon(details.tag);
  entry.path = path;
  entry.redir = true;
  entry.active = true;
}

PrinterEntry BuildPrinterEntry(const std::string& port, const Result<Connection>& connection,
                               const DriveStateTexts& texts, bool large) {
  PrinterEntry entry;
  entry.name = port;
  if (!connection.ok()) {
    SetFreePort(entry, texts);
    return entry;
  }
  const std::string server_path =
      std::string(ServerPart(connection->computer)) + "\\" + connection->resource;
  if (IsThisNetwork(connection->computer)) {
    SetNetworkPort(entry, server_path, connection->computer + "\\" + connection->resource,
                   QueryResourceDetails(server_path, texts.rights_letters), large);
  } else {
    // Another network's port is the one case with redir false; dpUsePrint releases a port only
    // when redir and active are both true.
    entry.title = ForeignTitle(port, server_path, NetworkOf(connection->computer), large);
    entry.path = server_path;
    entry.icon = kIconForeign;
    entry.redir = false;
    entry.active = true;
  }
  return entry;
}

bool IsNOSRedir(const std::string& port) {
  const Result<Connection> connection = QueryConnection(port);
  return connection.ok() && IsThisNetwork(connection->computer);
}

}  // namespace qm::connections
