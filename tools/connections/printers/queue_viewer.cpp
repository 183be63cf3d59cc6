/*
 * Shows a server's print queue as a list that a timer reads again, and the details of one job in a
 * second dialog. JobsList reads the queue, filters it, sorts the lines and rebuilds the list;
 * SetJobButtons then looks up the selected job anew to set the buttons. Jobs are tracked by
 * sequence number, kept in each item's Qt::UserRole, since rows change between readings.
 * ControlQueue sends a command for that number and then refreshes. FindJob goes through ReadQueue,
 * so each change of selection costs another reading of the queue from its start.
 */
#include "tools/connections/printers/queue_viewer.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <array>

#include "base/text.h"
#include "client/api/nos.h"
#include "platform/pm/alarm.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/msg.h"
#include "tools/connections/drives/connect.h"
#include "tools/connections/drives/connection_text.h"

namespace qm::connections {

namespace {

constexpr uint32_t kMsgNetworkError = 9019;
constexpr uint16_t kAmText = 8024;
constexpr uint16_t kPmText = 8025;
constexpr uint16_t kYesText = 8027;
constexpr uint16_t kNoText = 8028;
constexpr uint16_t kNotApplicable = 8038;

// Command codes for NOSControlQueue, which the four action buttons pass through ControlQueue.
constexpr uint16_t kRushJob = 9;
constexpr uint16_t kDeleteJob = 6;
constexpr uint16_t kHoldJob = 7;
constexpr uint16_t kReleaseJob = 8;
// NOSControlQueue's index for a job named by its sequence number.
constexpr uint16_t kBySequence = 65535;

constexpr uint32_t kDetailComment = 910;
constexpr uint32_t kDetailUser = 912;
constexpr uint32_t kDetailMachine = 914;
constexpr uint32_t kDetailSent = 916;
constexpr uint32_t kDetailPrint = 918;
constexpr uint32_t kDetailSize = 920;
constexpr uint32_t kDetailCopies = 922;
constexpr uint32_t kDetailStatus = 924;
constexpr uint32_t kDetailDelete = 926;
constexpr size_t kDetailCommentWidth = 40;

// Where the columns begin, in percent of the list's width.
constexpr std::array<int, 5> asTab = {0, 10, 33, 50, 75};

// Besides the texts of the details dialog, this holds the status texts whose ids JobStatusStringId
// returns; a new id in its table needs an entry here.
static const pm::Strings kStrings{
    {kAmText, "AM"},    {kPmText, "PM"},         {kYesText, "Yes"},  {kNoText, "No"},
    {8029, "Held"},     {8030, "Waiting"},       {8031, "Printing"}, {8032, "Error"},
    {8033, "Rush"},     {8034, "Cancelled"},     {8035, "Timeout"},  {8036, "Updating"},
    {8037, "Complete"}, {kNotApplicable, "n/a"},
};

// "View my jobs only", for as long as the program runs.
bool fMyJobsOnly = true;

// A string that is not found gives an empty text, so a missing id shows as a blank and not as an
// error.
std::string Table(uint16_t id) {
  const std::optional<std::string_view> text = pm::LoadString(id);
  return text ? std::string(*text) : std::string();
}

QPushButton* AddButton(QDialogButtonBox* box, const char* text, const char* name, uint32_t id,
                       QDialogButtonBox::ButtonRole role = QDialogButtonBox::ActionRole) {
  QPushButton* button = tools::AddButton(box, text, role, name, id);
  // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would then
  // take Enter away from the dialog's default button.
  button->setAutoDefault(false);
  return button;
}

// Help, and F1 anywhere in the dialog.
void AddHelp(QDialog* dialog, QDialogButtonBox* box, uint32_t dialog_id) {
  QPushButton* help = AddButton(box, "Help", "help", 0, QDialogButtonBox::HelpRole);
  // Clearing the lowest bit leads from an odd dialog id to the even id of its help panel, as 801
  // would give 800; even ids stay as they are.
  const auto show = [dialog, dialog_id] { pm::ShowHelpPanel(dialog, dialog_id & ~1U); };
  QObject::connect(help, &QPushButton::clicked, dialog, show);
  auto* key = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
  QObject::connect(key, &QShortcut::activated, dialog, show);
}

// Draws each tab-separated column of an item at its column's start.
class JobColumns : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    const QStringList columns = plain.text.split(u'\t');
    // With the text taken out, the style draws no text of its own, which would otherwise lie under
    // the columns drawn below.
    plain.text.clear();
    // The background (and the selection's colour) first, then the texts over it.
    plain.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->save();
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    for (int i = 0; i < columns.size() && i < static_cast<int>(asTab.size()); ++i) {
      // In a row that starts at 0 and is 400 pixels wide, the second column runs from 40 to 132
      // (10 and 33 percent). Its cell keeps 2 pixels free on each side, so it starts at 42 and is
      // 88 wide.
      const int left =
          option.rect.left() + option.rect.width() * asTab[static_cast<size_t>(i)] / 100;
      const int right =
          i + 1 < static_cast<int>(asTab.size())
              ? option.rect.left() + option.rect.width() * asTab[static_cast<size_t>(i) + 1] / 100
              : option.rect.right();
      const QRect cell(left + 2, option.rect.top(), right - left - 4, option.rect.height());
      painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        option.fontMetrics.elidedText(columns[i], Qt::ElideRight, cell.width()));
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QStringList columns = index.data().toString().split(u'\t');
    // The last column starts at 75 percent, and the room for its text is estimated from the
    // average character width. split() returns at least one part, so back() is valid even for an
    // empty text.
    const int width =
        option.rect.width() * asTab.back() / 100 +
        option.fontMetrics.averageCharWidth() * static_cast<int>(columns.back().size());
    return {width, option.fontMetrics.height() + 2};
  }
};

