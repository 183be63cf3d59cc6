#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/host/fd.h"

// The machine's socket: each connection is one process, served by a thread that reads its
// requests and by as many workers as it has calls in flight.
namespace qm::machine {

class Kernel;
class Session;

class Service {
 public:
  // `status` adds the lines of what else the machine runs to a status request.
  Service(Kernel& kernel, host::Fd listener, std::function<std::string()> status);
  ~Service();

  int listener() const { return listener_.get(); }
  // Takes one waiting connection. Called when the listener is readable.
  void Accept();
  // Ends every connection and waits up to `milliseconds` for their calls to finish; false when
  // some are still running.
  bool Stop(int milliseconds);

 private:
  void Reap();

  Kernel& kernel_;
  host::Fd listener_;
  std::function<std::string()> status_;
  std::list<std::unique_ptr<Session>> sessions_;  // only the main thread touches the list
};

}  // namespace qm::machine
