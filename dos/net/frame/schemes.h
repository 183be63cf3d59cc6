#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dos/net/screen/window.h"
#include "dos/net/system/dos.h"

// The colour schemes: twelve built in, one chosen by [CONFIG] COLOR, and Preferences (F8 of the
// main menu) that chooses another. Each window takes the colour set of its kind from the
// current scheme as it opens; until a scheme is loaded the windows keep their own colours.
namespace qm::net {

struct Net;

#pragma pack(push, 1)
// One scheme as the Preferences list reads it from DOS memory: the name (NUL-padded; eight
// characters have no NUL), the six colour sets (the six colour bytes of a window each, in the
// order of WindowDescriptor), the screen background and the status line's attribute.
struct ColorScheme {
  std::array<char, 8> name;
  std::array<std::array<uint8_t, 6>, 6> sets;
  uint8_t background;
  uint8_t status;
  std::string_view Name() const;
};
#pragma pack(pop)
static_assert(sizeof(ColorScheme) == 46);

// The twelve, in the order Preferences lists them.
std::span<const ColorScheme> BuiltInSchemes();
// The scheme of `name` (upper-cased first), or nothing.
const ColorScheme* FindScheme(std::string_view name);

class ColorSchemes {
 public:
  explicit ColorSchemes(Net& net);

  // [CONFIG] COLOR: the scheme of that name becomes the current one, and gives the screen its
  // background and status-line colours. A name that no scheme has changes nothing.
  void Load();
  const ColorScheme* current() const { return current_; }

  // What a window gets as it opens: the colour set of its kind, unless the screen is
  // monochrome, the window holds its colours back or no scheme is loaded. A window whose bar
  // had its text's colour keeps it so (it has no bar).
  void Apply(WindowDescriptor& window) const;

  // F8: the " Color Schemes" list. Enter keeps the chosen scheme in the settings file and, on a
  // colour screen, redraws everything in it.
  void ShowPreferences();

 private:
  Net& net_;
  const ColorScheme* current_ = nullptr;
  std::optional<DosBlock> table_;  // the schemes as the list reads them
  WindowDescriptor window_;
};

}  // namespace qm::net
