/*
 * Checks how resources are stored, from the control directory on disk to the clipboard and back.
 * The helpers build records in memory; the fixture writes them through CreateResourceFiles to a
 * temporary drive, where LoadResourceList reads them again. Name shaping and the clipboard
 * encoding are tested on plain values, without the drive. The paste tests join both halves: they
 * hand a clip to PasteResourceFiles and compare the record file byte for byte before and after.
 * Sizes are written out as numbers, so a change to the record layout shows up here.
 */
#include "tools/netadmin/store/resource_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os2/faults.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/acl_list.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/resource_clip.h"
#include "tools/netadmin/store/resources.h"

namespace qm::netadmin {
namespace {

constexpr char kCtrl[] = "C:\\CTRL";

// Starts from a zeroed record, so the fields no line here sets are 0 rather than leftover memory,
// which lets the clipboard test compare whole records with memcmp. template_count stays 0 until
// the caller sets it.
ResourceRecord Header(std::string_view description, std::string_view path, uint16_t rights) {
  ResourceRecord header{};
  header.description.Assign(description);
  SetResourcePath(header, path);
  header.acl = AclEntryList::Everybody(rights);
  return header;
}

// A template is an ordinary record told apart by kTemplateMark in template_count, the byte that
// holds the number of templates in a resource's header. Its list gives everybody 0x8800 and has
// the user's own entry inserted at index 0.
ResourceRecord Template(std::string_view path, std::string_view user, uint16_t rights) {
  ResourceRecord record = Header("", path, 0x8800);
  EXPECT_TRUE(AclInsertEntry(record.acl, {std::string(user), rights}, 0));
  record.template_count = kTemplateMark;
  return record;
}

std::vector<std::string> Names(const std::vector<ResourceItem>& items) {
  std::vector<std::string> names;
  for (const ResourceItem& item : items) names.push_back(item.name);
  return names;
}

class ResourceListTest : public testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    ASSERT_EQ(CreateControlDirectory(kCtrl), NO_ERROR);
  }
  void TearDown() override {
    // Faults are cleared before the drive goes, so one that a failed test never used up cannot hit
    // the cleanup or the next test.
    os2::ClearFaults();
    TempDrive::TearDown();
  }
  // A failed ASSERT leaves only this helper, not the calling test, so the name is streamed out to
  // show which resource was not created.
  void Share(std::string_view name, const ResourceRecord& header) {
    ASSERT_EQ(CreateResourceFiles(kCtrl, name, header, false), NO_ERROR) << name;
  }
};

TEST_F(ResourceListTest, ListsOnlyResourcesInTheirShownOrder) {
  Share("DATA", Header("Data <B>", "D:\\DATA", 0xFFA0));
  Share("APPS", Header("Programs", "D:\\APPS", 0xFFA0));
  ResourceRecord laser = Header("Laser", " LPT1", 0xE800);
  // SetResourcePath gets only the text, so the device code is set by hand; the parallel printer
  // class is expected for this item at the end of the test.
  laser.path.device_code = kDeviceLpt1;
  Share("@LASER", laser);
  ResourceRecord mail = Header("Mail", "", 0xE800);
  Share("@MAIL", mail);
  // A directory without a record, a member of the control directory and a cut record are no
  // resources.
  std::filesystem::create_directories(Host("CTRL/OLD"));
  std::filesystem::create_directories(Host("CTRL/LAN-CTRL.DIR"));
  WriteHost("CTRL/@SHORT", ByteVector(190, 0));

  std::vector<ResourceItem> items;
  ASSERT_EQ(LoadResourceList(kCtrl, items), NO_ERROR);
  // LoadResourceList promises no order, so the test sorts. ResourceBefore is not alphabetical:
  // @MAIL comes before @LASER, then the root \".\", then the directories by name.
  std::sort(items.begin(), items.end(), ResourceBefore);
  EXPECT_EQ(Names(items), (std::vector<std::string>{"@MAIL", "@LASER", ".", "APPS", "DATA"}));

  const ResourceItem& data = items[4];
  EXPECT_EQ(data.resource_class, kClassDirectory);
  EXPECT_EQ(data.icon_id, 45);  // the tag B: the group's second folder
  EXPECT_EQ(ResourceRecordText(data, false), "DATA  -  Data ");
  EXPECT_EQ(ResourceRecordText(data, true), "DATA  -  Data \nD:\\DATA");
  EXPECT_EQ(items[1].resource_class, kClassParallelPrinter);
}

