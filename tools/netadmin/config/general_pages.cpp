// The general server options: users, adapters, open files, the print server and remote control
// on the first page; disks, directory handles and remotely run programs on the second.
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/pm/text.h"
#include "tools/common/msg.h"
#include "tools/netadmin/config/config_page.h"

namespace qm::netadmin {
namespace {

// Builds the two pages of general server options and carries each change straight into the server
// configuration record. A constructor picks its controls from the kind of server that the dialog
// id stands for and collects the spans of the record that Undo restores. Load then copies the
// record into the controls, and the handlers go the other way: they change a field and call
// WriteRecord. Controls that a kind of server lacks stay null, so Load and the enabling helpers
// have to follow the same choices as the constructor. Some fields carry a second meaning, such as
// 0 for "off" or a value stored with an offset.
constexpr int kMaxFilesLow = 50;
// Both limits fit the 16-bit field. Zero lies below them, so on the DOS and Keystrand pages a
// stored 0 can mean the FILES = option without clashing with a number that the user can enter.
constexpr int kMaxFilesHigh = 15000;
// The first of the strings that name the session types, in the order of their values.
constexpr uint16_t kSessionTypeNames = 7145;

}  // namespace

// Serves three dialogs: 400 (DOS), 404 (Keystrand) and 406 (OS/2). Users, adapters and open files
// appear in all of them; the print server group is left out for DOS, and the remote control group
// is made just for Keystrand, since dpGeneral2 offers that option to the other two.
class dpGeneral1 : public ConfigPage {
 public:
  dpGeneral1(Admin& admin, uint32_t dialog_id, QWidget* parent)
      : ConfigPage(admin, dialog_id, parent), mode_(ModeOfDialog(dialog_id, 400, 404, 406)) {
    // Starts with the fields that all three dialogs edit. Each branch below adds the fields of the
    // controls it makes, so that Undo does not touch a field that this dialog doesn't show. A new
    // control needs its field added here or in its branch, or Undo will not bring the old value
    // back.
    std::vector<RecordSpan> fields = {QM_CONFIG_FIELD(max_logins), QM_CONFIG_FIELD(adapter_count),
                                      QM_CONFIG_FIELD(max_open_files)};
    auto* content = new QVBoxLayout;
    auto* form = MakeForm();
    users_ = MakeSpin(411, 2, 500, [this](int value) {
      record().max_logins = static_cast<uint16_t>(value);
      WriteRecord();
    });
    form->addRow(MakeLabel(0, "~Maximum Number of Users:", users_), users_);
    adapters_ = MakeSpin(412, 1, 6, [this](int value) {
      record().adapter_count = static_cast<uint16_t>(value);
      WriteRecord();
    });
    form->addRow(MakeLabel(0, "~Number of Network Adapters:", adapters_), adapters_);
    content->addLayout(form);

    // The OS/2 page has no choice between CONFIG.SYS and a number, so the field stands alone. It
    // joins the form that is already in the page's layout, below the adapters. A stored 0 is shown
    // as 50, because SetSpin clamps to the limits.
    if (mode_ == EditMode::kOs2Server) {
      files_ = MakeSpin(410, kMaxFilesLow, kMaxFilesHigh, [this](int value) {
        record().max_open_files = static_cast<uint16_t>(value);
        WriteRecord();
      });
      form->addRow(MakeLabel(0, "Maximum ~Open Files:", files_), files_);
    } else {
      // Storing 0 hands the limit to the operating system's setting. The spin button keeps its
      // number while it is disabled, so going back to the alternate finds it again.
      system_files_ = MakeRadio(413, "~Use FILES = Option of CONFIG.SYS", [this] {
        record().max_open_files = 0;
        EnableAlternate(false);
        WriteRecord();
      });
      // The handler reads files_, which is created only further down; this works because it runs
      // on a click, after the constructor is done. Example: a record with 0 shows 50 in the
      // disabled field, and selecting this button then stores 50.
      alternate_ = MakeRadio(414, "Use ~Alternate", [this] {
        EnableAlternate(true);
        record().max_open_files = static_cast<uint16_t>(files_->value());
        WriteRecord();
      });
      files_ = MakeSpin(410, kMaxFilesLow, kMaxFilesHigh, [this](int value) {
        // The number counts only while the alternate is selected. Without this test a value given
        // under the other choice would replace the 0 in the record, and the next Load would select
        // the alternate.
        if (!alternate_->isChecked()) return;
        record().max_open_files = static_cast<uint16_t>(value);
        WriteRecord();
      });
      files_label_ = MakeLabel(426, "~Value:", files_);
      auto* files = new QGridLayout;
      files->addWidget(system_files_, 0, 0, 1, 3);
      files->addWidget(alternate_, 1, 0);
      files->addWidget(files_label_, 1, 1, Qt::AlignRight);
      files->addWidget(files_, 1, 2);
      files->setColumnStretch(0, 1);
      content->addWidget(MakeGroup("Maximum Open Files", files));
    }

    // The DOS dialog has no print server group. print_server_ stays null there, which Load tests
    // before using it.
    if (mode_ != EditMode::kDosServer) {
      fields.push_back(QM_CONFIG_FIELD(print_server));
      auto* printing = new QVBoxLayout;
      print_server_ = MakeOption(421, "~Enabled", &ServerConfigRecord::print_server);
      printing->addWidget(print_server_);
      // The three remote printing boxes are made together, so Load needs to test only
      // remote_printing_ for all of them.
      if (mode_ == EditMode::kOs2Server) {
        fields.push_back(QM_CONFIG_FIELD(remote_print_support));
        // Undo restores this whole byte, and with it both flags edited below.
        fields.push_back(QM_CONFIG_FIELD(print_flags));
        remote_printing_ =
            MakeOption(430, "~RPS Support", &ServerConfigRecord::remote_print_support);
        // This box and the next share the byte print_flags, so they go through SetPrintFlag.
        // MakeOption would store 1 or 0 over the whole byte and lose the other flag.
        start_printing_ = MakeCheck(431, "~Initial RPS Printing at Server Startup",
                                    [this](bool on) { SetPrintFlag(kPrintStartDespooling, on); });
        local_jobs_ = MakeCheck(433, "~Display Local Print Jobs",
                                [this](bool on) { SetPrintFlag(kPrintShowLocalJobs, on); });
        printing->addWidget(remote_printing_);
        printing->addWidget(start_printing_);
        printing->addWidget(local_jobs_);
      }
      content->addWidget(MakeGroup("Print Server", printing));
    }
    if (mode_ == EditMode::kKeystrandServer) {
      fields.push_back(QM_CONFIG_FIELD(remote_control));
      auto* control = new QVBoxLayout;
      remote_control_ = MakeOption(419, "~Enabled", &ServerConfigRecord::remote_control);
      control->addWidget(remote_control_);
      content->addWidget(MakeGroup("Remote Server Control", control));
    }
    // The list is moved away here, so the branches that add to it have to come first.
    SetUndoFields(std::move(fields));
    SetContent(content);
  }

