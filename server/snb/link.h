#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/status.h"
#include "formats/fslink.h"
#include "platform/netbios/ncb.h"
#include "platform/os2/handles.h"

// The module's way to the network: NetBIOS commands and locked memory through the file-system
// link device "FSLINK$". The device's functions run in this process on the calling thread, so a
// wait command returns when it has completed.
//
// Thread safety: any thread may submit at once; a LinkNcb is used by one thread at a time.
namespace qm::snb {

// What the device takes to submit: the NCB and the byte behind it that it uses while the
// submitter waits.
using LinkNcb = fslink::NcbBlock;

class Link {
 public:
  // Opens the device; the handle stays open until Close.
  Status Open();
  void Close();
  bool open() const { return handle_ != os2::kNoHandle; }

  // Submits one command and gives the NCB's return code: a wait command has completed on
  // return; a no-wait command gives kReturnPending and its completion code tells the rest. A
  // device that refuses the call gives kSystemError.
  uint8_t Submit(LinkNcb& block);
  // RESET goes through the device's own function.
  uint8_t Reset(LinkNcb& block);

  // A range that the device has locked and mapped for as long as it lives. With `selector`, a
  // selector of the device is pointed at it too.
  class LockedRange {
   public:
    LockedRange() = default;
    ~LockedRange() { Release(); }
    LockedRange(const LockedRange&) = delete;
    LockedRange& operator=(const LockedRange&) = delete;
    // Ranges of more than 65,535 bytes are refused with ERROR_NOT_ENOUGH_MEMORY.
    Status Lock(Link& link, MutableBytes range, bool selector);
    void Release();

   private:
    Link* link_ = nullptr;
    fslink::MemoryBlock block_{};
    uint64_t global_ = 0;
    bool locked_ = false;
    bool selector_ = false;
  };

 private:
  Status Control(uint32_t function, MutableBytes parameters, MutableBytes data);

  os2::HFILE handle_ = os2::kNoHandle;
};

}  // namespace qm::snb
