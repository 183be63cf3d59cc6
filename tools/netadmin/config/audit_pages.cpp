// The server's audit options: the events it audits with their thresholds on the first page, the
// uses of shared resources that it audits when they are allowed and when they are refused on the
// second and third.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "formats/resource_record.h"
#include "platform/pm/alarm.h"
#include "tools/common/error_log.h"
#include "tools/netadmin/config/audit_viewer.h"
#include "tools/netadmin/config/config_page.h"

namespace qm::netadmin {
namespace {

constexpr std::string_view kLogSource = "SERVPM.C";

// The two thresholds beside their events: a spin button with its label, usable while the
// event's box is set.
struct Threshold {
  pm::SpinButton* spin = nullptr;
  QLabel* label = nullptr;

  void Enable(bool on) const {
    spin->setEnabled(on);
    label->setEnabled(on);
  }
};

// The access rights as the audit pages list them, with the offset of their ids from the page's
// first box.
constexpr uint16_t kDefaultRights = kRightRead | kRightWrite | kRightCreate | kRightLookUp;

struct RightBox {
  uint32_t offset;
  const char* text;
  uint16_t bit;
};
constexpr RightBox kRightBoxes[] = {
    {0, "~Read File", kRightRead},
    {1, "~Write File", kRightWrite},
    {2, "~Create File", kRightCreate},
    {6, "~Make Directory", kRightMakeDirectory},
    {5, "~Lookup File (DIR)", kRightLookUp},
    {3, "~Delete File", kRightDelete},
    {7, "~Kill Directory", kRightRemoveDirectory},
    {4, "Re~name File", kRightRename},
    {8, "E~xecute Program", kRightExecute},
    {9, "Change File ~Attribute", kRightAttributes},
    {10, "~Indirect File", kRightIndirect},
    {11, "~Physical Access", kRightPhysical},
};

}  // namespace

class dpAudit1 : public ConfigPage {
 public:
  dpAudit1(Admin& admin, uint32_t dialog_id, QWidget* parent)
      : ConfigPage(admin, dialog_id, parent) {
    SetUndoFields({QM_CONFIG_FIELD(auditing), QM_CONFIG_FIELD(audit_events),
                   QM_CONFIG_FIELD(audit_disk_kb), QM_CONFIG_FIELD(audit_cpu_percent)});
    auto* content = new QVBoxLayout;
    auditing_ = MakeOption(1209, "E~nable Server Auditing", &ServerConfigRecord::auditing);
    content->addWidget(auditing_);

    events_ = MakeMaskBoxes({{1219, "Ser~ver Startup", kEventServerStart},
                             {1210, "Log~ins", kEventLogin},
                             {1211, "~Logouts", kEventLogout},
                             {1213, "Print ~Job Finish", kEventPrintFinished},
                             {1212, "P~rint Job Start", kEventPrintStarted},
                             {1214, "Dis~k Space", kEventDiskSpace},
                             {1215, "C~PU Usage", kEventProcessorLoad},
                             {1218, "~User Audit Entry", kEventUserEntries}},
                            &ServerConfigRecord::audit_events, [this] { EnableThresholds(); });
    disk_.spin = MakeSpin(1220, 0, 65535, [this](int value) {
      record().audit_disk_kb = static_cast<uint16_t>(value);
      WriteRecord();
    });
    disk_.label = MakeLabel(1216, "~Min. (kbytes):", disk_.spin);
    cpu_.spin = MakeSpin(1221, 0, 100, [this](int value) {
      record().audit_cpu_percent = static_cast<uint16_t>(value);
      WriteRecord();
    });
    cpu_.label = MakeLabel(1217, "Ma~x. (%):", cpu_.spin);

    auto* grid = new QGridLayout;
    // Startup, logins, logouts and user entries on the left; print jobs and the two thresholds
    // on the right.
    grid->addWidget(events_[0], 0, 0);
    grid->addWidget(events_[1], 1, 0);
    grid->addWidget(events_[2], 2, 0);
    grid->addWidget(events_[7], 3, 0);
    grid->addWidget(events_[3], 0, 1, 1, 2);
    grid->addWidget(events_[4], 1, 1, 1, 2);
    grid->addWidget(events_[5], 2, 1);
    grid->addWidget(disk_.label, 2, 2, Qt::AlignRight);
    grid->addWidget(disk_.spin, 2, 3);
    grid->addWidget(events_[6], 3, 1);
    grid->addWidget(cpu_.label, 3, 2, Qt::AlignRight);
    grid->addWidget(cpu_.spin, 3, 3);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    content->addWidget(MakeGroup("Events", grid));
    // Each threshold follows its event.
    setTabOrder(events_[5], disk_.spin);
    setTabOrder(disk_.spin, events_[6]);
    setTabOrder(events_[6], cpu_.spin);
    setTabOrder(cpu_.spin, events_[7]);

    auto* view = new QHBoxLayout;
    view->addStretch(1);
    view->addWidget(MakeButton(1252, "~View Audit...", [this] { ViewAudit(); }));
    content->addLayout(view);
    SetContent(content);
  }

