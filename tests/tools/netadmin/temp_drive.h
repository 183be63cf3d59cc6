#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/bytes.h"
#include "platform/os2/files.h"

namespace qm::netadmin::testing {

// A fresh host directory mapped as drive C: for the length of a test.
class TempDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "netadmin-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    host_ = pattern;
    ASSERT_EQ(os2::MapDrive('C', host_), NO_ERROR);
  }
  void TearDown() override {
    os2::UnmapDrive('C');
    std::error_code ignored;
    std::filesystem::permissions(host_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(host_, ignored);
  }

  // The host path of a path below the drive's root, written with slashes.
  std::string Host(const std::string& relative) const { return host_ + "/" + relative; }

  ByteVector HostBytes(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), {});
  }
  void WriteHost(const std::string& relative, const ByteVector& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Host(relative)).parent_path());
    std::ofstream out(Host(relative), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  bool HostExists(const std::string& relative) const {
    return std::filesystem::exists(Host(relative));
  }
  // The host permission bits, or -1 when the path is missing.
  int HostMode(const std::string& relative) const {
    struct stat info {};
    if (stat(Host(relative).c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
  }

  std::string host_;
};

inline ByteVector Filled(size_t size, uint8_t value) { return ByteVector(size, value); }

}  // namespace qm::netadmin::testing
