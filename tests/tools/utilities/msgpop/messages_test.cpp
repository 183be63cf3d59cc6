// What the message pop-up program shows of a received message.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "client/api/records.h"
#include "tools/utilities/msgpop/messages.h"

namespace qm::msgpop {
namespace {

// Builds message_block records by hand and checks what ToShow makes of them: nothing, or a sender
// and a text. Received fills the type, the two sender names and the text through the record's own
// setters. The table test uses its records as they come, while the width test overwrites whole
// fields afterwards to leave them without a NUL.
message_block Received(uint8_t type, const char* from_machine, const char* from_server,
                       std::string_view text) {
  message_block message;
  message.MB_type = type;
  AssignNetName(message.MB_from_machine, from_machine);
  AssignNetName(message.MB_from_server, from_server);
  message.SetText(text);
  return message;
}

TEST(MessageToShow, SkipsDirectAndEmptyMessagesAndNamesTheSender) {
  struct Case {
    message_block message;
    std::optional<std::string> sender;  // none: not shown
    // Left empty and not compared for a message that is not shown, since the loop goes on before
    // that check.
    std::string text;
  };
  // Trailing blanks are cut before the test for emptiness: "hi  " shows as "hi", and three blanks
  // count as no text. A direct message is dropped although it has both sender and text.
  const Case cases[] = {
      {Received(kMessageFromTool, "WS2", "", "Lunch?"), "WS2", "Lunch?"},
      {Received(kMessageFromDosManager, "DOSBOX", "", "hi  "), "DOSBOX", "hi"},
      // A server's notice names the server when no machine is given.
      {Received(kMessageFromTool, "", "SRV", "Going down"), "SRV", "Going down"},
      {Received(kMessageDirect, "SRV", "SRV", "Disk full"), std::nullopt, ""},
      {Received(kMessageFromTool, "WS2", "", ""), std::nullopt, ""},
      {Received(kMessageFromTool, "WS2", "", "   "), std::nullopt, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    const std::optional<ShownMessage> shown = ToShow(test.message);
    // Ends the test on a mismatch, so *test.sender below has a value whenever shown has one.
    ASSERT_EQ(shown.has_value(), test.sender.has_value());
    if (!shown) continue;
    EXPECT_EQ(shown->sender, *test.sender);
    EXPECT_EQ(shown->text, test.text);
  }
}

TEST(MessageToShow, ReadsFullFieldsWithinTheirWidths) {
  message_block message = Received(kMessageFromTool, "", "", "");
  // Sixteen letters and no NUL, then the server's name right behind.
  std::memcpy(message.MB_from_machine.chars.data(), "ABCDEFGHIJKLMNOP", 16);
  // A name in a field of its own that must turn up in neither the sender nor the text.
  AssignNetName(message.MB_to_user, "BOB");
  std::memset(message.MB_text.chars.data(), 'x', message.MB_text.chars.size());
  const std::optional<ShownMessage> shown = ToShow(message);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->sender, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(shown->text, std::string(80, 'x'));
}

}  // namespace
}  // namespace qm::msgpop
