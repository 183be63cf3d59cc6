/*
 * Lets the user change who holds which rights on a resource and, for some directories, on the
 * templates below it. The row chosen in the files box picks an access list, the row chosen in the
 * entries box picks an entry of it, and the check boxes show that entry's rights. Row numbers
 * double as indexes into the templates and the access list, so box and data must change together.
 * Edits go at once into the caller's item and the dialog's own templates; the templates reach
 * storage only on OK. Names come from a small second dialog that checks and upper-cases them.
 */
#include "tools/netadmin/resources/access_editor.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>
#include <QValidator>

#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_items.h"
#include "tools/common/entry_filters.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/netadmin/resources/resource_dialog.h"
#include "tools/netadmin/store/resource_type.h"

namespace qm::netadmin {

namespace {

// Ids of the controls. The lookups by id in the constructor depend on each button having been made
// under the same number.
constexpr uint32_t kFiles = 3010;
constexpr uint32_t kTemplateAdd = 3011;
constexpr uint32_t kTemplateDelete = 3012;
constexpr uint32_t kTemplateEdit = 3013;
constexpr uint32_t kEntries = 3014;
constexpr uint32_t kEntryAdd = 3015;
constexpr uint32_t kEntryDelete = 3016;
constexpr uint32_t kEntryEdit = 3017;
constexpr uint32_t kDefault = 3019;
constexpr uint32_t kSetAll = 3020;
constexpr uint32_t kClearAll = 3021;
constexpr uint32_t kTemplateField = 3910;
constexpr uint32_t kUserField = 4010;

constexpr uint16_t kTitleAddTemplate = 9944;
constexpr uint16_t kTitleEditTemplate = 9945;
constexpr uint16_t kTitleAddUser = 9942;
constexpr uint16_t kTitleEditUser = 9943;

constexpr uint16_t kMsgReadFailure = 10061;
constexpr uint16_t kMsgWriteFailure = 10062;
constexpr uint16_t kMsgTemplateListError = 10063;
constexpr uint16_t kMsgEntryListError = 10064;
constexpr uint16_t kMsgBaseEntry = 10066;
constexpr uint16_t kMsgDeleteEntry = 10067;
constexpr uint16_t kMsgNoRoomEntries = 10068;
constexpr uint16_t kMsgNeedBackslash = 10069;
constexpr uint16_t kMsgBaseTemplate = 10070;
constexpr uint16_t kMsgDeleteTemplate = 10071;
constexpr uint16_t kMsgNoRoomTemplates = 10073;
constexpr uint16_t kMsgDuplicateTemplate = 10146;
constexpr uint16_t kMsgDuplicateEntry = 10147;

// Each log entry made through Report carries this name together with the line number of the call.
constexpr char kSource[] = "RESCACL.C";
// The header keeps the number of templates in a uint8_t, so 255 is the most it can hold; a 256th
// would be stored as 0.
constexpr size_t kMaxTemplates = 255;
constexpr int kTemplatePathMax = 127;
constexpr int kUserNameMax = 16;
// One more than the 127 characters given to a path field, so the cut in OnOk takes nothing from a
// path that fits its field.
constexpr int kNameRead = 128;

// Ties a check box to one bit of the rights word; the "~" in the text marks the mnemonic letter.
struct RightBox {
  uint32_t id;
  const char* text;
  uint16_t bit;
};
// The order is the order on the screen, and the index of a row here is also its index in rights_,
// so both arrays must keep the same length.
constexpr std::array<RightBox, 12> kRightBoxes = {{
    {3022, "~Read File", kRightRead},
    {3023, "~Write File", kRightWrite},
    {3024, "~Create File", kRightCreate},
    {3025, "~Make Directory", kRightMakeDirectory},
    {3026, "~Lookup File", kRightLookUp},
    {3027, "~Delete File", kRightDelete},
    {3028, "~Kill Directory", kRightRemoveDirectory},
    {3029, "Re~name File", kRightRename},
    {3030, "~Exec Program", kRightExecute},
    {3031, "~Physical Access", kRightPhysical},
    {3032, "File ~Attributes", kRightAttributes},
    {3033, "~Indirect Files", kRightIndirect},
}};

// Characters that a template's path may not hold: it is a pattern of names below the shared
// directory.
constexpr std::string_view kTemplateRefused = "+=[]|?<>,/ \";:";

// Drops the refused characters of a template path, however they came in, and upper-cases the
// rest.
class TemplatePathValidator : public QValidator {
 public:
  using QValidator::QValidator;