TEST_F(ResourceListTest, AnUnreadableRootListsNothing) {
  // This is the root's own record file. At 100 bytes it is shorter than one 707-byte record, and
  // unlike a cut resource record, which is skipped, it makes the whole load fail.
  WriteHost("CTRL/LINKACL", ByteVector(100, 0));
  std::vector<ResourceItem> items;
  EXPECT_EQ(LoadResourceList(kCtrl, items), ERROR_INVALID_DATA);
  EXPECT_TRUE(items.empty());
}

TEST(ResourceNames, TypedNamesGetTheirDotOnlyWhenTheyHaveNone) {
  // stored is the expected result of shaping, and nullopt means no name could be made. acceptable
  // is the separate check on that result: SYSTEM.NET passes shaping unchanged and is refused only
  // by the second step.
  const struct {
    const char* typed;
    std::optional<std::string> stored;
    bool acceptable;
  } cases[] = {
      {"DATA", "DATA", true},
      {"ABCDEFGH", "ABCDEFGH", true},
      {"ABCDEFGHIJK", "ABCDEFGH.IJK", true},
      {"ABCDEFGH.IJK", "ABCDEFGH.IJK", true},  // pasted with its dot
      {"SYSTEM.NET", "SYSTEM.NET", false},     // refused, not made SYSTEM.N.ET
      {"ABCDEFGHIJKL", std::nullopt, false},   // 13 with the dot
      {"A.B", "A.B", true},
      {".HIDDEN", ".HIDDEN", false},
      {"MY DIR", "MY DIR", false},
      {"A+B", "A+B", false},
      {"PIPE", "PIPE", false},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> stored = StoredResourceName(c.typed);
    EXPECT_EQ(stored, c.stored) << c.typed;
    EXPECT_EQ(stored && IsAcceptableResourceName(*stored), c.acceptable) << c.typed;
  }
}

TEST(ResourceNames, FindsTheWholeNameOnly) {
  std::vector<ResourceItem> items(3);
  items[0].name = "@MAIL";
  items[1].name = "@M";
  items[2].name = "DATA";
  // Case is ignored but length is not: \"@m\" has to pass over \"@MAIL\" at index 0, which begins
  // the same way, and stop at index 1.
  EXPECT_EQ(FindResourceItem(items, "@m"), 1U);
  EXPECT_EQ(FindResourceItem(items, "DAT"), std::nullopt);
}

ResourceClip DirectoryClip(size_t templates) {
  ResourceClip clip;
  clip.control_dir = "C:\\SOURCE";
  clip.name = "DATA";
  clip.header = Header("Files <C>", "D:\\DATA", 0xFFA0);
  for (size_t i = 0; i < templates; ++i) {
    clip.templates.push_back(Template("\\DOCS\\*." + std::to_string(i), "DESK", 0x8000));
  }
  // The header's count has to agree with the vector, since the decoder checks the object's size
  // against the count in byte 872.
  clip.header.template_count = static_cast<uint8_t>(templates);
  return clip;
}

TEST(ResourceClipboard, CarriesAResourceWithItsTemplates) {
  const ResourceClip clip = DirectoryClip(3);
  const ByteVector bytes = EncodeResourceClip(clip);
  ASSERT_EQ(bytes.size(), 2994U);  // 873 + 3 x 707
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 9), "C:\\SOURCE");
  EXPECT_EQ(bytes[160] | (bytes[161] << 8), 0x0101);
  // The record starts at byte 166 and is 707 bytes long, so its last byte, the template count, is
  // at 166 + 706 = 872. The templates follow from 873.
  EXPECT_EQ(bytes[872], 3);

  Result<ResourceClip> back = DecodeResourceClip(bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->name, "DATA");
  EXPECT_EQ(back->control_dir, "C:\\SOURCE");
  EXPECT_EQ(std::memcmp(&back->header, &clip.header, sizeof(ResourceRecord)), 0);
  ASSERT_EQ(back->templates.size(), 3U);
  EXPECT_EQ(back->templates[2].path_text(), "\\DOCS\\*.2");

  const std::string text = ResourceClipText(clip, true);
  EXPECT_TRUE(text.starts_with("Control Directory:\tC:\\SOURCE\n\nResource:\tDATA\n"));
  EXPECT_NE(text.find("Path:\t\tD:\\DATA "), std::string::npos);
}