 protected:
  void Load() override {
    const ServerConfigRecord& config = record();
    SetSpin(users_, config.max_logins);
    SetSpin(adapters_, config.adapter_count);
    // A 0 is clamped to 50 for display only; the record keeps its 0.
    SetSpin(files_, config.max_open_files);
    if (mode_ != EditMode::kOs2Server) {
      const bool alternate = config.max_open_files != 0;
      // Qt ignores a request to uncheck the selected button of an exclusive set, so it is the call
      // with true that moves the selection. Making both calls gives the right result whichever
      // button was selected before.
      system_files_->setChecked(!alternate);
      alternate_->setChecked(alternate);
      EnableAlternate(alternate);
    }
    if (print_server_ != nullptr) print_server_->setChecked(config.print_server != 0);
    if (remote_control_ != nullptr) remote_control_->setChecked(config.remote_control != 0);
    if (remote_printing_ != nullptr) {
      remote_printing_->setChecked(config.remote_print_support != 0);
      start_printing_->setChecked((config.print_flags & kPrintStartDespooling) != 0);
      local_jobs_->setChecked((config.print_flags & kPrintShowLocalJobs) != 0);
    }
  }

 private:
  // Needs files_label_, which the OS/2 dialog does not create, so callers must stay within the DOS
  // and Keystrand cases, as Load does with its test of mode_.
  void EnableAlternate(bool on) {
    files_->setEnabled(on);
    files_label_->setEnabled(on);
  }
  // Sets or clears one flag through a reference into the record and keeps the other bits. For
  // example, flags 5 with flag 1 switched off gives 5 & ~1 = 4. The cast brings the int result of
  // the bit operation back to a byte.
  void SetPrintFlag(uint8_t flag, bool on) {
    uint8_t& flags = record().print_flags;
    flags = static_cast<uint8_t>(on ? flags | flag : flags & ~flag);
    WriteRecord();
  }

