/*
 * Runs the calls that create, read, rewrite and delete resource record files against a temporary
 * host directory mapped as C:, with C:\CTRL as the control directory. The fixture builds records
 * in memory, and the tests check the results both through the calls themselves and through the
 * host's file system. A plain name such as DATA becomes a directory with a LINKACL file in it, a
 * name that starts with @ a file directly in the control directory. A record file is a header
 * record followed by its templates, so expected sizes and lock offsets are multiples of one record
 * size.
 */
#include "tools/netadmin/store/resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/os2/faults.h"
#include "platform/os2/files.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/acl_list.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/resource_header.h"

namespace qm::netadmin {
namespace {

constexpr char kCtrl[] = "C:\\CTRL";
// Headers and templates have the same size on disk: a file with n templates is (1 + n) * kRecord
// bytes long, and template i, counted from 0, starts at (1 + i) * kRecord.
constexpr uint32_t kRecord = sizeof(ResourceRecord);

class ResourceFiles : public testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    // The base set-up leaves the drive empty. Host("") is the control directory itself.
    std::filesystem::create_directories(Host(""));
  }
  void TearDown() override {
    // Injected faults are not held by the fixture, so they are cleared here, which also runs when
    // an ASSERT has ended the test early.
    os2::ClearFaults();
    TempDrive::TearDown();
  }

  // The host file behind a path below C:\CTRL.
  std::string Host(std::string_view relative) const {
    // This Host hides the one of the base class. The call must be qualified, as a plain Host(...)
    // would call itself without end.
    return TempDrive::Host("CTRL/" + std::string(relative));
  }
  uint32_t Attributes(std::string_view path) { return GetFileAttributes(path).value_or(0xFFFF); }
  uintmax_t Size(std::string_view relative) { return std::filesystem::file_size(Host(relative)); }

  // Value-initialised, so that members not set here have defined contents; the byte comparisons in
  // the tests depend on that.
  static ResourceRecord Header(std::string_view description, uint16_t rights) {
    ResourceRecord header{};
    header.description.Assign(description);
    SetResourcePath(header, "D:\\SHARED");
    header.acl = AclEntryList::Everybody(rights);
    return header;
  }
  // A template is the same record type with a path of its own. It has kTemplateMark in
  // template_count, the member in which a header keeps the number of its templates.
  static ResourceRecord Template(std::string_view path, uint16_t rights) {
    ResourceRecord record = Header("", rights);
    SetResourcePath(record, path);
    record.template_count = kTemplateMark;
    return record;
  }
};

