// Server Summary: the settings that the running server reports on its control pipe.
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/common/tool.h"
#include "tools/utilities/server_panel/dialogs.h"
#include "tools/utilities/server_panel/ids.h"
#include "tools/utilities/server_panel/server_control.h"

namespace qm::server_panel {
namespace {

// A record lock wait is shown in the timer ticks of the clock (18.3 a second) and in ms.
constexpr uint64_t kTicksPerTenSeconds = 183;

// QString::number ignores the locale, so 1000 is shown as "1000" without digit grouping.
QString Number(uint32_t value) { return QString::number(value); }

// The result is "Enabled" or "Disabled" from the string table. Any nonzero option counts as
// enabled, not just 1.
QString YesNo(uint32_t option) {
  return pm::FromPm(tools::Msg(nullptr, option != 0 ? kEnabled : kDisabled));
}

// Gives both units in one text: 1000 ms is 18.3 ticks, cut to 18, and reads "18  (1000 ms)", the
// tick count being padded to three places. A wait below one tick, such as 50 ms, shows 0 ticks
// beside its true milliseconds.
QString LockWait(uint32_t milliseconds) {
  // The product is formed in 64 bits, since 32 bits would overflow above 23469766 ms, about six
  // and a half hours. Multiplying before dividing matters too: 183 / 10000 in integers is 0.
  const uint64_t ticks = uint64_t{milliseconds} * kTicksPerTenSeconds / 10000;
  // The format's %d takes an int, so larger values are held at INT_MAX. The longest 32-bit wait,
  // 4294967295 ms, shows 2147483647 ms, while its 78597901 ticks fit unchanged.
  const auto shown = [](uint64_t value) {
    return static_cast<int>(std::min<uint64_t>(value, INT_MAX));
  };
  return pm::FromPm(tools::Msg(nullptr, kLockWaitFormat, shown(ticks), shown(milliseconds)));
}

// The adapters on which the server's name is registered: their numbers, joined.
QString Adapters(const ServerSettings& settings) {
  QStringList numbers;
  for (size_t adapter = 0; adapter < settings.name_numbers.size(); ++adapter) {
    // The index is the adapter number and the stored value is only tested for zero: nonzero
    // entries at 0 and 2 give "0, 2". With none set the row's value is empty.
    if (settings.name_numbers[adapter] != 0) numbers << QString::number(adapter);
  }
  return numbers.join(QStringLiteral(", "));
}

// One line a server that keeps this server's accounts: its name and adapter.
QStringList AccountServers(const ServerSettings& settings) {
  QStringList lines;
  for (const AccountServerEntry& entry : settings.account_servers) {
    const std::string_view name = entry.name.trimmed();
    // Free entries and names that are blank after trimming get no line, so a row in the list does
    // not correspond to an index in the array.
    if (entry.IsFree() || name.empty()) continue;
    std::string line(name);
    if (entry.adapter == qm::kAnyAdapter) {
      line += tools::Msg(nullptr, kAnyAdapterText);
    } else {
      line += Format(" (%d)", entry.adapter);
    }
    lines << pm::FromPm(line);
  }
  // The placeholder keeps the list from being empty, so there is always a row 0 for
  // ShowServerSummary() to select.
  if (lines.isEmpty()) lines << pm::FromPm(tools::Msg(nullptr, kNoAccountServers));
  return lines;
}

// The label is kept as the source literal because Rows() uses it twice: translated for display,
// and without its colon as the accessible name. The id also picks the kind of widget.
struct Row {
  const char* label;
  uint32_t id;
  QString value;
};

// Two columns of labels and values.
QGroupBox* Rows(const QString& title, std::initializer_list<Row> rows, QWidget* parent) {
  // The parent owns the box, and the box owns the grid, labels and fields made below, so nothing
  // here is deleted by hand.
  auto* box = new QGroupBox(title, parent);
  auto* grid = new QGridLayout(box);
  int line = 0;
  for (const Row& row : rows) {
    auto* label = new QLabel(QObject::tr(row.label), box);
    QWidget* value = nullptr;
    if (row.id == kSummaryControlDir) {
      // A long path scrolls in its field rather than widening the dialog.
      auto* field = new QLineEdit(row.value, box);
      field->setReadOnly(true);
      field->setFrame(false);
      // Setting a text leaves the cursor at its end, which would scroll a long path to its tail;
      // position 0 shows the start.
      field->setCursorPosition(0);
      field->setMinimumWidth(field->fontMetrics().averageCharWidth() * 30);
      value = field;
    } else {
      auto* text = new QLabel(row.value, box);
      // The value may come from the server. Left to detect the format, QLabel would render a text
      // that looks like HTML instead of showing its characters.
      text->setTextFormat(Qt::PlainText);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      value = text;
    }
    pm::SetId(value, row.id);
    value->setAccessibleName(QString(row.label).remove(QLatin1Char(':')));
    label->setBuddy(value);
    grid->addWidget(label, line, 0);
    grid->addWidget(value, line, 1);
    ++line;
  }
  grid->setColumnStretch(1, 1);
  return box;
}

}  // namespace

// Shows one snapshot of the settings, which is not refreshed while the dialog is open. The dialog
// lives on the stack and owns its widgets, so they go when the function returns.
void ShowServerSummary(QWidget* owner, const ServerSettings& settings) {
  QDialog dialog(owner);
  pm::SetId(&dialog, kSummaryDialog);
  dialog.setWindowTitle(QObject::tr("Server Summary"));

  // Texts are read within their fields: a full field has no NUL.
  QGroupBox* server =
      Rows(QObject::tr("Server"),
           {{"Server Name:", kSummaryServerName, pm::FromPm(settings.server_name.view())},
            {"Control Directory:", kSummaryControlDir, pm::FromPm(settings.control_dir.view())},
            {"Server Version:", kSummaryVersion, pm::FromPm(settings.version.view())},
            {"SNB Module Version:", kSummarySnbVersion, pm::FromPm(settings.version_again.view())},
            {"Maximum Logins:", kSummaryMaxLogins, Number(settings.max_logins)},
            {"Maximum Open Files:", kSummaryMaxFiles, Number(settings.max_files)},
            {"Directory Handles:", kSummaryDirHandles, Number(settings.dir_handles)},
            {"Record Lock Wait:", kSummaryLockWait, LockWait(settings.lock_wait_ms)},
            {"Buffer size:", kSummaryBuffer, Number(settings.snb_buffer_size)},
            {"Adapter Numbers:", kSummaryAdapters, Adapters(settings)}},
           &dialog);
  QGroupBox* services =
      Rows(QObject::tr("Services"),
           {{"Server Control:", kSummaryControl, YesNo(settings.remote_control)},
            {"Auditing:", kSummaryAuditing, YesNo(settings.auditing)},
            {"Notification:", kSummaryNotification, YesNo(settings.notification)},
            {"Printing:", kSummaryPrinting, YesNo(settings.print_server)},
            {"RPS Support:", kSummaryRps, YesNo(settings.remote_print_servers)},
            {"Login Accounts:", kSummaryLogins, YesNo(settings.login_security)},
            {"Access Control Lists:", kSummaryAcls, YesNo(settings.resource_acls)},
            {"File Level ACLs:", kSummaryFileAcls, YesNo(settings.file_acls)},
            {"Group ACLs:", kSummaryGroupAcls, YesNo(settings.group_acls)},
            {"Send Server ID:", kSummaryServerId, YesNo(settings.identification)}},
           &dialog);

  auto* servers_label = new QLabel(pm::MnemonicText("~Remote Account Servers:"), &dialog);
  auto* servers = new QListWidget(&dialog);
  pm::SetId(servers, kSummaryAccountServers);
  servers->setAccessibleName(QObject::tr("Remote Account Servers"));
  servers->addItems(AccountServers(settings));
  servers->setCurrentRow(0);
  // Room for five lines plus the frame at top and bottom; further servers are reached by
  // scrolling.
  servers->setMaximumHeight(servers->fontMetrics().lineSpacing() * 5 + 2 * servers->frameWidth());
  // The buddy is what makes the label's mnemonic move the focus to the list, as a label takes no
  // focus itself.
  servers_label->setBuddy(servers);

  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* ok =
      tools::AddButton(buttons, "OK", QDialogButtonBox::AcceptRole, "ok", tools::kDidOk);
  ok->setDefault(true);
  QPushButton* help = tools::AddButton(buttons, "Help", QDialogButtonBox::HelpRole, "help");
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  // Buttons in a dialog are auto-default, so a focused Help would otherwise take over the Enter
  // key from OK.
  help->setAutoDefault(false);
  // Capturing the dialog by reference is sound because the button and the shortcut that call this
  // are its children and cannot outlive it.
  const auto show_help = [&dialog] { pm::ShowHelpPanel(&dialog, kSummaryDialog); };
  QObject::connect(help, &QPushButton::clicked, &dialog, show_help);
  auto* key = new QShortcut(QKeySequence(Qt::Key_F1), &dialog);
  QObject::connect(key, &QShortcut::activated, &dialog, show_help);

  auto* columns = new QHBoxLayout;
  columns->addWidget(server, 3);
  columns->addWidget(services, 2);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(columns);
  layout->addWidget(servers_label);
  layout->addWidget(servers);
  layout->addWidget(buttons);
  ok->setFocus();
  dialog.exec();
}

// Asks the server first and opens the dialog only on success. On failure the error is logged with
// its message and no dialog appears: status 2, for instance, reads "Sharing server module error
// (2)."
void RunServerSummary(QWidget* owner) {
  const Result<ServerSettings> settings = QueryServerSettings();
  if (!settings.ok()) {
    tools::erLog(tools::Tool().program, __LINE__, static_cast<uint16_t>(settings.status()),
                 tools::Msg(owner, kServerError, static_cast<unsigned>(settings.status())));
    return;
  }
  ShowServerSummary(owner, *settings);
}

}  // namespace qm::server_panel
