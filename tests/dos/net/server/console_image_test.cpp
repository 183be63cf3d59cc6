// How a server's screen image is fitted to the local screen.

#include "dos/net/server/console_image.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace qm::net {
namespace {

TEST(ConsoleImageTest, TheSizeChoosesTheModeWithin480Bytes) {
  const struct {
    uint32_t size;
    bool characters_only;
    int lines;
  } cases[] = {
      {4000, false, 25}, {4300, false, 25},     {3520, false, 25}, {4480, false, 25},
      {3519, false, 0},  {4481, false, 0},      {6880, false, 43}, {7360, false, 43},
      {8000, false, 50}, {8480, false, 50},     {8481, false, 0},  {0, false, 0},
      {2000, true, 25},  {2240, true, 25},      {2241, true, 0},   {3440, true, 43},
      {4000, true, 50},  {0xFFFFFFFF, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageLines(c.size, c.characters_only), c.lines)
        << c.size << (c.characters_only ? " characters only" : "");
  }
  EXPECT_EQ(ModeImageSize(25, false), 4000u);
  EXPECT_EQ(ModeImageSize(28, false), 6880u);
  EXPECT_EQ(ModeImageSize(50, false), 8000u);
  EXPECT_EQ(ModeImageSize(43, true), 3440u);
}

std::array<uint8_t, 256> Identity() {
  std::array<uint8_t, 256> shown{};
  std::iota(shown.begin(), shown.end(), uint8_t{0});
  return shown;
}

// Video memory that holds more than the screen, so that a write past the screen shows.
constexpr size_t kVideo = 10000;
constexpr uint8_t kUntouched = 0xEE;

TEST(ConsoleImageTest, AnImageLargerThanItsModeFillsOnlyTheScreen) {
  for (const bool characters_only : {false, true}) {
    // 480 bytes more than 25 lines, every cell 'X' on blue (or 'X' alone).
    std::vector<uint8_t> image(characters_only ? 2240 : 4480, 'X');
    if (!characters_only) {
      for (size_t at = 1; at < image.size(); at += 2) image[at] = 0x1F;
    }
    std::vector<uint8_t> video(kVideo, kUntouched);
    PlaceImage(image, characters_only, 0, 25, video, Identity());
    for (size_t at = 0; at < 4000; at += 2) {
      ASSERT_EQ(video[at], 'X') << at;
      ASSERT_EQ(video[at + 1], characters_only ? 0x07 : 0x1F) << at;
    }
    for (size_t at = 4000; at < kVideo; ++at) {
      ASSERT_EQ(video[at], kUntouched) << at << (characters_only ? " characters only" : "");
    }
  }
}

TEST(ConsoleImageTest, TheHelpLineStaysAndMissingCellsAreBlankedThroughTheMapping) {
  std::vector<uint8_t> image = {'A', 0x1E, 0x1B, 0x4F, '|', 0x01};  // row 0 only
  image.resize(80 * 2 + 4, 0);
  image[160] = 'B';
  image[161] = 0x1E;
  image[162] = 0x1B;  // an escape byte is a glyph like any other
  image[163] = 0x0F;
  std::vector<uint8_t> video(kVideo, kUntouched);
  std::array<uint8_t, 256> shown = Identity();
  shown[0x1E] = 0x70;
  PlaceImage(image, false, 1, 25, video, shown);
  EXPECT_EQ(video[0], kUntouched) << "row 0 is the help line's";
  EXPECT_EQ(video[159], kUntouched);
  EXPECT_EQ(std::vector<uint8_t>(video.begin() + 160, video.begin() + 166),
            (std::vector<uint8_t>{'B', 0x70, 0x1B, 0x0F, ' ', 0x07}));
  EXPECT_EQ(video[3998], ' ');
  EXPECT_EQ(video[3999], 0x07);
  EXPECT_EQ(video[4000], kUntouched);
  // A video memory smaller than the screen bounds the copy too.
  std::vector<uint8_t> memory(200, kUntouched);
  PlaceImage(image, false, 0, 50, MutableBytes(memory.data(), 100), shown);
  EXPECT_EQ(memory[0], 'A');
  EXPECT_EQ(memory[100], kUntouched);
}

TEST(ConsoleImageTest, TheCursorIsKeptOnTheScreen) {
  EXPECT_EQ(ClampCursor(0x0102, 25), 0x0102);
  EXPECT_EQ(ClampCursor(0x184F, 25), 0x184F);
  EXPECT_EQ(ClampCursor(0x19C8, 25), 0x184F);
  EXPECT_EQ(ClampCursor(0xFFFF, 50), 0x314F);
  EXPECT_EQ(ClampCursor(0x2A00, 43), 0x2A00);
}

}  // namespace
}  // namespace qm::net
