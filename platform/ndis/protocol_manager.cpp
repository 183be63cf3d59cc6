/*
 * Registers network modules, hands each an id and binds them from the bottom up. Requests arrive
 * as blocks, either straight through Request or through the device, whose Open makes an instance
 * that checks the block and passes it on; the outcome travels in the block's status. Register
 * stores a module's wanted bindings as pending, and BindAll later works them off in rounds against
 * a snapshot of the table. Two locks are at work: bind_lock_ spans a whole run, while lock_ guards
 * the table for short stretches and is released before a module is called.
 */
#include "platform/ndis/protocol_manager.h"

#include <cstring>

#include "base/text.h"
#include "platform/host/fd.h"

namespace qm::ndis {

namespace {

// BindAll acts on kPending alone; once a binding is kBound or kFailed, no later run tries it
// again.
enum BindState : uint8_t { kPending, kBound, kFailed };

class ProtocolManagerInstance : public os2::DeviceInstance {
 public:
  explicit ProtocolManagerInstance(ProtocolManager& manager) : manager_(manager) {}
  Status IoCtl(uint32_t category, uint32_t function, MutableBytes parameters,
               uint32_t* parameter_length, MutableBytes data, uint32_t* data_length) override {
    static_cast<void>(parameter_length), static_cast<void>(data), static_cast<void>(data_length);
    if (category != kProtocolManagerCategory || function != kProtocolManagerFunction) {
      return ERROR_INVALID_FUNCTION;
    }
    // The block is used in place, so the buffer must be large enough for it and aligned for its
    // members; otherwise the cast below would reach outside the buffer or read misaligned fields.
    if (parameters.size() < sizeof(RequestBlock) ||
        reinterpret_cast<uintptr_t>(parameters.data()) % alignof(RequestBlock) != 0) {
      return ERROR_INVALID_PARAMETER;
    }
    static_cast<void>(manager_.Request(*reinterpret_cast<RequestBlock*>(parameters.data())));
    return NO_ERROR;
  }