  // Set before the constructor's body runs, since the body chooses the controls by it. Load
  // branches on it again, and the two must agree or Load would use a null control.
  EditMode mode_;
  pm::SpinButton* users_ = nullptr;
  pm::SpinButton* adapters_ = nullptr;
  pm::SpinButton* files_ = nullptr;
  // These two buttons and files_label_ are null on the OS/2 page, while files_ exists in every
  // dialog.
  QRadioButton* system_files_ = nullptr;
  QRadioButton* alternate_ = nullptr;
  QLabel* files_label_ = nullptr;
  QCheckBox* print_server_ = nullptr;
  QCheckBox* remote_control_ = nullptr;
  QCheckBox* remote_printing_ = nullptr;
  QCheckBox* start_printing_ = nullptr;
  QCheckBox* local_jobs_ = nullptr;
};
QM_NOTEBOOK_PAGE(dpGeneral1);

// Serves dialog 402 (DOS) and 408 (OS/2), which use two fields of the record differently.
// dir_search_handles is the number of disk buffers on DOS, with 0 for no support of non-DOS disks,
// and the number of directory handles on OS/2. run_session_type holds the keyboard buffer size
// plus one on DOS and a session type on OS/2. Code that touches either field therefore has to look
// at mode_ first.
class dpGeneral2 : public ConfigPage {
 public:
  // The 0 stands in the Keystrand place because this page has no dialog for that server; the else
  // branches below are the OS/2 case.
  dpGeneral2(Admin& admin, uint32_t dialog_id, QWidget* parent)
      : ConfigPage(admin, dialog_id, parent), mode_(ModeOfDialog(dialog_id, 402, 0, 408)) {
    std::vector<RecordSpan> fields = {
        QM_CONFIG_FIELD(dir_search_handles), QM_CONFIG_FIELD(remote_control),
        QM_CONFIG_FIELD(run_session_type), QM_CONFIG_FIELD(max_open_files)};
    auto* content = new QVBoxLayout;

    if (mode_ == EditMode::kDosServer) {
      fields.push_back(QM_CONFIG_FIELD(direct_floppy_access));
      fields.push_back(QM_CONFIG_FIELD(diskless_support));
      floppy_ =
          MakeOption(415, "Di~rect Floppy Drive Access", &ServerConfigRecord::direct_floppy_access);
      diskless_ =
          MakeOption(416, "~Diskless Workstation Support", &ServerConfigRecord::diskless_support);
      // One field holds both the switch and the count: clearing the box stores 0, ticking it
      // stores the number in the spin button. With 40 buffers shown, clearing and ticking again
      // stores 0 and then 40, as the disabled field keeps its number.
      non_dos_ = MakeCheck(417, "~Non-DOS Disk Support", [this](bool on) {
        record().dir_search_handles = static_cast<uint16_t>(on ? buffers_->value() : 0);
        EnableBuffers(on);
        WriteRecord();
      });
      buffers_ = MakeSpin(418, 1, 2400, [this](int value) {
        // Keeps the 0 that means "off" from being replaced by a number while the box is clear.
        if (!non_dos_->isChecked()) return;
        record().dir_search_handles = static_cast<uint16_t>(value);
        WriteRecord();
      });
      buffers_label_ = MakeLabel(427, "N~umber of Disk Buffers:", buffers_);
      content->addWidget(floppy_);
      content->addWidget(diskless_);
      content->addWidget(non_dos_);
      QFormLayout* buffers = MakeDependentForm();
      buffers->addRow(buffers_label_, buffers_);
      content->addLayout(buffers);
    } else {
      // Here the field is a plain count with no "off" state, so the lowest value that can be
      // entered is 1.
      handles_ = MakeSpin(432, 1, 1024, [this](int value) {
        record().dir_search_handles = static_cast<uint16_t>(value);
        WriteRecord();
      });
      auto* form = MakeForm();
      form->addRow(MakeLabel(0, "N~umber of Directory Handles:", handles_), handles_);
      content->addLayout(form);
    }

    remote_control_ = MakeCheck(419, "Re~mote Server Control", [this](bool on) {
      record().remote_control = on ? 1 : 0;
      // Only the OS/2 record holds a session type here; on DOS the same clamp would destroy the
      // stored buffer size. Load leaves a value outside the four types alone, but a click of this
      // box, on or off, brings it into range: below kRunWindowed it becomes kRunWindowed, above
      // kRunBackground it becomes kRunBackground.
      if (mode_ == EditMode::kOs2Server) {
        record().run_session_type = static_cast<uint16_t>(
            std::clamp<int>(record().run_session_type, kRunWindowed, kRunBackground));
        // Shows the type that is now stored, which can differ from the first name that Load showed
        // for a value out of range. SetSpin stores nothing itself, so the single WriteRecord below
        // covers both fields.
        SetSpin(run_, record().run_session_type - kRunWindowed);
      }
      EnableRun(on);
      WriteRecord();
    });
    content->addWidget(remote_control_);
    if (mode_ == EditMode::kDosServer) {
      run_ = MakeSpin(420, 32, 1024, [this](int value) {
        // The record holds one more than the size shown: 32 is stored as 33 and 1024 as 1025. Load
        // subtracts the one again, so the two places must change together.
        record().run_session_type = static_cast<uint16_t>(value + 1);
        WriteRecord();
      });
      run_label_ = MakeLabel(428, "~Keyboard Run Buffer Size:", run_);
    } else {
      QStringList types;
      // Reads the four strings 7145 to 7148. Their order has to match the session type values,
      // because the position in the list is all that links a name to its value.
      for (uint16_t id = kSessionTypeNames; id < kSessionTypeNames + 4; ++id) {
        types << pm::FromPm(tools::Msg(nullptr, id));
      }
      // The limits 0 to 3 are positions in the list of four names, and the handler turns a
      // position into a session type by adding kRunWindowed. A further type needs a longer list, a
      // higher limit and a wider test in Load.
      run_ = MakeSpin(429, 0, 3, [this](int index) {
        record().run_session_type = static_cast<uint16_t>(kRunWindowed + index);
        WriteRecord();
      });
      run_->SetValues(types);
      run_label_ = MakeLabel(428, "~Session type:", run_);
    }
    QFormLayout* run = MakeDependentForm();
    run->addRow(run_label_, run_);
    content->addLayout(run);
    SetUndoFields(std::move(fields));
    SetContent(content);
  }