// The headings above the job list, at the columns' starts.
class JobHeadings : public QWidget {
 public:
  // The list is not owned, and it must have the same parent as this widget, because paintEvent
  // maps both into the parent's coordinates to find the offset between them.
  explicit JobHeadings(QWidget* list, QWidget* parent) : QWidget(parent), list_(list) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {200, fontMetrics().height() + 4}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    static const std::array<const char*, 5> kHeadings = {"Seq #", "Destination", "Status", "From",
                                                         "Comment"};
    QPainter painter(this);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    // The list's items begin where its viewport does.
    const int origin = list_->mapTo(parentWidget(), QPoint(list_->contentsRect().left(), 0)).x() -
                       mapTo(parentWidget(), QPoint(0, 0)).x();
    const int width = list_->contentsRect().width();
    for (size_t i = 0; i < kHeadings.size(); ++i) {
      const int left = origin + width * asTab[i] / 100 + 2;
      const int right =
          i + 1 < kHeadings.size() ? origin + width * asTab[i + 1] / 100 - 2 : origin + width;
      const QString text =
          painter.fontMetrics().elidedText(tr(kHeadings[i]), Qt::ElideRight, right - left);
      painter.drawText(QRect(left, 0, right - left, height()), Qt::AlignLeft | Qt::AlignVCenter,
                       text);
    }
  }

 private:
  QWidget* list_;
};

QLabel* DetailField(QWidget* parent, uint32_t id, const QString& name) {
  auto* field = new QLabel(parent);
  pm::SetId(field, id);
  // The comment and the names come from the job. Left to choose the format itself, QLabel could
  // take a comment with tags in it for rich text.
  field->setTextFormat(Qt::PlainText);
  field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  field->setAccessibleName(name);
  field->setFrameShape(QFrame::StyledPanel);
  field->setMinimumWidth(field->fontMetrics().averageCharWidth() * 30);
  return field;
}

}  // namespace

// Starts at index 0 and lets NOSGetQueue move the index on. Any status but NO_ERROR ends the
// reading, so a call that fails leaves the entries read so far, possibly none, and callers cannot
// tell that from a short queue.
std::vector<QUEUE_ENTRY> ReadQueue(const std::string& server_path) {
  std::vector<QUEUE_ENTRY> entries;
  uint16_t index = 0;
  QUEUE_ENTRY entry{};
  // A queue has fewer entries than indexes; the bound keeps a confused server from looping.
  for (uint32_t calls = 0; calls <= UINT16_MAX; ++calls) {
    const uint16_t asked = index;
    if (NOSGetQueue(&index, &entry, server_path.c_str()) != NO_ERROR) break;
    entries.push_back(entry);
    // An index that did not move would ask for the same place again; the entry just read is still
    // kept.
    if (index == asked) break;
  }
  return entries;
}