TEST(ResourceClipboard, RefusesObjectsThatDoNotHoldWhatTheySay) {
  const ByteVector good = EncodeResourceClip(DirectoryClip(2));
  // Each case damages a fresh copy of the same good object, so a refusal comes from that one
  // change. The unchanged copy near the end has to decode, or the refusals would prove nothing.
  const auto changed = [&](const std::function<void(ByteVector&)>& change) {
    ByteVector bytes = good;
    change(bytes);
    return DecodeResourceClip(bytes).status();
  };
  const auto name = [](const char* text) {
    return [text](ByteVector& b) {
      // The name field is the 12 bytes from 128 to 139. It is zeroed first so that no tail of
      // \"DATA\" remains behind a shorter name.
      std::fill(b.begin() + 128, b.begin() + 140, 0);
      std::memcpy(b.data() + 128, text, std::strlen(text));
    };
  };
  EXPECT_EQ(changed([](ByteVector& b) { b.pop_back(); }), ERROR_INVALID_DATA);
  EXPECT_EQ(changed([](ByteVector& b) { b.push_back(0); }), ERROR_INVALID_DATA);
  // The object holds two templates, 873 + 2 x 707 = 2287 bytes, while a count of 3 would need
  // 2994.
  EXPECT_EQ(changed([](ByteVector& b) { b[872] = 3; }), ERROR_INVALID_DATA);     // count
  EXPECT_EQ(changed([](ByteVector& b) { b[162] += 1; }), ERROR_INVALID_DATA);    // size field
  EXPECT_EQ(changed([](ByteVector& b) { b.resize(100); }), ERROR_INVALID_DATA);  // no header
  EXPECT_EQ(changed(name("..\\EVIL")), ERROR_INVALID_DATA);
  EXPECT_EQ(changed(name("A\\B")), ERROR_INVALID_DATA);
  EXPECT_EQ(changed(name("A/B")), ERROR_INVALID_DATA);
  EXPECT_EQ(changed(name("SYSTEM.NET")), ERROR_INVALID_DATA);
  EXPECT_EQ(changed(name("")), ERROR_INVALID_DATA);
  EXPECT_EQ(changed(name("A;B")), ERROR_INVALID_DATA);
  // An access list without its everybody entry.
  EXPECT_EQ(
      changed([](ByteVector& b) { std::fill(b.begin() + 166 + 194, b.begin() + 166 + 706, 0x41); }),
      ERROR_INVALID_DATA);
  EXPECT_EQ(changed([](ByteVector&) {}), NO_ERROR);
  EXPECT_EQ(changed(name("OTHER.DIR")), NO_ERROR);
}

class PasteFilesTest : public ResourceListTest {};

TEST_F(PasteFilesTest, ReplacingKeepsTheOldResourceUntilTheNewOneIsWritten) {
  ResourceClip old = DirectoryClip(2);
  old.header = Header("Old", "D:\\OLD", 0x8800);
  // Header() left the count at 0, so it is set again to match the two templates the clip still
  // carries.
  old.header.template_count = 2;
  ASSERT_EQ(PasteResourceFiles(kCtrl, old, false), NO_ERROR);
  const ByteVector before = HostBytes("CTRL/DATA/LINKACL");
  ASSERT_EQ(before.size(), 3U * 707);

  ResourceClip pasted = DirectoryClip(1);
  // The first write of the new record file fails; the old one is put back whole.
  os2::InjectFault(os2::FaultOn::kWrite, os2::FaultKind::kDiskFull, Host("CTRL/DATA/LINKACL"));
  EXPECT_NE(PasteResourceFiles(kCtrl, pasted, true), NO_ERROR);
  EXPECT_EQ(HostBytes("CTRL/DATA/LINKACL"), before);

  // The same paste now succeeds without ClearFaults, since the injected fault was spent on the
  // first attempt. The file shrinks from three records to two, so no old template is left behind
  // the new one.
  ASSERT_EQ(PasteResourceFiles(kCtrl, pasted, true), NO_ERROR);
  ResourceTemplates templates;
  ASSERT_EQ(ReadResourceTemplates(kCtrl, "DATA", templates), NO_ERROR);
  ASSERT_EQ(templates.size(), 1U);
  ResourceRecord header;
  ASSERT_EQ(ReadResourceHeader(BuildResourceRecordPath(kCtrl, "DATA"), header), NO_ERROR);
  EXPECT_EQ(header.description.view(), "Files <C>");
  EXPECT_EQ(HostBytes("CTRL/DATA/LINKACL").size(), 2U * 707);
}

TEST_F(PasteFilesTest, APasteWithoutReplaceLeavesAnExistingResource) {
  Share("@LASER", Header("Mine", " LPT1", 0xE800));
  const ByteVector before = HostBytes("CTRL/@LASER");
  ResourceClip clip;
  clip.name = "@LASER";
  clip.header = Header("Theirs", " LPT2", 0xE800);
  EXPECT_NE(PasteResourceFiles(kCtrl, clip, false), NO_ERROR);
  EXPECT_EQ(HostBytes("CTRL/@LASER"), before);
}

}  // namespace
}  // namespace qm::netadmin
