/*
 * Checks the rules that turn a resource's name and header into its type, icon and rights. The name
 * decides between directory, device and mail, the device code or path refines that to a class, and
 * the class selects an icon group and the rights. Most tests are tables, so a new device, icon or
 * reserved name is covered by adding a row.
 */
#include "tools/netadmin/store/resource_type.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/netadmin/store/resource_header.h"

namespace qm::netadmin {
namespace {

TEST(ResourceNames, ReservedAndUnsafeNamesAreRefused) {
  struct Case {
    const char* name;
    bool valid;
  };
  // Reserved names are compared whole and without regard to case: PIPE and pipe are refused, PIPES
  // is allowed. Path characters, wildcards, control characters and a leading dot are refused too,
  // because the name becomes a directory below the control directory.
  const Case cases[] = {
      {"DATA", true},          {"@LASER", true},      {"@MAIL", true},         {"SALES.DOC", true},
      {"SYSTEM.NET", false},   {"system.net", false}, {"SPOOL.NET", false},    {"LinkAcl", false},
      {"LAN-CTRL.DIR", false}, {"PIPE", false},       {"pipe", false},         {".", false},
      {"..", false},           {".HIDDEN", false},    {"A\\..\\..\\X", false}, {"C:X", false},
      {"A/B", false},          {"*", false},          {"@LPT?", false},        {"TAB\tNAME", false},
      {"PIPES", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidResourceName(c.name), c.valid) << c.name;
  EXPECT_TRUE(IsMailResourceName("@mail"));
  // The mail queue starts with @ like a device but is kept apart from the plain ones, in upper or
  // lower case.
  EXPECT_FALSE(IsPlainDeviceName("@Mail"));
  EXPECT_TRUE(IsPlainDeviceName("@LASER"));
  EXPECT_FALSE(IsPlainDeviceName("DATA"));
}

TEST(ResourceTypes, DevicesHaveTheirNamesAndClasses) {
  struct Case {
    int16_t code;
    const char* name;
    ResourceClass resource_class;
  };
  // Codes 0 to 2 are parallel ports and 3 to 6 serial ones. The gap at -2 and the first code past
  // the end, 8, have to give an empty name and no class.
  const Case cases[] = {
      {0, "LPT1", kClassParallelPrinter},
      {2, "LPT3", kClassParallelPrinter},
      {3, "COM1", kClassSerialPrinter},
      {6, "COM4", kClassSerialPrinter},
      {7, "SPL-KEYBD", kClassBatchKeyboard},
      {-1, "REMOTE", kClassRemotePrinter},
      {-3, "DIR-KEYBD", kClassDirectKeyboard},
      {-4, "SCREEN", kClassScreen},
      {-5, "MAIL", kClassMail},
      {-6, "", kClassQueue},
      {-2, "", kClassUnclassified},
      {8, "", kClassUnclassified},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceName(c.code), c.name) << c.code;
    EXPECT_EQ(DeviceClass(c.code), c.resource_class) << c.code;
  }
}

TEST(ResourceTypes, PackedFromNameAndHeader) {
  ResourceRecord header{};
  header.path.device_code = kDeviceCom2;
  // The high byte holds the kind and the low byte the class: 0x0204 is kind 2, class 4. A network
  // path adds 0x8000, the global bit, which a later local path takes away again.
  EXPECT_EQ(PackResourceType("@PRINTER", header), 0x0204);
  SetResourcePath(header, "\\\\OTHER\\DATA");
  EXPECT_EQ(PackResourceType("DATA", header), 0x8101);
  EXPECT_EQ(PackResourceType("@PRINTER", header), 0x8200);  // global devices are unclassified
  EXPECT_EQ(PackResourceType("@MAIL", header), 0x8302);
  SetResourcePath(header, "D:\\DATA");
  EXPECT_EQ(PackResourceType("@MAIL", header), 0x0302);
  EXPECT_EQ(TypeKind(0x8204), 2);
  EXPECT_EQ(TypeClass(0x8204), 4);
  EXPECT_TRUE(TypeIsGlobal(0x8204));
}

TEST(ResourceIcons, TagsSelectOnlyIconsOfTheGroup) {
  EXPECT_EQ(IconGroupOf(kClassDirectory), 1);
  EXPECT_EQ(IconGroupOf(kClassQueue), 2);
  EXPECT_EQ(IconGroupOf(kClassScreen), 5);
  EXPECT_EQ(IconGroupOf(10), 0);
  EXPECT_EQ(FirstIconId(1), 44);
  EXPECT_EQ(IconGroupSize(1), 13);
  EXPECT_EQ(FirstIconId(6), 0);

  struct Case {
    const char* tag;
    uint16_t group;
    uint16_t id;
  };
  // A tag is one capital letter counted from the first icon of the group: M in group 1 is 44 + 12
  // = 56, the last of its 13, and N is past the end. The byte 0xC1 is negative where char is
  // signed, so it checks that the range test holds on both sides.
  const Case cases[] = {
      {"A", 2, 38}, {"F", 2, 43}, {"G", 2, 0}, {"AB", 2, 0},   {"", 2, 0},
      {"0", 2, 0},  {"@", 1, 0},  {"a", 1, 0}, {"M", 1, 56},   {"N", 1, 0},
      {"A", 3, 35}, {"B", 3, 0},  {"A", 0, 0}, {"\xC1", 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IconIdFromTag(c.tag, c.group), c.id) << c.tag << " in " << c.group;
  }
  EXPECT_EQ(IconTagFromId(45, 1), 'B');
  EXPECT_EQ(IconTagFromId(43, 2), 'F');
  EXPECT_EQ(IconTagFromId(44, 2), 0);  // not one of the group's
  EXPECT_EQ(IconTagFromId(37, 6), 0);
}

TEST(ResourceRights, DefaultsAndSetAllFollowKindAndClass) {
  struct Case {
    uint16_t kind;
    uint16_t resource_class;
    uint16_t default_rights;
    uint16_t all;
  };
  // The class outweighs the kind: a device of the directory class gets the directory's rights.
  // Setting all rights on anything else leaves out the bit 0x0040.
  const Case cases[] = {
      {kKindDirectory, kClassDirectory, 0xFFA0, 0xFFF0},
      {kKindDevice, kClassDirectory, 0xFFA0, 0xFFF0},
      {kKindMail, kClassMail, 0xE800, 0xFFB0},
      {kKindDevice, kClassScreen, 0x8800, 0xFFB0},
      {kKindDevice, kClassQueue, 0xE800, 0xFFB0},
      {kKindDevice, kClassUnclassified, 0xE800, 0xFFB0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultResourceRights(c.kind, c.resource_class), c.default_rights) << c.kind;
    EXPECT_EQ(AllResourceRights(c.kind, c.resource_class), c.all) << c.kind;
  }
}

}  // namespace
}  // namespace qm::netadmin
