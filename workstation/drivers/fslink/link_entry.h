#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/netbios/faces.h"
#include "platform/netbios/ncb.h"
#include "platform/os2/driver.h"

// The inter-driver entry of "FSLINK$" (its Device::InterDriverEntry in qmeshd), through which
// the redirector registers its callback and submits its NCBs.
namespace qm::fslink {

// One request of a DOS session for the redirector, as its callback receives it: the request
// code, the 8-byte parameter and the 300-byte data, both with their lengths, which the callback
// may change. The callback returns 0 or an error number; an error's low byte reaches the caller.
struct RedirectorCall {
  const os2::Caller* caller = nullptr;
  uint16_t function = 0;
  MutableBytes parameters;
  uint16_t* parameter_length = nullptr;
  MutableBytes data;
  uint16_t* data_length = nullptr;
};
// The redirector's callback. It runs on the requester's thread and may block for as long as the
// request takes.
struct RedirectorCallback {
  uint32_t (*call)(RedirectorCallback* self, const RedirectorCall& call);
};

struct InterDriverEntry {
  // First, so that NETBIOS$ finds it: where the commands that the driver gave NETBIOS$ come
  // back.
  netbios::NetbiosCompletion completion;
  // Registers the redirector's callback (nullptr removes it).
  void (*register_redirector)(InterDriverEntry* self, RedirectorCallback* callback);
  // Submits an NCB of the redirector: a wait command returns when it has completed; a no-wait
  // command keeps its own post routine. Returns the immediate return code.
  uint8_t (*submit_ncb)(InterDriverEntry* self, netbios::Ncb* ncb);
  // The files that the workstation daemon may name while it serves a DOS session's request:
  // those of the requesting process, and none of its own. Whether the process `borrower` is a
  // daemon that serves a request now:
  bool (*serves_request)(InterDriverEntry* self, int32_t borrower);
  // and the requester's file of `owner` that `number` names there, into `*file`;
  // ERROR_INVALID_HANDLE when it names none or the request has been answered meanwhile.
  Status (*lent_file)(InterDriverEntry* self, int32_t borrower, const os2::RemoteFiles* owner,
                      uint32_t number, uint64_t* file);
};

}  // namespace qm::fslink
