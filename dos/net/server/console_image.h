#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"

// How a server's screen image fits the local screen: the local mode its size asks for, and the
// image written into video memory, never more than the local screen holds.
namespace qm::net {

constexpr int kImageColumns = 80;

// The lines of the local mode that an image of `size` bytes is shown in: 25, 43 or 50 when its
// cells come within 480 bytes of that mode's 4,000, 6,880 or 8,000 (a characters-only image has
// half the bytes), 0 when none is near.
int ImageLines(uint32_t size, bool characters_only);
// The image size of a local mode by its BIOS row count: 25 lines below 26, 43 below 44, else 50.
uint32_t ModeImageSize(int rows, bool characters_only);

// Writes `image` into `video`, the video memory of a screen of `rows` lines of 80 cells, from
// line `first_row` on (the lines above it stay as they are). A characters-only image gets
// attribute 7. Cells that the image lacks are blanked; whatever the image has beyond the
// screen is left out. Attributes pass through `shown` (the monochrome mapping).
void PlaceImage(Bytes image, bool characters_only, int first_row, int rows, MutableBytes video,
                const std::array<uint8_t, 256>& shown);

// The cursor record's position (row in the high byte, column in the low byte) moved onto a
// screen of `rows` lines.
uint16_t ClampCursor(uint16_t position, int rows);

}  // namespace qm::net
