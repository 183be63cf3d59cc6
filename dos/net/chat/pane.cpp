/*
 * Keeps a chat pane's text as fixed rows and splits received packets into typed messages. Put
 * turns one byte into a stored character or a cursor move, and NewLine scrolls for both a line
 * break and a full row.
 */
#include "dos/net/chat/pane.h"

#include <algorithm>

#include "formats/chat.h"

namespace qm::net {

void ChatPane::Clear() {
  for (auto& row : rows_) row.fill(' ');
  row_ = 0;
  column_ = 0;
}

void ChatPane::NewLine() {
  column_ = 0;
  if (row_ + 1 < kPaneRows) {
    ++row_;
    return;
  }
  // The oldest row moves to the bottom and is blanked there; the cursor stays on the last row.
  std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
  rows_.back().fill(' ');
}

void ChatPane::Put(uint8_t character) {
  switch (character) {
    case kChatNewLine:
      NewLine();
      return;
    case kChatBackspace:
      if (column_ > 0) rows_[static_cast<size_t>(row_)][static_cast<size_t>(--column_)] = ' ';
      return;
    case kChatClear:
      Clear();
      return;
    default:
      break;
  }
  if (character < 0x20) return;
  rows_[static_cast<size_t>(row_)][static_cast<size_t>(column_)] = static_cast<char>(character);
  // Wrapping at once keeps column_ within 0 to 75: the 76th character lands in column 75, then the
  // cursor moves down.
  if (++column_ == kPaneColumns) NewLine();
}

std::optional<ChatMessage> ParseChatPacket(Bytes packet) {
  if (packet.empty()) return std::nullopt;
  ChatMessage message;
  message.type = packet[0];
  switch (message.type) {
    case kChatCharacters:
      // A view into `packet`, whose bytes must outlive the message.
      message.characters = packet.subspan(1);
      return message;
    case kChatVoiceData:
      if (packet.size() < 4) return std::nullopt;  // the word and at least one sound byte
      // Low byte first: 01h 02h gives 0201h.
      message.compression = static_cast<uint16_t>(packet[1] | packet[2] << 8);
      message.sound = packet.subspan(3);
      return message;
    case kChatVoiceControl:
      if (packet.size() < 2) return std::nullopt;
      message.voice_on = packet[1] != 0;
      return message;
    default:
      return std::nullopt;
  }
}

}  // namespace qm::net
