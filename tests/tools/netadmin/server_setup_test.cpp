/*
 * Checks the calls that fill a server's control directory: sharing directories and devices, adding
 * an administrator account and editing the configuration. Set-up creates a new control directory
 * on the mapped C: drive for each test, and the tests then read the written files through the
 * host. Records are compared at fixed byte offsets, so a changed layout fails here even if reader
 * and writer still agree with each other.
 */
#include "tools/netadmin/store/server_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/file_records.h"

namespace qm::netadmin {
namespace {

constexpr const char* kCtrl = "C:\\QUILLMES.NET";

class ServerSetupTest : public testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test works on a missing
    // control directory.
    ASSERT_EQ(CreateControlDirectory(kCtrl), NO_ERROR);
  }
};

TEST_F(ServerSetupTest, SharesDirectoriesAndDevices) {
  const AclEntries access{.named = {{"ADMIN", true, 0xFFF0}}, .everybody = 0xFFA0 & ~0x0040};
  // The names are given in lower case here and found in capitals below, as is the device name.
  ASSERT_EQ(AddDirectoryResource(kCtrl, "data", "D:\\DATA", access, "Shared files"), NO_ERROR);
  ASSERT_EQ(AddDeviceResource(kCtrl, "@printer", "lpt2", access), NO_ERROR);

  const ByteVector directory = HostBytes("QUILLMES.NET/DATA/LINKACL");
  ASSERT_EQ(directory.size(), 707u);
  EXPECT_EQ(AsText(Bytes(directory).first(13)), std::string_view("Shared files\0", 13));
  // Byte 64 is the length of the path that starts at 66: 7 for D:\DATA, and 5 for " LPT2" below,
  // whose leading space counts.
  EXPECT_EQ(directory[64], 7);
  EXPECT_EQ(AsText(Bytes(directory).subspan(66, 8)), std::string_view("D:\\DATA\0", 8));
  EXPECT_EQ(directory[193], 4);  // an OS/2 drive
  // 0x85 is 0x80 plus the name length 5. After the name come the rights 0xFFF0, low byte first,
  // then a zero byte, 0xFFA0 for everybody as A0 FF, and a closing zero.
  const ByteVector acl = {0x85, 'A', 'D', 'M', 'I', 'N', 0xF0, 0xFF, 0x00, 0xA0, 0xFF, 0x00};
  EXPECT_EQ(ByteVector(directory.begin() + 194, directory.begin() + 206), acl);
  EXPECT_EQ(directory[706], 0);
  EXPECT_EQ(GetFileAttributes("C:\\QUILLMES.NET\\DATA\\LINKACL").value_or(0),
            os2::kAttrReadOnly | os2::kAttrHidden);

  const ByteVector device = HostBytes("QUILLMES.NET/@PRINTER");
  ASSERT_EQ(device.size(), 707u);
  EXPECT_EQ(device[64], 5);
  EXPECT_EQ(AsText(Bytes(device).subspan(66, 5)), " LPT2");
  // The device settings lie inside the area that a directory's path can fill, offsets 66 to 192.
  EXPECT_EQ(device[154], 1);  // the device code of LPT2
  EXPECT_EQ(device[155], 0);
  // The serial settings of a new printer: 9600 8N1, hardware flow control, direct access.
  const ByteVector serial = {11, 12, 0, 3, 0, 0, 3, 0, 1};
  EXPECT_EQ(ByteVector(device.begin() + 160, device.begin() + 169), serial);
  EXPECT_EQ(device[177], 0xE3);
  EXPECT_EQ(device[178], 0x00);
  EXPECT_EQ(ByteVector(device.begin() + 194, device.begin() + 206), acl);
  EXPECT_EQ(GetFileAttributes("C:\\QUILLMES.NET\\@PRINTER").value_or(0),
            uint32_t{os2::kAttrReadOnly});
}

