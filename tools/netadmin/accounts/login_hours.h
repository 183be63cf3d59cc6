#pragma once

#include <QLineEdit>
#include <QPoint>
#include <QWidget>
#include <array>

#include "client/api/records.h"
#include "tools/netadmin/accounts/ui_kit.h"

// The login hours of an account: a week of half hours in which logins are allowed or not.
namespace qm::netadmin {

constexpr int kHourDays = 7;
constexpr int kHalfHours = 48;

using LoginHours = std::array<uint8_t, kLogonHoursSize>;

constexpr bool HalfHourForbidden(const LoginHours& hours, int day, int half_hour) {
  const size_t byte = static_cast<size_t>(day) * 6 + static_cast<size_t>(half_hour / 8);
  return (hours[byte] & (0x80 >> (half_hour % 8))) != 0;
}

// The grid of days by half hours, white where logins are allowed and grey where not. A current
// cell (outlined) and a rectangle from an anchor cell to it are chosen with the mouse or the
// keys; the three operations act on the rectangle.
class LoginHoursGrid : public QWidget {
  Q_OBJECT

 public:
  explicit LoginHoursGrid(const LoginHours& hours, QWidget* parent);

  const LoginHours& hours() const { return hours_; }
  QPoint current() const { return current_; }  // x: half hour, y: day
  QPoint anchor() const { return anchor_; }
  // The cell's rectangle in the widget, for the mouse.
  QRect CellRect(int day, int half_hour) const;

  enum class Change { kAllow, kDisallow, kToggle };
  void Apply(Change change);
  // Arrows, Home and End (with Ctrl: also the first or last day); with Shift the rectangle
  // grows, without it the anchor follows. False for other keys.
  bool HandleKey(QKeyEvent* event);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void CurrentChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The cells from the anchor to the current cell.
  QRect Chosen() const;
  QSize Cell() const;
  QPoint Origin() const;
  std::optional<QPoint> CellAt(QPoint position, bool clamp) const;
  void MoveTo(QPoint cell, bool extend);
  void Set(int day, int half_hour, bool forbidden);

  LoginHours hours_;
  QPoint current_{0, 0};
  QPoint anchor_{0, 0};
  std::array<QString, kHourDays> days_;
};

// The text of the "Present Position:" field for a cell.
QString HalfHourText(int day, int half_hour);

// The login hours dialog (500).
class dpAcctHours : public PageDialog {
  Q_OBJECT

 public:
  dpAcctHours(QWidget* owner, const USER_ACCOUNT& account);
  const USER_ACCOUNT& account() const { return account_; }
  LoginHoursGrid* grid() const { return grid_; }
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  USER_ACCOUNT account_;
  LoginHoursGrid* grid_;
  QLineEdit* position_;
};

}  // namespace qm::netadmin
