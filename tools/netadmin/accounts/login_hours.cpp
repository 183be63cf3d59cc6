/*
 * Edits the hours of a week in which an account may log in, held as one bit per half hour, where a
 * set bit forbids. The grid works on its own copy of the bits: mouse and keys move a current cell
 * and an anchor, and the rectangle between them is what Allow, Disallow and Toggle change. Each
 * move emits a signal from which the dialog refreshes its position text. The edited bits go back
 * into the dialog's account record only on accept, so the caller reads the record after that.
 * Cells are points with the half hour as x and the day as y.
 */
#include "tools/netadmin/accounts/login_hours.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/os2/country.h"
#include "platform/pm/text.h"

namespace qm::netadmin {
namespace {

constexpr uint32_t kPositionField = 510, kAllowedBox = 512, kForbiddenBox = 514;
constexpr uint32_t kAllowButton = 518, kDisallowButton = 520, kToggleButton = 522;
// The seven day names have consecutive message ids, 9902 to 9908 for days 0 to 6, so a day's id is
// found by addition.
constexpr uint16_t kFirstDayName = 9902, kAmText = 9909, kPmText = 9910;

// The grid and the legend below it share these two colours, which keeps the legend true to the
// cells.
const QColor kAllowedColour(Qt::white);
const QColor kForbiddenColour(0xC8, 0xC8, 0xC8);

// Hours 0 and 12 both show as 12; 13 gives 1 and 23 gives 11.
int Hour12(int hour) { return hour % 12 == 0 ? 12 : hour % 12; }

QFrame* Swatch(const QColor& colour, uint32_t id, QWidget* parent) {
  auto* box = Tagged(new QFrame(parent), id);
  box->setFrameShape(QFrame::Box);
  // Without this Qt would not paint the palette's Window colour that is set next.
  box->setAutoFillBackground(true);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Window, colour);
  box->setPalette(palette);
  const int side = box->fontMetrics().height();
  box->setFixedSize(side * 2, side);
  return box;
}

}  // namespace

// Expects day 0 to 6 and half_hour 0 to 47 and checks neither. Half hour 27 of day 1 gives hour
// 13, shown as 1, and being odd it gets 30 minutes, so the text is the second day's name, then
// 1:30 with the PM text.
QString HalfHourText(int day, int half_hour) {
  const int hour = half_hour / 2;
  // The colon stays when the country query fails or returns an empty separator.
  std::string separator = ":";
  if (Result<os2::CountryInfo> country = os2::DosQueryCtryInfo();
      country.ok() && !country->time_separator.empty()) {
    separator = country->time_separator;
  }
  char text[64];
  const std::string day_name = pm::ToPm(PmPlain(static_cast<uint16_t>(kFirstDayName + day)));
  const std::string suffix = pm::ToPm(PmPlain(hour < 12 ? kAmText : kPmText));
  // The hour is padded to two places and the minutes are zero-filled; snprintf cuts a text that
  // would exceed the buffer.
  std::snprintf(text, sizeof text, "%s, %2u%s%02u%s", day_name.c_str(),
                static_cast<unsigned>(Hour12(hour)), separator.c_str(),
                static_cast<unsigned>(half_hour % 2 == 0 ? 0 : 30), suffix.c_str());
  return pm::FromPm(text);
}

// ---------------------------------------------------------------------------------------------

LoginHoursGrid::LoginHoursGrid(const LoginHours& hours, QWidget* parent)
    : QWidget(parent), hours_(hours) {
  // The grid has to be able to take the focus, by Tab or by click, or keyPressEvent would get no
  // keys.
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(tr("Login hours"));
  for (int day = 0; day < kHourDays; ++day) {
    // Kept in the widget because Origin measures all the names on each call, and painting calls it
    // for each cell.
    days_[static_cast<size_t>(day)] = PmPlain(static_cast<uint16_t>(kFirstDayName + day));
  }
}

QSize LoginHoursGrid::Cell() const {
  // The added pixel also keeps both sides above zero, which the divisions in CellAt rely on.
  const QFontMetrics metrics = fontMetrics();
  return {metrics.averageCharWidth() + 1, metrics.ascent() + metrics.descent() + 1};
}

