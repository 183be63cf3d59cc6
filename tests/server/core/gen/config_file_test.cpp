#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "base/bytes.h"
#include "server/core/gen/gen.h"
#include "tests/platform/os2/temp_drive.h"

namespace qm::core {
namespace {

using ::testing::HasSubstr;

class ReadServerConfigTest : public ::testing::Test {
 protected:
  // A configuration file of `size` bytes whose byte i is i % 251, so that every place is known.
  void WriteConfig(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    drive.Write("CTRL/SYSTEM.NET/CONFIG", bytes);
  }
  // Reads with the output captured into `printed`.
  Status Read(std::string_view directory) {
    ::testing::internal::CaptureStdout();
    const Status status = ReadServerConfig(&record, directory);
    printed = ::testing::internal::GetCapturedStdout();
    return status;
  }
  Bytes RecordBytes() const { return BytesOf(record); }

  os2::TempDrive drive{'T'};
  ServerConfigRecord record;
  std::string printed;
};

TEST_F(ReadServerConfigTest, TheWholeRecordIsTakenAsItStands) {
  WriteConfig(314);
  ASSERT_EQ(Read("T:\\CTRL\\"), NO_ERROR);
  EXPECT_EQ(printed, "");
  for (size_t i = 0; i < 314; ++i) ASSERT_EQ(RecordBytes()[i], i % 251) << i;
}

TEST_F(ReadServerConfigTest, TheOlderFormIsCompletedWithEveryOptionOn) {
  WriteConfig(229);
  ASSERT_EQ(Read("T:\\CTRL"), NO_ERROR);
  EXPECT_THAT(printed, HasSubstr("older, shorter form"));
  for (size_t i = 0; i < 229; ++i) ASSERT_EQ(RecordBytes()[i], i % 251) << i;
  for (size_t i = 229; i < 296; ++i) ASSERT_EQ(RecordBytes()[i], 0) << i;
  for (size_t i = 296; i <= 312; ++i) ASSERT_EQ(RecordBytes()[i], 1) << i;
  EXPECT_EQ(RecordBytes()[313], 0);
}

TEST_F(ReadServerConfigTest, AnyOtherLengthFailsAndSaysSo) {
  for (const size_t size : {300, 0, 228}) {
    WriteConfig(size);
    EXPECT_EQ(Read("T:\\CTRL"), kGenFailed) << size;
    EXPECT_THAT(printed, HasSubstr(Format("holds %zu bytes", size)));
  }
  // A longer file gives its first 314 bytes.
  WriteConfig(400);
  EXPECT_EQ(Read("T:\\CTRL"), NO_ERROR);
  EXPECT_EQ(RecordBytes()[313], 313 % 251);
}

TEST_F(ReadServerConfigTest, AMissingDirectoryOrFileNamesTheDirectory) {
  EXPECT_EQ(Read("T:\\NOWHERE"), kGenFailed);
  EXPECT_THAT(printed, HasSubstr("The control directory T:\\NOWHERE cannot be opened."));
  drive.Write("EMPTY/x", "");
  EXPECT_EQ(Read("T:\\EMPTY"), ERROR_PATH_NOT_FOUND);
  EXPECT_THAT(printed, HasSubstr("The control directory T:\\EMPTY cannot be opened."));
  drive.Write("HALF/SYSTEM.NET/x", "");
  EXPECT_EQ(Read("T:\\HALF"), ERROR_OPEN_FAILED);
}

TEST_F(ReadServerConfigTest, NoDirectoryMeansTheLocatedOne) {
  WriteConfig(314);
  ::setenv("LAN_DIR", "T:\\CTRL", 1);
  EXPECT_EQ(Read(""), NO_ERROR);
  ::unsetenv("LAN_DIR");
  EXPECT_EQ(RecordBytes()[7], 7);
}

}  // namespace
}  // namespace qm::core
