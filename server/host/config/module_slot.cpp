#include "server/host/config/module_slot.h"

#include <string>

#include "server/core/common/messages.h"

namespace qm::config {

constexpr uint32_t kLoadFailureMessage = 61;

void ReportLoadFailure(std::string_view name, Status error) {
  static_cast<void>(
      core::NLSPrintf("SRV", kLoadFailureMessage, "%s%d", {name, static_cast<uint32_t>(error)}));
}

LoadedModule::~LoadedModule() {
  if (handle_ != 0) Ignore(os2::DosFreeModule(handle_));
}

Status LoadedModule::Free() {
  const Status status = os2::DosFreeModule(handle_);
  handle_ = 0;
  return status;
}

Result<ModuleUse> ModuleSlot::Use(OnLoad on_load) {
  const std::lock_guard lock(mutex_);
  if (loaded_) return loaded_;

  std::string failed_name;
  Result<os2::HMODULE> handle = os2::DosLoadModule(name_, &failed_name);
  if (!handle.ok()) {
    ReportLoadFailure(failed_name.empty() ? name_ : std::string_view(failed_name), handle.status());
    return handle.status();
  }
  std::array<void*, 2> entries{};
  for (size_t i = 0; i < ordinals_.size() && ordinals_[i] != 0; ++i) {
    Result<void*> entry = os2::DosQueryProcAddr(*handle, ordinals_[i]);
    if (!entry.ok()) {
      // Never kept without its entry: the next request loads it afresh.
      Ignore(os2::DosFreeModule(*handle));
      ReportLoadFailure(name_, entry.status());
      return entry.status();
    }
    entries[i] = *entry;
  }
  loaded_ = std::make_shared<LoadedModule>(*handle, entries);
  if (on_load != nullptr) {
    if (Status status = on_load(*loaded_)) {
      ReportLoadFailure(name_, status);
      return status;
    }
  }
  return loaded_;
}

ModuleUse ModuleSlot::Loaded() {
  const std::lock_guard lock(mutex_);
  return loaded_;
}

Status ModuleSlot::Unload(Status not_loaded) {
  ModuleUse module;
  {
    const std::lock_guard lock(mutex_);
    module = std::move(loaded_);
    loaded_.reset();
    if (!module) return not_loaded;
    // Uses are handed out under the lock, so none can be added now; one that ends meanwhile
    // only means that the free happens here rather than there.
    if (module.use_count() == 1) return module->Free();
  }
  return NO_ERROR;
}

}  // namespace qm::config
