#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/status.h"
#include "platform/os2/modules.h"

// One service module of the loader: its name, the ordinals that it must have, and the module
// while it is loaded.
namespace qm::config {

// One load of a module. It is freed when the last holder lets go, so that a thread inside the
// module keeps it loaded.
class LoadedModule {
 public:
  LoadedModule(os2::HMODULE handle, std::array<void*, 2> entries)
      : handle_(handle), entries_(entries) {}
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  template <typename Function>
  Function Entry(size_t index) const {
    return reinterpret_cast<Function>(entries_[index]);
  }
  // Frees it now; the destructor then does nothing.
  Status Free();

 private:
  os2::HMODULE handle_;
  std::array<void*, 2> entries_;
};

using ModuleUse = std::shared_ptr<LoadedModule>;

class ModuleSlot {
 public:
  // `ordinals`: one or two entries, bound in this order; a 0 ends the list.
  ModuleSlot(std::string_view name, std::array<uint32_t, 2> ordinals)
      : name_(name), ordinals_(ordinals) {}

  // The loaded module, loaded and bound first when it is not; on failure SRV 61 and the error.
  // `on_load` runs once after a load, with the slot held, before any other thread may use it;
  // its failure is reported the same way and returned, and the module stays loaded.
  using OnLoad = Status (*)(LoadedModule& module);
  Result<ModuleUse> Use(OnLoad on_load = nullptr);
  // The loaded module, or null.
  ModuleUse Loaded();
  // Frees the module when it is loaded and answers the free's result (0 when a thread still
  // inside it will free it); `not_loaded` when it is not.
  Status Unload(Status not_loaded);

  std::string_view name() const { return name_; }

 private:
  std::string_view name_;
  std::array<uint32_t, 2> ordinals_;
  // Held while the module is loaded or freed; recursive, because a module's start may ask for
  // the module again. Taken before the platform's module lock.
  std::recursive_mutex mutex_;
  ModuleUse loaded_;
};

// SRV 61: the module, or the library that it needs, cannot be loaded.
void ReportLoadFailure(std::string_view name, Status error);

}  // namespace qm::config