TEST_F(ResourceFiles, CreatesReadsAndReplacesRecordFiles) {
  const ResourceRecord data = Header("Files <B>", 0xFFA0);
  ASSERT_EQ(CreateResourceFiles(kCtrl, "DATA", data, false), NO_ERROR);
  EXPECT_EQ(Attributes("C:\\CTRL\\DATA\\LINKACL"), os2::kAttrReadOnly | os2::kAttrHidden);
  EXPECT_EQ(Size("DATA/LINKACL"), kRecord);
  ResourceRecord read;
  ASSERT_EQ(ReadResourceHeader("C:\\CTRL\\DATA\\LINKACL", read), NO_ERROR);
  EXPECT_TRUE(std::ranges::equal(BytesOf(read), BytesOf(data)));

  // An existing file stays as it is without the replace flag.
  EXPECT_NE(CreateResourceFiles(kCtrl, "DATA", Header("Other", 0), false), NO_ERROR);
  ASSERT_EQ(ReadResourceHeader("C:\\CTRL\\DATA\\LINKACL", read), NO_ERROR);
  EXPECT_EQ(read.description.view(), "Files <B>");
  ASSERT_EQ(CreateResourceFiles(kCtrl, "DATA", Header("Other", 0), true), NO_ERROR);
  ASSERT_EQ(ReadResourceHeader("C:\\CTRL\\DATA\\LINKACL", read), NO_ERROR);
  EXPECT_EQ(read.description.view(), "Other");

  // An @ name gives a file that is read-only but, unlike LINKACL, not hidden.
  ASSERT_EQ(CreateResourceFiles(kCtrl, "@LASER", Header("Laser", 0xE800), false), NO_ERROR);
  EXPECT_EQ(Attributes("C:\\CTRL\\@LASER"), os2::kAttrReadOnly);

  // The header is written through the attributes, which stay.
  read.description.Assign("Changed");
  // `read` still holds the stored "Other" record, so the description is all that this write
  // changes.
  ASSERT_EQ(WriteResourceHeader("C:\\CTRL\\DATA\\LINKACL", read), NO_ERROR);
  ASSERT_EQ(ReadResourceHeader("C:\\CTRL\\DATA\\LINKACL", read), NO_ERROR);
  EXPECT_EQ(read.description.view(), "Changed");
  EXPECT_EQ(Attributes("C:\\CTRL\\DATA\\LINKACL") & (os2::kAttrReadOnly | os2::kAttrHidden),
            os2::kAttrReadOnly | os2::kAttrHidden);

  ASSERT_EQ(CreateRootResourceRecord("C:\\CTRL\\LINKACL", Header("Root", 0x8880)), NO_ERROR);
  EXPECT_EQ(Attributes("C:\\CTRL\\LINKACL"), os2::kAttrReadOnly | os2::kAttrHidden);
  // There is no replace flag in this call: a second creation over an existing root record is
  // refused.
  EXPECT_NE(CreateRootResourceRecord("C:\\CTRL\\LINKACL", Header("Again", 0)), NO_ERROR);
}

TEST_F(ResourceFiles, ShortOrDamagedHeadersAreInvalidData) {
  ResourceRecord header = Header("Laser", 0xE800);
  // 191 bytes are the least that reads as a header, though a full record is longer; 190 are
  // refused. Both passes use one path, so the second has to replace the file of the first.
  for (const uint32_t size : {190u, 191u}) {
    ASSERT_EQ(CreateFileWithData("C:\\CTRL\\@SHORT", BytesOf(header).first(size), nullptr, true),
              NO_ERROR);
    ResourceRecord read;
    EXPECT_EQ(ReadResourceHeader("C:\\CTRL\\@SHORT", read),
              size < 191 ? ERROR_INVALID_DATA : NO_ERROR);
  }
  // 0x91 is 0x80 plus 0x11, and 0x11 is 17. The file has its full length, so it is the contents of
  // the access list that fail the reading.
  header.acl.bytes[0] = 0x91;  // a 17-character name
  ASSERT_EQ(CreateFileWithData("C:\\CTRL\\@BAD", BytesOf(header)), NO_ERROR);
  ResourceRecord read;
  EXPECT_EQ(ReadResourceHeader("C:\\CTRL\\@BAD", read), ERROR_INVALID_DATA);

  // A write that stores part of the record is a failure.
  ASSERT_EQ(CreateResourceFiles(kCtrl, "@LASER", Header("Laser", 0xE800), false), NO_ERROR);
  // The fault is given the host path, not the C: path. It is set after the file was created, so
  // that it meets the header write and not the creation.
  os2::InjectFault(os2::FaultOn::kWrite, os2::FaultKind::kShortWrite, Host("@LASER"));
  EXPECT_EQ(WriteResourceHeader("C:\\CTRL\\@LASER", Header("Laser 2", 0)), ERROR_INVALID_DATA);
}

