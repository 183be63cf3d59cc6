// The server's performance options: buffers, tasks and caches of the DOS kind on the first page;
// the network buffer, the record-lock wait and the internal share options on the second.
#include <QFormLayout>
#include <QGridLayout>
#include <QVBoxLayout>

#include "tools/netadmin/config/config_page.h"

namespace qm::netadmin {
namespace {

constexpr int kBufferLow = 2048;
constexpr int kBufferHigh = 57344;
constexpr uint8_t kNoLockWait = 1;
constexpr uint8_t kDefaultLockWait = 9;

}  // namespace

class dpPerform1 : public ConfigPage {
 public:
  dpPerform1(Admin& admin, uint32_t dialog_id, QWidget* parent)
      : ConfigPage(admin, dialog_id, parent) {
    SetUndoFields({QM_CONFIG_FIELD(network_buffer_size), QM_CONFIG_FIELD(user_request_buffer),
                   QM_CONFIG_FIELD(network_tasks), QM_CONFIG_FIELD(background_share),
                   QM_CONFIG_FIELD(resource_caches), QM_CONFIG_FIELD(seek_cache)});
    auto* form = MakeForm();
    const auto add = [this, form](uint32_t id, const char* label, int low, int high,
                                  std::function<void(int)> store) {
      pm::SpinButton* spin = MakeSpin(id, low, high, [this, store = std::move(store)](int value) {
        store(value);
        WriteRecord();
      });
      form->addRow(MakeLabel(0, label, spin), spin);
      return spin;
    };
    buffer_ = add(611, "~Network Task Buffer Size:", kBufferLow, kBufferHigh,
                  [this](int v) { record().network_buffer_size = static_cast<uint16_t>(v); });
    requests_ = add(612, "~User Request Buffer Size:", 32, kBufferHigh,
                    [this](int v) { record().user_request_buffer = static_cast<uint16_t>(v); });
    tasks_ = add(613, "~Max. Concurrent Net Tasks:", 1, 32,
                 [this](int v) { record().network_tasks = static_cast<uint16_t>(v); });
    share_ = add(614, "~Background CPU Usage:", 1, 255,
                 [this](int v) { record().background_share = static_cast<uint16_t>(v); });
    caches_ = add(615, "Number of ~Resource Caches:", 1, 50,
                  [this](int v) { record().resource_caches = static_cast<uint8_t>(v); });
    seek_ = add(616, "Max. ~Seek Cache Size:", 0, 64,
                [this](int v) { record().seek_cache = static_cast<uint8_t>(v); });
    SetContent(form);
  }

 protected:
  void Load() override {
    const ServerConfigRecord& config = record();
    SetSpin(buffer_, config.network_buffer_size);
    SetSpin(requests_, config.user_request_buffer);
    SetSpin(tasks_, config.network_tasks);
    SetSpin(share_, config.background_share);
    SetSpin(caches_, config.resource_caches);
    SetSpin(seek_, config.seek_cache);
  }