// Takes a new reading on every call, so the copy returned shows the job as it is now. Nothing
// comes back once the job has left the queue, or when the reading ends before reaching it.
std::optional<QUEUE_ENTRY> FindJob(const std::string& server_path, uint32_t sequence) {
  for (const QUEUE_ENTRY& entry : ReadQueue(server_path)) {
    if (entry.QE_type == kQueuePrintJob && entry.QE_sequence == sequence) return entry;
  }
  return std::nullopt;
}

bool dpViewPrint::my_jobs_only() { return fMyJobsOnly; }

// The order matters here: super_q_ is settled before the check box is set up and before the first
// JobsList, which both depend on it.
dpViewPrint::dpViewPrint(Connections& state, QWidget* owner, const PrinterEntry& printer)
    : QDialog(owner), state_(state) {
  pm::SetId(this, kViewPrintDialog);
  // For a path that ends in \\SRV\@LASER this gives @LASER, which JobListed compares with
  // destinations, and the next line keeps \\SRV for the queue calls.
  resource_ = std::string(AfterLastBackslash(printer.path));
  server_path_ = std::string(BeforeLastBackslash(ServerPart(printer.path)));
  setWindowTitle(tr("Print Queue") + QStringLiteral(" (%1)").arg(pm::FromPm(resource_)));

  USER_ACCOUNT account{};
  // The privilege is looked at only if the call succeeded. A failure counts as having none, which
  // limits the list to this machine's jobs and keeps Rush disabled.
  super_q_ = NOSGetAccount(&account, (server_path_ + "\\").c_str()) == NO_ERROR &&
             (account.UA_privilege & kPrivilegeQ) != 0;

  jobs_ = new QListWidget(this);
  pm::SetId(jobs_, kJobList);
  jobs_->setAccessibleName(tr("Print jobs"));
  jobs_->setItemDelegate(new JobColumns(jobs_));
  jobs_->setSelectionMode(QAbstractItemView::SingleSelection);
  jobs_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  jobs_->setMinimumSize(jobs_->fontMetrics().averageCharWidth() * 84,
                        jobs_->fontMetrics().height() * 10);
  auto* headings = new JobHeadings(jobs_, this);

  mine_ = new QCheckBox(pm::MnemonicText("View ~my jobs only"), this);
  pm::SetId(mine_, kMyJobsOnly);
  if (super_q_) {
    mine_->setChecked(fMyJobsOnly);
  } else {
    // Without the privilege the box is checked and locked, while the remembered fMyJobsOnly keeps
    // its value.
    mine_->setChecked(true);
    mine_->setEnabled(false);
  }

  auto* actions = new QDialogButtonBox(Qt::Vertical, this);
  details_ = AddButton(actions, "~Details...", "details", kJobDetails);
  rush_ = AddButton(actions, "~Rush", "rush", kJobRush);
  delete_ = AddButton(actions, "D~elete", "delete", kJobDelete);
  hold_ = AddButton(actions, "~Hold", "hold", kJobHold);
  release_ = AddButton(actions, "Re~lease", "release", kJobRelease);

  auto* box = new QDialogButtonBox(this);
  QPushButton* close = AddButton(box, "~Close", "ok", 1, QDialogButtonBox::AcceptRole);
  close->setAutoDefault(true);
  close->setDefault(true);
  AddHelp(this, box, kViewPrintDialog);

  auto* list_column = new QVBoxLayout;
  list_column->addWidget(headings);
  list_column->addWidget(jobs_, 1);
  list_column->addWidget(mine_);
  auto* body = new QHBoxLayout;
  body->addLayout(list_column, 1);
  body->addWidget(actions);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addWidget(box);

  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  connect(details_, &QPushButton::clicked, this, [this] { Details(); });
  connect(rush_, &QPushButton::clicked, this, [this] { ControlQueue(kRushJob); });
  connect(delete_, &QPushButton::clicked, this, [this] { ControlQueue(kDeleteJob); });
  connect(hold_, &QPushButton::clicked, this, [this] { ControlQueue(kHoldJob); });
  connect(release_, &QPushButton::clicked, this, [this] { ControlQueue(kReleaseJob); });
  // QCheckBox does not emit clicked for setChecked, so only the user's own click changes the
  // remembered choice.
  connect(mine_, &QCheckBox::clicked, this, [this] {
    fMyJobsOnly = mine_->isChecked();
    JobsList();
  });
  connect(jobs_, &QListWidget::itemSelectionChanged, this, [this] { SetJobButtons(); });
  // Queued so that the details dialog does not run inside the list's signal: the timer goes on
  // during that dialog, and a refresh then deletes the items, including the one activated.
  connect(jobs_, &QListWidget::itemActivated, this, [this] {
    QMetaObject::invokeMethod(
        this, [this] { Details(); }, Qt::QueuedConnection);
  });
  connect(&timer_, &QTimer::timeout, this, [this] { JobsList(); });

  // The first reading is made directly, so the list is filled before the dialog appears and does
  // not wait for the first timeout.
  JobsList();
  timer_.start(kQueueRefreshMs);
}

