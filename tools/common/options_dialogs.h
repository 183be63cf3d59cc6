#pragma once

#include <QLabel>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The Options menu's Hints and Icons dialogs of the notebook tools, the hint delay kept in the
// profile ("HINTS"), and the hint line that the frame's 250 ms timer drives. The profile
// application is the tool's (Tool().profile_app).
namespace qm::tools {

// The hint delay meaning hints off.
constexpr uint16_t kHintsOff = 65535;
constexpr uint16_t kDefaultHintDelay = 4;

// "HINTS" as the decimal text of the delay in ticks (0..39, or kHintsOff); the default when it
// is missing or not a number of that range.
uint16_t QueryHintDelay();
bool StoreHintDelay(uint16_t delay);

// The ids of one tool's Hints dialog.
struct HintOptionIds {
  uint32_t dialog;       // 1800 in the network manager, 1400 in the connections tool
  uint32_t enable;       // the check box "~Enable Hints"
  uint32_t delay;        // the spin button of the 40 delays "0.25" ... "10.00" seconds
  uint32_t delay_label;  // its label, disabled with it
};

// The delay chosen, in ticks (kHintsOff when hints were switched off); none on Cancel.
std::optional<uint16_t> RunHintOptions(QWidget* owner, uint16_t delay, const HintOptionIds& ids);

// Icon sizes of a tool's three containers: 0 none, 1 small, 2 large.
using IconSizes = std::array<int16_t, 3>;

// "ICONS" as the text "%hd, %hd, %hd"; a missing entry or value, or one outside 0..2, keeps its
// default.
IconSizes QueryIconSizes(IconSizes defaults);
bool StoreIconSizes(IconSizes sizes);

// The ids and names of one tool's Icons dialog.
struct IconOptionIds {
  uint32_t dialog;       // 3700 in the network manager, 1300 in the connections tool
  uint32_t first_radio;  // None, Small, Large of the first container, then the second's ...
  std::array<const char*, 3> containers;  // group titles with mnemonic: "~Drives", ...
  IconSizes defaults;
};

// The sizes chosen, already stored; none on Cancel.
std::optional<IconSizes> RunIconOptions(QWidget* owner, const IconOptionIds& ids);

// The hint line: which control the pointer has rested on, and for how many ticks.
class HintLine {
 public:
  // One tick with the id under the pointer (pm::HintIdAt): 0 when it just changed, else the
  // ticks it has stayed on the same id.
  uint32_t TimeAt(uint32_t id);
  // Shows the string `id` in `field` once `ticks` reach `delay` (and hints are on); else the
  // field is cleared. Writes the field only when its text changes. A null field or id 0 forgets
  // what was shown.
  void Hint(QLabel* field, uint32_t id, uint32_t ticks, uint16_t delay);
  // The next Hint writes the field again (after a page change).
  void Forget();

 private:
  uint32_t last_id_ = 65535;
  uint32_t ticks_ = 0;
  QLabel* shown_field_ = nullptr;
  uint32_t shown_id_ = 0;
};

}  // namespace qm::tools
