#pragma once

#include <QListWidget>
#include <QPushButton>
#include <cstdint>

#include "tools/connections/app/page.h"

// The Computers page: the computers that the workstation is logged in to, with Connect... (the
// Connect Computer dialog) and Disconnect.
namespace qm::connections {

constexpr uint32_t kServersContainer = 510;
constexpr uint32_t kServersConnect = 512;
constexpr uint32_t kServersDisconnect = 514;

class dpServers : public ConnectionsPage {  // NOLINT(readability-identifier-naming): found by name
  Q_OBJECT

 public:
  dpServers(Connections& state, uint32_t dialog_id, QWidget* parent);

  void Refresh() override;
  QListWidget* container() const { return container_; }
  // The adapter of a listed computer's login.
  static uint16_t AdapterOf(const QListWidgetItem* item);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void InitContainer();
  void Connect();
  void Disconnect();

  QListWidget* container_;
  QPushButton* connect_;
  QPushButton* disconnect_;
};

}  // namespace qm::connections
