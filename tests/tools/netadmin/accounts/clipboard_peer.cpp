// One of two network managers in a clipboard test: it shows the accounts page of the control
// directory C:\QMCTL on a host directory and copies or pastes one account.
//   QMTACCLIP HOST copy NAME   copies the account, says "copied" and keeps the clipboard until
//                              its standard input ends
//   QMTACCLIP HOST paste       pastes into the individual accounts, says "pasted NAME" and ends
#include <unistd.h>
#include <QApplication>
#include <QSocketNotifier>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os2/files.h"
#include "tests/support/pm_app.h"
#include "tools/common/tool.h"
#include "tools/netadmin/accounts/accounts_page.h"
#include "tools/netadmin/accounts/clipboard.h"
#include "tools/netadmin/store/account_clipboard.h"

namespace {

const qm::tools::ToolIdentity kTool{"Quillmesh Network Manager",
                                    "pmadmin-peer.log",
                                    "pmadmin-peer.bak",
                                    "ERRORLOG.C file open failure.\r\n",
                                    "PMADMIN",
                                    "PMADMIN.C",
                                    7009,
                                    1,
                                    2};

int Fail(const char* why) {
  std::fprintf(stderr, "QMTACCLIP: %s\n", why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qm;
  if (argc < 3) return Fail("usage: QMTACCLIP HOST copy NAME | HOST paste");
  const std::string host = argv[1];
  const std::string mode = argv[2];
  if (os2::MapDrive('C', host) != NO_ERROR) return Fail("cannot map the drive");
  if (chdir(host.c_str()) != 0) return Fail("cannot enter the host directory");
  test::EnsurePmApplication();
  tools::SetTool(kTool);
  netadmin::Admin admin;
  const netadmin::OpenStatus status = admin.SelectControlDirectory("C:\\QMCTL");
  if (status != netadmin::OpenStatus::kOpened && status != netadmin::OpenStatus::kOlderVersion) {
    return Fail("cannot open the control directory");
  }
  netadmin::dpAccounts page(admin, 100, nullptr);
  page.show();

  if (mode == "copy" && argc == 4) {
    QTreeWidgetItem* item = page.ItemOf(argv[3]);
    if (item == nullptr) return Fail("no such account");
    page.container()->setCurrentItem(item);
    page.Copy();
    if (!netadmin::ClipboardHas(netadmin::kAccountClipFormat)) return Fail("not copied");
    std::printf("copied\n");
    std::fflush(stdout);
    // The clipboard's owner answers the other program until it is told to end.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] {
      char byte;
      if (read(STDIN_FILENO, &byte, 1) <= 0) QCoreApplication::quit();
    });
    return QApplication::exec();
  }
  if (mode == "paste") {
    if (!netadmin::ClipboardHas(netadmin::kAccountClipFormat)) return Fail("nothing to paste");
    page.container()->setCurrentItem(page.container()->topLevelItem(0));
    const size_t before = page.container()->topLevelItem(0)->childCount();
    page.Paste();
    if (static_cast<size_t>(page.container()->topLevelItem(0)->childCount()) != before + 1) {
      return Fail("not pasted");
    }
    std::printf("pasted %s\n", page.container()->currentItem()->text(0).toLatin1().constData());
    return 0;
  }
  return Fail("unknown mode");
}