TEST_F(ResourceFiles, TemplatesAreWrittenCountedAndCut) {
  ASSERT_EQ(CreateResourceFiles(kCtrl, "DATA", Header("Files", 0xFFA0), false), NO_ERROR);
  const ResourceTemplates three = {Template("\\A\\*.DOC", 0x8000), Template("\\B", 0xC000),
                                   Template("\\C\\*.*", 0)};
  ASSERT_EQ(WriteResourceTemplates(kCtrl, "DATA", three), NO_ERROR);
  // The header and three templates.
  EXPECT_EQ(Size("DATA/LINKACL"), 4 * kRecord);
  ResourceTemplates read;
  ASSERT_EQ(ReadResourceTemplates(kCtrl, "DATA", read), NO_ERROR);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[1].path_text(), "\\B");
  EXPECT_TRUE(std::ranges::equal(BytesOf(read[2]), BytesOf(three[2])));

  // A shorter list has to cut the file, here from four records to two; otherwise old templates
  // would stay behind the new end.
  ASSERT_EQ(WriteResourceTemplates(kCtrl, "DATA", {three[1]}), NO_ERROR);
  EXPECT_EQ(Size("DATA/LINKACL"), 2 * kRecord);
  ResourceRecord header;
  ASSERT_EQ(ReadResourceHeader("C:\\CTRL\\DATA\\LINKACL", header), NO_ERROR);
  // Writing templates also updates the count in the header, and leaves the rest of it, such as the
  // description, alone.
  EXPECT_EQ(header.template_count, 1);
  EXPECT_EQ(header.description.view(), "Files");
  EXPECT_EQ(Attributes("C:\\CTRL\\DATA\\LINKACL") & (os2::kAttrReadOnly | os2::kAttrHidden),
            os2::kAttrReadOnly | os2::kAttrHidden);
  ASSERT_EQ(ReadResourceTemplates(kCtrl, "DATA", read), NO_ERROR);
  EXPECT_EQ(read.size(), 1u);
}

TEST_F(ResourceFiles, OnlyAFileThatEndsGivesFewerTemplates) {
  ASSERT_EQ(CreateResourceFiles(kCtrl, "DATA", Header("Files", 0xFFA0), false), NO_ERROR);
  ASSERT_EQ(WriteResourceTemplates(kCtrl, "DATA", {Template("\\A", 1), Template("\\B", 2)}),
            NO_ERROR);
  // The header says three, the file holds two and part of a third.
  ResourceRecord header;
  ASSERT_EQ(ReadResourceHeader("C:\\CTRL\\DATA\\LINKACL", header), NO_ERROR);
  header.template_count = 3;
  ASSERT_EQ(WriteResourceHeader("C:\\CTRL\\DATA\\LINKACL", header), NO_ERROR);
  std::filesystem::resize_file(Host("DATA/LINKACL"), 3 * kRecord + 100);
  ResourceTemplates read;
  // Reaching the end of the file before the count is used up is no error: the two whole templates
  // are returned and the 100 bytes of the third are dropped.
  ASSERT_EQ(ReadResourceTemplates(kCtrl, "DATA", read), NO_ERROR);
  EXPECT_EQ(read.size(), 2u);

  // A template that is there but cannot be read fails the whole reading.
  std::filesystem::resize_file(Host("DATA/LINKACL"), 3 * kRecord);
  // Count and file agree again, so the failure further down can come from the lock alone.
  header.template_count = 2;
  ASSERT_EQ(WriteResourceHeader("C:\\CTRL\\DATA\\LINKACL", header), NO_ERROR);
  ASSERT_EQ(ReadResourceTemplates(kCtrl, "DATA", read), NO_ERROR);
  // Another administrator holds a lock on the second template.
  Result<os2::Opened> other =
      os2::DosOpen("C:\\CTRL\\DATA\\LINKACL", os2::kOpenIfExists | os2::kFailIfNew,
                   os2::kAccessRead | os2::kShareDenyNone);
  ASSERT_TRUE(other.ok());
  os2::OwnedFile holder(other->handle);
  // The empty first range unlocks nothing. The second starts at 2 * kRecord, so the header at 0
  // and the first template at kRecord stay readable and the reading fails halfway.
  ASSERT_EQ(os2::DosSetFileLocks(holder.get(), {}, {2 * kRecord, kRecord}, 0), NO_ERROR);
  // Filled beforehand, to show that a failed reading empties the list and leaves neither old
  // entries nor the first template in it.
  ResourceTemplates failed = {Template("\\OLD", 0)};
  EXPECT_EQ(ReadResourceTemplates(kCtrl, "DATA", failed), ERROR_ACL_FILE_READ);
  EXPECT_TRUE(failed.empty());

  // A failing header read is the result as it stands.
  holder.reset();
  os2::InjectFault(os2::FaultOn::kRead, os2::FaultKind::kIoError, Host("DATA/LINKACL"));
  const Status header_failure = ReadResourceTemplates(kCtrl, "DATA", read);
  EXPECT_NE(header_failure, NO_ERROR);
  EXPECT_NE(header_failure, ERROR_ACL_FILE_READ);
}

