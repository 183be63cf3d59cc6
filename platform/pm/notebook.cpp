/*
 * Keeps a list of pages and a current index, and derives the tabs, page buttons and status line
 * from them. Tabs, buttons, shortcuts and callers all go through TurnToPage, which changes the
 * index, switches the stack, has Impl::Update refresh the controls and then emits PageSelected.
 * Each page has a holder widget in the stack from the start, so its window can be put in later.
 * Anything that changes the pages or the index must call Update afterwards.
 */
#include "platform/pm/notebook.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

#include "platform/pm/text.h"

namespace qm::pm {
namespace {

// A major tab on the right edge of the pages: its text reads across, as the tab's does on paper.
class NotebookTab : public QAbstractButton {
 public:
  // text() keeps the mnemonic for painting, while the accessible name holds the plain words, which
  // sizeHint measures.
  NotebookTab(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(MnemonicText(text));
    setAccessibleName(WithoutMnemonic(text));
    setCheckable(true);
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics = fontMetrics();
    const QString shown = WithoutMnemonic(accessibleName());
    // A text 60 wide in a font 16 high gives 60 + 16 + 5 = 81 by 28.
    return {metrics.horizontalAdvance(shown) + 2 * kPadding + kCorner, metrics.height() + 12};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    // The left edge lies 5 pixels outside the widget, so the left corners are clipped away and the
    // tab meets the page with a straight side. The half pixels centre the outline on whole pixels.
    const QRectF area = QRectF(rect()).adjusted(-kCorner, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, kCorner, kCorner);
    // The selected tab has the page's colour; the others stand back a little.
    painter.fillPath(shape,
                     isChecked() ? colours.window().color() : colours.button().color().darker(108));
    painter.setPen(colours.color(QPalette::Mid));
    painter.drawPath(shape);
    if (hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = rect().adjusted(3, 3, -3, -3);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
    painter.setPen(
        colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    style()->drawItemText(&painter, rect().adjusted(kPadding, 0, -kPadding, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, colours,
                          isEnabled(), text());
  }

  void keyPressEvent(QKeyEvent* event) override {
    // Up and Down walk the tabs, as on the notebook's edge.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
      // Children come in the order they were made, which is the order of the tabs. NotebookTab has
      // no meta-object of its own, so the search matches every QAbstractButton: the tab column
      // must hold no other buttons.
      const QList<NotebookTab*> tabs =
          parentWidget()->findChildren<NotebookTab*>(QString(), Qt::FindDirectChildrenOnly);
      const qsizetype here = tabs.indexOf(this);
      const qsizetype next = here + (event->key() == Qt::Key_Up ? -1 : 1);
      // At either end nothing moves, but the key is still used up.
      if (here >= 0 && next >= 0 && next < tabs.size()) {
        tabs[next]->setFocus(Qt::TabFocusReason);
        // Takes the same path as a mouse click, and so turns to the first page of that tab.
        tabs[next]->click();
      }
      return;
    }
    QAbstractButton::keyPressEvent(event);
  }

 private:
  static constexpr int kPadding = 8;
  static constexpr int kCorner = 5;
};

}  // namespace

struct Notebook::Impl {
  struct Page {
    QString tab;
    QString status;
    int tab_index = -1;  // the tab that the page belongs to; -1 before the first tab
    // Made by AddPage and owned by the stack; never null for a page in the list.
    QWidget* holder = nullptr;
    // Null until SetPageWindow. It is a child of the holder and a plain pointer, so the window
    // must not be deleted from outside the notebook.
    QWidget* window = nullptr;
  };

  Notebook* self = nullptr;
  std::vector<Page> pages;
  std::vector<NotebookTab*> tabs;
  std::vector<int> tab_first_page;
  // An index into pages, or -1 while no page has been turned to.
  int current = -1;
  QFrame* frame = nullptr;
  QStackedWidget* stack = nullptr;
  QWidget* tab_column = nullptr;
  QVBoxLayout* tab_layout = nullptr;
  QButtonGroup* tab_group = nullptr;
  QLabel* status = nullptr;
  QToolButton* previous = nullptr;
  QToolButton* next = nullptr;
  QWidget* bottom = nullptr;

