#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

// What the database keeps between calls: the paths of its files, the option bits, the sequence
// counters and what the change detection saw last.
namespace qm::core {

struct FileTimes {
  int64_t groups = 0;
  int64_t aliases = 0;
  int64_t config = 0;
  std::map<std::string, int64_t> resources;  // resource name -> time of its record file
  std::string spool_path;
};

struct DbaseState {
  std::string ctrl_dir;  // without a closing backslash
  std::string accounts;
  std::string aliases;
  std::string groups;
  std::string config;
  std::atomic<uint32_t> options{0};

  // Lock order: taken alone; no file is opened while it is held.
  std::mutex mutex;
  uint16_t next_account_sequence = 1;
  uint16_t next_group_sequence = 1;
  bool seen = false;  // DbaseGetStatus has taken note once
  FileTimes times;
};

// The one state of the process.
DbaseState& Dbase();

// The next number of a counter; 0 is skipped when it wraps.
uint16_t NextSequence(uint16_t DbaseState::*counter);

// ctrl_dir + "\" + relative.
std::string CtrlPath(std::string_view relative);

}  // namespace qm::core