TEST_F(ResourceFiles, DeletesAllButTheRoot) {
  ASSERT_EQ(CreateRootResourceRecord("C:\\CTRL\\LINKACL", Header("Root", 0x8880)), NO_ERROR);
  // "." names the root resource, whose record is the LINKACL directly in the control directory. It
  // has an error code of its own, unlike the invalid names in the next test.
  EXPECT_EQ(DeleteResourceFiles(kCtrl, "."), ERROR_ROOT_RESOURCE);
  EXPECT_TRUE(std::filesystem::exists(Host("LINKACL")));

  ASSERT_EQ(CreateResourceFiles(kCtrl, "DATA", Header("Files", 0), false), NO_ERROR);
  ASSERT_EQ(CreateResourceFiles(kCtrl, "KEEP", Header("Files", 0), false), NO_ERROR);
  // A file that does not belong to the resource: deleting KEEP removes its LINKACL but must leave
  // this file, and with it the directory, and still report success.
  ASSERT_EQ(CreateFileWithData("C:\\CTRL\\KEEP\\OTHER.TXT", AsBytes("x")), NO_ERROR);
  ASSERT_EQ(CreateResourceFiles(kCtrl, "@LASER", Header("Laser", 0), false), NO_ERROR);
  EXPECT_EQ(DeleteResourceFiles(kCtrl, "DATA"), NO_ERROR);
  EXPECT_FALSE(std::filesystem::exists(Host("DATA")));
  EXPECT_EQ(DeleteResourceFiles(kCtrl, "KEEP"), NO_ERROR);
  EXPECT_FALSE(std::filesystem::exists(Host("KEEP/LINKACL")));
  EXPECT_TRUE(std::filesystem::exists(Host("KEEP/OTHER.TXT")));
  EXPECT_EQ(DeleteResourceFiles(kCtrl, "@LASER"), NO_ERROR);
  EXPECT_FALSE(std::filesystem::exists(Host("@LASER")));
  // Deleting what is already gone is an error.
  EXPECT_NE(DeleteResourceFiles(kCtrl, "@LASER"), NO_ERROR);
}

TEST_F(ResourceFiles, NamesThatAreNoFileNameAreRefused) {
  // The directory exists so that a name which got past the check could really be written there,
  // and the last expectation would notice it.
  std::filesystem::create_directories(TempDrive::Host("OUTSIDE"));
  // The names climb out of the control directory, contain a separator, or belong to the control
  // directory's own SYSTEM.NET. Creating, reading and deleting must refuse them alike.
  for (const char* name : {"..\\OUTSIDE", "A\\B", "SYSTEM.NET", ""}) {
    EXPECT_EQ(CreateResourceFiles(kCtrl, name, Header("x", 0), false), ERROR_INVALID_NAME) << name;
    ResourceTemplates templates;
    EXPECT_EQ(ReadResourceTemplates(kCtrl, name, templates), ERROR_INVALID_NAME) << name;
    EXPECT_EQ(DeleteResourceFiles(kCtrl, name), ERROR_INVALID_NAME) << name;
  }
  EXPECT_FALSE(HostExists("OUTSIDE/LINKACL"));
}

}  // namespace
}  // namespace qm::netadmin