// An item can be current without being selected, so both are tested. Callers take an empty result
// as no job chosen.
std::optional<uint32_t> dpViewPrint::SelectedSequence() const {
  const QListWidgetItem* current = jobs_->currentItem();
  if (current == nullptr || !current->isSelected()) return std::nullopt;
  return current->data(Qt::UserRole).toUInt();
}

void dpViewPrint::JobsList() {
  // The selection is kept by the job, not by its place: when an earlier job ends, the same job
  // stays selected, and a job that ended leaves nothing selected.
  const std::optional<uint32_t> selected = SelectedSequence();
  // The row at the top of the view, or -1 when the list is empty; the rebuild below loses the
  // scroll position, which is restored from this number.
  const int top = jobs_->indexAt(QPoint(1, 1)).row();
  // Without the privilege the filter holds, whatever fMyJobsOnly says.
  const bool mine = !super_q_ || fMyJobsOnly;
  std::optional<std::string> machine;
  if (mine) {
    char name[64] = {};
    uint8_t number = 0;
    bool started = false;
    if (NOSGetMachineName(name, sizeof(name), &number, &started) == NO_ERROR) {
      machine = std::string(TrimRight(UpToNul(std::string_view(name, sizeof(name)))));
    } else {
      // An unknown own name becomes an empty filter, not a missing one: JobListed then passes only
      // jobs with a blank machine field instead of everyone's.
      machine = std::string();
    }
  }
  std::vector<std::pair<std::string, uint32_t>> lines;
  for (const QUEUE_ENTRY& entry : ReadQueue(server_path_)) {
    if (!JobListed(entry, resource_,
                   machine ? std::optional<std::string_view>(*machine) : std::nullopt)) {
      continue;
    }
    lines.emplace_back(QueueLine(entry, Table(JobStatusStringId(entry.QE_status))),
                       static_cast<uint32_t>(entry.QE_sequence));
  }
  // Each line starts with the zero-padded sequence number, so sorting the texts puts the jobs in
  // the order of their numbers.
  std::sort(lines.begin(), lines.end());
  jobs_->setUpdatesEnabled(false);
  {
    // Clearing and selecting would otherwise emit itemSelectionChanged, and each signal would read
    // the queue again through SetJobButtons. The one call at the end takes their place.
    const QSignalBlocker quiet(jobs_);
    jobs_->clear();
    for (const auto& [line, sequence] : lines) {
      auto* item = new QListWidgetItem(pm::FromPm(line), jobs_);
      item->setData(Qt::UserRole, sequence);
    }
    int row = -1;
    if (selected) {
      for (int i = 0; i < jobs_->count(); ++i) {
        if (jobs_->item(i)->data(Qt::UserRole).toUInt() == *selected) row = i;
      }
    } else if (jobs_->count() > 0) {
      // Reached when nothing was selected before, as at the first filling: the first job is then
      // chosen.
      row = 0;
    }
    if (row >= 0) jobs_->setCurrentRow(row);
    // This comes after setCurrentRow, which may scroll the list itself. Row 0 needs no scrolling,
    // and a number beyond the end of a shorter new list is ignored.
    if (top > 0 && top < jobs_->count()) {
      jobs_->scrollToItem(jobs_->item(top), QAbstractItemView::PositionAtTop);
    }
  }
  jobs_->setUpdatesEnabled(true);
  SetJobButtons();
}

// The status is taken from a new reading and not from the line shown, which can be as old as the
// last refresh. With no selection, or when the job has gone, it stays empty and ButtonsFor
// disables all five buttons.
void dpViewPrint::SetJobButtons() {
  std::optional<uint8_t> status;
  if (const std::optional<uint32_t> sequence = SelectedSequence()) {
    if (const std::optional<QUEUE_ENTRY> job = FindJob(server_path_, *sequence)) {
      status = job->QE_status;
    }
  }
  const JobButtons buttons = ButtonsFor(status, super_q_);
  details_->setEnabled(buttons.details);
  rush_->setEnabled(buttons.rush);
  delete_->setEnabled(buttons.del);
  hold_->setEnabled(buttons.hold);
  release_->setEnabled(buttons.release);
}