 private:
  ProtocolManager& manager_;
};

}  // namespace

// A null image is replaced by an empty one, so image() and Request can dereference image_ without
// a check.
ProtocolManager::ProtocolManager(std::unique_ptr<ProtocolIni> image, std::string ini_path,
                                 LogFunction log)
    : image_(image ? std::move(image) : std::make_unique<ProtocolIni>()),
      ini_path_(std::move(ini_path)),
      log_(std::move(log)) {}

uint16_t ProtocolManager::Request(RequestBlock& block) {
  uint16_t status = kSuccess;
  switch (block.opcode) {
    case kGetProtocolManagerInfo:
      block.pointer1 = image_->modules();
      block.word = kProtocolManagerVersion;
      break;
    case kRegisterModule:
      status = Register(static_cast<CommonCharacteristics*>(block.pointer1),
                        static_cast<const BindingList*>(block.pointer2));
      break;
    case kBindAndStart:
      status = BindAll();
      break;
    case kGetProtocolManagerLinkage:
      block.pointer1 = this;
      block.word = 1;
      break;
    case kGetProtocolIniPath:
      // `word` is the size of the caller's buffer and has to cover the terminating zero: a path of
      // 20 characters needs at least 21. Nothing is written when it is smaller.
      if (!block.pointer1) {
        status = kInvalidParameter;
      } else if (block.word < ini_path_.size() + 1) {
        status = kBufferTooSmall;
      } else {
        std::memcpy(block.pointer1, ini_path_.c_str(), ini_path_.size() + 1);
      }
      break;
    case kRegisterProtocolManagerInfo:
    case kInitAndRegister:
    case kUnbindAndStop:
    case kBindStatus:
    case kRegisterStatus:
      status = kNotSupported;
      break;
    default:
      status = kInvalidFunction;
      break;
  }
  block.status = status;
  return status;
}

// Checks everything before it changes anything: a refused module keeps its old module_id and
// leaves no entry. The pointer itself is stored, and the module's name is read through it again at
// each lookup, so the characteristics must stay valid and keep their name.
uint16_t ProtocolManager::Register(CommonCharacteristics* module, const BindingList* bindings) {
  if (!module || !module->system_request || NameText(module->module_name).empty()) {
    return kInvalidParameter;
  }
  if (bindings && bindings->count > kMaxBindings) return kInvalidParameter;
  Registered entry{.characteristics = module};
  for (uint16_t i = 0; bindings && i < bindings->count; ++i) {
    const std::string_view name = NameText(bindings->names[i]);
    if (name.empty()) return kInvalidParameter;
    entry.bindings.push_back(ToUpper(name));
  }
  entry.states.assign(entry.bindings.size(), kPending);
  const std::string name(NameText(module->module_name));
  {
    const std::lock_guard lock(lock_);
    for (const Registered& other : modules_) {
      if (other.characteristics == module ||
          EqualsIgnoreCase(NameText(other.characteristics->module_name), name)) {
        return kInvalidParameter;
      }
    }
    // Ids start at 1; after 65535 the counter wraps to 0 and stays there, which is the sign that
    // none are left.
    if (next_id_ == 0) return kOutOfResource;
    module->module_id = next_id_++;
    modules_.push_back(std::move(entry));
  }
  return kSuccess;
}

CommonCharacteristics* ProtocolManager::Module(std::string_view name) const {
  const std::lock_guard lock(lock_);
  for (const Registered& module : modules_) {
    if (EqualsIgnoreCase(NameText(module.characteristics->module_name), name)) {
      return module.characteristics;
    }
  }
  return nullptr;
}

// Binds in rounds. Suppose A wants B, B wants C, and C wants nothing: the first round finds B
// ready and binds it to C, the second binds A to B, the third finds nothing and ends the loop. A
// failed binding counts as tried too, so A is still told to bind when B's attempt failed.
uint16_t ProtocolManager::BindAll() {
  // A module that asks for a run while it is being bound would wait for itself.
  if (binder_.load() == std::this_thread::get_id()) return kAlreadyStarted;
  const std::lock_guard run(bind_lock_);
  binder_ = std::this_thread::get_id();
  // Destroyed before `run`, so the thread id is cleared while bind_lock_ is still held; the other
  // way round it could wipe out the id that the next run has just stored.
  struct Done {
    std::atomic<std::thread::id>& binder;
    ~Done() { binder = std::thread::id(); }
  } done{binder_};
  // Copies what a call needs, because modules_ may grow and move its entries while lock_ is free
  // during the calls.
  struct Step {
    size_t module;
    size_t binding;
    CommonCharacteristics* characteristics;
    CommonCharacteristics* target;
    std::string target_name;
  };
  // What each binding came to, in earlier runs too; modules that register meanwhile wait for
  // the next run.
  std::vector<std::vector<uint8_t>> states;
  {
    const std::lock_guard lock(lock_);
    // Modules are appended and not removed, so an index means the same module in `states` and in
    // modules_ for the whole run.
    for (const Registered& module : modules_) states.push_back(module.states);
  }
  for (;;) {
    // The bindings whose target is bound as far as it will be: a module that binds to nothing,
    // or whose own bindings have all been tried.
    std::vector<Step> ready;
    {
      const std::lock_guard lock(lock_);
      for (size_t m = 0; m < states.size(); ++m) {
        for (size_t b = 0; b < states[m].size(); ++b) {
          if (states[m][b] != kPending) continue;
          const std::string& target_name = modules_[m].bindings[b];
          size_t t = 0;
          while (
              t < states.size() &&
              !EqualsIgnoreCase(NameText(modules_[t].characteristics->module_name), target_name)) {
            ++t;
          }
          if (t == states.size()) continue;
          bool target_done = true;
          for (uint8_t state : states[t]) target_done = target_done && state != kPending;
          if (!target_done) continue;
          ready.push_back(
              {m, b, modules_[m].characteristics, modules_[t].characteristics, target_name});
        }
      }
    }
    // Each round turns every ready binding into bound or failed, so the pending ones shrink and
    // the loop must end.
    if (ready.empty()) break;
    for (const Step& step : ready) {
      const std::string name(NameText(step.characteristics->module_name));
      const uint16_t status = step.characteristics->system_request(
          nullptr, step.target, 0, kInitiateBind, step.characteristics->data);
      states[step.module][step.binding] = status == kSuccess ? kBound : kFailed;
      {
        const std::lock_guard lock(lock_);
        modules_[step.module].states[step.binding] = states[step.module][step.binding];
      }
      if (status == kSuccess) {
        log_(Format("PROTMAN: %s is bound to %s", name.c_str(), step.target_name.c_str()));
      } else {
        log_(Format("PROTMAN: %s could not bind to %s: status 0x%04X", name.c_str(),
                    step.target_name.c_str(), status));
      }
    }
  }
  // Whatever is still pending waits for a module that never registered, or for one whose own
  // bindings wait in a circle.
  bool complete = true;
  // log_ is called under lock_ from here on, so the log function must not come back into Register
  // or Module.
  const std::lock_guard lock(lock_);
  for (size_t m = 0; m < states.size(); ++m) {
    const std::string name(NameText(modules_[m].characteristics->module_name));
    for (size_t b = 0; b < states[m].size(); ++b) {
      if (states[m][b] == kBound) continue;
      // A failure of an earlier run counts here as well, so later runs go on returning
      // kIncompleteBinding.
      complete = false;
      if (states[m][b] == kFailed) continue;
      const std::string& target = modules_[m].bindings[b];
      bool registered = false;
      for (const Registered& other : modules_) {
        registered =
            registered || EqualsIgnoreCase(NameText(other.characteristics->module_name), target);
      }
      log_(registered ? Format("PROTMAN: %s is not bound to %s, whose own bindings never complete",
                               name.c_str(), target.c_str())
                      : Format("PROTMAN: %s is not bound to %s, which has not registered",
                               name.c_str(), target.c_str()));
    }
  }
  return complete ? kSuccess : kIncompleteBinding;
}

Result<std::unique_ptr<os2::DeviceInstance>> ProtocolManagerDevice::Open(const os2::Caller& caller,
                                                                         uint32_t open_mode) {
  static_cast<void>(open_mode);
  // A request block holds pointers of the driver's own process.
  if (caller.process_id != 0) return ERROR_ACCESS_DENIED;
  return std::unique_ptr<os2::DeviceInstance>(new ProtocolManagerInstance(*manager_));
}

uint16_t CallProtocolManager(os2::Device& protman, RequestBlock& block) {
  Result<std::unique_ptr<os2::DeviceInstance>> instance = protman.Open(os2::Caller{}, 0);
  if (!instance.ok()) return kGeneralFailure;
  uint32_t parameter_length = sizeof block;
  uint32_t data_length = 0;
  const MutableBytes parameters(reinterpret_cast<uint8_t*>(&block), sizeof block);
  if ((*instance)->IoCtl(kProtocolManagerCategory, kProtocolManagerFunction, parameters,
                         &parameter_length, {}, &data_length) != NO_ERROR) {
    return kGeneralFailure;
  }
  return block.status;
}

Result<std::unique_ptr<ProtocolManagerDevice>> LoadProtocolManager(os2::DriverHost& host) {
  const std::string path = Concat(host.machine_directory(), "/PROTOCOL.INI");
  Result<std::string> text = host::ReadFile(path);
  if (!text.ok()) {
    host.Log(Format("PROTMAN: cannot read PROTOCOL.INI (error %u)", text.status()));
    return text.status();
  }
  ParsedProtocolIni parsed = ParseProtocolIni(*text);
  if (!parsed.image) {
    host.Log(Concat("PROTMAN: PROTOCOL.INI ", parsed.error.message));
    return ERROR_BAD_FORMAT;
  }
  // The log function keeps a reference to `host`, so the host must outlive the Protocol Manager.
  auto manager = std::make_shared<ProtocolManager>(
      std::move(parsed.image), path, [&host](std::string_view line) { host.Log(line); });
  return std::make_unique<ProtocolManagerDevice>(std::move(manager));
}

}  // namespace qm::ndis
