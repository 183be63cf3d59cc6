#include "dos/net/server/console_image.h"

#include <algorithm>

namespace qm::net {
namespace {

constexpr uint32_t kNear = 480;
constexpr uint8_t kPlainAttribute = 0x07;

struct Mode {
  int lines;
  uint32_t size;
};
constexpr Mode kModes[] = {{25, 4000}, {43, 6880}, {50, 8000}};

}  // namespace

int ImageLines(uint32_t size, bool characters_only) {
  const uint64_t cells = characters_only ? uint64_t{size} * 2 : size;
  for (const Mode& mode : kModes) {
    const uint64_t low = mode.size - kNear, high = mode.size + kNear;
    if (cells >= low && cells <= high) return mode.lines;
  }
  return 0;
}

uint32_t ModeImageSize(int rows, bool characters_only) {
  const uint32_t size = rows < 26 ? 4000 : rows < 44 ? 6880 : 8000;
  return characters_only ? size / 2 : size;
}

void PlaceImage(Bytes image, bool characters_only, int first_row, int rows, MutableBytes video,
                const std::array<uint8_t, 256>& shown) {
  const size_t step = characters_only ? 1 : 2;
  const size_t cells =
      std::min(static_cast<size_t>(std::max(rows, 0)) * kImageColumns, video.size() / 2);
  for (size_t cell = static_cast<size_t>(std::max(first_row, 0)) * kImageColumns; cell < cells;
       ++cell) {
    uint8_t character = ' ', attribute = kPlainAttribute;
    const size_t at = cell * step;
    if (at + step <= image.size()) {
      character = image[at];
      if (!characters_only) attribute = image[at + 1];
    }
    video[cell * 2] = character;
    video[cell * 2 + 1] = shown[attribute];
  }
}

uint16_t ClampCursor(uint16_t position, int rows) {
  const int row = std::min<int>(position >> 8, std::max(rows - 1, 0));
  const int column = std::min<int>(position & 0xFF, kImageColumns - 1);
  return static_cast<uint16_t>(row << 8 | column);
}

}  // namespace qm::net