void dpViewPrint::ControlQueue(uint16_t code) {
  const std::optional<uint32_t> sequence = SelectedSequence();
  if (!sequence) {
    pm::WinAlarm(pm::Alarm::kWarning);
    jobs_->setFocus();
    return;
  }
  // The job is named by its sequence number and not by its place, so the command still means the
  // selected job if the queue has moved on since the list was read.
  const Status status = NOSControlQueue(kBySequence, code, server_path_.c_str(), *sequence);
  if (status != NO_ERROR) tools::Msg(this, kMsgNetworkError, static_cast<unsigned>(status));
  // Starting the timer again puts the next automatic reading a full interval away. The list is
  // read now even if the command failed, since the job may have changed or gone.
  timer_.start(kQueueRefreshMs);
  JobsList();
}

void dpViewPrint::Details() {
  const std::optional<uint32_t> sequence = SelectedSequence();
  if (!sequence) {
    pm::WinAlarm(pm::Alarm::kWarning);
    jobs_->setFocus();
    return;
  }
  dpViewDetails details(this, resource_, server_path_, *sequence);
  // When the job has gone, the constructor has already sounded the alarm and returned before
  // building any field or button, so the dialog must not be run.
  if (details.found()) details.exec();
}

// Shows a single reading of the job; the fields do not follow later changes while the dialog is
// open. A caller has to test found() before running it.
dpViewDetails::dpViewDetails(QWidget* owner, const std::string& resource,
                             const std::string& server_path, uint32_t sequence)
    : QDialog(owner) {
  pm::SetId(this, kViewDetailsDialog);
  setWindowTitle(tr("Job Details") + QStringLiteral(" (%1: %2)")
                                         .arg(pm::FromPm(std::string_view(resource).substr(0, 48)))
                                         .arg(sequence));
  const std::optional<QUEUE_ENTRY> job = FindJob(server_path, sequence);
  if (!job) {
    pm::WinAlarm(pm::Alarm::kWarning);
    return;
  }
  found_ = true;
  const DateTimeStyle style = CountryDateTimeStyle();
  const std::string am = Table(kAmText);
  const std::string pm_text = Table(kPmText);

  auto* form = new QFormLayout;
  auto add = [&](uint32_t id, const char* label, const std::string& text) {
    QLabel* field = DetailField(this, id, pm::WithoutMnemonic(pm::MnemonicText(label)));
    field->setText(pm::FromPm(text));
    form->addRow(pm::MnemonicText(label), field);
  };
  std::string comment = JobComment(*job);
  // The width counts bytes of the stored comment, as the cut is made before FromPm converts it.
  if (comment.size() > kDetailCommentWidth) comment.resize(kDetailCommentWidth);
  add(kDetailComment, "Comment:", comment);
  add(kDetailUser, "Sent by:", std::string(job->QE_user.trimmed()));
  add(kDetailMachine, "Machine:", std::string(job->QE_machine.trimmed()));
  add(kDetailSent, "Date and time sent:", FmtDateTime(style, SentTime(*job), am, pm_text));
  // Empty unless the job asked for a time; the field then reads n/a.
  const std::optional<JobTime> at = PrintTime(*job);
  add(kDetailPrint,
      "Date and time to print:", at ? FmtDateTime(style, *at, am, pm_text) : Table(kNotApplicable));
  add(kDetailSize, "Size in bytes:", std::to_string(static_cast<uint32_t>(job->QE_size)));
  add(kDetailCopies, "Copies:", std::to_string(static_cast<uint16_t>(job->QE_copies)));
  add(kDetailStatus, "Status:", Table(JobStatusStringId(job->QE_status)));
  // The flag says the opposite of the label: when it is set the job is kept, so the answer is No.
  add(kDetailDelete, "Delete after printing:",
      Table((job->QE_output_control & kQueueKeepAfterPrinting) != 0 ? kNoText : kYesText));

  auto* box = new QDialogButtonBox(this);
  QPushButton* ok = AddButton(box, "OK", "ok", 1, QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  AddHelp(this, box, kViewDetailsDialog);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addWidget(box);
}

}  // namespace qm::connections
