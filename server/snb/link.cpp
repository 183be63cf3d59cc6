#include "server/snb/link.h"

#include <cstring>
#include <type_traits>

#include "platform/os2/devices.h"
#include "platform/os2/files.h"

namespace qm::snb {
namespace {

// The device's records live in this process and are handed over as they are in memory.
template <typename T>
MutableBytes Native(T& record) {
  static_assert(!std::is_pointer_v<T>, "an address goes through AddressOf");
  return {reinterpret_cast<uint8_t*>(&record), sizeof record};
}

// A parameter that is an address: the bytes of the pointer itself.
template <typename T>
MutableBytes AddressOf(T*& address) {
  return {reinterpret_cast<uint8_t*>(&address), sizeof(void*)};
}

}  // namespace

Status Link::Open() {
  auto opened = os2::DosOpen(fslink::kDeviceName, os2::kOpenIfExists | os2::kFailIfNew,
                             os2::kAccessReadWrite | os2::kShareDenyReadWrite | os2::kNoInherit);
  if (!opened.ok()) return opened.status();
  handle_ = opened->handle;
  return NO_ERROR;
}

void Link::Close() {
  if (handle_ == os2::kNoHandle) return;
  Ignore(os2::DosClose(handle_));
  handle_ = os2::kNoHandle;
}

Status Link::Control(uint32_t function, MutableBytes parameters, MutableBytes data) {
  uint32_t parameter_length = static_cast<uint32_t>(parameters.size());
  uint32_t data_length = static_cast<uint32_t>(data.size());
  return os2::DosDevIOCtl(handle_, fslink::kIoctlCategory, function, parameters, &parameter_length,
                          data, &data_length);
}

// The device takes the block's address as its parameter. A no-wait command may complete on
// another thread at any time, so only its completion code tells its outcome: it is pending here.
uint8_t Link::Submit(LinkNcb& block) {
  const bool no_wait = (block.ncb.command & netbios::kNoWait) != 0;
  LinkNcb* address = &block;
  if (Control(fslink::kSubmitNcb, AddressOf(address), {}) != NO_ERROR) {
    block.ncb.retcode = block.ncb.cmd_cplt = netbios::kSystemError;
    return netbios::kSystemError;
  }
  return no_wait ? netbios::kReturnPending : block.ncb.retcode;
}

uint8_t Link::Reset(LinkNcb& block) {
  netbios::Ncb* address = &block.ncb;
  if (Control(fslink::kResetAdapter, AddressOf(address), {}) != NO_ERROR) {
    block.ncb.retcode = block.ncb.cmd_cplt = netbios::kSystemError;
  }
  return block.ncb.retcode;
}

Status Link::LockedRange::Lock(Link& link, MutableBytes range, bool selector) {
  Release();
  if (range.size() > 0xFFFF) return ERROR_NOT_ENOUGH_MEMORY;
  link_ = &link;
  block_ = {};
  block_.length = static_cast<uint16_t>(range.size());
  if (Status status = link.Control(fslink::kLockMemory, Native(block_), range)) {
    return status;
  }
  locked_ = true;
  if (Status status = link.Control(fslink::kMapGlobal, Native(block_), Native(global_))) {
    Release();
    return status;
  }
  if (selector) {
    uint16_t taken = 0;
    if (Status status = link.Control(fslink::kAllocSelector, {}, Native(taken))) {
      Release();
      return status;
    }
    block_.selector = taken;
    selector_ = true;
    if (Status status = link.Control(fslink::kMapGdtSelector, Native(block_), {})) {
      Release();
      return status;
    }
  }
  return NO_ERROR;
}

void Link::LockedRange::Release() {
  if (link_ == nullptr) return;
  // The reverse of Lock.
  if (global_ != 0) {
    Ignore(link_->Control(fslink::kFreeGlobal, Native(global_), {}));
    global_ = 0;
  }
  if (locked_) {
    Ignore(link_->Control(fslink::kUnlockMemory, Native(block_), {}));
    locked_ = false;
  }
  if (selector_) {
    uint16_t given = block_.selector;
    Ignore(link_->Control(fslink::kFreeSelector, {}, Native(given)));
    selector_ = false;
  }
  link_ = nullptr;
}

}  // namespace qm::snb
