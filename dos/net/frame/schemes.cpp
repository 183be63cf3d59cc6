#include "dos/net/frame/schemes.h"

#include <algorithm>
#include <cstring>

#include "dos/net/frame/config.h"
#include "dos/net/frame/help.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/screen/status_line.h"

namespace qm::net {
namespace {

using Sets = std::array<std::array<uint8_t, 6>, 6>;

constexpr ColorScheme Scheme(std::string_view name, const Sets& sets, uint8_t background,
                             uint8_t status) {
  ColorScheme scheme{};
  for (size_t i = 0; i < name.size() && i < scheme.name.size(); ++i) scheme.name[i] = name[i];
  scheme.sets = sets;
  scheme.background = background;
  scheme.status = status;
  return scheme;
}

// Sets 0 to 5 colour ordinary windows, the input prompt, the message box, the help window, the
// critical-error box and the error box; then the background and the status line.
constexpr std::array<ColorScheme, 12> kSchemes = {
    Scheme("CLASSIC",
           {{{0x30, 0x74, 0x4F, 0x76, 0x70, 0x4E},
             {0x4F, 0x76, 0x4F, 0x70, 0x70, 0x4E},
             {0x30, 0x30, 0x30, 0x30, 0x30, 0x30},
             {0x5F, 0x5F, 0x5F, 0x70, 0x70, 0x5E},
             {0x70, 0x2F, 0x2F, 0x4F, 0x4F, 0x4E},
             {0x2F, 0x2F, 0x2F, 0x4F, 0x4F, 0x4E}}},
           0x1F, 0x1E),
    Scheme("SAVANNA",
           {{{0x30, 0x76, 0x6B, 0x76, 0x7B, 0x6E},
             {0x6B, 0x76, 0x6B, 0x76, 0x7B, 0x6E},
             {0x30, 0x30, 0x30, 0x30, 0x30, 0x30},
             {0x5B, 0x5F, 0x5B, 0x70, 0x70, 0x5E},
             {0x30, 0x74, 0x4B, 0x4B, 0x4B, 0x4E},
             {0x2B, 0x24, 0x2B, 0x4B, 0x4B, 0x2E}}},
           0x4F, 0x4E),
    Scheme("CANYON",
           {{{0x5A, 0x3A, 0x0B, 0x38, 0x35, 0x0D},
             {0x1B, 0x1A, 0x1B, 0x18, 0x1A, 0x1D},
             {0x30, 0x30, 0x30, 0x30, 0x30, 0x30},
             {0x5F, 0x5F, 0x5F, 0x70, 0x70, 0x5E},
             {0x70, 0x2F, 0x2F, 0x4F, 0x4F, 0x4E},
             {0x2F, 0x2F, 0x2F, 0x4F, 0x4F, 0x4E}}},
           0x0B, 0x0D),
    Scheme("OCEAN",
           {{{0x30, 0x13, 0x1E, 0x13, 0x3F, 0x1F},
             {0x1F, 0x71, 0x1F, 0x70, 0x70, 0x1E},
             {0x70, 0x71, 0x70, 0x70, 0x70, 0x7F},
             {0x0F, 0x71, 0x1F, 0x70, 0x70, 0x1E},
             {0x74, 0x4F, 0x4F, 0x4F, 0x4F, 0x4E},
             {0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4E}}},
           0x31, 0x3F),
    Scheme("RUGBY",
           {{{0x30, 0x71, 0x1E, 0x78, 0x7B, 0x1B},
             {0x1E, 0x71, 0x1E, 0x78, 0x7B, 0x1B},
             {0x30, 0x30, 0x30, 0x30, 0x30, 0x30},
             {0x5F, 0x5F, 0x5F, 0x70, 0x70, 0x5E},
             {0x70, 0x2F, 0x2F, 0x4F, 0x4F, 0x4E},
             {0x2F, 0x2F, 0x2F, 0x4F, 0x4F, 0x4E}}},
           0x4E, 0x4B),
    Scheme("SKY",
           {{{0x1F, 0x39, 0x3F, 0x03, 0x1B, 0x3E},
             {0x7F, 0x78, 0x7F, 0x07, 0x7F, 0x0F},
             {0x20, 0x2A, 0x2E, 0x02, 0x20, 0x0E},
             {0x0B, 0x7F, 0x71, 0x07, 0x7F, 0x7F},
             {0x50, 0x5F, 0x5F, 0x0D, 0x5F, 0x5E},
             {0x4F, 0x4E, 0x4F, 0x0C, 0x4E, 0x4E}}},
           0x1B, 0x1E),
    Scheme("WHITEBRD",
           {{{0x30, 0x17, 0x1F, 0x18, 0x1F, 0x1E},
             {0x1E, 0x1F, 0x1E, 0x17, 0x17, 0x4E},
             {0x30, 0x30, 0x30, 0x30, 0x30, 0x30},
             {0x5F, 0x5F, 0x5F, 0x70, 0x70, 0x5E},
             {0x70, 0x2F, 0x2F, 0x4F, 0x4F, 0x4E},
             {0x2F, 0x2F, 0x2F, 0x4F, 0x4F, 0x4E}}},
           0x70, 0x79),
    Scheme("BLACKBRD",
           {{{0x1F, 0x38, 0x3F, 0x38, 0x3F, 0x3E},
             {0x3E, 0x30, 0x3E, 0x30, 0x30, 0x4E},
             {0x30, 0x30, 0x30, 0x30, 0x30, 0x30},
             {0x5F, 0x5F, 0x5F, 0x70, 0x70, 0x5E},
             {0x70, 0x2F, 0x2F, 0x4F, 0x4F, 0x4E},
             {0x2F, 0x2F, 0x2F, 0x4F, 0x4F, 0x4E}}},
           0x07, 0x0E),
    Scheme("PASTEL",
           {{{0x0F, 0x70, 0x76, 0x76, 0x5F, 0x70},
             {0x0F, 0x70, 0x0F, 0x5F, 0x7F, 0x0E},
             {0x7F, 0x70, 0x7F, 0x7F, 0x7F, 0x1E},
             {0x0F, 0x70, 0x76, 0x5F, 0x5F, 0x70},
             {0x30, 0x21, 0x21, 0x2F, 0x2F, 0x2E},
             {0x21, 0x21, 0x21, 0x2F, 0x2F, 0x2E}}},
           0x5F, 0x5E),
    Scheme("MAGENTA",
           {{{0x5E, 0x70, 0x3F, 0x70, 0x5F, 0x3E},
             {0x3F, 0x70, 0x3F, 0x70, 0x5F, 0x3E},
             {0x5E, 0x30, 0x30, 0x30, 0x5F, 0x3E},
             {0x5F, 0x5F, 0x5F, 0x70, 0x5F, 0x5E},
             {0x70, 0x7F, 0x7F, 0x7F, 0x7F, 0x7E},
             {0x7F, 0x7F, 0x7F, 0x3F, 0x3F, 0x3E}}},
           0x5F, 0x5E),
    Scheme("CYANMENU",
           {{{0x0F, 0x3F, 0x30, 0x38, 0x3F, 0x3E},
             {0x0F, 0x3F, 0x0F, 0x3F, 0x3F, 0x0F},
             {0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F},
             {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1E},
             {0x74, 0x4F, 0x4F, 0x4F, 0x4F, 0x4E},
             {0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x4E}}},
           0x71, 0x7E),
    Scheme("MONOINV",
           {{{0x7F, 0x07, 0x07, 0x08, 0x0F, 0x0F},
             {0x07, 0x0F, 0x07, 0x07, 0x07, 0x0F},
             {0x07, 0x07, 0x07, 0x07, 0x07, 0x07},
             {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
             {0x7F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
             {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}}},
           0x70, 0x7F),
};

constexpr size_t kListed = kSchemes.size();
constexpr std::string_view kSection = "CONFIG";
constexpr std::string_view kKey = "COLOR";

// The list reads the schemes as they lie in DOS memory, up to the end record of 0xFF names.
const DisplayProgram kSchemeRows{
    op::Label("next"), op::TabTo(1),     op::JumpIfEqual(0xFF, "end"),
    op::Field(8),      op::Skip(38),     op::EndRow(),
    op::Jump("next"),  op::Label("end"), op::Stop(),
};

constexpr Handler kShell = kFirstHandler;
const HotKeys kPreferenceKeys{
    .by_scan = {{scan::kF6, kShell}},
    .by_character = {{kEsc, kReturnHandler}},
};

WindowDescriptor PreferencesWindow() {
  WindowDescriptor window;
  window.col = 30;
  window.row = 5;
  window.width = 16;
  window.rows = 12;
  window.program = &kSchemeRows;
  window.hot_keys = &kPreferenceKeys;
  window.title = " Color Schemes";
  window.status_line = StatusLine(
      {{"Enter", kEnterKey, "-Select Scheme"}, {"Esc", kEscKey, "-Exit"}, {"F1", kF1Key, "-Help"}});
  window.help_id = "DZ";
  return window;
}

}  // namespace

std::string_view ColorScheme::Name() const {
  const std::string_view all(name.data(), name.size());
  return all.substr(0, std::min(all.find('\0'), all.size()));
}

std::span<const ColorScheme> BuiltInSchemes() { return kSchemes; }

const ColorScheme* FindScheme(std::string_view name) {
  if (name.empty() || name.size() > 8) return nullptr;
  std::array<char, 8> wanted{};
  std::transform(name.begin(), name.end(), wanted.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  for (const ColorScheme& scheme : kSchemes) {
    if (scheme.name == wanted) return &scheme;
  }
  return nullptr;
}

ColorSchemes::ColorSchemes(Net& net) : net_(net) {}

void ColorSchemes::Load() {
  const std::optional<std::string> name = net_.config.Read(kSection, kKey, 8);
  const ColorScheme* scheme = name ? FindScheme(*name) : nullptr;
  if (scheme == nullptr) return;
  current_ = scheme;
  net_.screen.set_background(scheme->background);
  net_.screen.set_status_attribute(scheme->status);
  net_.windows.set_hot_attribute(scheme->status);
}

void ColorSchemes::Apply(WindowDescriptor& window) const {
  if (current_ == nullptr || window.keep_colors || net_.options.monochrome ||
      net_.screen.monochrome()) {
    return;
  }
  const bool without_bar = window.col_select == window.col_text;
  const std::array<uint8_t, 6>& set = current_->sets[static_cast<size_t>(window.color_set)];
  window.col_select = set[0];
  window.col_frame = set[1];
  window.col_text = set[2];
  window.col_title_inactive = set[3];
  window.col_title = set[4];
  window.col_hot = set[5];
  if (without_bar) window.col_select = window.col_text;
}

void ColorSchemes::ShowPreferences() {
  if (!table_) {
    // The twelve and the end record, once for the run.
    table_ = net_.dos.Allocate(static_cast<uint32_t>((kListed + 1) * sizeof(ColorScheme)));
    if (!table_) return net_.screen.Beep();
    std::optional<MutableBytes> bytes = net_.dos.At(table_->at, table_->size);
    if (!bytes) return net_.screen.Beep();
    std::memcpy(bytes->data(), kSchemes.data(), sizeof(kSchemes));
    std::fill(bytes->begin() + kListed * sizeof(ColorScheme),
              bytes->begin() + kListed * sizeof(ColorScheme) + 8, 0xFF);
    window_ = PreferencesWindow();
  }
  window_.data = table_->at;
  for (;;) {
    const Choice choice = net_.windows.Draw(window_);
    if (choice.handler == kShell) {
      net_.windows.Close(window_);
      DosShell(net_);
      continue;
    }
    net_.windows.Close(window_);
    if (choice.key.character != kEnter || window_.cur_item >= kListed) return;
    const ColorScheme& chosen = kSchemes[window_.cur_item];
    (void)net_.config.Write(kSection, kKey, chosen.Name());  // Preferences cannot say more
    if (net_.options.monochrome || net_.screen.monochrome()) return;
    // Everything is drawn again in the new colours.
    const std::string title = net_.windows.title_line();
    net_.help.RemoveHandlers();
    net_.help.InstallHandlers();
    net_.screen.SetCursorShape(CursorShape::kHidden);
    Load();
    net_.screen.Clear();
    net_.windows.SetTitleLine(title);
    return;
  }
}

}  // namespace qm::net
