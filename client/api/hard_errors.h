#pragma once

// Scanning the drives asks the file systems about every letter; while the redirector fails
// hard errors by itself, the system must not pop up a message for a drive that does not
// answer. The pop-ups are on again when the scan ends.
namespace qm::nos {

class HardErrorsOffForScan {
 public:
  HardErrorsOffForScan();
  HardErrorsOffForScan(const HardErrorsOffForScan&) = delete;
  HardErrorsOffForScan& operator=(const HardErrorsOffForScan&) = delete;
  ~HardErrorsOffForScan();

 private:
  bool switched_off_ = false;
};

}  // namespace qm::nos