  // Always answers Acceptable, because the text is repaired in place instead of being refused. The
  // cursor moves back by one for each character dropped in front of it: "\A?B" with the cursor at
  // 4 becomes "\AB" with the cursor at 3.
  State validate(QString& input, int& pos) const override {
    std::string text = pm::ToPm(input);
    std::string kept;
    int removed_before_cursor = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (kTemplateRefused.find(text[i]) != std::string_view::npos) {
        if (static_cast<int>(i) < pos) ++removed_before_cursor;
        continue;
      }
      kept.push_back(text[i]);
    }
    // A single alarm sounds however many characters were dropped, as after a paste.
    if (kept.size() != text.size()) pm::WinAlarm(pm::Alarm::kWarning);
    input = pm::FromPm(CountryUpper(kept));
    pos -= removed_before_cursor;
    return Acceptable;
  }
};

// OnOk applies this same list again before a path is taken. "*" is not on the list, so patterns
// such as "\DOCS\*.TXT" pass.
bool IsTemplatePathText(std::string_view text) {
  return text.find_first_of(kTemplateRefused) == std::string_view::npos;
}

// The message call is an argument of the log call, so it runs first and its result is what gets
// logged. This form also passes a status code into the message.
void Report(QWidget* owner, uint16_t line, uint16_t id, unsigned code) {
  tools::erLog(kSource, line, 0, tools::Msg(owner, id, code));
}
void Report(QWidget* owner, uint16_t line, uint16_t id) {
  tools::erLog(kSource, line, 0, tools::Msg(owner, id));
}

// The lines that the entries list shows, one per entry, the everybody entry last.
std::vector<AclDecoded> DecodeList(const AclEntryList& list) {
  // Each decode returns the position of the next entry, or nothing after the last, which ends the
  // loop. The index in the result is therefore the entry's number in the list and its row in the
  // box.
  std::vector<AclDecoded> entries;
  std::optional<size_t> at = AclFindEntry(list, 0);
  while (at) {
    AclDecoded decoded;
    at = AclDecodeEntry(list, *at, decoded);
    entries.push_back(std::move(decoded));
  }
  return entries;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

dpGetName::dpGetName(QWidget* owner, Admin& admin, bool template_path, bool adding,
                     const std::string& name)
    : QDialog(owner), template_path_(template_path) {
  // One flag picks the id, title, field length and input filter, so the two forms of the dialog
  // share all the other code.
  const uint32_t id = template_path ? kTemplateId : kUserId;
  pm::SetId(this, id);
  setWindowTitle(pm::TableMnemonic(template_path ? (adding ? kTitleAddTemplate : kTitleEditTemplate)
                                                 : (adding ? kTitleAddUser : kTitleEditUser)));
  field_ = MakeField(this, template_path ? kTemplateField : kUserField,
                     template_path ? kTemplatePathMax : kUserNameMax,
                     template_path ? tr("Path or file") : tr("User or group name"));
  // The filter goes in before the starting text is set, so it is in place for whatever the field
  // receives later.
  if (template_path) {
    field_->setValidator(new TemplatePathValidator(field_));
  } else {
    tools::InstallUsrEntryFilter(field_);
  }
  field_->setText(pm::FromPm(name));
  field_->selectAll();
  field_->setMinimumWidth(field_->fontMetrics().averageCharWidth() * (template_path ? 48 : 24));

  auto* form = new QFormLayout;
  form->addRow(MakeLabel(this, 0, template_path ? "~Path/file:" : "~User/Group name:", field_),
               field_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addLayout(MakeDialogButtons(this, id, admin));
  // The OK button is looked up by id, so this must follow MakeDialogButtons, which creates it.
  connect(pm::Item<QPushButton>(this, kDidOk), &QPushButton::clicked, this, [this] { OnOk(); });
  field_->setFocus();
}

// Takes the name only when it passes every check; otherwise the dialog stays open with the focus
// back in the field, and name_ keeps its old value.
void dpGetName::OnOk() {
  std::string text = FieldText(field_).substr(0, kNameRead);
  // A path is held against the refused characters, a user or group name only against blanks: "ANN
  // LEE" is refused.
  const bool refused =
      template_path_ ? !IsTemplatePathText(text) : text.find(' ') != std::string::npos;
  if (text.empty() || refused) {
    pm::WinAlarm(pm::Alarm::kWarning);
    field_->setFocus();
    return;
  }
  // A template path must start at the shared directory's root: "DOCS\*.TXT" brings up the message,
  // while "\docs\*.txt" is accepted and becomes "\DOCS\*.TXT".
  if (template_path_ && !text.starts_with('\\')) {
    tools::Msg(this, kMsgNeedBackslash);
    field_->setFocus();
    return;
  }
  // Upper-casing here is what lets the duplicate checks of the editor compare names with a plain
  // ==.
  name_ = CountryUpper(std::move(text));
  accept();
}

// ---------------------------------------------------------------------------------------------

AclEditorDlgProc::AclEditorDlgProc(QWidget* owner, Admin& admin, ResourceItem& item)
    : QDialog(owner),
      admin_(admin),
      item_(item),
      dialog_id_(item.global == 0 && item.resource_class == kClassDirectory ? kTemplatesId
                                                                            : kPlainId) {
  // dialog_id_ is more than a window id: has_templates() tests it, and with that it decides
  // whether the files row exists at all. files_ stays null in the plain form.
  pm::SetId(this, dialog_id_);
  setWindowTitle(tr("Access Control") + " (" + pm::FromPm(item.name) + ")");

  auto* layout = new QVBoxLayout(this);
  // Builds a labelled box with three buttons beside it. The box is returned through the reference,
  // which sets files_ or entries_ itself.
  const auto make_row = [this](uint32_t list_id, const char* label, QComboBox*& combo,
                               std::array<std::pair<uint32_t, const char*>, 3> buttons,
                               const QString& accessible) {
    auto* row = new QHBoxLayout;
    combo = new QComboBox(this);
    pm::SetId(combo, list_id);
    combo->setAccessibleName(accessible);
    combo->setMinimumContentsLength(20);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* form = new QVBoxLayout;
    form->addWidget(MakeLabel(this, 0, label, combo));
    form->addWidget(combo);
    row->addLayout(form, 1);
    for (const auto& [id, text] : buttons) {
      QPushButton* button = MakeButton(this, id, text);
      row->addWidget(button, 0, Qt::AlignBottom);
    }
    return row;
  };
  if (has_templates()) {
    layout->addLayout(make_row(
        kFiles, "~Files Affected", files_,
        {{{kTemplateAdd, "Add..."}, {kTemplateDelete, "Delete"}, {kTemplateEdit, "Edit..."}}},
        tr("Files affected")));
  }
  layout->addLayout(
      make_row(kEntries, "~Users/Groups Affected", entries_,
               {{{kEntryAdd, "Add..."}, {kEntryDelete, "Delete"}, {kEntryEdit, "Edit..."}}},
               tr("Users and groups affected")));

  auto* rights = new QGroupBox(tr("Rights"), this);
  auto* grid = new QGridLayout(rights);
  for (size_t i = 0; i < kRightBoxes.size(); ++i) {
    auto* box = new QCheckBox(pm::MnemonicText(kRightBoxes[i].text), rights);
    pm::SetId(box, kRightBoxes[i].id);
    rights_[i] = box;
    // Fills two columns of six from the top down: index 7 goes to row 1, column 1. The preset
    // buttons then take row 6 across both columns.
    grid->addWidget(box, static_cast<int>(i % 6), static_cast<int>(i / 6));
    const uint16_t bit = kRightBoxes[i].bit;
    // clicked reports only the user's own clicks. ShowAclRights sets the boxes from the program,
    // and with toggled each of those changes would be written back as an edit.
    connect(box, &QCheckBox::clicked, this,
            [this, bit](bool checked) { RightClicked(bit, checked); });
  }
  auto* presets = new QHBoxLayout;
  for (const auto& [id, text] : {std::pair{kDefault, "Default"}, std::pair{kSetAll, "Set All"},
                                 std::pair{kClearAll, "Clear All"}}) {
    presets->addWidget(MakeButton(rights, id, text));
  }
  presets->addStretch(1);
  grid->addLayout(presets, 6, 0, 1, 2);
  layout->addWidget(rights);
  layout->addLayout(MakeDialogButtons(this, dialog_id_, admin));

  // The template buttons exist only in the form with templates, so they may be looked up only
  // there.
  if (has_templates()) {
    connect(pm::Item<QPushButton>(this, kTemplateAdd), &QPushButton::clicked, this,
            [this] { AddTemplate(); });
    connect(pm::Item<QPushButton>(this, kTemplateDelete), &QPushButton::clicked, this,
            [this] { DeleteTemplate(); });
    connect(pm::Item<QPushButton>(this, kTemplateEdit), &QPushButton::clicked, this,
            [this] { EditTemplate(); });
  }
  connect(pm::Item<QPushButton>(this, kEntryAdd), &QPushButton::clicked, this,
          [this] { AddEntry(); });
  connect(pm::Item<QPushButton>(this, kEntryDelete), &QPushButton::clicked, this,
          [this] { DeleteEntry(); });
  connect(pm::Item<QPushButton>(this, kEntryEdit), &QPushButton::clicked, this,
          [this] { EditEntry(); });
  connect(pm::Item<QPushButton>(this, kDefault), &QPushButton::clicked, this,
          [this] { SetRights(DefaultResourceRights(item_.kind, item_.resource_class)); });
  connect(pm::Item<QPushButton>(this, kSetAll), &QPushButton::clicked, this, [this] {
    uint16_t all = AllResourceRights(item_.kind, item_.resource_class);
    // Physical access is not offered when an OS/2 server is edited; its check box is disabled
    // below, and Set All must not turn on a right that the user could not then clear by its box.
    if (admin_.edit_mode() == EditMode::kOs2Server) all &= ~uint16_t{kRightPhysical};
    SetRights(all);
  });
  connect(pm::Item<QPushButton>(this, kClearAll), &QPushButton::clicked, this,
          [this] { SetRights(0); });
  connect(pm::Item<QPushButton>(this, kDidOk), &QPushButton::clicked, this, [this] { OnOk(); });

  if (has_templates()) {
    // On failure the constructor stops before the lists are filled. The message belongs to the
    // owner because this dialog will not be shown, and ready_ tells OpenAclEditor to give up.
    if (Status status = ReadResourceTemplates(admin.control_dir(), item.name, templates_)) {
      Report(owner, __LINE__, kMsgReadFailure, status);
      ready_ = false;
      return;
    }
    connect(files_, &QComboBox::currentIndexChanged, this, [this] { TemplateSelected(); });
  }
  connect(entries_, &QComboBox::currentIndexChanged, this, [this] { EntrySelected(); });
  if (has_templates()) {
    FillTemplateList();
    files_->setCurrentIndex(0);
  }
  FillAclEntryList();
  // The fill functions block the boxes' signals, so the selection handlers cannot be relied on to
  // have run. Calling them directly sets the buttons and the rights for the first rows.
  EntrySelected();
  TemplateSelected();
  if (admin.edit_mode() == EditMode::kOs2Server) tools::EnableDlgItem(this, 3031, false);
}

// The files box has one row more than templates_: with three templates, rows 0 to 2 are templates
// and row 3, the "*", gives -1. No selection gives -1 too.
int AclEditorDlgProc::SelectedTemplate() const {
  if (!has_templates()) return -1;
  const int row = files_->currentIndex();
  return row >= 0 && row < static_cast<int>(templates_.size()) ? row : -1;
}

// Returns a reference into the live data, so a change through it is an edit. A reference to a
// template's list dies when templates_ grows or shrinks; fetch it anew after that.
AclEntryList& AclEditorDlgProc::SelectedAccessList() {
  const int row = SelectedTemplate();
  return row >= 0 ? templates_[static_cast<size_t>(row)].acl : item_.header.acl;
}

void AclEditorDlgProc::FillTemplateList() {
  // Clearing and refilling would otherwise fire the selection handler while rows and templates do
  // not yet match.
  const QSignalBlocker quiet(files_);
  files_->clear();
  for (const ResourceRecord& record : templates_) {
    files_->addItem(pm::FromPm(record.path_text()), 0);
  }
  files_->addItem("*", 1);
  // The extra one is the "*" row for the resource itself.
  if (files_->count() != static_cast<int>(templates_.size()) + 1) {
    Report(this, __LINE__, kMsgTemplateListError);
  }
}

// Rebuilds the entries for the list now selected and goes back to row 0. The caller must follow
// with EntrySelected, since the change of row is not signalled.
void AclEditorDlgProc::FillAclEntryList() {
  const QSignalBlocker quiet(entries_);
  entries_->clear();
  const std::vector<AclDecoded> entries = DecodeList(SelectedAccessList());
  for (const AclDecoded& entry : entries) entries_->addItem(pm::FromPm(entry.name));
  if (entries_->count() != static_cast<int>(entries.size())) {
    Report(this, __LINE__, kMsgEntryListError);
  }
  entries_->setCurrentIndex(0);
}

// Reads the rights from the stored list rather than from the boxes, so the screen shows what was
// really kept. Without an entry, all boxes are cleared.
void AclEditorDlgProc::ShowAclRights() {
  uint16_t rights = 0;
  const AclEntryList& list = SelectedAccessList();
  if (const std::optional<size_t> at = AclFindEntry(list, SelectedEntry())) {
    AclDecoded decoded;
    (void)AclDecodeEntry(list, *at, decoded);
    rights = decoded.rights;
  }
  for (size_t i = 0; i < kRightBoxes.size(); ++i) {
    rights_[i]->setChecked((rights & kRightBoxes[i].bit) != 0);
  }
}

// A new access list means new entries, so the entries are refilled before the rights are shown.
// Edit and Delete are disabled on the "*" row, which stands for the resource and not for a
// template.
void AclEditorDlgProc::TemplateSelected() {
  if (has_templates()) {
    FillAclEntryList();
    const bool on_template = SelectedTemplate() >= 0;
    tools::EnableDlgItem(this, kTemplateEdit, on_template);
    tools::EnableDlgItem(this, kTemplateDelete, on_template);
  }
  EntrySelected();
}

// The everybody entry can be neither renamed nor deleted, so both buttons are off for it; its
// rights can still be changed.
void AclEditorDlgProc::EntrySelected() {
  const AclEntryList& list = SelectedAccessList();
  const std::optional<size_t> at = AclFindEntry(list, SelectedEntry());
  const bool named = at && !AclIsEverybody(list, *at);
  tools::EnableDlgItem(this, kEntryEdit, named);
  tools::EnableDlgItem(this, kEntryDelete, named);
  ShowAclRights();
}

// The one path by which rights are changed: the check boxes and the three preset buttons all end
// here. The entry is decoded, given the new rights and put back under the same number, so its name
// is kept.
void AclEditorDlgProc::SetRights(uint16_t rights) {
  AclEntryList& list = SelectedAccessList();
  const int n = SelectedEntry();
  if (const std::optional<size_t> at = AclFindEntry(list, n)) {
    AclDecoded decoded;
    (void)AclDecodeEntry(list, *at, decoded);
    decoded.rights = rights;
    (void)AclReplaceEntry(list, decoded, n);
  }
  ShowAclRights();
}

// Changes a single bit of the stored rights and leaves the others as they are. With read and write
// held, clearing write passes on read alone.
void AclEditorDlgProc::RightClicked(uint16_t bit, bool checked) {
  const AclEntryList& list = SelectedAccessList();
  uint16_t rights = 0;
  if (const std::optional<size_t> at = AclFindEntry(list, SelectedEntry())) {
    AclDecoded decoded;
    (void)AclDecodeEntry(list, *at, decoded);
    rights = decoded.rights;
  }
  SetRights(checked ? rights | bit : rights & ~bit);
}

void AclEditorDlgProc::AddTemplate() {
  if (!has_templates()) return pm::WinAlarm(pm::Alarm::kError);
  // Checked before the name is asked for, so the user does not type a path that cannot be added.
  if (templates_.size() >= kMaxTemplates) {
    tools::Msg(this, kMsgNoRoomTemplates);
    return;
  }
  dpGetName ask(this, admin_, true, true, {});
  if (ask.exec() != QDialog::Accepted) return;
  for (const ResourceRecord& record : templates_) {
    if (record.path_text() == ask.name()) {
      tools::Msg(this, kMsgDuplicateTemplate, ask.name().c_str());
      return;
    }
  }
  ResourceRecord record{};
  // A new template starts with a single entry, everybody, holding the default rights of the shared
  // resource's type.
  record.acl = AclEntryList::Everybody(DefaultResourceRights(item_.kind, item_.resource_class));
  SetResourcePath(record, ask.name());
  record.template_count = kTemplateMark;
  // The new template goes in front of the selected one. With "*" selected the position is the
  // number of templates, which puts it last but still above "*".
  const int selected = SelectedTemplate();
  const int at = selected >= 0 ? selected : static_cast<int>(templates_.size());
  // The record goes in before its row, so that row numbers and indexes agree again when the
  // selection handler runs.
  templates_.insert(templates_.begin() + at, record);
  {
    const QSignalBlocker quiet(files_);
    files_->insertItem(at, pm::FromPm(record.path_text()), 0);
  }
  files_->setCurrentIndex(at);
  TemplateSelected();
}

// Removes the record and its row together after a question. The row below moves up and is
// selected; there is always one, because "*" cannot be deleted.
void AclEditorDlgProc::DeleteTemplate() {
  if (!has_templates()) return pm::WinAlarm(pm::Alarm::kError);
  const int selected = SelectedTemplate();
  if (selected < 0) {
    tools::Msg(this, kMsgBaseTemplate);
    return;
  }
  pm::WinAlarm(pm::Alarm::kWarning);
  if (tools::Ask(this, pm::MbButtons::kYesNo, kMsgDeleteTemplate) != pm::MbAnswer::kYes) return;
  templates_.erase(templates_.begin() + selected);
  {
    const QSignalBlocker quiet(files_);
    files_->removeItem(selected);
    files_->setCurrentIndex(selected);
  }
  TemplateSelected();
}

// Changes only the path; the template keeps its access list and its place.
void AclEditorDlgProc::EditTemplate() {
  if (!has_templates()) return pm::WinAlarm(pm::Alarm::kError);
  const int selected = SelectedTemplate();
  if (selected < 0) return;
  ResourceRecord& record = templates_[static_cast<size_t>(selected)];
  dpGetName ask(this, admin_, true, false, std::string(record.path_text()));
  if (ask.exec() != QDialog::Accepted) return;
  SetResourcePath(record, ask.name());
  // The row is set from the record and not from the typed name, so it shows the path as stored.
  files_->setItemText(selected, pm::FromPm(record.path_text()));
}

void AclEditorDlgProc::AddEntry() {
  dpGetName ask(this, admin_, false, true, {});
  if (ask.exec() != QDialog::Accepted) return;
  const std::string& name = ask.name();
  AclEntryList& list = SelectedAccessList();
  // "*" counts as taken from the start, since it is the name of the everybody entry.
  bool duplicate = name == "*";
  for (const AclDecoded& entry : DecodeList(list)) duplicate = duplicate || entry.name == name;
  if (duplicate) {
    tools::Msg(this, kMsgDuplicateEntry, name.c_str());
    return;
  }
  // Inserting in front of the selected row keeps everybody last: with ANN, BOB, * and BOB
  // selected, a new CARL gives ANN, CARL, BOB, *.
  const int at = std::max(0, SelectedEntry());
  const AclDecoded decoded{name, DefaultResourceRights(item_.kind, item_.resource_class)};
  // The list can refuse an entry for lack of room. The box is touched only after the list has
  // taken it, so the two stay in step.
  if (!AclInsertEntry(list, decoded, at)) {
    tools::Msg(this, kMsgNoRoomEntries);
    return;
  }
  {
    const QSignalBlocker quiet(entries_);
    entries_->insertItem(at, pm::FromPm(name));
    entries_->setCurrentIndex(at);
  }
  EntrySelected();
}

void AclEditorDlgProc::DeleteEntry() {
  AclEntryList& list = SelectedAccessList();
  const int n = SelectedEntry();
  const std::optional<size_t> at = AclFindEntry(list, n);
  if (!at) return;
  // Everybody must stay, as the last entry of the list; this holds even if the button's state did
  // not prevent the click.
  if (AclIsEverybody(list, *at)) {
    tools::Msg(this, kMsgBaseEntry);
    return;
  }
  pm::WinAlarm(pm::Alarm::kWarning);
  if (tools::Ask(this, pm::MbButtons::kYesNo, kMsgDeleteEntry) != pm::MbAnswer::kYes) return;
  if (!AclDeleteEntry(list, n)) return;
  {
    const QSignalBlocker quiet(entries_);
    entries_->removeItem(n);
    // Row n now holds the entry that followed the deleted one; everybody is never removed, so such
    // a row exists.
    entries_->setCurrentIndex(n);
  }
  EntrySelected();
}

void AclEditorDlgProc::EditEntry() {
  AclEntryList& list = SelectedAccessList();
  const int n = SelectedEntry();
  const std::optional<size_t> at = AclFindEntry(list, n);
  if (!at || AclIsEverybody(list, *at)) return;
  AclDecoded decoded;
  (void)AclDecodeEntry(list, *at, decoded);
  dpGetName ask(this, admin_, false, false, decoded.name);
  if (ask.exec() != QDialog::Accepted) return;
  // "*" is the everybody entry's: a named entry never becomes one.
  if (ask.name() == "*") {
    tools::Msg(this, kMsgDuplicateEntry, ask.name().c_str());
    return;
  }
  decoded.name = ask.name();
  // The entry is replaced whole, with its rights unchanged. A new name can fail to fit, and then
  // the row keeps the old text.
  if (!AclReplaceEntry(list, decoded, n)) {
    tools::Msg(this, kMsgNoRoomEntries);
    return;
  }
  entries_->setItemText(n, pm::FromPm(decoded.name));
}

// Templates are written before the header's count is changed. If the write fails, the dialog stays
// open with the edits intact, and the count still has its old value.
void AclEditorDlgProc::OnOk() {
  if (has_templates()) {
    if (Status status = WriteResourceTemplates(admin_.control_dir(), item_.name, templates_)) {
      Report(this, __LINE__, kMsgWriteFailure, status);
      return;
    }
    item_.header.template_count = static_cast<uint8_t>(templates_.size());
  }
  accept();
}

// Edits reach the item even when the dialog is cancelled, so the caller must use its copy only
// when this returns true.
bool OpenAclEditor(QWidget* owner, Admin& admin, ResourceItem& item) {
  AclEditorDlgProc editor(owner, admin, item);
  if (!editor.ready()) return false;
  return editor.exec() == QDialog::Accepted;
}

}  // namespace qm::netadmin