TEST_F(ServerSetupTest, RefusesResourcesThatCannotBe) {
  const AclEntries access{.everybody = 0x8000};
  ASSERT_EQ(AddDirectoryResource(kCtrl, "DATA", "D:\\DATA", access), NO_ERROR);
  const ByteVector before = HostBytes("QUILLMES.NET/DATA/LINKACL");
  // A name that differs only in case is the same resource, and its file must stay byte for byte as
  // it was.
  EXPECT_EQ(AddDirectoryResource(kCtrl, "Data", "D:\\OTHER", access), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(HostBytes("QUILLMES.NET/DATA/LINKACL"), before);

  // Among these are names the control directory uses itself, names that would lead out of it, one
  // of 13 characters, and one with the @ of a device.
  for (const char* name : {"", "SYSTEM.NET", "spool.net", "LINKACL", "LAN-CTRL.DIR", ".HIDDEN",
                           "..\\UP", "A:B", "THIRTEEN-CHAR", "@LPT"}) {
    EXPECT_EQ(AddDirectoryResource(kCtrl, name, "D:\\X", access), ERROR_INVALID_NAME) << name;
  }
  // The path area holds 127 characters; a longer path is refused, never stored cut.
  EXPECT_EQ(AddDirectoryResource(kCtrl, "LONG", "D:\\" + std::string(124, 'L'), access), NO_ERROR);
  EXPECT_EQ(AddDirectoryResource(kCtrl, "LONGER", "D:\\" + std::string(125, 'L'), access),
            ERROR_FILENAME_EXCED_RANGE);
  // PRN lacks the leading @ and @MAIL is refused despite it; @PRN passes as a name and fails on
  // its device.
  EXPECT_EQ(AddDeviceResource(kCtrl, "PRN", "LPT1", access), ERROR_INVALID_NAME);
  EXPECT_EQ(AddDeviceResource(kCtrl, "@MAIL", "LPT1", access), ERROR_INVALID_NAME);
  EXPECT_EQ(AddDeviceResource(kCtrl, "@PRN", "LPT9", access), ERROR_BAD_DEV_TYPE);
  EXPECT_EQ(AddDirectoryResource(kCtrl, "BAD", "D:\\X", AclEntries{.named = {{"", true, 1}}}),
            ERROR_INVALID_DATA);

  // The entries are counted to show that a refused call leaves no file or directory behind.
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(Host("QUILLMES.NET"))) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries.size(), 5u);  // LINKACL, SPOOL.NET, SYSTEM.NET, DATA and LONG
}

TEST_F(ServerSetupTest, AddsTheFirstAccountWithEveryPrivilege) {
  const PasswordSettings settings;
  Result<uint32_t> index = AddAdministratorAccount(kCtrl, "admin", "Secret", settings);
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(*index, 0u);
  USER_ACCOUNT account;
  ASSERT_EQ(ReadAccount(kCtrl, 0, account), NO_ERROR);
  EXPECT_EQ(account.UA_name.view(), "ADMIN");
  // The password is put in capitals before it is encoded. The next check shows that the encoding
  // itself tells the cases apart, so the capitals must come first.
  EXPECT_EQ(account.UA_internal, EncodePassword("SECRET", settings).bytes);
  EXPECT_NE(account.UA_internal, EncodePassword("Secret", settings).bytes);
  EXPECT_EQ(account.UA_privilege, 0xDC);
  EXPECT_EQ(account.UA_xprivilege, 0x16);
  EXPECT_EQ(account.UA_concurrent, 255);
  // The file has its full 2560 bytes even with a single account in it.
  EXPECT_EQ(HostBytes("QUILLMES.NET/SYSTEM.NET/ACCOUNTS").size(), 20u * 128);
  EXPECT_EQ(HostMode("QUILLMES.NET/SYSTEM.NET/ALIASES"), 0600);

  // The account was added as "admin", so names are compared in capitals too.
  EXPECT_EQ(AddAdministratorAccount(kCtrl, "ADMIN", "x", settings).status(), ERROR_ALREADY_EXISTS);
  // The second name is 16 characters long.
  for (const char* name : {"", "SIXTEEN-LETTERS!", "TWO WORDS", "WILD*"}) {
    EXPECT_EQ(MakeAdministratorAccount(name, "x", settings).status(), ERROR_INVALID_NAME) << name;
  }
}

TEST_F(ServerSetupTest, EditsTheConfiguration) {
  ASSERT_EQ(EditServerConfig(kCtrl,
                             [](ServerConfigRecord& record) {
                               record.network_buffer_size = 57344;
                               record.adapter_count = 1;
                             }),
            NO_ERROR);
  const ByteVector config = HostBytes("QUILLMES.NET/SYSTEM.NET/CONFIG");
  ASSERT_EQ(config.size(), 314u);
  // Stored low byte first: 57344 is 0xE000, so byte 2 is 0x00 and byte 3 is 0xE0.
  EXPECT_EQ(config[2] | (config[3] << 8), 57344);
  EXPECT_EQ(config[4], 1);
  EXPECT_EQ(config[0], 10);  // the rest as it was

  EXPECT_EQ(EditServerConfig("C:\\NONE", [](ServerConfigRecord&) {}), ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace qm::netadmin
