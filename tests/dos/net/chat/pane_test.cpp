// The chat's panes and the packets that fill them.

#include "dos/net/chat/pane.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::net {
namespace {

void Type(ChatPane& pane, std::string_view text) {
  for (char c : text) pane.Put(static_cast<uint8_t>(c));
}

std::string Trimmed(std::string_view row) {
  std::string text(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(ChatPaneTest, CharactersWrapScrollAndAreEditedAsThePeerTypes) {
  ChatPane pane;
  Type(pane, "hello\rworld\b\bLD");
  EXPECT_EQ(Trimmed(pane.Row(0)), "hello");
  EXPECT_EQ(Trimmed(pane.Row(1)), "worLD");
  // Backspace stops at the row's start; other control characters do nothing.
  Type(pane, "\r\b\b\x01\x07x");
  EXPECT_EQ(Trimmed(pane.Row(2)), "x");
  // The 77th character of a row starts the next one.
  Type(pane, "\r" + std::string(76, 'a') + "b");
  EXPECT_EQ(Trimmed(pane.Row(3)), std::string(76, 'a'));
  EXPECT_EQ(Trimmed(pane.Row(4)), "b");
  // Past the sixth row the pane scrolls by one.
  Type(pane, "\r\rlast");
  EXPECT_EQ(Trimmed(pane.Row(0)), "worLD");
  EXPECT_EQ(Trimmed(pane.Row(5)), "last");
  pane.Put(12);
  EXPECT_EQ(Trimmed(pane.Row(0)), "");
  EXPECT_EQ(pane.cursor_row(), 0);
  EXPECT_EQ(pane.cursor_column(), 0);
}

TEST(ChatPaneTest, PacketsTooShortForTheirTypeAreDropped) {
  const struct {
    std::basic_string<uint8_t> bytes;
    bool taken;
  } cases[] = {
      {{}, false},
      {{2}, true},  // characters: none is fine
      {{2, 'h', 'i'}, true},
      {{3}, false},
      {{3, 1}, false},
      {{3, 1, 0}, false},
      {{3, 1, 0, 0x80}, true},
      {{4}, false},
      {{4, 0xFF}, true},
      {{9, 1, 2}, false},
  };
  for (const auto& [bytes, taken] : cases) {
    EXPECT_EQ(ParseChatPacket({bytes.data(), bytes.size()}).has_value(), taken)
        << "type " << (bytes.empty() ? -1 : bytes[0]) << ", " << bytes.size() << " bytes";
  }
  const uint8_t voice[] = {3, 1, 0, 7, 8};
  const std::optional<ChatMessage> message = ParseChatPacket(voice);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->compression, 1);
  EXPECT_EQ(message->sound.size(), 2u);
}

}  // namespace
}  // namespace qm::net
