#include "platform/dos/virtual_driver.h"

#include <dlfcn.h>

#include <mutex>

#include "base/text.h"
#include "platform/os2/machine.h"
#include "platform/os2/modules.h"

namespace qm::dos {
namespace {

// Lock order: this mutex alone; no hook runs under it.
std::mutex drivers_mutex;

struct Drivers {
  std::vector<SessionHooks> hooks;
  std::vector<std::string> loaded;
  std::optional<Status> config_result;  // set once CONFIG.SYS was read
};
Drivers& State() {
  static auto* drivers = new Drivers;
  return *drivers;
}

class Host final : public VirtualDriverHost {
 public:
  void AddSessionHooks(SessionCreateHook create, SessionEndHook end) override {
    added.push_back({std::move(create), std::move(end)});
  }
  std::vector<SessionHooks> added;
};

// Runs an entry outside the lock and keeps the hooks it added when it succeeds.
Status Start(VirtualDriverEntry entry, const std::vector<std::string>& arguments) {
  Host host;
  if (Status status = entry(host, arguments)) return status;
  const std::lock_guard lock(drivers_mutex);
  for (SessionHooks& hooks : host.added) State().hooks.push_back(std::move(hooks));
  return NO_ERROR;
}

// The entry of the library that a DEVICE= line names, when it is a virtual driver; the library
// stays loaded then, and is let go otherwise.
VirtualDriverEntry EntryOf(const std::string& name) {
  void* address = nullptr;
  if (name.find('/') != std::string::npos) {
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    address = ::dlsym(library, kVirtualDriverEntryName);
    if (address == nullptr) ::dlclose(library);
    return reinterpret_cast<VirtualDriverEntry>(address);
  }
  const std::string stem = name.substr(0, name.rfind('.'));
  Result<os2::HMODULE> module = os2::DosLoadModule(stem);
  if (!module.ok()) return nullptr;
  Result<void*> found = os2::DosQueryProcAddr(*module, 0, kVirtualDriverEntryName);
  if (!found.ok()) {
    Ignore(os2::DosFreeModule(*module));
    return nullptr;
  }
  return reinterpret_cast<VirtualDriverEntry>(*found);
}

}  // namespace

Status LoadVirtualDrivers() {
  // One caller reads CONFIG.SYS; the others wait for what it found.
  static std::once_flag once;
  std::call_once(once, [] {
    Result<os2::ConfigSys> config = os2::ReadConfigSys();
    if (!config.ok()) {
      const std::lock_guard lock(drivers_mutex);
      State().config_result = config.status();
      return;
    }
    for (const os2::ConfigStatement& statement : config->statements) {
      if (statement.key != "DEVICE") continue;
      std::vector<std::string> arguments = os2::SplitWords(statement.value);
      if (arguments.empty()) continue;
      const std::string name = arguments.front();
      arguments.erase(arguments.begin());
      const VirtualDriverEntry entry = EntryOf(name);
      if (entry == nullptr) continue;
      if (Start(entry, arguments) == NO_ERROR) {
        const std::lock_guard lock(drivers_mutex);
        State().loaded.push_back(name);
      }
    }
    const std::lock_guard lock(drivers_mutex);
    State().config_result = NO_ERROR;
  });
  const std::lock_guard lock(drivers_mutex);
  return State().config_result.value_or(NO_ERROR);
}

Status StartVirtualDriver(VirtualDriverEntry entry, const std::vector<std::string>& arguments) {
  return Start(entry, arguments);
}

std::vector<std::string> LoadedVirtualDrivers() {
  const std::lock_guard lock(drivers_mutex);
  return State().loaded;
}

std::vector<SessionHooks> AllSessionHooks() {
  const std::lock_guard lock(drivers_mutex);
  return State().hooks;
}

}  // namespace qm::dos