// The top left corner of cell (0, 0): right of the widest day name plus a gap, and below the row
// of hour labels. Painting and hit testing both start from it, so they stay in step.
QPoint LoginHoursGrid::Origin() const {
  const QFontMetrics metrics = fontMetrics();
  int names = 0;
  for (const QString& day : days_) names = std::max(names, metrics.horizontalAdvance(day));
  return {names + metrics.averageCharWidth(), metrics.height() + 2};
}

QSize LoginHoursGrid::sizeHint() const {
  const QSize cell = Cell();
  const QPoint origin = Origin();
  // Room for the last hour label to stand out past the grid.
  const int tail = fontMetrics().horizontalAdvance(QStringLiteral("10"));
  // The final pixel on each side holds the closing line at the right and bottom edge. The last
  // label starts at column 44, hour 22, which reads 10.
  return {origin.x() + cell.width() * kHalfHours + tail + 1,
          origin.y() + cell.height() * kHourDays + 1};
}

QRect LoginHoursGrid::CellRect(int day, int half_hour) const {
  const QSize cell = Cell();
  const QPoint origin = Origin();
  return {origin.x() + half_hour * cell.width(), origin.y() + day * cell.height(), cell.width(),
          cell.height()};
}

// With clamp a position outside yields the nearest cell, so the result is empty only without it.
std::optional<QPoint> LoginHoursGrid::CellAt(QPoint position, bool clamp) const {
  const QSize cell = Cell();
  const QPoint origin = Origin();
  int column = (position.x() - origin.x()) / cell.width();
  int row = (position.y() - origin.y()) / cell.height();
  // Integer division rounds toward zero, so a point just left of the grid would count as column 0:
  // with cells 8 wide, -5 / 8 is 0. The same holds for rows above it.
  if (position.x() < origin.x()) column = -1;
  if (position.y() < origin.y()) row = -1;
  const bool inside = column >= 0 && column < kHalfHours && row >= 0 && row < kHourDays;
  if (!inside && !clamp) return std::nullopt;
  return QPoint(std::clamp(column, 0, kHalfHours - 1), std::clamp(row, 0, kHourDays - 1));
}

void LoginHoursGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QSize cell = Cell();
  const QPoint origin = Origin();
  painter.setPen(palette().color(QPalette::WindowText));
  for (int day = 0; day < kHourDays; ++day) {
    const QRect row(0, origin.y() + day * cell.height(), origin.x() - 2, cell.height());
    painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, days_[static_cast<size_t>(day)]);
  }
  // A label every four half hours, that is every two hours: 12, 2, 4 and so on to 10, twice over.
  for (int column = 0; column < kHalfHours; column += 4) {
    const QString label = QString::number(Hour12(column / 2));
    painter.drawText(QPoint(origin.x() + column * cell.width(), origin.y() - 3), label);
  }
  const QRect chosen = Chosen();
  const QColor lines = palette().color(QPalette::Mid);
  QColor highlight = palette().color(QPalette::Highlight);
  // Translucent, so that allowed and forbidden cells can still be told apart inside the selection.
  highlight.setAlpha(110);
  for (int day = 0; day < kHourDays; ++day) {
    for (int half_hour = 0; half_hour < kHalfHours; ++half_hour) {
      const QRect box = CellRect(day, half_hour);
      painter.fillRect(
          box, HalfHourForbidden(hours_, day, half_hour) ? kForbiddenColour : kAllowedColour);
      if (chosen.contains(half_hour, day)) painter.fillRect(box, highlight);
      painter.setPen(lines);
      // drawRect covers one pixel more than the rectangle's width and height, so the size is
      // reduced to keep the frame inside its cell.
      painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
  }
  // Every hour a stronger line, so that the half hours can be told apart.
  painter.setPen(palette().color(QPalette::Dark));
  // The bound is inclusive to draw the closing line at column 48 as well.
  for (int column = 0; column <= kHalfHours; column += 2) {
    const int x = origin.x() + column * cell.width();
    painter.drawLine(x, origin.y(), x, origin.y() + kHourDays * cell.height() - 1);
  }
  QPen outline(palette().color(hasFocus() ? QPalette::Highlight : QPalette::WindowText));
  outline.setWidth(2);
  painter.setPen(outline);
  // Drawn last, so that neither fills nor grid lines cover the current cell's outline.
  painter.drawRect(CellRect(current_.y(), current_.x()).adjusted(1, 1, -1, -1));
}

