#include "base/bytes.h"

#include <gmock/gmock.h>

#include "base/fixed_text.h"

namespace qm {
namespace {

using testing::ElementsAre;

TEST(ByteReader, AnOverflowSticks) {
  const uint8_t input[] = {0x34, 0x12, 'a', 0, 'b'};
  ByteReader reader(input);
  EXPECT_EQ(reader.U16(), 0x1234);
  EXPECT_EQ(reader.CString(), "a");
  EXPECT_TRUE(reader.ok());

  EXPECT_EQ(reader.CString(), "");
  reader.Seek(0);
  EXPECT_EQ(reader.U8(), 0);
  EXPECT_FALSE(reader.ok());
}

TEST(ByteWriter, WritesNothingOnceAFieldDidNotFit) {
  uint8_t output[6] = {};
  ByteWriter writer(output);
  writer.U16(0x0102);
  writer.Write(Be16(0x0304));
  writer.U32(0xFFFFFFFF);
  writer.U8(0xFF);
  EXPECT_FALSE(writer.ok());
  EXPECT_THAT(output, ElementsAre(2, 1, 3, 4, 0, 0));
}

TEST(FixedText, StaysWithinItsField) {
  FixedText<4> field;
  field.Assign("ABCDEF");
  EXPECT_EQ(field.view(), "ABCD");
  field.AssignTerminated("ABCDEF");
  EXPECT_EQ(field.view(), "ABC");
  field.AssignBlankPadded("A");
  EXPECT_EQ(field.view(), "A   ");
  EXPECT_EQ(field.trimmed(), "A");
}

}  // namespace
}  // namespace qm
