#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "formats/fslink.h"
#include "platform/netbios/faces.h"
#include "platform/netbios/ncb.h"

// How the link driver reaches NetBIOS: straight through the direct entries of the Tarnbus
// adapters, or through NETBIOS$, whose adapters it claims with a RESET and whose commands it
// keeps in a table of its own while they run. One link serves the redirector (in qmeshd) and
// another the programs of each process; each has its own tables, as the two are apart.
//
// Thread-safe: any number of threads submit at once. mutex_ guards both tables and is never
// held while NETBIOS$ or a post routine runs.
namespace qm::fslink {

struct DirectAdapter {
  uint8_t lana = 0;
  netbios::DirectEntry entry = nullptr;
};

class NetbiosLink {
 public:
  static constexpr size_t kMaxDirect = 4;
  static constexpr size_t kAdapterEntries = 12;
  static constexpr size_t kCommandEntries = 40;
  static constexpr uint8_t kProgramClaim = 0x80;  // adapter bit of a program's claim

  // Direct mode over the given adapters (at most kMaxDirect are kept).
  explicit NetbiosLink(std::vector<DirectAdapter> adapters);
  // NETBIOS$ mode. NETBIOS$ gives what the link submitted back to the owner's completion entry,
  // which passes it on to Completed. In this mode a post routine must not submit a wait
  // command: its completion would come on the very thread that waits for it.
  explicit NetbiosLink(netbios::NetbiosDriverEntry* netbios);
  NetbiosLink(const NetbiosLink&) = delete;
  NetbiosLink& operator=(const NetbiosLink&) = delete;

  bool direct() const { return netbios_ == nullptr; }
  const std::vector<DirectAdapter>& direct_adapters() const { return direct_; }

  // The common path, for the redirector: a wait command returns when it has completed.
  uint8_t Submit(netbios::Ncb* ncb);
  // FSL_SUBMIT_NCB for a program.
  uint8_t SubmitForProgram(NcbBlock* block);
  // FSL_RESET_ADAPTER for a program.
  uint8_t ResetForProgram(netbios::Ncb* ncb);
  // What NETBIOS$ gives back: the command of table entry `word` has completed.
  void Completed(uint16_t word, netbios::Ncb* ncb);

  // Sessions (low byte) and commands (high byte) of the redirector's last RESET.
  uint16_t ResetLimits() const;
  // Free entries of the command table, for the tests of its limit.
  size_t FreeCommandEntries() const;

 private:
  struct Adapter {
    uint8_t lana = 0xFF;  // 0xFF = free
    uint16_t handle = 0xFFFF;
  };
  struct Command {
    netbios::Ncb* ncb = nullptr;  // nullptr = free
    uint16_t flags = 0;
    netbios::PostRoutine post = nullptr;  // the submitter's own
    bool landed = false;                  // a converted wait command has completed
    std::condition_variable woken;
  };
  static constexpr uint16_t kConvertedWait = 1;
  static constexpr uint16_t kBlocked = 2;

  uint8_t SubmitDirect(netbios::Ncb* ncb);
  uint8_t ResetThrough(netbios::Ncb* ncb, uint8_t claim_key, bool program);
  // `wait_byte`, when given, is set while the submitter waits for a wait command.
  uint8_t SubmitThrough(netbios::Ncb* ncb, uint8_t* wait_byte);
  // Gives an adapter back to NETBIOS$ when its claim could not be kept.
  void Release(uint8_t lana, uint16_t handle);

  std::vector<DirectAdapter> direct_;
  netbios::NetbiosDriverEntry* const netbios_ = nullptr;

  mutable std::mutex mutex_;  // alone
  std::array<Adapter, kAdapterEntries> adapters_;
  std::array<Command, kCommandEntries> commands_;
  uint8_t reset_sessions_ = 16;
  uint8_t reset_commands_ = 16;
};

}  // namespace qm::fslink