// Every change of the current cell goes through here. Both points are set before the signal, so a
// receiver sees the new selection. Without extend the rectangle shrinks to the one cell.
void LoginHoursGrid::MoveTo(QPoint cell, bool extend) {
  current_ = cell;
  if (!extend) anchor_ = cell;
  update();
  emit CurrentChanged();
}

void LoginHoursGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  // A press beside the cells takes the focus but leaves the selection as it was.
  if (std::optional<QPoint> cell = CellAt(event->position().toPoint(), false)) {
    MoveTo(*cell, false);
  }
}

void LoginHoursGrid::mouseMoveEvent(QMouseEvent* event) {
  // Qt keeps the mouse captured while the button is down.
  if ((event->buttons() & Qt::LeftButton) == 0) return;
  // Clamping lets a drag past the border select up to the edge.
  if (std::optional<QPoint> cell = CellAt(event->position().toPoint(), true)) {
    // Movement within one cell needs no repaint and no signal.
    if (*cell != current_) MoveTo(*cell, true);
  }
}

void LoginHoursGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (std::optional<QPoint> cell = CellAt(event->position().toPoint(), false)) {
    // Set does not repaint; the MoveTo that follows does.
    Set(cell->y(), cell->x(), !HalfHourForbidden(hours_, cell->y(), cell->x()));
    MoveTo(*cell, false);
  }
}

// Moves stop at the edges and do not wrap into the next day. A handled key returns true even when
// the cell stays put, so the key goes no further; without Shift it still collapses the selection.
bool LoginHoursGrid::HandleKey(QKeyEvent* event) {
  const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
  const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
  QPoint cell = current_;
  switch (event->key()) {
    case Qt::Key_Left:
      cell.rx() = std::max(0, cell.x() - 1);
      break;
    case Qt::Key_Right:
      cell.rx() = std::min(kHalfHours - 1, cell.x() + 1);
      break;
    case Qt::Key_Up:
      cell.ry() = std::max(0, cell.y() - 1);
      break;
    case Qt::Key_Down:
      cell.ry() = std::min(kHourDays - 1, cell.y() + 1);
      break;
    case Qt::Key_Home:
      cell.rx() = 0;
      if (control) cell.ry() = 0;
      break;
    case Qt::Key_End:
      cell.rx() = kHalfHours - 1;
      if (control) cell.ry() = kHourDays - 1;
      break;
    default:
      return false;
  }
  MoveTo(cell, extend);
  return true;
}

void LoginHoursGrid::keyPressEvent(QKeyEvent* event) {
  // The base class ignores the key, which lets it travel on to the dialog, as Enter and Escape
  // need.
  if (!HandleKey(event)) QWidget::keyPressEvent(event);
}