 protected:
  void Load() override {
    const ServerConfigRecord& config = record();
    remote_control_->setChecked(config.remote_control != 0);
    // The run field can be used only while remote control is on; its value is still loaded below
    // when it is off.
    EnableRun(config.remote_control != 0);
    if (mode_ == EditMode::kDosServer) {
      floppy_->setChecked(config.direct_floppy_access != 0);
      diskless_->setChecked(config.diskless_support != 0);
      const bool non_dos = config.dir_search_handles != 0;
      non_dos_->setChecked(non_dos);
      // A stored 0 shows as 1, the lowest limit, so ticking the box on a server without this
      // support starts with one buffer.
      SetSpin(buffers_, config.dir_search_handles);
      EnableBuffers(non_dos);
      // Undoes the offset of the handler: a stored 33 shows 32. A stored 0 gives -1, which SetSpin
      // clamps to 32.
      SetSpin(run_, config.run_session_type - 1);
    } else {
      SetSpin(handles_, config.dir_search_handles);
      // A value outside the four shows the first without changing the field.
      const int index = config.run_session_type - kRunWindowed;
      // SetSpin alone would clamp a position of 5 to 3 and show the last name; the test sends
      // values on both sides of the range to the first.
      SetSpin(run_, index >= 0 && index <= 3 ? index : 0);
    }
  }

 private:
  void EnableRun(bool on) {
    run_->setEnabled(on);
    run_label_->setEnabled(on);
  }
  // For the DOS dialog only, as buffers_ and buffers_label_ are null in the other one.
  void EnableBuffers(bool on) {
    buffers_->setEnabled(on);
    buffers_label_->setEnabled(on);
  }

  EditMode mode_;
  QCheckBox* remote_control_ = nullptr;
  // This box and the next four members exist only in the DOS dialog, handles_ only in the OS/2
  // one.
  QCheckBox* floppy_ = nullptr;
  QCheckBox* diskless_ = nullptr;
  QCheckBox* non_dos_ = nullptr;
  pm::SpinButton* buffers_ = nullptr;
  QLabel* buffers_label_ = nullptr;
  pm::SpinButton* handles_ = nullptr;
  // Made in both dialogs, but with different contents: a number from 32 to 1024 on DOS, a position
  // in the list of session types on OS/2.
  pm::SpinButton* run_ = nullptr;
  QLabel* run_label_ = nullptr;
};
QM_NOTEBOOK_PAGE(dpGeneral2);

}  // namespace qm::netadmin
