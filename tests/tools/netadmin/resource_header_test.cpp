/*
 * Checks how the fixed-size fields of a resource record are filled and read back: the description
 * with its icon tag, the path area, and the list item derived from both. The setters are run one
 * after another on the same record, since what matters is which old bytes they clear and which
 * they keep. A plain path wipes the area except for the drive type, while a queue name leaves the
 * device code behind it alone.
 */
#include "tools/netadmin/store/resource_header.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::netadmin {
namespace {

Description DescriptionOf(std::string_view text) {
  Description description;
  description.Assign(text);
  return description;
}

TEST(ResourceDescription, SplitsAtTheLastTagWithinTheField) {
  struct Case {
    std::string description;
    std::string text;
    std::string tag;
  };
  // A tag counts when its closing bracket is the last character of the field, so an unclosed
  // bracket stays part of the text, and so does an earlier tag such as <b>.
  const Case cases[] = {
      {"Laser <C>", "Laser ", "C"},
      {"Laser <C", "Laser <C", ""},
      {"a<b> c <D>", "a<b> c ", "D"},
      {"no tag", "no tag", ""},
      {"<>", "", ""},
      {std::string(61, 'x') + "<E>", std::string(61, 'x'), "E"},  // 64 bytes, no NUL
      {std::string(63, 'x') + "<", std::string(63, 'x') + "<", ""},
  };
  for (const Case& c : cases) {
    const Description description = DescriptionOf(c.description);
    const DescriptionParts parts = SplitDescription(description);
    EXPECT_EQ(parts.text, c.text) << c.description;
    EXPECT_EQ(parts.tag, c.tag) << c.description;
  }
}

TEST(ResourceDescription, ComposeCutsTheTextToLeaveRoomForTheTag) {
  Description field;
  ComposeDescription(field, std::string(70, 'x'), "B");
  // 61 characters plus the 3 of "<B>" fill the 64 bytes exactly; the text gives way, not the tag.
  EXPECT_EQ(field.view(), std::string(61, 'x') + "<B>");
  ComposeDescription(field, "Laser", "");
  EXPECT_EQ(field.view(), "Laser");
  EXPECT_EQ(field.chars[5], '\0');

  Description icon = DescriptionOf("Printer <A>");
  SetDescriptionIcon(icon, 2, 40);
  // Icon 40 is the third of the group that starts at 38, hence C.
  EXPECT_EQ(icon.view(), "Printer <C>");
  SetDescriptionIcon(icon, 2, 99);  // not an icon of the group: no tag
  EXPECT_EQ(icon.view(), "Printer ");
}

TEST(ResourcePath, SettersKeepTheDriveType) {
  ResourceRecord record{};
  record.path.drive_type = kDriveOs2;
  record.path.device_code = kDeviceCom1;
  const std::string long_path = "D:\\" + std::string(124, 'P');  // 127 characters
  EXPECT_TRUE(ResourcePathFits(long_path));
  SetResourcePath(record, long_path);
  EXPECT_EQ(record.path_length, 127);
  EXPECT_EQ(record.path_text(), long_path);
  EXPECT_EQ(record.path.drive_type, kDriveOs2);
  EXPECT_FALSE(ResourcePathFits(long_path + "X"));
  SetResourcePath(record, "D:\\X");
  EXPECT_EQ(record.path_text(), "D:\\X");
  EXPECT_EQ(record.path.device_code, 0);  // cleared with the path area
  EXPECT_EQ(record.path.drive_type, kDriveOs2);

  record.path.device_code = kDeviceCom1;
  SetQueuePath(record, "A-VERY-LONG-QUEUE-NAME");
  // The stored form is a space and the name, cut to 16 characters together, so 15 of the name
  // remain.
  EXPECT_EQ(record.path_text(), " A-VERY-LONG-QUE");
  EXPECT_EQ(record.path_length, 16);
  EXPECT_EQ(record.path.device_code, kDeviceCom1);  // behind the name, kept
  SetDevicePath(record, kDeviceScreen);
  EXPECT_EQ(record.path_text(), " SCREEN");
  // The queue name before it was longer; without this terminator its tail would show behind
  // SCREEN.
  EXPECT_EQ(record.path.name[7], '\0');
  // A code without a device name leaves just the leading space.
  SetDevicePath(record, 42);
  EXPECT_EQ(record.path_text(), " ");
}

TEST(ResourceItem, TakesTypeAndIconFromTheHeader) {
  ResourceRecord header{};
  header.path.device_code = kDeviceLpt1;
  header.description.Assign("Laser <C>");
  const ResourceItem item = MakeResourceItem("@LASER-PRINTER", header);
  // Names are cut to 12 characters. The type packs kind 2 in the high byte and class 3 in the low
  // one.
  EXPECT_EQ(item.name, "@LASER-PRINT");
  EXPECT_EQ(item.type(), 0x0203);
  EXPECT_EQ(item.icon_id, 40);

  header.description.Assign("Laser <Z>");
  EXPECT_EQ(MakeResourceItem("@LASER", header).icon_id, 38);  // the group's first
  header.description.Assign("Files");
  EXPECT_EQ(MakeResourceItem("DATA", header).icon_id, 44);
}

}  // namespace
}  // namespace qm::netadmin