// Six bytes hold a day, the highest bit being the earliest half hour. Day 1, half hour 19 (9:30)
// is byte 6 + 2 = 8 and bit 0x80 >> 3 = 0x10. HalfHourForbidden reads the same layout, so the two
// must change together.
void LoginHoursGrid::Set(int day, int half_hour, bool forbidden) {
  uint8_t& byte = hours_[static_cast<size_t>(day) * 6 + static_cast<size_t>(half_hour / 8)];
  const auto bit = static_cast<uint8_t>(0x80 >> (half_hour % 8));
  byte = forbidden ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

QRect LoginHoursGrid::Chosen() const {
  // Not QRect(anchor, current).normalized(): that leaves a rectangle one cell high or wide
  // empty when it was given upside down.
  return QRect(QPoint(std::min(anchor_.x(), current_.x()), std::min(anchor_.y(), current_.y())),
               QPoint(std::max(anchor_.x(), current_.x()), std::max(anchor_.y(), current_.y())));
}

// Kept half hours by half hour: Toggle inverts a mixed rectangle cell by cell instead of making it
// uniform. For kAllow neither condition holds, which clears the bit.
void LoginHoursGrid::Apply(Change change) {
  const QRect chosen = Chosen();
  for (int day = chosen.top(); day <= chosen.bottom(); ++day) {
    for (int half_hour = chosen.left(); half_hour <= chosen.right(); ++half_hour) {
      const bool forbidden =
          change == Change::kDisallow ||
          (change == Change::kToggle && !HalfHourForbidden(hours_, day, half_hour));
      Set(day, half_hour, forbidden);
    }
  }
  update();
}

// ---------------------------------------------------------------------------------------------

dpAcctHours::dpAcctHours(QWidget* owner, const USER_ACCOUNT& account)
    : PageDialog(owner, 500, tr("Login Hours")), account_(account) {
  grid_ = new LoginHoursGrid(account_.UA_allowed_times, this);
  position_ = Tagged(new QLineEdit(this), kPositionField);
  position_->setReadOnly(true);
  position_->setFocusPolicy(Qt::NoFocus);
  position_->setAccessibleName(tr("Present position"));
  // Sized for a long sample, the fourth day at 11:30 PM, so the field need not change width as the
  // cell moves.
  position_->setMinimumWidth(
      position_->fontMetrics().horizontalAdvance(HalfHourText(3, 47) + QStringLiteral("  ")) + 12);
  auto* position_label = new QLabel(tr("Present Position:"), this);
  const auto show_position = [this] {
    position_->setText(HalfHourText(grid_->current().y(), grid_->current().x()));
  };
  connect(grid_, &LoginHoursGrid::CurrentChanged, this, show_position);
  // The starting cell emits no signal, so the first text is set by hand.
  show_position();

  auto* legend = new QHBoxLayout;
  legend->addWidget(Swatch(kAllowedColour, kAllowedBox, this));
  legend->addWidget(new QLabel(tr("Login Allowed"), this));
  legend->addSpacing(fontMetrics().averageCharWidth() * 3);
  legend->addWidget(Swatch(kForbiddenColour, kForbiddenBox, this));
  legend->addWidget(new QLabel(tr("Not Allowed"), this));
  legend->addStretch();

  auto* allow = Tagged(new QPushButton(tr("&Allow"), this), kAllowButton);
  auto* disallow = Tagged(new QPushButton(tr("&Disallow"), this), kDisallowButton);
  auto* toggle = Tagged(new QPushButton(tr("&Toggle"), this), kToggleButton);
  for (QPushButton* button : {allow, disallow, toggle}) {
    // Otherwise a focused button would become the dialog's default and Enter would press it
    // instead of OK.
    button->setAutoDefault(false);
    // A mouse click then leaves the focus in the grid, and the arrow keys go on working after a
    // change.
    button->setFocusPolicy(Qt::TabFocus);
  }
  connect(allow, &QPushButton::clicked, this,
          [this] { grid_->Apply(LoginHoursGrid::Change::kAllow); });
  connect(disallow, &QPushButton::clicked, this,
          [this] { grid_->Apply(LoginHoursGrid::Change::kDisallow); });
  connect(toggle, &QPushButton::clicked, this,
          [this] { grid_->Apply(LoginHoursGrid::Change::kToggle); });
  auto* changes = new QHBoxLayout;
  changes->addWidget(position_label);
  changes->addWidget(position_, 1);
  changes->addSpacing(fontMetrics().averageCharWidth() * 2);
  changes->addWidget(allow);
  changes->addWidget(disallow);
  changes->addWidget(toggle);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_, 0, Qt::AlignHCenter);
  layout->addLayout(legend);
  layout->addLayout(changes);
  QDialogButtonBox* buttons = MakeButtons();
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  // The arrows move the grid's cell while the OK button has the focus, too.
  if (QWidget* ok = buttons->findChild<QWidget*>("ok")) ok->installEventFilter(this);
  grid_->setFocus();
}

bool dpAcctHours::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested first because the cast is valid only for key events. Returning true keeps
  // the arrows from the button, where Qt would use them to move the focus.
  if (event->type() == QEvent::KeyPress && grid_->HandleKey(static_cast<QKeyEvent*>(event))) {
    return true;
  }
  return PageDialog::eventFilter(watched, event);
}

void dpAcctHours::accept() {
  // Must precede the base call, which ends the dialog; when the dialog is cancelled account()
  // still holds the hours it was given.
  account_.UA_allowed_times = grid_->hours();
  PageDialog::accept();
}

}  // namespace qm::netadmin
