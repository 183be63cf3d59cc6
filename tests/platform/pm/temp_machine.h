#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "tests/support/pm_app.h"

namespace qm::pm::testing {

// A window test on a machine of its own: a fresh user profile, and drive C: on a fresh host
// directory that is also the current directory.
class TempMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "pm-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/c");
    os2::SetMachineDirectory(root_);
    ASSERT_EQ(os2::MapDrive('C', root_ + "/c"), NO_ERROR);
    ASSERT_EQ(os2::DosSetDefaultDisk(3), NO_ERROR);
    ASSERT_EQ(os2::DosSetCurrentDir("C:\\"), NO_ERROR);
    test::EnsurePmApplication();
  }
  void TearDown() override {
    os2::UnmapDrive('C');
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The host path of a path below C:'s root, written with slashes.
  std::string Host(const std::string& relative) const { return root_ + "/c/" + relative; }
  void MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(Host(relative));
  }
  void WriteHost(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(Host(relative)).parent_path());
    std::ofstream(Host(relative), std::ios::binary) << text;
  }
  std::string ReadHost(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::string root_;
};

}  // namespace qm::pm::testing
