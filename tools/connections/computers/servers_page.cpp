#include "tools/connections/computers/servers_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <string>

#include "client/api/nos.h"
#include "client/api/records.h"
#include "platform/pm/alarm.h"
#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/common/text.h"
#include "tools/connections/computers/logins.h"

namespace qm::connections {
namespace {

constexpr const char* kLogSource = "SERVERS.C";
constexpr uint16_t kLogoutFailed = 9018;
constexpr int kNameMax = 31;
constexpr int kAdapterRole = Qt::UserRole;
// Bit 0 of a login's connection type: a session of this workstation's redirector.
constexpr uint8_t kRedirectorSession = 0x01;

// Sorts by the bytes of the names, as they are stored.
class ServerItem : public QListWidgetItem {
 public:
  using QListWidgetItem::QListWidgetItem;
  bool operator<(const QListWidgetItem& other) const override {
    return pm::ToPm(text()) < pm::ToPm(other.text());
  }
};

}  // namespace

dpServers::dpServers(Connections& state, uint32_t dialog_id, QWidget* parent)
    : ConnectionsPage(state, dialog_id, parent),
      container_(new QListWidget(this)),
      connect_(new QPushButton(pm::MnemonicText("~Connect..."), this)),
      disconnect_(new QPushButton(pm::MnemonicText("~Disconnect"), this)) {
  pm::SetId(container_, kServersContainer);
  container_->setAccessibleName(tr("Connected computers"));
  container_->setSortingEnabled(true);
  container_->setSelectionMode(QAbstractItemView::SingleSelection);
  pm::SetId(connect_, kServersConnect);
  pm::SetId(disconnect_, kServersDisconnect);
  connect_->setAutoDefault(false);
  disconnect_->setAutoDefault(false);
  QObject::connect(connect_, &QPushButton::clicked, this, &dpServers::Connect);
  QObject::connect(disconnect_, &QPushButton::clicked, this, &dpServers::Disconnect);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(connect_);
  buttons->addWidget(disconnect_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(container_, 1);
  layout->addLayout(buttons);
  if (has_hint_field()) layout->addWidget(MakeHintFrame());
}

uint16_t dpServers::AdapterOf(const QListWidgetItem* item) {
  return static_cast<uint16_t>(item->data(kAdapterRole).toUInt());
}

void dpServers::Refresh() {
  ShowHintFrame();
  InitContainer();
}

void dpServers::InitContainer() {
  const tools::WaitPointer wait;
  container_->clear();
  const int16_t size = state().GetIconSize()[2];
  const int pixels = size == 2 ? 32 : 16;
  container_->setViewMode(size == 2 ? QListView::IconMode : QListView::ListMode);
  container_->setIconSize(size == 0 ? QSize() : QSize(pixels, pixels));
  container_->setFlow(size == 2 ? QListView::LeftToRight : QListView::TopToBottom);
  container_->setWrapping(size == 2);
  container_->setResizeMode(QListView::Adjust);
  container_->setMovement(QListView::Static);
  for (uint16_t index = 0;; ++index) {
    char name[64] = {};
    uint16_t adapter = 0;
    if (NOSGetLogin(index, name, sizeof(name), &adapter) != NO_ERROR) break;
    std::string text(name, strnlen(name, sizeof(name)));
    tools::strrtrim(text);
    if (text.size() > kNameMax) text.resize(kNameMax);
    SINFO info{};
    const uint8_t type =
        NOSGetConnectInfo(index, &info) == NO_ERROR ? info.rlogin_connected_type : 0;
    auto* item = new ServerItem(pm::FromPm(text));
    item->setData(kAdapterRole, adapter);
    if (size != 0) {
      item->setIcon(pm::PmIcon((type & kRedirectorSession) != 0 ? "computer-session" : "computer"));
    }
    container_->addItem(item);
  }
  if (container_->count() > 0) container_->setCurrentRow(0);
}

void dpServers::Connect() {
  if (RunConnectDialog(state(), this)) InitContainer();
}

void dpServers::Disconnect() {
  QListWidgetItem* item = container_->currentItem();
  if (item == nullptr || !item->isSelected()) {
    pm::WinAlarm(pm::Alarm::kWarning);
    container_->setFocus();
    return;
  }
  const std::string path = "\\\\" + pm::ToPm(item->text());
  if (const Status status = NOSLogout(path.c_str())) {
    tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(status),
                 tools::Msg(this, kLogoutFailed, static_cast<unsigned>(status)));
    return;
  }
  delete container_->takeItem(container_->row(item));
}

void dpServers::keyPressEvent(QKeyEvent* event) {
  // Enter does nothing here; Insert and Delete press the buttons.
  switch (event->key()) {
    case Qt::Key_Insert:
      connect_->click();
      return;
    case Qt::Key_Delete:
      disconnect_->click();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return;
    default:
      ConnectionsPage::keyPressEvent(event);
  }
}

QM_CONNECTIONS_PAGE(dpServers);

}  // namespace qm::connections
