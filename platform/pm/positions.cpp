/*
 * Saves a window's position in a profile as eight bytes and restores it so that part of the window
 * stays on a screen. SaveWindowPos and RestoreWindowPos work on widgets, through
 * StoreWindowPosition, QueryWindowPosition and ClampToScreen, which need no window.
 */
#include "platform/pm/positions.h"

#include <QGuiApplication>
#include <QScreen>

#include "base/bytes.h"
#include "base/endian.h"
#include "platform/os2/profile.h"

namespace qm::pm {
namespace {

// The stored form of a position.
struct StoredPosition {
  LeSigned32 x;
  LeSigned32 y;
};
// The struct is written byte for byte, so its size is part of the stored format.
static_assert(sizeof(StoredPosition) == 8);

constexpr int kVisible = 20;

// Keeps kVisible pixels in view along one axis. For a frame of 300 on a screen of 1920, 1910
// becomes 1900 and -400 becomes -280; -100 stays.
int Clamp(int value, int frame_extent, int screen_extent) {
  if (value > screen_extent - kVisible) return screen_extent - kVisible;
  if (value + frame_extent < kVisible) return kVisible - frame_extent;
  return value;
}

}  // namespace

std::optional<QPoint> QueryWindowPosition(std::string_view application, std::string_view key,
                                          os2::HINI profile) {
  Result<ByteVector> data = os2::PrfQueryProfileData(profile, application, key);
  if (!data.ok()) return std::nullopt;
  ByteReader reader{Bytes(*data)};
  const auto stored = reader.Read<StoredPosition>();
  // A value of another size is not a position of ours.
  if (!reader.ok() || reader.remaining() != 0) return std::nullopt;
  return QPoint(stored.x, stored.y);
}

bool StoreWindowPosition(std::string_view application, std::string_view key, QPoint position,
                         os2::HINI profile) {
  const StoredPosition stored{position.x(), position.y()};
  return os2::PrfWriteProfileData(profile, application, key, BytesOf(stored)) == NO_ERROR;
}

// Takes the position relative to the screen's own corner, not to the desktop.
QPoint ClampToScreen(QPoint position, QSize frame, QSize screen) {
  return {Clamp(position.x(), frame.width(), screen.width()),
          Clamp(position.y(), frame.height(), screen.height())};
}

void RestoreWindowPos(QWidget* window, std::string_view application, std::string_view key,
                      os2::HINI profile) {
  const std::optional<QPoint> stored = QueryWindowPosition(application, key, profile);
  if (!stored) return;
  // Null when the position is on no present screen, such as one since unplugged; the window's own
  // screen is then used.
  const QScreen* screen = QGuiApplication::screenAt(*stored);
  if (screen == nullptr) screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  const QPoint inside =
      ClampToScreen(*stored - area.topLeft(), window->frameGeometry().size(), area.size());
  window->move(inside + area.topLeft());
}

void SaveWindowPos(const QWidget* window, std::string_view application, std::string_view key,
                   os2::HINI profile) {
  // In these states pos() is not the place the window returns to, so the normal geometry is saved
  // instead.
  const bool normal = !(window->isMinimized() || window->isMaximized() || window->isFullScreen());
  const QPoint position = normal ? window->pos() : window->normalGeometry().topLeft();
  (void)StoreWindowPosition(application, key, position, profile);
}

}  // namespace qm::pm