  // Needs self to be set, as the widgets are made its children. Update comes last because it uses
  // the labels, buttons and group made here.
  void Build() {
    frame = new QFrame(self);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setAutoFillBackground(true);
    stack = new QStackedWidget(frame);
    stack->setObjectName(QStringLiteral("pages"));
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(0, 0, 0, 0);
    frame_layout->addWidget(stack);

    tab_column = new QWidget(self);
    tab_column->setObjectName(QStringLiteral("tabs"));
    tab_layout = new QVBoxLayout(tab_column);
    tab_layout->setContentsMargins(0, 6, 0, 6);
    tab_layout->setSpacing(2);
    // The stretch stays below the tabs, which AddPage inserts in front of it, and pushes them to
    // the top.
    tab_layout->addStretch(1);
    tab_group = new QButtonGroup(self);
    tab_group->setExclusive(true);

    status = new QLabel(self);
    status->setObjectName(QStringLiteral("status_line"));
    status->setTextFormat(Qt::PlainText);
    status->setAccessibleName(QStringLiteral("Page"));
    previous = new QToolButton(self);
    previous->setObjectName(QStringLiteral("previous"));
    previous->setArrowType(Qt::LeftArrow);
    previous->setAccessibleName(QStringLiteral("Previous page"));
    previous->setToolTip(QStringLiteral("Previous page (Alt+Page Up)"));
    next = new QToolButton(self);
    next->setObjectName(QStringLiteral("next"));
    next->setArrowType(Qt::RightArrow);
    next->setAccessibleName(QStringLiteral("Next page"));
    next->setToolTip(QStringLiteral("Next page (Alt+Page Down)"));
    QObject::connect(previous, &QToolButton::clicked, self,
                     [this] { self->TurnToPage(current - 1); });
    QObject::connect(next, &QToolButton::clicked, self, [this] { self->TurnToPage(current + 1); });
    auto* page_up = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_PageUp), self);
    // Works while the focus is in the notebook or a child of it, so two notebooks in one window do
    // not compete for the key.
    page_up->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(page_up, &QShortcut::activated, self,
                     [this] { self->TurnToPage(current - 1); });
    // The shortcuts work apart from the buttons' enabled state; TurnToPage ignores an index past
    // either end. Before any page is current, -1 + 1 turns to page 0.
    auto* page_down = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_PageDown), self);
    page_down->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(page_down, &QShortcut::activated, self,
                     [this] { self->TurnToPage(current + 1); });

    bottom = new QWidget(self);
    auto* bottom_layout = new QHBoxLayout(bottom);
    bottom_layout->setContentsMargins(0, 0, 0, 0);
    bottom_layout->addWidget(status, 1);
    bottom_layout->addWidget(previous);
    bottom_layout->addWidget(next);

    auto* grid = new QGridLayout(self);
    grid->setHorizontalSpacing(0);
    grid->addWidget(frame, 0, 0);
    grid->addWidget(tab_column, 0, 1);
    grid->addWidget(bottom, 1, 0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(0, 1);
    Update();
  }

  void Update() {
    const bool any = current >= 0;
    status->setText(any ? pages[current].status : QString());
    previous->setEnabled(any && current > 0);
    next->setEnabled(any && current + 1 < static_cast<int>(pages.size()));
    // A page ahead of the first tab also has -1 here, and is treated like no page as far as the
    // tabs go.
    const int tab = any ? pages[current].tab_index : -1;
    for (size_t i = 0; i < tabs.size(); ++i) {
      const bool selected = static_cast<int>(i) == tab;
      // The exclusive group ignores false for the tab still checked; that one is unchecked when
      // the new tab gets true, so the order of the loop does not matter.
      tabs[i]->setChecked(selected);
      // The selected tab stands for all in the tab order; the arrows move between them.
      tabs[i]->setFocusPolicy(selected ? Qt::StrongFocus : Qt::ClickFocus);
    }
    if (tab < 0) {
      // An exclusive group keeps one button checked; none is, before the first tab.
      tab_group->setExclusive(false);
      for (NotebookTab* each : tabs) each->setChecked(false);
      tab_group->setExclusive(true);
    }
  }
};

Notebook::Notebook(QWidget* parent) : QWidget(parent), impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->Build();
}

Notebook::~Notebook() = default;