 private:
  pm::SpinButton* buffer_ = nullptr;
  pm::SpinButton* requests_ = nullptr;
  pm::SpinButton* tasks_ = nullptr;
  pm::SpinButton* share_ = nullptr;
  pm::SpinButton* caches_ = nullptr;
  pm::SpinButton* seek_ = nullptr;
};
QM_NOTEBOOK_PAGE(dpPerform1);

class dpPerform2 : public ConfigPage {
 public:
  dpPerform2(Admin& admin, uint32_t dialog_id, QWidget* parent)
      : ConfigPage(admin, dialog_id, parent), mode_(ModeOfDialog(dialog_id, 602, 604, 606)) {
    std::vector<RecordSpan> fields = {QM_CONFIG_FIELD(lock_wait_ticks)};
    auto* content = new QVBoxLayout;
    if (mode_ != EditMode::kDosServer) {
      auto* form = MakeForm();
      fields.push_back(QM_CONFIG_FIELD(network_buffer_size));
      buffer_ = MakeSpin(611, kBufferLow, kBufferHigh, [this](int value) {
        record().network_buffer_size = static_cast<uint16_t>(value);
        WriteRecord();
      });
      form->addRow(MakeLabel(0, "~Network Task Buffer Size:", buffer_), buffer_);
      if (mode_ == EditMode::kKeystrandServer) {
        fields.push_back(QM_CONFIG_FIELD(network_tasks));
        tasks_ = MakeSpin(613, 1, 32, [this](int value) {
          record().network_tasks = static_cast<uint16_t>(value);
          WriteRecord();
        });
        form->addRow(MakeLabel(0, "~Max. Concurrent Net Tasks:", tasks_), tasks_);
      }
      content->addLayout(form);
    }

    // Off is stored as 1 (no waiting); switching it on starts again from the default wait.
    lock_wait_ = MakeCheck(619, "E~nable", [this](bool on) {
      record().lock_wait_ticks = on ? kDefaultLockWait : kNoLockWait;
      SetSpin(wait_time_, record().lock_wait_ticks);
      EnableWaitTime(on);
      WriteRecord();
    });
    wait_time_ = MakeSpin(621, 2, 182, [this](int value) {
      record().lock_wait_ticks = static_cast<uint8_t>(value);
      WriteRecord();
    });
    wait_label_ = MakeLabel(622, "~Wait Time:", wait_time_);
    auto* lock = new QVBoxLayout;
    lock->addWidget(lock_wait_);
    QFormLayout* wait = MakeDependentForm();
    wait->addRow(wait_label_, wait_time_);
    lock->addLayout(wait);
    content->addWidget(MakeGroup("Record Lock Wait", lock));

    if (mode_ == EditMode::kDosServer) {
      fields.push_back(QM_CONFIG_FIELD(file_sharing_support));
      fields.push_back(QM_CONFIG_FIELD(max_locks));
      fields.push_back(QM_CONFIG_FIELD(file_name_buffer_kb));
      sharing_ = MakeCheck(623, "En~able", [this](bool on) {
        record().file_sharing_support = on ? 1 : 0;
        EnableSharing(on);
        WriteRecord();
      });
      locks_ = MakeSpin(624, 1, 39000, [this](int value) {
        record().max_locks = static_cast<uint16_t>(value);
        WriteRecord();
      });
      locks_label_ = MakeLabel(625, "~Locks to Maintain:", locks_);
      names_ = MakeSpin(626, 1, 600, [this](int value) {
        record().file_name_buffer_kb = static_cast<uint16_t>(value);
        WriteRecord();
      });
      names_label_ = MakeLabel(627, "File ~Name Buffer (Kbytes):", names_);
      auto* share = new QVBoxLayout;
      share->addWidget(sharing_);
      QFormLayout* tables = MakeDependentForm();
      tables->addRow(locks_label_, locks_);
      tables->addRow(names_label_, names_);
      share->addLayout(tables);
      content->addWidget(MakeGroup("Internal Share Options", share));
    }
    SetUndoFields(std::move(fields));
    SetContent(content);
  }

 protected:
  void Prepare() override {
    if (record().lock_wait_ticks == 0) record().lock_wait_ticks = kDefaultLockWait;
  }

  void Load() override {
    const ServerConfigRecord& config = record();
    if (buffer_ != nullptr) SetSpin(buffer_, config.network_buffer_size);
    if (tasks_ != nullptr) SetSpin(tasks_, config.network_tasks);
    const bool waits = config.lock_wait_ticks != kNoLockWait;
    lock_wait_->setChecked(waits);
    SetSpin(wait_time_, config.lock_wait_ticks);
    EnableWaitTime(waits);
    if (sharing_ != nullptr) {
      sharing_->setChecked(config.file_sharing_support != 0);
      SetSpin(locks_, config.max_locks);
      SetSpin(names_, config.file_name_buffer_kb);
      EnableSharing(config.file_sharing_support != 0);
    }
  }

 private:
  void EnableWaitTime(bool on) {
    wait_time_->setEnabled(on);
    wait_label_->setEnabled(on);
  }
  void EnableSharing(bool on) {
    for (QWidget* item : {static_cast<QWidget*>(locks_), static_cast<QWidget*>(locks_label_),
                          static_cast<QWidget*>(names_), static_cast<QWidget*>(names_label_)}) {
      item->setEnabled(on);
    }
  }

  EditMode mode_;
  pm::SpinButton* buffer_ = nullptr;
  pm::SpinButton* tasks_ = nullptr;
  QCheckBox* lock_wait_ = nullptr;
  pm::SpinButton* wait_time_ = nullptr;
  QLabel* wait_label_ = nullptr;
  QCheckBox* sharing_ = nullptr;
  pm::SpinButton* locks_ = nullptr;
  QLabel* locks_label_ = nullptr;
  pm::SpinButton* names_ = nullptr;
  QLabel* names_label_ = nullptr;
};
QM_NOTEBOOK_PAGE(dpPerform2);

}  // namespace qm::netadmin