 protected:
  // The server-start entry's text is written afresh by the server.
  void Prepare() override { record().audit_text1 = {}; }

  void Load() override {
    const ServerConfigRecord& config = record();
    auditing_->setChecked(config.auditing != 0);
    ShowMask(events_, config.audit_events);
    SetSpin(disk_.spin, config.audit_disk_kb);
    SetSpin(cpu_.spin, config.audit_cpu_percent);
    EnableThresholds();
    // The OS/2 server does not audit the end of print jobs.
    events_[3]->setEnabled(admin().edit_mode() != EditMode::kOs2Server);
  }

 private:
  void EnableThresholds() {
    disk_.Enable(events_[5]->isChecked());
    cpu_.Enable(events_[6]->isChecked());
  }

  void ViewAudit() {
    const Status started = StartAuditViewer(admin().control_dir());
    if (started != NO_ERROR) {
      pm::WinAlarm(pm::Alarm::kError);
      tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(started),
                   "The audit log viewer could not be started.");
    }
  }

  QCheckBox* auditing_ = nullptr;
  std::vector<QCheckBox*> events_;
  Threshold disk_;
  Threshold cpu_;
};
QM_NOTEBOOK_PAGE(dpAudit1);

// Pages 2 and 3 differ only in their mask, their text and their ids.
class AccessAuditPage : public ConfigPage {
 public:
  AccessAuditPage(Admin& admin, uint32_t dialog_id, QWidget* parent, const char* title,
                  uint32_t first_id, Le16 ServerConfigRecord::*mask, RecordSpan mask_span,
                  FixedText<17> ServerConfigRecord::*text)
      : ConfigPage(admin, dialog_id, parent), mask_(mask), text_(text) {
    std::vector<MaskBox> boxes;
    for (const RightBox& box : kRightBoxes) {
      boxes.push_back({first_id + box.offset, box.text, box.bit});
    }
    boxes_ = MakeMaskBoxes(boxes, mask, {});
    auto* grid = new QGridLayout;
    for (size_t i = 0; i < boxes_.size(); ++i) {
      grid->addWidget(boxes_[i], static_cast<int>(i % 6), static_cast<int>(i / 6));
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MakeButton(first_id + 12, "~Default", [this] { SetBoxes(kDefaultRights); }));
    buttons->addWidget(MakeButton(first_id + 13, "~Set All", [this] {
      uint16_t all = 0;
      for (const RightBox& box : kRightBoxes) all |= box.bit;
      if (Os2Mode()) all = static_cast<uint16_t>(all & ~kRightPhysical);
      SetBoxes(all, Os2Mode() ? kRightPhysical : 0);
    }));
    buttons->addWidget(MakeButton(first_id + 14, "~Clear All", [this] { SetBoxes(0); }));
    buttons->addStretch(1);
    auto* content = new QVBoxLayout;
    content->addWidget(MakeGroup(title, grid));
    content->addLayout(buttons);
    SetUndoFields({mask_span});
    SetContent(content);
  }

 protected:
  // The page's entry text is written afresh by the server.
  void Prepare() override { record().*text_ = {}; }

  void Load() override {
    ShowMask(boxes_, record().*mask_);
    boxes_.back()->setEnabled(!Os2Mode());
  }

  // An unchanged mask is not written again.
  bool RestoreUndoCopy() override { return UndoCopyDiffers() && ConfigPage::RestoreUndoCopy(); }

 private:
  bool Os2Mode() const { return admin().edit_mode() == EditMode::kOs2Server; }

  // Sets the boxes to `mask`, leaving those of `untouched` as they are, and stores them.
  void SetBoxes(uint16_t mask, uint16_t untouched = 0) {
    const uint16_t shown = ReadMask(boxes_, 0);
    ShowMask(boxes_, static_cast<uint16_t>((mask & ~untouched) | (shown & untouched)));
    record().*mask_ = ReadMask(boxes_, record().*mask_);
    WriteRecord();
  }

  Le16 ServerConfigRecord::*mask_;
  FixedText<17> ServerConfigRecord::*text_;
  std::vector<QCheckBox*> boxes_;
};

class dpAudit2 : public AccessAuditPage {
 public:
  dpAudit2(Admin& admin, uint32_t dialog_id, QWidget* parent)
      : AccessAuditPage(admin, dialog_id, parent, "Access Allowed", 1222,
                        &ServerConfigRecord::audit_granted_rights,
                        QM_CONFIG_FIELD(audit_granted_rights), &ServerConfigRecord::audit_text2) {}
};
QM_NOTEBOOK_PAGE(dpAudit2);

class dpAudit3 : public AccessAuditPage {
 public:
  dpAudit3(Admin& admin, uint32_t dialog_id, QWidget* parent)
      : AccessAuditPage(admin, dialog_id, parent, "Access Denied", 1237,
                        &ServerConfigRecord::audit_denied_rights,
                        QM_CONFIG_FIELD(audit_denied_rights), &ServerConfigRecord::audit_text3) {}
};
QM_NOTEBOOK_PAGE(dpAudit3);

}  // namespace qm::netadmin
