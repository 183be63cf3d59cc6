// The print server's options of a DOS server.
#include <QFormLayout>
#include <QVBoxLayout>

#include "tools/netadmin/config/config_page.h"

namespace qm::netadmin {

class dpPrinting : public ConfigPage {
 public:
  dpPrinting(Admin& admin, uint32_t dialog_id, QWidget* parent)
      : ConfigPage(admin, dialog_id, parent) {
    SetUndoFields({QM_CONFIG_FIELD(print_server), QM_CONFIG_FIELD(printer_tasks),
                   QM_CONFIG_FIELD(printer_buffer_size), QM_CONFIG_FIELD(print_flags),
                   QM_CONFIG_FIELD(queue_maintenance), QM_CONFIG_FIELD(remote_print_support),
                   QM_CONFIG_FIELD(printer_streams), QM_CONFIG_FIELD(immediate_printing)});
    auto* content = new QVBoxLayout;
    print_server_ = MakeOption(817, "E~nable Print Server", &ServerConfigRecord::print_server);
    content->addWidget(print_server_);

    auto* form = MakeForm();
    tasks_ = MakeSpin(810, 1, 7, [this](int value) {
      record().printer_tasks = static_cast<uint16_t>(value);
      WriteRecord();
    });
    form->addRow(MakeLabel(0, "Max. ~Active Printer Tasks:", tasks_), tasks_);
    buffer_ = MakeSpin(811, 512, 32768, [this](int value) {
      record().printer_buffer_size = static_cast<uint16_t>(value);
      WriteRecord();
    });
    form->addRow(MakeLabel(0, "Max. Printer ~Buffer Size:", buffer_), buffer_);
    content->addLayout(form);

    // The DOS kind takes the whole flags byte as one option.
    start_ =
        MakeOption(812, "~Initial Printing at Server Startup", &ServerConfigRecord::print_flags);
    queue_ = MakeOption(813, "~Periodic Server Queue Maintenance",
                        &ServerConfigRecord::queue_maintenance);
    remote_ =
        MakeOption(814, "~Remote Print Server Support", &ServerConfigRecord::remote_print_support);
    streams_ =
        MakeOption(815, "Printer ~Control by Resource Name", &ServerConfigRecord::printer_streams);
    immediate_ = MakeOption(816, "I~mmediate Printing", &ServerConfigRecord::immediate_printing);
    for (QWidget* box : {start_, queue_, remote_, streams_, immediate_}) content->addWidget(box);
    SetContent(content);
  }

 protected:
  void Load() override {
    const ServerConfigRecord& config = record();
    print_server_->setChecked(config.print_server != 0);
    SetSpin(tasks_, config.printer_tasks);
    SetSpin(buffer_, config.printer_buffer_size);
    start_->setChecked(config.print_flags != 0);
    queue_->setChecked(config.queue_maintenance != 0);
    remote_->setChecked(config.remote_print_support != 0);
    streams_->setChecked(config.printer_streams != 0);
    immediate_->setChecked(config.immediate_printing != 0);
  }

 private:
  QCheckBox* print_server_ = nullptr;
  pm::SpinButton* tasks_ = nullptr;
  pm::SpinButton* buffer_ = nullptr;
  QCheckBox* start_ = nullptr;
  QCheckBox* queue_ = nullptr;
  QCheckBox* remote_ = nullptr;
  QCheckBox* streams_ = nullptr;
  QCheckBox* immediate_ = nullptr;
};
QM_NOTEBOOK_PAGE(dpPrinting);

}  // namespace qm::netadmin
