/*
 * Carries NCBs to NetBIOS, either by calling the direct entry of the adapter they name or through
 * NETBIOS$. In the second mode a RESET must first claim the adapter, because SubmitThrough takes
 * each command's handle from that claim. The command then occupies a slot of commands_, whose
 * index travels in driver_post and returns to Completed, which wakes the waiting submitter or runs
 * its post routine.
 */
#include "workstation/drivers/fslink/netbios_link.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace qm::fslink {
namespace {

using netbios::kNoWait;
using netbios::Ncb;

// The driver's device name, which a RESET through NETBIOS$ carries in its buffer.
uint8_t device_name[8] = {'F', 'S', 'L', 'I', 'N', 'K', '$', ' '};

// A code that the driver itself sets goes into both the return code and the completion code.
uint8_t Refuse(Ncb& ncb, uint8_t code) {
  ncb.retcode = code;
  // Stored last and with release order, so a thread that polls cmd_cplt with acquire order also
  // sees the retcode.
  std::atomic_ref(ncb.cmd_cplt).store(code, std::memory_order_release);
  return code;
}

bool IsReset(const Ncb& ncb) { return (ncb.command & ~kNoWait) == netbios::kReset; }

// NETBIOS$ made a claim: it answered 0, or 0x38 when it gave fewer resources than asked.
bool Claimed(uint8_t code) {
  return code == netbios::kGood || code == netbios::kResourcesNotAvailable;
}

}  // namespace

NetbiosLink::NetbiosLink(std::vector<DirectAdapter> adapters) : direct_(std::move(adapters)) {
  if (direct_.size() > kMaxDirect) direct_.resize(kMaxDirect);
}

NetbiosLink::NetbiosLink(netbios::NetbiosDriverEntry* netbios) : netbios_(netbios) {}

uint8_t NetbiosLink::SubmitDirect(Ncb* ncb) {
  for (const DirectAdapter& adapter : direct_) {
    if (adapter.lana == ncb->lana_num) return adapter.entry(netbios::kTarnbusIdentification, ncb);
  }
  return Refuse(*ncb, netbios::kInvalidAdapter);
}

uint8_t NetbiosLink::Submit(Ncb* ncb) {
  if (!ncb) return netbios::kInvalidNcbAddress;
  if (direct()) return SubmitDirect(ncb);
  if (IsReset(*ncb)) return ResetThrough(ncb, ncb->lana_num, false);
  return SubmitThrough(ncb, nullptr);
}

uint8_t NetbiosLink::SubmitForProgram(NcbBlock* block) {
  if (!block) return netbios::kInvalidNcbAddress;
  Ncb* ncb = &block->ncb;
  // Straight through, a wait command runs to its end on the calling thread.
  if (direct()) return SubmitDirect(ncb);
  // Keeps a program's claim apart from one without the bit: adapter 1 is looked up as 0x81 here
  // and as 0x01 in Submit. The bit is cleared again before NETBIOS$ gets the NCB.
  ncb->lana_num |= kProgramClaim;
  if (IsReset(*ncb)) return ResetThrough(ncb, ncb->lana_num, true);
  return SubmitThrough(ncb, &block->wait);
}

uint8_t NetbiosLink::ResetForProgram(Ncb* ncb) {
  if (!ncb) return netbios::kInvalidNcbAddress;
  if (direct()) {
    for (const DirectAdapter& adapter : direct_) {
      // Direct mode has no claims, so a RESET of a known adapter does nothing but set both codes
      // to good.
      if (adapter.lana == ncb->lana_num) return Refuse(*ncb, netbios::kGood);
    }
    return Refuse(*ncb, netbios::kInvalidAdapter);
  }
  ncb->lana_num |= kProgramClaim;
  return ResetThrough(ncb, ncb->lana_num, true);
}

uint8_t NetbiosLink::ResetThrough(Ncb* ncb, uint8_t claim_key, bool program) {
  uint8_t* const buffer = ncb->buffer;
  // The caller's buffer pointer is only borrowed; every return below goes through finish, which
  // puts it back.
  ncb->buffer = device_name;
  ncb->lana_num &= ~kProgramClaim;
  const auto finish = [&](uint8_t code) {
    ncb->buffer = buffer;
    return code;
  };

  if (ncb->lsn != 0) {  // release
    uint16_t handle = 0;
    {
      const std::lock_guard lock(mutex_);
      const auto found = std::ranges::find(adapters_, claim_key, &Adapter::lana);
      if (found == adapters_.end()) return finish(Refuse(*ncb, netbios::kInvalidAdapter));
      handle = found->handle;
      *found = Adapter{};
    }
    // The table entry is already free at this point, whatever NETBIOS$ answers to the release.
    ncb->driver_post = {.word = 0, .handle = handle};
    return finish(netbios_->submit(netbios_, ncb));
  }

  // A claim. A second claim of the same adapter starts it afresh: the first is given back.
  Adapter old;
  {
    const std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(adapters_, claim_key, &Adapter::lana);
    if (found != adapters_.end()) std::swap(old, *found);
    if (!program) {
      // At least 16 is recorded: 8 becomes 16, 32 stays 32. Programs' claims leave these values
      // alone.
      reset_sessions_ = std::max<uint8_t>(ncb->reset.sessions, 16);
      reset_commands_ = std::max<uint8_t>(ncb->reset.commands, 16);
    }
  }
  // old keeps lana 0xFF if there was no earlier claim; otherwise the swap has freed its entry and
  // only the handle is left to give back.
  if (old.lana != 0xFF) Release(ncb->lana_num, old.handle);
  ncb->post = nullptr;
  const uint8_t code = netbios_->submit(netbios_, ncb);
  // The handle in driver_post is read only when both codes report a claim.
  if (!Claimed(code) || !Claimed(ncb->cmd_cplt)) return finish(code);
  const uint16_t handle = ncb->driver_post.handle;
  {
    const std::lock_guard lock(mutex_);
    const auto free = std::ranges::find(adapters_, uint8_t{0xFF}, &Adapter::lana);
    if (free != adapters_.end()) {
      *free = {.lana = claim_key, .handle = handle};
      return finish(code);
    }
  }
  // All 12 entries are taken, so the new claim is returned to NETBIOS$ at once rather than held
  // without a record.
  Release(ncb->lana_num, handle);
  return finish(Refuse(*ncb, netbios::kNoResource));
}