int Notebook::AddPage(const QString& tab, const QString& status_line) {
  Impl& d = *impl_;
  Impl::Page page;
  page.tab = tab;
  page.status = status_line;
  page.holder = new QWidget(d.stack);
  auto* holder_layout = new QVBoxLayout(page.holder);
  holder_layout->setContentsMargins(0, 0, 0, 0);
  // The stack shows its first holder at once, but current stays -1, so a later TurnToPage(0) still
  // counts as a change and emits PageSelected.
  d.stack->addWidget(page.holder);
  const int index = static_cast<int>(d.pages.size());
  if (!tab.isEmpty()) {
    auto* button = new NotebookTab(tab, d.tab_column);
    button->setObjectName(QStringLiteral("tab%1").arg(d.tabs.size()));
    d.tab_layout->insertWidget(static_cast<int>(d.tabs.size()), button);
    d.tab_group->addButton(button);
    const int first = index;
    // On the second page of a tab, clicking that tab goes back to its first page.
    connect(button, &QAbstractButton::clicked, this, [this, first] { TurnToPage(first); });
    d.tabs.push_back(button);
    d.tab_first_page.push_back(index);
  }
  // Counted after the new tab is added: pages with tabs "A", "B" and "" get 0, 1 and 1, and an
  // untabbed page before them gets -1.
  page.tab_index = static_cast<int>(d.tabs.size()) - 1;
  d.pages.push_back(page);
  d.Update();
  return index;
}

// A bad index or a null window returns early, and the caller then still owns the window. Giving
// the same window again must return before the delete below.
void Notebook::SetPageWindow(int index, QWidget* window) {
  Impl& d = *impl_;
  if (index < 0 || index >= PageCount() || window == nullptr) return;
  Impl::Page& page = d.pages[index];
  if (page.window == window) return;
  delete page.window;
  page.window = window;
  window->setParent(page.holder);
  page.holder->layout()->addWidget(window);
  // setParent hides a widget, so it has to be shown again.
  window->show();
}

QWidget* Notebook::PageWindow(int index) const {
  if (index < 0 || index >= PageCount()) return nullptr;
  return impl_->pages[index].window;
}

// Emits no PageSelected. Deleting a holder destroys the page's window with it.
void Notebook::Clear() {
  Impl& d = *impl_;
  for (Impl::Page& page : d.pages) {
    d.stack->removeWidget(page.holder);
    delete page.holder;
  }
  for (NotebookTab* tab : d.tabs) {
    d.tab_group->removeButton(tab);
    delete tab;
  }
  // The lists must be emptied before Update, which would otherwise walk deleted tabs.
  d.pages.clear();
  d.tabs.clear();
  d.tab_first_page.clear();
  d.current = -1;
  d.Update();
}

int Notebook::PageCount() const { return static_cast<int>(impl_->pages.size()); }

int Notebook::CurrentPage() const { return impl_->current; }

void Notebook::TurnToPage(int index) {
  Impl& d = *impl_;
  if (index < 0 || index >= PageCount() || index == d.current) {
    d.Update();
    return;
  }
  const int old = d.current;
  d.current = index;
  d.stack->setCurrentWidget(d.pages[index].holder);
  d.Update();
  // Emitted last, so that a slot sees the new CurrentPage, can give the page its window, or can
  // even change the pages.
  emit PageSelected(old, index);
}

QSize Notebook::SizeForPage(QSize page) const {
  const Impl& d = *impl_;
  const QMargins outer = layout()->contentsMargins();
  const int frame = d.frame->frameWidth();
  // A grid reports -1 when its horizontal and vertical spacing differ, as they may since Build
  // sets only the horizontal one. The style's value can be negative too, hence the max with 0
  // below.
  const int spacing = layout()->spacing() < 0
                          ? style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing)
                          : layout()->spacing();
  const QSize tabs = d.tab_column->sizeHint();
  const QSize bottom = d.bottom->sizeHint();
  // A 400 by 300 page with a frame of 1, tabs 90 by 150, a bottom row 200 by 24, spacing 6 and
  // margins of 9 gives 402 + 90 + 18 = 510 by 302 + 6 + 24 + 18 = 350.
  const int width = std::max(page.width() + 2 * frame, bottom.width()) + tabs.width();
  const int height =
      std::max(page.height() + 2 * frame, tabs.height()) + std::max(spacing, 0) + bottom.height();
  return {width + outer.left() + outer.right(), height + outer.top() + outer.bottom()};
}

bool Notebook::event(QEvent* event) {
  // F1 anywhere in the notebook is the current page's: it may not reach a window's own key.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
      // Accepting the ShortcutOverride makes Qt deliver F1 as a key press instead of running a
      // shortcut. Only that press emits, so one stroke asks for help once.
      if (event->type() == QEvent::KeyPress) emit HelpRequested();
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

}  // namespace qm::pm
