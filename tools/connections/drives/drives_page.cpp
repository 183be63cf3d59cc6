/*
 * Shows the drive letters in a list and lets the user connect or release the selected one. Refresh
 * rebuilds the list from the network's connections and the machine's drives, and drives_ holds one
 * entry for each letter. The row number is the drive number throughout, so rows must be neither
 * sorted nor skipped. Use runs dpUseDrive, which releases the old connection, makes the new one
 * and writes the result back through SetEntry. SetBtns has to follow each change of an entry or of
 * the selection, because the buttons depend on the entry's flags.
 */
#include "tools/connections/drives/drives_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "client/api/nos.h"
#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/msg.h"
#include "tools/connections/drives/connect.h"
#include "tools/connections/drives/connection_text.h"
#include "tools/connections/drives/container.h"

namespace qm::connections {

namespace {

constexpr char kSource[] = "DRIVES";

constexpr uint16_t kAvailableText = 8019;
constexpr uint16_t kLocalText = 8020;
// Within this unnamed namespace the name means a string number and hides the kRightsLetters that
// DriveStateTexts takes as its default.
constexpr uint16_t kRightsLetters = 8023;
constexpr uint32_t kMsgNoMemory = 9000;
constexpr uint32_t kMsgInsertFailed = 9001;
constexpr uint32_t kMsgNoDrive = 9007;
constexpr uint32_t kMsgReleaseFailed = 9013;
constexpr uint32_t kMsgNetworkError = 9019;
constexpr uint32_t kMsgNoDriveResource = 9042;

static const pm::Strings kStrings{
    {kAvailableText, "(Available)"},
    {kLocalText, "(Local)"},
    {kRightsLetters, "RWCMLDKNEAIP"},
    {kMsgNoDrive, "No drive selected."},
    {kMsgReleaseFailed, "Error (%x) releasing drive."},
    {kMsgNoDriveResource, "No shared drive resource selected."},
    {kDriveContainer,
     "The drive letters of this computer. Select a letter to connect it to a shared directory "
     "of a server, or to release its connection."},
    {kUseButton,
     "Connects the selected drive letter or printer port to a shared resource of a server."},
    {kUnuseButton, "Releases the connection of the selected drive letter or printer port."},
};

// The fallback serves only when the lookup yields no string; a string that is found but empty is
// used as it is. The result is a copy, so it does not depend on the life of either view.
std::string TableString(uint16_t id, std::string_view fallback) {
  const std::optional<std::string_view> text = pm::LoadString(id);
  return std::string(text ? *text : fallback);
}

DriveStateTexts StateTexts() {
  DriveStateTexts texts;
  // The fallback is a view of the member being assigned. That works because TableString returns a
  // finished copy before the assignment changes the member.
  texts.available = TableString(kAvailableText, texts.available);
  texts.local = TableString(kLocalText, texts.local);
  texts.rights_letters = TableString(kRightsLetters, texts.rights_letters);
  return texts;
}

}  // namespace

QM_CONNECTIONS_PAGE(dpDrives);

dpDrives::dpDrives(Connections& state, uint32_t dialog_id, QWidget* parent)
    : ConnectionsPage(state, dialog_id, parent) {
  auto* label = new QLabel(pm::MnemonicText("~Drives:"), this);
  container_ = MakeContainer(this, kDriveContainer, tr("Drives"));
  label->setBuddy(container_);
  use_ = PageButton(this, kUseButton, "~Use...");
  unuse_ = PageButton(this, kUnuseButton, "U~nuse");
  PressButtonsByKeys(container_, this, use_, unuse_);
  connect(use_, &QPushButton::clicked, this, [this] { Use(); });
  connect(unuse_, &QPushButton::clicked, this, [this] { Unuse(); });
  connect(container_, &QListWidget::currentRowChanged, this, [this] { SetBtns(); });
  // The call is queued so that the modal dialog opens after the list has finished handling the key
  // or double-click, not from inside its signal.
  connect(container_, &QListWidget::itemActivated, this, [this] {
    QMetaObject::invokeMethod(
        this, [this] { Use(); }, Qt::QueuedConnection);
  });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(use_);
  buttons->addWidget(unuse_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(container_, 1);
  layout->addLayout(buttons);
  if (has_hint_field()) layout->addWidget(MakeHintFrame());
  setTabOrder(container_, use_);
  setTabOrder(use_, unuse_);
  // The list is still empty here, so both buttons start disabled until Refresh fills it.
  SetBtns();
}

void dpDrives::Refresh() {
  ShowHintFrame();
  tools::WaitPointer wait;
  InitContainer();
}

// Rebuilds everything from scratch. icon_size_ must be set before the loop, since large_icons()
// reads it while the titles are built.
void dpDrives::InitContainer() {
  container_->clear();
  icon_size_ = state().GetIconSize()[0];
  SetContainerView(container_, icon_size_);
  std::vector<Connection> connections;
  // A failed listing does not end the refresh: connections stays empty, and the letters are shown
  // by what the machine alone says of them.
  Result<std::vector<Connection>> listed = EnumConnections(kDiskType);
  if (listed.ok()) {
    connections = std::move(*listed);
  } else if (listed.status() == ERROR_NOT_ENOUGH_MEMORY) {
    ShowAndLog(this, kSource, __LINE__, kMsgNoMemory);
  } else {
    ShowAndLog(this, kSource, __LINE__, kMsgNetworkError, listed.status());
  }
  const uint16_t diskettes = DisketteCount();
  const DriveStateTexts texts = StateTexts();
  for (uint16_t drive = 0; drive < kDriveCount; ++drive) {
    drives_[drive] = BuildDriveEntry(drive, connections, diskettes, texts, large_icons());
    // Stopping at the first refused record keeps row and drive number equal; going on would shift
    // the later letters up by one row.
    if (InsertRecord(container_, drives_[drive].title, drives_[drive].icon, icon_size_) ==
        nullptr) {
      ShowAndLog(this, kSource, __LINE__, kMsgInsertFailed);
      break;
    }
  }
  if (container_->count() > 0) container_->setCurrentRow(0);
  container_->scrollToTop();
  SetBtns();
}

// The record can be missing when InitContainer stopped early; the entry in drives_ is then still
// updated, just not shown.
void dpDrives::UpdateEntry(uint16_t drive) {
  if (QListWidgetItem* record = container_->item(drive)) {
    UpdateRecord(record, drives_[drive].title, drives_[drive].icon, icon_size_);
  }
  container_->viewport()->update();
}

int dpDrives::SelectedOrComplain() {
  const int row = SelectedRow(container_);
  if (row < 0 || row >= static_cast<int>(kDriveCount)) {
    ShowAndLog(this, kSource, __LINE__, kMsgNoDrive);
    return -1;
  }
  return row;
}

// An available letter (redir, not active) enables Use alone, a connection of this network enables
// both buttons, and a local drive or foreign connection enables neither.
void dpDrives::SetBtns() {
  const int row = SelectedRow(container_);
  const DriveEntry* entry = row >= 0 && row < static_cast<int>(kDriveCount)
                                ? &drives_[static_cast<size_t>(row)]
                                : nullptr;
  use_->setEnabled(entry != nullptr && entry->redir);
  unuse_->setEnabled(entry != nullptr && entry->redir && entry->active);
}

void dpDrives::Use() {
  const int row = SelectedOrComplain();
  if (row < 0) return;
  // Checked again although SetBtns disables the button, because double-click and Enter in the list
  // come here without going through the button.
  if (!drives_[static_cast<size_t>(row)].redir) return;
  {
    dpUseDrive dialog(state(), this, static_cast<uint16_t>(row));
    dialog.exec();
  }
  // The dialog changes the entry but not the selected row, so currentRowChanged does not fire and
  // the buttons must be set by hand.
  SetBtns();
}

void dpDrives::Unuse() {
  const int row = SelectedOrComplain();
  if (row < 0) return;
  const DriveEntry& entry = drives_[static_cast<size_t>(row)];
  if (!entry.redir || !entry.active) return;
  UnuseDrive(static_cast<uint16_t>(row));
  SetBtns();
}

// The computer comes from the entry's path, "Quillmesh:\\SRV\DATA" giving "Quillmesh:\\SRV", so it
// is taken before SetAvailableDrive clears that path. On failure the entry stays as it was.
bool dpDrives::UnuseDrive(uint16_t drive) {
  DriveEntry& entry = drives_[drive];
  const std::string computer(BeforeLastBackslash(entry.path));
  const Status status = DelConnection(computer, DriveDevice(drive), kDiskType);
  if (status != NO_ERROR) {
    ShowAndLog(this, kSource, __LINE__, kMsgReleaseFailed, status);
    return false;
  }
  SetAvailableDrive(entry, StateTexts());
  UpdateEntry(drive);
  return true;
}

// Drive 23 gives the title "Use Drive (X:)". The final false leaves the descriptions in the
// resource list uncut.
dpUseDrive::dpUseDrive(Connections& state, dpDrives* page, uint16_t drive)
    : UseResourceDialog(state, page, kUseDriveDialog,
                        tr("Use Drive") + QStringLiteral(" (%1:)").arg(QChar(u'A' + drive)),
                        kDiskType, false),
      page_(page),
      drive_(drive) {}

void dpUseDrive::AcceptEntry() {
  std::string computer;
  std::string resource;
  // The entry is checked before the letter's connection is given up, so that a refused entry
  // keeps it.
  if (!CheckedEntry(kMsgNoDriveResource, &computer, &resource)) return;
  // A reference into the page's table, not a copy: after UnuseDrive it already reads as available.
  // When Connect then fails, the dialog stays open, and the next OK goes straight to connecting
  // without a second release.
  const DriveEntry& entry = page_->entry(drive_);
  if (entry.redir && entry.active && !page_->UnuseDrive(drive_)) {
    done(0);
    return;
  }
  if (!Connect(state(), this, computer, resource, DriveDevice(drive_), kDiskType)) {
    return;
  }
  std::string server(ServerPart(computer));
  if (IsThisNetwork(computer)) {
    // The server's own form of its name, as its paths give it.
    std::string translated(server.size() + 300, '\0');
    // The server is asked with "\?" as a placeholder for the resource, and that last part is cut
    // off the answer again. If the call fails, the name from the list is kept.
    if (NOSTranslatePath(translated.data(), static_cast<uint32_t>(translated.size()),
                         (server + "\\?").c_str(), 1) == NO_ERROR) {
      translated.resize(translated.find('\0'));
      server = std::string(BeforeLastBackslash(translated));
    }
  }
  // For this network, shown is "\\SRV\DATA" for the title, and path puts "Quillmesh:" in front of
  // it, the same form that BuildDriveEntry stores.
  const std::string shown = server + "\\" + resource;
  const std::string path =
      IsThisNetwork(computer) ? std::string(kThisNetwork) + shown : computer + "\\" + resource;
  // The changes are made on a copy, and SetEntry then replaces the slot and redraws the row in one
  // step.
  DriveEntry updated = entry;
  SetNetworkDrive(updated, shown, path,
                  QueryResourceDetails(std::string(ServerPart(computer)) + "\\" + resource,
                                       StateTexts().rights_letters),
                  page_->large_icons());
  page_->SetEntry(drive_, std::move(updated));
  done(1);
}

}  // namespace qm::connections
