#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/text.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"
#include "tests/client/redirector/hex.h"

// A machine whose CONFIG.SYS loads the stand-in redirector QMTESTRD, and the means to script
// its answers and read what reached it (see redirector/test_redirector.cpp).
namespace qm::testing {

// One call that reached the file system.
struct Call {
  std::string kind;  // "ctl", "attach" or "detach"
  std::string what;  // the code in hex, or the device
  ByteVector bytes;  // the request packet, or the attach data
};

// An open file of the test process, closed at the end.
struct RigFile {
  os2::HFILE handle = os2::kNoHandle;
  RigFile() = default;
  explicit RigFile(os2::HFILE h) : handle(h) {}
  RigFile(RigFile&& other) noexcept : handle(std::exchange(other.handle, os2::kNoHandle)) {}
  ~RigFile() {
    if (handle != os2::kNoHandle) Ignore(os2::DosClose(handle));
  }
};

class RedirectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static const std::string& directory();

  // Forgets the log and the script and, unless told otherwise, every attachment.
  void Reset(bool attachments = true) {
    std::ofstream(directory() + "/redirector.log", std::ios::trunc);
    std::ofstream(directory() + "/redirector.script", std::ios::trunc);
    if (attachments) {
      ASSERT_EQ(os2::DosFSCtl("QUILLMES", 0xFFFF, {}), NO_ERROR);
    }
  }

  void Script(const std::string& line) {
    std::ofstream(directory() + "/redirector.script", std::ios::app) << line << '\n';
  }

  std::vector<Call> Calls() {
    std::vector<Call> calls;
    std::ifstream in(directory() + "/redirector.log");
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      Call call;
      std::string hex;
      words >> call.kind >> call.what >> hex;
      call.bytes = FromHex(hex);
      calls.push_back(std::move(call));
    }
    return calls;
  }

  // A file of 200 bytes whose handle stands at `position`.
  RigFile OpenFile(const std::string& name, uint32_t position);
};

}  // namespace qm::testing
