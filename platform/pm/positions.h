#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>
#include <optional>
#include <string_view>

#include "platform/os2/profile.h"

// Window positions remembered in a profile (the user profile unless a program keeps its own): 8
// bytes, x and y as signed 32-bit
// little-endian values, in the desktop's coordinates with y growing downwards.
namespace qm::pm {

std::optional<QPoint> QueryWindowPosition(std::string_view application, std::string_view key,
                                          os2::HINI profile = os2::kUserProfile);
bool StoreWindowPosition(std::string_view application, std::string_view key, QPoint position,
                         os2::HINI profile = os2::kUserProfile);

// Keeps at least 20 pixels of a frame of `frame` size on a screen of `screen` size: a
// coordinate beyond the screen becomes the screen's extent - 20, one that leaves less than 20
// pixels on screen becomes 20 - the frame's extent.
QPoint ClampToScreen(QPoint position, QSize frame, QSize screen);

// Moves the window to the stored position, clamped to its screen; leaves it when none is stored.
void RestoreWindowPos(QWidget* window, std::string_view application, std::string_view key,
                      os2::HINI profile = os2::kUserProfile);
// Stores the window's position (its normal geometry when it is minimised or maximised).
void SaveWindowPos(const QWidget* window, std::string_view application, std::string_view key,
                   os2::HINI profile = os2::kUserProfile);

}  // namespace qm::pm
