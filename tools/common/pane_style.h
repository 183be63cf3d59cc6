#pragma once

#include <QColor>
#include <QFont>
#include <QPlainTextEdit>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/bytes.h"

// The font and colours of text panes (the audit viewer's, the chat's two), their Font and Colors
// dialogs, and how they are kept in the profile: "FGCOLOR" and "BGCOLOR" (u32 colour indexes)
// and "FONT" (the 56-byte font attributes) of the tool's application.
namespace qm::tools {

// The 17 colour indexes of the Colors dialog, top to bottom: white, pale grey, blue, dark blue,
// cyan, dark cyan, green, dark green, yellow, the entry-field colour, brown, pink, dark pink,
// red, dark red, dark grey, black.
constexpr std::array<int32_t, 17> kColorTable = {-2,  15, 1, 9,  5, 13, 4, 12, 6,
                                                 -47, 14, 3, 11, 2, 10, 8, -1};
constexpr int32_t kDefaultForeground = -1;   // black
constexpr int32_t kDefaultBackground = -47;  // the entry-field colour

// The colour of an index (the entry-field colour from the desktop's palette); an unknown index
// gives black.
QColor ColorOfIndex(int32_t index);
// The table position of the index, or none.
std::optional<size_t> ColorPosition(int32_t index);

// The font attributes as they are kept: u16 record length (56), u16 selection, i32 match, face
// name [32], u16 registry, u16 code page, i32 maximum baseline extent, i32 average character
// width, u16 type, u16 use.
ByteVector FontAttributes(const QFont& font);
std::optional<QFont> FontFromAttributes(Bytes attributes);

// The panes' colour indexes, which the panes cannot say themselves.
struct PaneColors {
  int32_t foreground = kDefaultForeground;
  int32_t background = kDefaultBackground;
};
void ApplyColors(std::span<QPlainTextEdit* const> panes, PaneColors colors);

// Reads "FGCOLOR", "BGCOLOR" and "FONT" and applies what is present to the panes; a missing
// entry leaves the default (the font: `default_font` when given). Returns the colours in force.
PaneColors LoadPaneStyle(std::span<QPlainTextEdit* const> panes,
                         const std::optional<QFont>& default_font = std::nullopt);
// Writes the three entries from the first pane's font and the colours; false when a write
// failed.
bool SavePaneStyle(const QPlainTextEdit* pane, PaneColors colors);

// The first fixed-width font of the family "System Monospaced" that the desktop has, else the
// desktop's fixed-width font.
QFont DefaultMonospacedFont();

// The Font dialog, starting from the first pane's font; OK applies the font to every pane.
// `fixed_only` offers fixed-width fonts only. `help_panel` is its Help button's panel.
bool RunFontDialog(QWidget* owner, std::span<QPlainTextEdit* const> panes, bool fixed_only,
                   uint32_t help_panel);

// The Colors dialog (2000): foreground slider 2010 and background slider 2012 of 17 positions
// each, the colour bar 2014 between them and the sample 2016, which follows the sliders at once.
// OK applies both colours to every pane and updates `colors`; Cancel changes nothing.
bool RunColorDialog(QWidget* owner, std::span<QPlainTextEdit* const> panes, PaneColors& colors);

}  // namespace qm::tools
