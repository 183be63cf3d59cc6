/*
 * Checks how a control directory's password is stored, compared, replaced and removed. It lies
 * encoded in SYSTEM.NET\ZCONTROL. The existence of that file makes the directory protected, while
 * a match needs its 16 bytes to be complete, so a truncated file shuts everyone out instead of
 * letting them in. A new password is first written to a .NEW file beside the old one, and the
 * tests require that file to be gone after success and failure alike.
 */
#include "tools/netadmin/store/ctrl_dir_password.h"

#include <gtest/gtest.h>

#include "platform/os2/faults.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/file_records.h"

namespace qm::netadmin {
namespace {

using testing::Filled;

constexpr const char* kCtrl = "C:\\CTRL";
constexpr const char* kStored = "CTRL/SYSTEM.NET/ZCONTROL";

class CtrlDirPassword : public testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    ASSERT_EQ(CreateControlDirectory(kCtrl), NO_ERROR);
  }
  void TearDown() override {
    // Runs even when an assertion has ended the test early, so an injected fault cannot reach the
    // next test.
    os2::ClearFaults();
    TempDrive::TearDown();
  }
};

TEST_F(CtrlDirPassword, IsStoredEncodedReadOnlyHiddenAndOwnerOnly) {
  EXPECT_FALSE(IsCtrlDirProtected(kCtrl));
  // Without a stored password the check fails for any input. Callers have to ask
  // IsCtrlDirProtected first to tell an open directory from a wrong password.
  EXPECT_FALSE(CheckCtrlDirPassword(kCtrl, "ANYTHING"));

  ASSERT_EQ(SetCtrlDirPassword(kCtrl, "Secret"), NO_ERROR);
  EXPECT_TRUE(IsCtrlDirProtected(kCtrl));
  const ByteVector stored = HostBytes(kStored);
  ASSERT_EQ(stored.size(), 16U);
  const Result<PasswordSettings> settings = LoadPasswordSettings();
  ASSERT_TRUE(settings.ok());
  // The encoding depends on the settings, so the expected bytes are made with the loaded ones. The
  // password was set as "Secret", which must give the same bytes as "SECRET".
  const EncodedPassword encoded = EncodePassword("SECRET", *settings);
  EXPECT_EQ(stored, ByteVector(encoded.bytes.begin(), encoded.bytes.end()));
  EXPECT_EQ(HostMode(kStored), 0400);
  const Result<uint32_t> attributes =
      GetFileAttributes(std::string(kCtrl) + "\\SYSTEM.NET\\ZCONTROL");
  ASSERT_TRUE(attributes.ok());
  EXPECT_EQ(*attributes & (os2::kAttrReadOnly | os2::kAttrHidden),
            os2::kAttrReadOnly | os2::kAttrHidden);

  // The encoding upper-cases, so case never counts; a 17th character is cut as it is typed.
  for (const char* typed : {"SECRET", "secret", "sEcReT"}) {
    EXPECT_TRUE(CheckCtrlDirPassword(kCtrl, typed)) << typed;
  }
  for (const char* typed : {"SECRE", "SECRET ", "", "SECRETS"}) {
    EXPECT_FALSE(CheckCtrlDirPassword(kCtrl, typed)) << typed;
  }
}

TEST_F(CtrlDirPassword, ANewPasswordReplacesTheOldOneWhole) {
  ASSERT_EQ(SetCtrlDirPassword(kCtrl, "FIRST"), NO_ERROR);
  // Sixteen characters is the longest password accepted; the 17 in
  // RefusesEmptyAndOverlongPasswords are refused. The old file is read-only at this point and must
  // still be replaced.
  ASSERT_EQ(SetCtrlDirPassword(kCtrl, "sixteen-chars-16"), NO_ERROR);
  EXPECT_FALSE(CheckCtrlDirPassword(kCtrl, "FIRST"));
  EXPECT_TRUE(CheckCtrlDirPassword(kCtrl, "SIXTEEN-CHARS-16"));
  EXPECT_FALSE(HostExists(std::string(kStored) + ".NEW"));
  EXPECT_EQ(HostMode(kStored), 0400);
}

TEST_F(CtrlDirPassword, AFailedWriteKeepsTheOldPassword) {
  ASSERT_EQ(SetCtrlDirPassword(kCtrl, "KEPT"), NO_ERROR);
  const ByteVector before = HostBytes(kStored);
  for (const os2::FaultKind kind : {os2::FaultKind::kDiskFull, os2::FaultKind::kShortWrite}) {
    // The fault is tied to the .NEW file, so the write fails before the stored password has been
    // touched.
    os2::InjectFault(os2::FaultOn::kWrite, kind, Host(std::string(kStored) + ".NEW"));
    EXPECT_NE(SetCtrlDirPassword(kCtrl, "LOST"), NO_ERROR);
    EXPECT_EQ(HostBytes(kStored), before);
    EXPECT_TRUE(CheckCtrlDirPassword(kCtrl, "KEPT"));
    EXPECT_FALSE(HostExists(std::string(kStored) + ".NEW"));
    os2::ClearFaults();
  }
}

TEST_F(CtrlDirPassword, RefusesEmptyAndOverlongPasswords) {
  EXPECT_EQ(SetCtrlDirPassword(kCtrl, ""), ERROR_INVALID_PASSWORD);
  EXPECT_EQ(SetCtrlDirPassword(kCtrl, "SEVENTEEN-CHARS-1"), ERROR_INVALID_PASSWORD);
  EXPECT_FALSE(IsCtrlDirProtected(kCtrl));
}

TEST_F(CtrlDirPassword, AShortFileProtectsButMatchesNothing) {
  // Ten bytes instead of 16: the file exists but cannot be read as a password.
  WriteHost(kStored, Filled(10, 0));
  EXPECT_TRUE(IsCtrlDirProtected(kCtrl));
  EXPECT_FALSE(ReadCtrlDirPassword(kCtrl).has_value());
  EXPECT_FALSE(CheckCtrlDirPassword(kCtrl, ""));
  EXPECT_FALSE(CheckCtrlDirPassword(kCtrl, "X"));
}

TEST_F(CtrlDirPassword, RemovingLeavesTheDirectoryUnprotected) {
  // The result tells whether there was a password to remove. The stored file is read-only, which
  // must not stop the second call.
  EXPECT_FALSE(RemoveCtrlDirPassword(kCtrl));
  ASSERT_EQ(SetCtrlDirPassword(kCtrl, "GONE"), NO_ERROR);
  EXPECT_TRUE(RemoveCtrlDirPassword(kCtrl));
  EXPECT_FALSE(IsCtrlDirProtected(kCtrl));
  EXPECT_FALSE(HostExists(kStored));
}

}  // namespace
}  // namespace qm::netadmin
