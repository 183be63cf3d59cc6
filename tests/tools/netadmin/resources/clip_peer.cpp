// A second network manager for the clipboard test: it copies a resource of one control
// directory and keeps the clipboard until its standard input ends, or pastes into another.
//
//   qmt_resource_clip_peer HOST_DIR CONTROL_DIR copy NAME
//   qmt_resource_clip_peer HOST_DIR CONTROL_DIR paste
//
// HOST_DIR is mapped as drive C:. It prints "copied" or "pasted" when done.
#include <unistd.h>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "platform/pm/application.h"
#include "tools/common/tool.h"
#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/app/identity.h"
#include "tools/netadmin/resources/resources_page.h"

int main(int argc, char** argv) {
  using namespace qm;
  if (argc < 4) return 2;
  const std::string host = argv[1];
  const std::string mode = argv[3];
  os2::SetMachineDirectory(host);
  if (os2::MapDrive('C', host) != NO_ERROR) return 3;
  tools::SetTool(netadmin::NetworkManagerIdentity());
  pm::PmApplication app(argc, argv);
  netadmin::Admin admin;
  if (admin.SelectControlDirectory(argv[2]) != netadmin::OpenStatus::kOpened) return 4;
  netadmin::dpResources page(admin, 200, nullptr);
  page.Reload();

  if (mode == "paste") {
    // The clipboard's owner answers through the display: give it a moment to be asked.
    page.Paste();
    std::printf("pasted\n");
    return 0;
  }
  if (mode != "copy" || argc < 5) return 2;
  const auto& items = page.items();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].name == argv[4]) page.findChild<QListWidget*>("id201")->setCurrentRow(int(i));
  }
  page.Copy();
  std::printf("copied\n");
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char byte;
    if (::read(STDIN_FILENO, &byte, 1) <= 0) app.quit();
  });
  return app.exec();
}
