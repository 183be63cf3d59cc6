#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/export.h"
#include "base/status.h"

// Virtual device drivers: libraries named by DEVICE= lines of CONFIG.SYS that export a
// virtual-driver entry (kVirtualDriverEntryName) instead of, or beside, qmeshd's driver entry.
// qmeshd passes such a line over; each DOS session's process loads the library and calls the
// entry once, before its first session, so that the driver can hook the creation and the end
// of every session of that process. A driver whose entry fails stays uninstalled.
//
// Thread-safe.
namespace qm::dos {

class Session;

// A session's creation fails when one of its creation hooks fails; the termination hooks of
// those that ran before it run then, in reverse order.
using SessionCreateHook = std::function<Status(Session& session)>;
using SessionEndHook = std::function<void(Session& session)>;

// What a virtual driver's entry is given.
class VirtualDriverHost {
 public:
  virtual ~VirtualDriverHost() = default;
  virtual void AddSessionHooks(SessionCreateHook create, SessionEndHook end) = 0;
};

// `arguments` are the words of its CONFIG.SYS line behind the library's name.
using VirtualDriverEntry = Status (*)(VirtualDriverHost& host,
                                      const std::vector<std::string>& arguments);
constexpr const char* kVirtualDriverEntryName = "QmVirtualDriverEntry";

// Loads the virtual drivers of the machine's CONFIG.SYS, once a process; later calls return
// what the first one did. A line whose library has no virtual-driver entry is passed over.
// Fails only when CONFIG.SYS cannot be read.
Status LoadVirtualDrivers();
// Starts a virtual driver that the program links itself, as a DEVICE= line would; its
// sessions' hooks run after those of the drivers that started before it.
Status StartVirtualDriver(VirtualDriverEntry entry, const std::vector<std::string>& arguments);
// The names of the libraries that LoadVirtualDrivers started, for a program's report.
std::vector<std::string> LoadedVirtualDrivers();

// The hooks of every started driver, in the order in which they were added.
struct SessionHooks {
  SessionCreateHook create;
  SessionEndHook end;
};
std::vector<SessionHooks> AllSessionHooks();

}  // namespace qm::dos

// A virtual driver library defines:
//   QM_EXPORT qm::Status QmVirtualDriverEntry(qm::dos::VirtualDriverHost&,
//                                             const std::vector<std::string>&);
QM_EXPORT qm::Status QmVirtualDriverEntry(qm::dos::VirtualDriverHost& host,
                                          const std::vector<std::string>& arguments);
