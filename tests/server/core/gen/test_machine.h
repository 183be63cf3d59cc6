#pragma once

#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os2/machine.h"
#include "server/core/kernel/forwarders.h"

// A machine directory of its own for the whole test program, set before the platform is first
// used and removed at exit; and a record of what the core logs.
namespace qm::core::test {

class OwnMachine {
 public:
  OwnMachine() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-gen-XXXXXX").string();
    directory_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(directory_ + "/c");
    ::setenv("QMESH_MACHINE", directory_.c_str(), 1);
    os2::SetMachineDirectory(directory_);
  }
  ~OwnMachine() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
};

struct Logged {
  uint32_t code;
  std::string module;
  uint32_t line;
  uint32_t severity;
  bool operator==(const Logged&) const = default;
};

// Installs a LogError that records its calls, for as long as it lives.
class LogRecorder {
 public:
  LogRecorder() {
    Forwarders table{};
    table.logError = &Record;
    InstallForwarders(&table);
    const std::lock_guard lock(mutex_);
    entries_.clear();
  }
  ~LogRecorder() { InstallForwarders(nullptr); }
  std::vector<Logged> entries() const {
    const std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  static uint32_t Record(uint32_t code, const char* module, uint32_t line, uint32_t severity) {
    const std::lock_guard lock(mutex_);
    entries_.push_back({code, module ? module : "", line, severity});
    return code;
  }
  static inline std::mutex mutex_;
  static inline std::vector<Logged> entries_;
};

}  // namespace qm::core::test
