#include "dos/net/frame/functions.h"

#include <array>
#include <cstddef>

namespace qm::net {
namespace {

// Filled by the registrations of the subjects' sources before main runs; read afterwards.
std::array<MenuEntry, static_cast<size_t>(MenuFunction::kCount)>& Registry() {
  static std::array<MenuEntry, static_cast<size_t>(MenuFunction::kCount)> entries{};
  return entries;
}

}  // namespace

MenuEntry FindMenuFunction(MenuFunction which) {
  const auto index = static_cast<size_t>(which);
  return index < Registry().size() ? Registry()[index] : nullptr;
}

MenuRegistration::MenuRegistration(MenuFunction which, MenuEntry entry) {
  const auto index = static_cast<size_t>(which);
  if (index < Registry().size()) Registry()[index] = entry;
}

}  // namespace qm::net
