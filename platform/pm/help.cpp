/*
 * Keeps a process-wide table of help panels and shows them as HTML in a separate window.
 * HelpPanels objects fill the table, and a HelpInstance is tied to a frame through Associate. A
 * request for a widget climbs its parents to the nearest associated frame and goes to that
 * instance. Panels, index and links alike end in Impl::Show, which builds the window on first use,
 * keeps the history and renders the page.
 */
#include "platform/pm/help.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <map>

#include "platform/pm/ids.h"
#include "platform/pm/text.h"

namespace qm::pm {
namespace {

// The first panel registered under an id stays; the id of a later one is only noted in the
// duplicates.
struct PanelTable {
  std::map<uint32_t, HelpPanel> panels;
  std::vector<uint32_t> duplicates;
};

PanelTable& ThePanels() {
  // Made on first use, so HelpPanels objects with static storage can register before main in
  // whatever order they are constructed.
  static PanelTable table;
  return table;
}

// The frames that have a help instance; window thread only.
std::map<const QWidget*, HelpInstance*>& Associations() {
  static std::map<const QWidget*, HelpInstance*> associations;
  return associations;
}

// Ties the links that Render writes to the click handler: panel 1200 is linked as "panel:1200".
constexpr const char* kPanelScheme = "panel";

// What the help window can show besides the panels.
enum class Special : uint32_t { kIndex = 0xFFFFFFF0, kHelpForHelp = 0xFFFFFFF1 };

constexpr const char* kHelpForHelpTitle = "Using Help";
constexpr const char* kHelpForHelpText =
    "The help window explains the window or field that you were working in when you asked for "
    "help. It stays open beside your work; close it when you no longer need it.\n\n"
    "Underlined topics are links: select one with the mouse, or move to it with the Tab key and "
    "press Enter, to show that topic.\n\n"
    "Contents shows the list of the main topics. Index lists every topic by its title, in "
    "alphabetical order. Back returns to the topic shown before.\n\n"
    "Press F1 in a window or dialog to show the help for it, and Escape in the help window to "
    "close it.";

// Turns plain text into HTML: a blank line starts a new paragraph, a single newline becomes a line
// break. Escaping must come before the newlines are replaced, or the inserted break tags would
// themselves be escaped and shown as text.
QString Paragraphs(const QString& text) {
  QString html;
  const QStringList paragraphs = text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
  for (const QString& paragraph : paragraphs) {
    html += QStringLiteral("<p>") +
            paragraph.trimmed().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
            QStringLiteral("</p>");
  }
  return html;
}

// The title is plain text and escaped here; the body must already be HTML.
QString Page(const QString& title, const QString& body) {
  return QStringLiteral("<h2>") + title.toHtmlEscaped() + QStringLiteral("</h2>") + body;
}

}  // namespace

HelpPanels::HelpPanels(std::initializer_list<HelpPanel> panels) {
  PanelTable& table = ThePanels();
  for (const HelpPanel& panel : panels) {
    // emplace leaves an existing entry untouched and reports false.
    if (!table.panels.emplace(panel.id, panel).second) table.duplicates.push_back(panel.id);
  }
}

// The pointer stays good while the table lives: a map does not move its entries, and none are
// removed. An unknown id gives null.
const HelpPanel* FindHelpPanel(uint32_t id) {
  const PanelTable& table = ThePanels();
  const auto found = table.panels.find(id);
  return found == table.panels.end() ? nullptr : &found->second;
}

// One entry for each rejected registration, so an id registered three times is listed twice.
std::vector<uint32_t> DuplicateHelpPanelIds() { return ThePanels().duplicates; }

struct HelpInstance::Impl {
  QString title;
  uint32_t contents = 0;
  uint32_t keys = 0;
  // The last panel asked for by number, 0 at first; the index and the help on help do not change
  // it.
  uint32_t shown = 0;
  QWidget* frame = nullptr;
  // Kept so that Dissociate can cut the connection, whose lambda holds a pointer to the instance.
  QMetaObject::Connection frame_gone;
  std::unique_ptr<QWidget> window;
  QTextBrowser* browser = nullptr;
  QPushButton* back = nullptr;
  std::vector<uint32_t> history;  // what was shown, the current one last

