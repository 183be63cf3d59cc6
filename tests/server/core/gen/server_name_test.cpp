#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "server/core/gen/gen.h"
#include "tests/client/redirector_rig.h"

namespace qm::core {
namespace {

using qm::testing::Hex;

class ServerNameTest : public qm::testing::RedirectorTest {
 protected:
  // The workstation's answer: its 15-character name field and the name number.
  void Answer(std::string_view field) {
    ByteVector reply(field.begin(), field.end());
    reply.push_back(1);
    Script("ctl 8002 0 " + Hex(reply));
  }
};

TEST_F(ServerNameTest, IsTheMachineNameCutAtItsFirstBlank) {
  const struct {
    std::string_view field;
    const char* name;
  } cases[] = {
      {"WS1            ", "WS1"},
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
      {"TWO WORDS      ", "TWO"},
  };
  for (const auto& c : cases) {
    Reset();
    Answer(c.field);
    std::string name = "old";
    EXPECT_EQ(GetDefaultServerName(&name), NO_ERROR) << c.name;
    EXPECT_EQ(name, c.name);
  }
}

TEST_F(ServerNameTest, FailsWhenTheWorkstationGivesNoName) {
  Script("ctl 8002 21");
  std::string name = "old";
  EXPECT_EQ(GetDefaultServerName(&name), ERROR_NOT_READY);
  Reset();
  Answer("               ");
  EXPECT_EQ(GetDefaultServerName(&name), ERROR_NOT_READY);
  EXPECT_EQ(name, "old");
}

}  // namespace
}  // namespace qm::core