void NetbiosLink::Release(uint8_t lana, uint16_t handle) {
  Ncb release;
  release.command = netbios::kReset;
  release.lsn = 1;
  release.lana_num = lana;
  release.buffer = device_name;
  release.driver_post = {.word = 0, .handle = handle};
  static_cast<void>(netbios_->submit(netbios_, &release));
}

uint8_t NetbiosLink::SubmitThrough(Ncb* ncb, uint8_t* wait_byte) {
  // Must be read before kNoWait is set below, as it decides whether this call blocks and whether
  // the bit is removed afterwards.
  const bool wait = (ncb->command & kNoWait) == 0;
  const netbios::PostRoutine post = ncb->post;
  size_t index = 0;
  uint16_t handle = 0;
  {
    const std::lock_guard lock(mutex_);
    while (index < commands_.size() && commands_[index].ncb) ++index;
    if (index == commands_.size()) {
      ncb->lana_num &= ~kProgramClaim;
      return Refuse(*ncb, netbios::kTooManyCommands);
    }
    const auto found = std::ranges::find(adapters_, ncb->lana_num, &Adapter::lana);
    if (found == adapters_.end()) {
      ncb->lana_num &= ~kProgramClaim;
      return Refuse(*ncb, netbios::kInvalidAdapter);
    }
    handle = found->handle;
    Command& entry = commands_[index];
    // A non-null ncb is what reserves the slot, so it is set under the same lock as the search.
    entry.ncb = ncb;
    entry.flags = wait ? kConvertedWait : 0;
    entry.post = post;
    entry.landed = false;
  }
  // Filled in before the submit, because the completion may arrive before submit returns. Slot 3
  // travels as word 3.
  ncb->driver_post = {.word = static_cast<uint16_t>(index), .handle = handle};
  // NETBIOS$ gets every command as no-wait; waiting is done here, on the slot's condition
  // variable.
  ncb->command |= kNoWait;
  ncb->lana_num &= ~kProgramClaim;
  const auto restore = [&] {
    ncb->post = post;
    if (wait) ncb->command &= ~kNoWait;
  };

  const uint8_t code = netbios_->submit(netbios_, ncb);
  if (code != netbios::kGood) {
    // Refused at once: no completion follows.
    {
      const std::lock_guard lock(mutex_);
      commands_[index].ncb = nullptr;
    }
    restore();
    return code;
  }
  if (!wait) return code;

  std::unique_lock lock(mutex_);
  Command& entry = commands_[index];
  // The command may have completed already. Testing landed under mutex_ makes sure that wakeup is
  // not lost.
  if (!entry.landed) {
    entry.flags |= kBlocked;
    if (wait_byte) std::atomic_ref(*wait_byte).store(1);
    entry.woken.wait(lock, [&] { return entry.landed; });
    if (wait_byte) std::atomic_ref(*wait_byte).store(0);
  }
  // For a converted wait the submitter frees the slot, not Completed, so nobody can reuse it while
  // landed is still being read.
  entry.ncb = nullptr;
  lock.unlock();
  restore();
  return ncb->retcode;
}

void NetbiosLink::Completed(uint16_t word, Ncb* ncb) {
  netbios::PostRoutine post = nullptr;
  {
    const std::lock_guard lock(mutex_);
    // Ignores a word outside the table and a slot that does not hold this NCB.
    if (word >= commands_.size() || commands_[word].ncb != ncb) return;
    Command& entry = commands_[word];
    if (entry.flags & kConvertedWait) {
      entry.landed = true;
      entry.woken.notify_one();
      return;
    }
    post = entry.post;
    ncb->post = post;
    entry.ncb = nullptr;
  }
  // Runs after the slot is free and the lock released, so the routine can submit a further no-wait
  // command.
  if (post) post(ncb);
}

uint16_t NetbiosLink::ResetLimits() const {
  const std::lock_guard lock(mutex_);
  // 32 commands and 16 sessions give 0x2010.
  return static_cast<uint16_t>(reset_commands_ << 8 | reset_sessions_);
}

size_t NetbiosLink::FreeCommandEntries() const {
  const std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::ranges::count(commands_, nullptr, &Command::ncb));
}

}  // namespace qm::fslink
