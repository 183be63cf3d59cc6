/*
 * Moves network control blocks between C++ structs and DOS memory and submits them with INT 5Ch.
 * Submit builds a fresh block, writes it and hands over to Resubmit; callers then poll the
 * completion code, which is read anew from DOS memory each time.
 */
#include "dos/net/chat/netbios.h"

#include <algorithm>
#include <cstring>

namespace qm::net {

NetbiosName PadName(std::string_view name) {
  NetbiosName padded;
  padded.fill(' ');
  std::copy_n(name.begin(), std::min(name.size(), padded.size()), padded.begin());
  return padded;
}

std::string_view TrimName(const NetbiosName& name) {
  std::string_view view(name.data(), name.size());
  // The explicit length 2 keeps the NUL in the set. The result points into `name`, which must
  // outlive it.
  const size_t end = view.find_last_not_of(std::string_view(" \0", 2));
  return end == std::string_view::npos ? std::string_view{} : view.substr(0, end + 1);
}

NetworkControlBlock NetbiosBlock::Read() const {
  NetworkControlBlock block;
  // If the memory can't be reached the defaults stay, so the block reads as ended, not pending.
  if (auto bytes = dos_.At(at_, sizeof block)) std::memcpy(&block, bytes->data(), sizeof block);
  return block;
}

void NetbiosBlock::Write(const NetworkControlBlock& block) {
  if (auto bytes = dos_.At(at_, sizeof block)) std::memcpy(bytes->data(), &block, sizeof block);
}

NetbiosName NetbiosBlock::callname() const {
  NetbiosName name;
  const NetworkControlBlock block = Read();
  std::memcpy(name.data(), block.callname, name.size());
  return name;
}

uint8_t NetbiosBlock::Submit(uint8_t command, uint8_t lsn, FarPointer buffer, uint16_t length,
                             const NetbiosName& callname, const NetbiosName& name) {
  // Starting from defaults also zeroes the completion code and post address, so the block must not
  // be pending here.
  NetworkControlBlock block;
  block.command = command;
  block.lsn = lsn;
  block.buffer = buffer;
  block.length = length;
  std::memcpy(block.callname, callname.data(), sizeof block.callname);
  std::memcpy(block.name, name.data(), sizeof block.name);
  Write(block);
  return Resubmit();
}

uint8_t NetbiosBlock::Resubmit() {
  Registers registers;
  registers.es = at_.segment;
  registers.bx = at_.offset;
  dos_.Int(0x5C, registers);
  return registers.al();
}

// The buffer field carries the address of the block to cancel.
void CancelIfPending(NetbiosBlock& cancel, NetbiosBlock& target) {
  if (!target.pending()) return;
  (void)cancel.Submit(ncb::kCancel, 0, target.at(), 0, {}, {});
}

uint8_t HangUp(NetbiosBlock& block, uint8_t lsn) {
  return block.Submit(ncb::kHangUp, lsn, {}, 0, {}, {});
}

}  // namespace qm::net
