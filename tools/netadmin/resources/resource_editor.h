#pragma once

#include <QWidget>

#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/store/resource_header.h"

// The modify dialog of a resource, chosen by its class and whether it is another computer's.
namespace qm::netadmin {

// Runs the dialog on the item (a copy that the caller keeps on OK); true for OK. A class
// without a dialog gives false.
bool OpenResourceEditor(QWidget* owner, Admin& admin, ResourceItem& item);

// The server and resource of a network path ("\\SERVER\RESOURCE").
struct NetworkPathParts {
  std::string server;
  std::string resource;
};
NetworkPathParts SplitNetworkPath(std::string_view path);
std::string MakeNetworkPath(std::string_view server, std::string_view resource);

}  // namespace qm::netadmin
