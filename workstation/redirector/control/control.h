#pragma once

#include <cstdint>
#include <memory>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/os2/driver.h"
#include "workstation/redirector/files/drives.h"
#include "workstation/redirector/session/servers.h"
#include "workstation/redirector/workstation.h"

// The redirector's control calls, 0x8000 to 0x803A: one table says what each needs (a started
// workstation, a login, its packet's size) and one gate enforces it. DOS sessions' requests
// come here too, through FSLINK's callback, with the same codes and packets.
//
// Thread-safe.
namespace qm::redirector {

class Control {
 public:
  Control(Workstation& workstation, Servers& servers, Drives& drives);
  ~Control();

  // One control call: `packet` holds the request and receives the reply from offset 0;
  // `*length` in: the request's length, out: the reply's.
  Status Call(const os2::Caller& caller, uint32_t function, MutableBytes packet, uint32_t* length);
  // Lets go of the calls of a process that has ended: those that wait end with
  // ERROR_INTERRUPT.
  void ProcessEnded(const os2::Caller& caller);

  class State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qm::redirector
