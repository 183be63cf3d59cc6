/*
 * Shows the printer ports in a list and connects, releases or views the one selected. List row,
 * kPortNames index and printers_ index are the same number, so rows must be inserted in port order
 * and not be sorted. InitContainer fills entries and rows together, and SetEntry later changes
 * both for one port. The stored entry supplies texts and paths, while the right to act is asked of
 * the connection library each time through IsNOSRedir. The Use dialog changes the page's entry
 * through UnusePrinter and SetEntry, so the page must outlive it.
 */
#include "tools/connections/printers/printers_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "client/api/nos.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/msg.h"
#include "tools/connections/drives/connect.h"
#include "tools/connections/drives/connection_text.h"
#include "tools/connections/drives/container.h"
#include "tools/connections/drives/drives_page.h"
#include "tools/connections/printers/queue_viewer.h"

namespace qm::connections {

namespace {

constexpr char kSource[] = "PRINTERS";

constexpr uint32_t kMsgInsertFailed = 9001;
constexpr uint32_t kMsgNoDrive = 9007;
constexpr uint32_t kMsgReleaseFailed = 9013;
constexpr uint32_t kMsgNoPrinterResource = 9043;

static const pm::Strings kStrings{
    {kMsgNoPrinterResource, "No shared printer resource selected."},
    {kPrinterContainer,
     "The printer ports of this computer. Select a port to connect it to a shared printer of a "
     "server, to release it, or to view its print queue."},
    {kViewButton, "Shows the print queue of the printer that the selected port is connected to."},
};

// A text that cannot be loaded leaves the default of DriveStateTexts in place.
DriveStateTexts PageTexts() {
  DriveStateTexts texts;
  if (auto text = pm::LoadString(8019)) texts.available = std::string(*text);
  if (auto text = pm::LoadString(8023)) texts.rights_letters = std::string(*text);
  return texts;
}

}  // namespace

QM_CONNECTIONS_PAGE(dpPrinters);

// The list stays empty here and is filled by Refresh; until then SetBtns finds no row and disables
// the three buttons.
dpPrinters::dpPrinters(Connections& state, uint32_t dialog_id, QWidget* parent)
    : ConnectionsPage(state, dialog_id, parent) {
  auto* label = new QLabel(pm::MnemonicText("~Printers:"), this);
  container_ = MakeContainer(this, kPrinterContainer, tr("Printers"));
  label->setBuddy(container_);
  use_ = PageButton(this, kUseButton, "~Use...");
  unuse_ = PageButton(this, kUnuseButton, "U~nuse");
  PressButtonsByKeys(container_, this, use_, unuse_);
  view_ = PageButton(this, kViewButton, "~View...");
  connect(use_, &QPushButton::clicked, this, [this] { Use(); });
  connect(unuse_, &QPushButton::clicked, this, [this] { Unuse(); });
  connect(view_, &QPushButton::clicked, this, [this] { View(); });
  connect(container_, &QListWidget::currentRowChanged, this, [this] { SetBtns(); });
  // The call is queued so that the modal dialog opens after the list has finished handling the
  // activation, not inside its signal.
  connect(container_, &QListWidget::itemActivated, this, [this] {
    QMetaObject::invokeMethod(
        this, [this] { Use(); }, Qt::QueuedConnection);
  });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(use_);
  buttons->addWidget(unuse_);
  buttons->addWidget(view_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(container_, 1);
  layout->addLayout(buttons);
  if (has_hint_field()) layout->addWidget(MakeHintFrame());
  setTabOrder(container_, use_);
  setTabOrder(use_, unuse_);
  setTabOrder(unuse_, view_);
  SetBtns();
}

void dpPrinters::Refresh() {
  ShowHintFrame();
  tools::WaitPointer wait;
  InitContainer();
}

void dpPrinters::InitContainer() {
  container_->clear();
  // Set before the loop, because large_icons() reads it when the titles are built.
  icon_size_ = state().GetIconSize()[1];
  SetContainerView(container_, icon_size_);
  const DriveStateTexts texts = PageTexts();
  for (size_t port = 0; port < kPortNames.size(); ++port) {
    printers_[port] = BuildPrinterEntry(kPortNames[port], QueryConnection(kPortNames[port]), texts,
                                        large_icons());
    if (InsertRecord(container_, printers_[port].title, printers_[port].icon, icon_size_) ==
        nullptr) {
      // Stopping here keeps the rows already inserted in step with their port numbers; leaving out
      // one port and going on would shift the later rows.
      ShowAndLog(this, kSource, __LINE__, kMsgInsertFailed);
      break;
    }
  }
  if (container_->count() > 0) container_->setCurrentRow(0);
  container_->scrollToTop();
  // Needed besides the row-change signal, which does not come when the list has stayed empty.
  SetBtns();
}

void dpPrinters::SetEntry(size_t port, PrinterEntry entry) {
  printers_[port] = std::move(entry);
  // If filling the list broke off early, the port may have no row; then only the stored entry
  // changes.
  if (QListWidgetItem* record = container_->item(static_cast<int>(port))) {
    UpdateRecord(record, printers_[port].title, printers_[port].icon, icon_size_);
  }
  container_->viewport()->update();
}

int dpPrinters::SelectedOrComplain() {
  const int row = SelectedRow(container_);
  if (row < 0 || row >= static_cast<int>(kPortNames.size())) {
    ShowAndLog(this, kSource, __LINE__, kMsgNoDrive);
    return -1;
  }
  return row;
}

// A free port allows Use only, a connected port of this network allows all three, and another
// network's port allows none. The connection library is queried on each call, so this runs again
// after every change of row or connection made here.
void dpPrinters::SetBtns() {
  const int row = SelectedRow(container_);
  if (row < 0 || row >= static_cast<int>(kPortNames.size())) {
    for (QPushButton* button : {use_, unuse_, view_}) button->setEnabled(false);
    return;
  }
  const PrinterEntry& entry = printers_[static_cast<size_t>(row)];
  const bool ours = IsNOSRedir(entry.name);
  use_->setEnabled(ours || !entry.active);
  unuse_->setEnabled(ours && entry.active);
  view_->setEnabled(ours && entry.active);
}

void dpPrinters::Use() {
  const int row = SelectedOrComplain();
  if (row < 0) return;
  const PrinterEntry& entry = printers_[static_cast<size_t>(row)];
  // A double-click or Enter on the list gets here without the button, so the button's condition is
  // tested again.
  if (entry.active && !IsNOSRedir(entry.name)) return;
  dpUsePrint dialog(state(), this, static_cast<size_t>(row));
  // 1 is what AcceptEntry passes to done() once the port is connected.
  if (dialog.exec() == 1) SetBtns();
}

void dpPrinters::Unuse() {
  const int row = SelectedOrComplain();
  if (row < 0) return;
  const PrinterEntry& entry = printers_[static_cast<size_t>(row)];
  if (!entry.active || !IsNOSRedir(entry.name)) return;
  UnusePrinter(static_cast<size_t>(row));
  SetBtns();
}

void dpPrinters::View() {
  const int row = SelectedOrComplain();
  if (row < 0) return;
  const PrinterEntry& entry = printers_[static_cast<size_t>(row)];
  if (!entry.active || !IsNOSRedir(entry.name)) return;
  dpViewPrint viewer(state(), this, entry);
  viewer.exec();
}

bool dpPrinters::UnusePrinter(size_t port) {
  PrinterEntry& entry = printers_[port];
  // The stored path is the computer, a backslash and the resource, so cutting at the last
  // backslash gives back the computer.
  const std::string computer(BeforeLastBackslash(entry.path));
  const Status status = DelConnection(computer, entry.name, kPrintType);
  if (status != NO_ERROR) {
    ShowAndLog(this, kSource, __LINE__, kMsgReleaseFailed, status);
    return false;
  }
  // The entry is freed only after the connection is gone; after a failure it still shows the
  // connection.
  PrinterEntry freed = entry;
  SetFreePort(freed, PageTexts());
  SetEntry(port, std::move(freed));
  return true;
}

dpUsePrint::dpUsePrint(Connections& state, dpPrinters* page, size_t port)
    : UseResourceDialog(
          state, page, kUsePrintDialog,
          tr("Use Printer") + QStringLiteral(" (%1)").arg(QString::fromLatin1(kPortNames[port])),
          kPrintType, true),
      page_(page),
      port_(port) {}

// Checks, releases, connects and then updates the page, in that order. If Connect fails, the
// dialog stays open with the port already free, and another OK skips the release because
// entry.active is false by then.
void dpUsePrint::AcceptEntry() {
  std::string computer;
  std::string resource;
  // The entry is checked before the port's connection is given up, so that a refused entry
  // keeps it.
  if (!CheckedEntry(kMsgNoPrinterResource, &computer, &resource)) return;
  // This refers into the page's array: after UnusePrinter it shows the freed entry, whose name is
  // unchanged.
  const PrinterEntry& entry = page_->entry(port_);
  if (entry.redir && entry.active && !page_->UnusePrinter(port_)) {
    done(0);
    return;
  }
  if (!Connect(state(), this, computer, resource, entry.name, kPrintType)) return;
  const std::string server_path = std::string(ServerPart(computer)) + "\\" + resource;
  std::string shown = server_path;
  if (IsThisNetwork(computer)) {
    // The translation serves the title only. If it fails, the title shows the server path; the
    // stored path is built from computer and resource either way.
    std::string translated(server_path.size() + 300, '\0');
    if (NOSTranslatePath(translated.data(), static_cast<uint32_t>(translated.size()),
                         server_path.c_str(), 1) == NO_ERROR) {
      shown = translated.substr(0, translated.find('\0'));
    }
  }
  PrinterEntry updated = entry;
  SetNetworkPort(updated, shown, computer + "\\" + resource,
                 QueryResourceDetails(server_path, PageTexts().rights_letters),
                 page_->large_icons());
  page_->SetEntry(port_, std::move(updated));
  done(1);
}

}  // namespace qm::connections
