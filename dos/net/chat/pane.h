#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/bytes.h"

// The chat's two panes and what arrives for them: a pane is 6 rows of 76 columns with a
// cursor, filled by the characters of the own keyboard or of the peer's packets; a received
// packet is taken apart only when it is long enough for its type.
namespace qm::net {

constexpr int kPaneColumns = 76;
constexpr int kPaneRows = 6;

class ChatPane {
 public:
  ChatPane() { Clear(); }

  // A character for the pane: printable ones are stored at the cursor, 13 starts the next row,
  // 8 blanks the cell left of the cursor (not past the row's start), 12 clears the pane; other
  // control characters are ignored. Rows scroll up past the sixth.
  void Put(uint8_t character);
  void Clear();

  std::string_view Row(int row) const {
    return {rows_[static_cast<size_t>(row)].data(), static_cast<size_t>(kPaneColumns)};
  }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }

 private:
  void NewLine();

  std::array<std::array<char, kPaneColumns>, kPaneRows> rows_{};
  int row_ = 0, column_ = 0;
};

// A received chat packet, taken apart.
struct ChatMessage {
  uint8_t type = 0;
  Bytes characters;          // type 2
  uint16_t compression = 0;  // type 3
  Bytes sound;               // type 3
  bool voice_on = false;     // type 4
};
// Nothing for a packet too short for its type (no bytes, a voice packet without its word, a
// voice control without its byte) or of a type the chat does not know.
std::optional<ChatMessage> ParseChatPacket(Bytes packet);

}  // namespace qm::net
