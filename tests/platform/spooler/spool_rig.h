#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/host/fd.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "platform/spooler/spooler.h"

// What the spooler's tests share: a machine directory of their own whose CONFIG.SYS gives
// printers, and short forms of the calls.
namespace qm::spooler::testing {

class SpoolMachine {
 public:
  // `printers` are PRINTER values: "LPT1 file:/path".
  explicit SpoolMachine(const std::vector<std::string>& printers) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qmspool.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : "";
    std::string config = "REM a spooler test\n";
    for (const std::string& printer : printers) config += "PRINTER=" + printer + "\n";
    std::filesystem::create_directories(path_ + "/spool");
    Ignore(host::ReplaceFile(path_ + "/CONFIG.SYS", config, 0644));
    os2::SetMachineDirectory(path_);
    Ignore(os2::PrfWriteProfileString(os2::kUserProfile, "Quillmesh", "ComputerName", "SPOOLBOX"));
  }
  ~SpoolMachine() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  SpoolMachine(const SpoolMachine&) = delete;
  SpoolMachine& operator=(const SpoolMachine&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const { return Concat(path_, "/", relative); }

 private:
  std::string path_;
};

// What a job shows, copied out of its level 3 record.
struct JobView {
  uint16_t id = 0;
  uint16_t priority = 0;
  uint16_t position = 0;
  uint16_t status = 0;
  uint32_t size = 0;
  std::string user;
  std::string comment;
  std::string document;
  std::string queue;
  std::string processor_parameters;
  std::string status_text;
  std::string printer;
};

inline JobView ViewOf(const JobInfo3& info) {
  return {info.id,          info.priority, info.position, info.status, info.size,
          info.user_name,   info.comment,  info.document, info.queue,  info.processor_parameters,
          info.status_text, info.printer};
}

// The jobs of a queue, asked the way callers ask: without a buffer, then with the size needed;
// again when the jobs changed in between and need more.
inline std::vector<JobView> Jobs(std::string_view queue) {
  uint32_t returned = 0, total = 0, needed = 0;
  Status status = SplEnumJob("", queue, kLevel3, {}, &returned, &total, &needed);
  std::vector<JobInfo3> buffer;
  while (status == NERR_BufTooSmall || status == ERROR_MORE_DATA) {
    buffer.assign(needed / sizeof(JobInfo3) + 1, JobInfo3{});
    status = SplEnumJob("", queue, kLevel3, {reinterpret_cast<uint8_t*>(buffer.data()), needed},
                        &returned, &total, &needed);
  }
  EXPECT_EQ(status, NO_ERROR);
  std::vector<JobView> jobs;
  for (uint32_t i = 0; i < returned; ++i) jobs.push_back(ViewOf(buffer[i]));
  return jobs;
}

// One of them by its place, or an empty view when there are fewer.
inline JobView JobAt(std::string_view queue, size_t index) {
  const std::vector<JobView> jobs = Jobs(queue);
  return index < jobs.size() ? jobs[index] : JobView{};
}

inline std::vector<uint16_t> JobIds(std::string_view queue) {
  std::vector<uint16_t> ids;
  for (const JobView& job : Jobs(queue)) ids.push_back(job.id);
  return ids;
}

struct Submission {
  std::string queue = "LPT1Q";
  std::string data;
  std::string document = "report.txt";
  std::string comment = "MACH=ALPHA RES=@PRN";
  std::string processor_parameters;
  std::string network_parameters = "USER=ANN";
};

// Opens, writes and ends a job; its number, or 0 when a step failed.
inline uint32_t Submit(const Submission& submission) {
  QmOpenData data;
  data.queue = submission.queue.c_str();
  data.driver_name = "RAW";
  data.data_type = kRawDataType;
  data.comment = submission.comment.c_str();
  data.processor_parameters = submission.processor_parameters.c_str();
  data.network_parameters = submission.network_parameters.c_str();
  Result<HSPL> spool = SplQmOpen("*", kQmOpenDataCount, data);
  if (!spool.ok()) return 0;
  if (SplQmStartDoc(*spool, submission.document) != NO_ERROR ||
      SplQmWrite(*spool, AsBytes(submission.data)) != NO_ERROR) {
    Ignore(SplQmClose(*spool));
    return 0;
  }
  Result<uint32_t> job = SplQmEndDoc(*spool);
  if (SplQmClose(*spool) != NO_ERROR) return 0;
  return job.value_or(0);
}

}  // namespace qm::spooler::testing
