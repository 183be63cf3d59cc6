#pragma once

#include <QListWidget>
#include <QPushButton>
#include <array>
#include <cstdint>

#include "tools/connections/app/page.h"
#include "tools/connections/drives/drive_table.h"
#include "tools/connections/drives/use_dialog.h"

// The Drives page: the 26 drive letters, what each is, and Use and Unuse for the letters that
// this network may connect.
namespace qm::connections {

constexpr uint32_t kDrivesPage = 400;
constexpr uint32_t kDriveContainer = 410;
constexpr uint32_t kUseButton = 412;
constexpr uint32_t kUnuseButton = 414;
constexpr uint32_t kUseDriveDialog = 1000;

class dpDrives : public ConnectionsPage {
  Q_OBJECT

 public:
  dpDrives(Connections& state, uint32_t dialog_id, QWidget* parent);

  void Refresh() override;
  const DriveEntry& entry(uint16_t drive) const { return drives_[drive]; }

  // Disconnects the letter; false when that failed (and was shown).
  bool UnuseDrive(uint16_t drive);
  // Shows the entry again after it changed.
  void UpdateEntry(uint16_t drive);
  void SetEntry(uint16_t drive, DriveEntry entry) {
    drives_[drive] = std::move(entry);
    UpdateEntry(drive);
  }
  bool large_icons() const { return icon_size_ == 2; }

 private:
  void InitContainer();
  // The selected letter, or -1 (after showing 9007).
  int SelectedOrComplain();
  void SetBtns();
  void Use();
  void Unuse();

  QListWidget* container_ = nullptr;
  QPushButton* use_ = nullptr;
  QPushButton* unuse_ = nullptr;
  std::array<DriveEntry, kDriveCount> drives_{};
  int16_t icon_size_ = 2;
};

class dpUseDrive : public UseResourceDialog {
  Q_OBJECT

 public:
  dpUseDrive(Connections& state, dpDrives* page, uint16_t drive);

 private:
  void AcceptEntry() override;

  dpDrives* page_;
  uint16_t drive_;
};

}  // namespace qm::connections
