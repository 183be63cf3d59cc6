#pragma once

#include <utility>

namespace qm {

// Owns a handle and closes it with `kClose`, whose result is dropped. Where that result matters,
// close by hand: `DosClose(file.release())`.
template <typename Handle, auto kClose, Handle kNone = Handle{}>
class Owned {
 public:
  Owned() = default;
  explicit Owned(Handle handle) : handle_(handle) {}
  Owned(Owned&& other) noexcept : handle_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Owned() { reset(); }

  explicit operator bool() const { return handle_ != kNone; }
  Handle get() const { return handle_; }
  [[nodiscard]] Handle release() { return std::exchange(handle_, kNone); }
  void reset(Handle handle = kNone) {
    const Handle old = std::exchange(handle_, handle);
    if (old != kNone) static_cast<void>(kClose(old));
  }

 private:
  Handle handle_ = kNone;
};

// Runs an action when the scope is left, unless it was dismissed.
template <typename Action>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (armed_) action_();
  }

  void Dismiss() { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

}  // namespace qm