  void Build() {
    // Without a parent the window belongs to the unique_ptr alone, and the controls made below
    // belong to the window.
    window = std::make_unique<QWidget>(nullptr, Qt::Window);
    window->setWindowTitle(title);
    window->setObjectName(QStringLiteral("help"));
    browser = new QTextBrowser(window.get());
    browser->setObjectName(QStringLiteral("help_text"));
    browser->setAccessibleName(QStringLiteral("Help text"));
    // The browser must not try to load "panel:" addresses as documents; the click is handled here
    // and leads to Show.
    browser->setOpenLinks(false);
    QObject::connect(browser, &QTextBrowser::anchorClicked, window.get(), [this](const QUrl& url) {
      if (url.scheme() != QLatin1String(kPanelScheme)) return;
      bool number = false;
      const uint32_t id = url.path().toUInt(&number);
      // A link without a valid number is ignored.
      if (number) Show(id, /*record=*/true);
    });

    auto* contents_button = new QPushButton(QStringLiteral("&Contents"), window.get());
    contents_button->setObjectName(QStringLiteral("contents"));
    QObject::connect(contents_button, &QPushButton::clicked, window.get(),
                     [this] { Show(contents, true); });
    auto* index_button = new QPushButton(QStringLiteral("&Index"), window.get());
    index_button->setObjectName(QStringLiteral("index"));
    QObject::connect(index_button, &QPushButton::clicked, window.get(),
                     [this] { Show(static_cast<uint32_t>(Special::kIndex), true); });
    back = new QPushButton(QStringLiteral("&Back"), window.get());
    back->setObjectName(QStringLiteral("back"));
    QObject::connect(back, &QPushButton::clicked, window.get(), [this] { Back(); });
    auto* close = new QPushButton(QStringLiteral("C&lose"), window.get());
    close->setObjectName(QStringLiteral("close"));
    // Closing only hides the window, so its history is still there when help is next asked for.
    QObject::connect(close, &QPushButton::clicked, window.get(), [this] { window->close(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window.get());
    QObject::connect(escape, &QShortcut::activated, window.get(), [this] { window->close(); });
    // Help in the help window is help on using it.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), window.get());
    QObject::connect(f1, &QShortcut::activated, window.get(),
                     [this] { Show(static_cast<uint32_t>(Special::kHelpForHelp), true); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents_button);
    buttons->addWidget(index_button);
    buttons->addWidget(back);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* column = new QVBoxLayout(window.get());
    column->addLayout(buttons);
    column->addWidget(browser, 1);
    const int line = browser->fontMetrics().lineSpacing();
    const int character = browser->fontMetrics().averageCharWidth();
    window->resize(character * 72, line * 28);
  }

  // Makes the page for an id without changing any state. The special ids are tested first, as they
  // are not in the table.
  QString Render(uint32_t id) const {
    if (id == static_cast<uint32_t>(Special::kHelpForHelp)) {
      return Page(QString::fromLatin1(kHelpForHelpTitle), Paragraphs(kHelpForHelpText));
    }
    if (id == static_cast<uint32_t>(Special::kIndex)) {
      std::vector<std::pair<QString, uint32_t>> titles;
      for (const auto& [panel_id, panel] : ThePanels().panels) {
        titles.emplace_back(FromPm(panel.title), panel_id);
      }
      std::sort(titles.begin(), titles.end(), [](const auto& a, const auto& b) {
        const int order = a.first.compare(b.first, Qt::CaseInsensitive);
        // Equal titles are ordered by id, which keeps the index the same each time.
        return order != 0 ? order < 0 : a.second < b.second;
      });
      QString body = QStringLiteral("<ul>");
      for (const auto& [panel_title, panel_id] : titles) {
        // The title is filled in last, so a "%1" inside it is not taken for a placeholder.
        body += QStringLiteral("<li><a href=\"%1:%2\">%3</a></li>")
                    .arg(QLatin1String(kPanelScheme))
                    .arg(panel_id)
                    .arg(panel_title.toHtmlEscaped());
      }
      body += QStringLiteral("</ul>");
      return Page(QStringLiteral("Index"), body);
    }
    if (const HelpPanel* panel = FindHelpPanel(id)) {
      return Page(FromPm(panel->title), Paragraphs(FromPm(panel->text)));
    }
    // An unknown id still gives a page, with the number that was asked for.
    return Page(QStringLiteral("Help Not Available"),
                Paragraphs(QStringLiteral("There is no help for this item (panel %1).").arg(id)));
  }

  // The one way to the screen. Back passes false for record, since the page it shows is already in
  // the history.
  void Show(uint32_t id, bool record) {
    if (!window) Build();
    // The special ids lie at the top of the number range, so a smaller id is a panel.
    if (id < static_cast<uint32_t>(Special::kIndex)) shown = id;
    // Asking for the page already shown adds nothing, so Back does not have to step through
    // repeats.
    if (record && (history.empty() || history.back() != id)) history.push_back(id);
    browser->setHtml(Render(id));
    back->setEnabled(history.size() > 1);
    // A modal dialog blocks every window but its own: the help of a dialog belongs to it while
    // it runs, so that it can be read and scrolled.
    if (QWidget* modal = QApplication::activeModalWidget();
        modal != nullptr && modal->windowHandle() != nullptr) {
      // windowHandle() is null until the native window exists; winId() creates it, so this call
      // must come first.
      window->winId();
      window->windowHandle()->setTransientParent(modal->windowHandle());
    }
    window->show();
    window->raise();
    window->activateWindow();
  }

  void Back() {
    if (history.size() < 2) return;
    // Drops the current page and shows the one before: a history of 1, 2, 3 becomes 1, 2 and shows
    // 2.
    history.pop_back();
    Show(history.back(), false);
  }
};

HelpInstance::HelpInstance(QString title, uint32_t contents, uint32_t keys)
    : impl_(std::make_unique<Impl>()) {
  impl_->title = std::move(title);
  impl_->contents = contents;
  impl_->keys = keys;
}

// The association table and the frame's destroyed signal both hold a bare pointer to this object,
// so they must let go of it first.
HelpInstance::~HelpInstance() { Dissociate(); }

// Ties the instance to one frame and releases an earlier one. The frame must not be null, which
// stands for no association.
void HelpInstance::Associate(QWidget* frame) {
  Dissociate();
  impl_->frame = frame;
  Associations()[frame] = this;
  // A frame that is destroyed first removes itself; Dissociate uses its address only as a key.
  impl_->frame_gone = QObject::connect(frame, &QObject::destroyed, [this] { Dissociate(); });
}

void HelpInstance::Dissociate() {
  // Makes a second call harmless, such as the destructor's after the frame is gone.
  if (impl_->frame == nullptr) return;
  QObject::disconnect(impl_->frame_gone);
  Associations().erase(impl_->frame);
  impl_->frame = nullptr;
}

void HelpInstance::DisplayPanel(uint32_t id) { impl_->Show(id, true); }
void HelpInstance::DisplayContents() { impl_->Show(impl_->contents, true); }
void HelpInstance::DisplayIndex() { impl_->Show(static_cast<uint32_t>(Special::kIndex), true); }
void HelpInstance::DisplayHelpForHelp() {
  impl_->Show(static_cast<uint32_t>(Special::kHelpForHelp), true);
}
void HelpInstance::DisplayKeysHelp() { impl_->Show(impl_->keys, true); }

uint32_t HelpInstance::shown_panel() const { return impl_->shown; }

// Builds the window if needed but does not show it. The instance keeps ownership.
QWidget* HelpInstance::window() const {
  if (!impl_->window) impl_->Build();
  return impl_->window.get();
}

HelpInstance* HelpFor(const QWidget* window) {
  const auto& associations = Associations();
  // The nearest associated ancestor wins, and a dialog's owner is its parent widget, so a dialog
  // finds the help of its frame. A null window gives null.
  for (const QWidget* widget = window; widget != nullptr; widget = widget->parentWidget()) {
    if (const auto found = associations.find(widget); found != associations.end()) {
      return found->second;
    }
  }
  return nullptr;
}

void ShowHelpPanel(const QWidget* window, uint32_t id) {
  // With no instance up the chain, the request is silently dropped.
  if (HelpInstance* help = HelpFor(window)) help->DisplayPanel(id);
}

}  // namespace qm::pm
