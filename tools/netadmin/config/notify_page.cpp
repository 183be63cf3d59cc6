// The events that the server tells its operator of, with their thresholds.
#include <QGridLayout>
#include <QVBoxLayout>

#include "tools/netadmin/config/config_page.h"

namespace qm::netadmin {

class dpNotify : public ConfigPage {
 public:
  dpNotify(Admin& admin, uint32_t dialog_id, QWidget* parent)
      : ConfigPage(admin, dialog_id, parent) {
    SetUndoFields({QM_CONFIG_FIELD(operator_notification), QM_CONFIG_FIELD(notify_events),
                   QM_CONFIG_FIELD(notify_disk_kb), QM_CONFIG_FIELD(notify_cpu_percent)});
    auto* content = new QVBoxLayout;
    enabled_ = MakeOption(1426, "E~nable Operator Notification",
                          &ServerConfigRecord::operator_notification);
    content->addWidget(enabled_);

    events_ = MakeMaskBoxes({{1410, "Log~ins", kEventLogin},
                             {1411, "~Logouts", kEventLogout},
                             {1413, "Print ~Job Finish", kEventPrintFinished},
                             {1412, "~Print Job Start", kEventPrintStarted},
                             {1414, "~Disk Space", kEventDiskSpace},
                             {1415, "C~PU Usage", kEventProcessorLoad}},
                            &ServerConfigRecord::notify_events, [this] { EnableThresholds(); });
    disk_ = MakeSpin(1420, 0, 65535, [this](int value) {
      record().notify_disk_kb = static_cast<uint16_t>(value);
      WriteRecord();
    });
    disk_label_ = MakeLabel(0, "~Min. (kbytes):", disk_);
    cpu_ = MakeSpin(1425, 0, 100, [this](int value) {
      record().notify_cpu_percent = static_cast<uint16_t>(value);
      WriteRecord();
    });
    cpu_label_ = MakeLabel(0, "Ma~x. (%):", cpu_);

    auto* grid = new QGridLayout;
    grid->addWidget(events_[0], 0, 0);
    grid->addWidget(events_[1], 1, 0);
    grid->addWidget(events_[2], 0, 1, 1, 3);
    grid->addWidget(events_[3], 1, 1, 1, 3);
    grid->addWidget(events_[4], 2, 1);
    grid->addWidget(disk_label_, 2, 2, Qt::AlignRight);
    grid->addWidget(disk_, 2, 3);
    grid->addWidget(events_[5], 3, 1);
    grid->addWidget(cpu_label_, 3, 2, Qt::AlignRight);
    grid->addWidget(cpu_, 3, 3);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    content->addWidget(MakeGroup("Events", grid));
    setTabOrder(events_[4], disk_);
    setTabOrder(disk_, events_[5]);
    setTabOrder(events_[5], cpu_);
    SetContent(content);
  }

 protected:
  void Load() override {
    const ServerConfigRecord& config = record();
    enabled_->setChecked(config.operator_notification != 0);
    ShowMask(events_, config.notify_events);
    SetSpin(disk_, config.notify_disk_kb);
    SetSpin(cpu_, config.notify_cpu_percent);
    EnableThresholds();
    // The OS/2 server does not report the end of print jobs.
    events_[2]->setEnabled(admin().edit_mode() != EditMode::kOs2Server);
  }

 private:
  void EnableThresholds() {
    disk_->setEnabled(events_[4]->isChecked());
    disk_label_->setEnabled(events_[4]->isChecked());
    cpu_->setEnabled(events_[5]->isChecked());
    cpu_label_->setEnabled(events_[5]->isChecked());
  }

  QCheckBox* enabled_ = nullptr;
  std::vector<QCheckBox*> events_;
  pm::SpinButton* disk_ = nullptr;
  QLabel* disk_label_ = nullptr;
  pm::SpinButton* cpu_ = nullptr;
  QLabel* cpu_label_ = nullptr;
};
QM_NOTEBOOK_PAGE(dpNotify);

}  // namespace qm::netadmin
