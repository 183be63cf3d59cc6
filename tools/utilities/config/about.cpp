// The About box of the configuration tool.
#include "tools/common/about_box.h"
#include "tools/utilities/config/config_window.h"

namespace qm::config {
namespace {

constexpr uint16_t kVersionText = 504;

}  // namespace

void RunAbout(QWidget* owner) {
  tools::RunAboutBox(owner, {.dialog_id = kAboutDialog,
                             .version_id = kAboutVersion,
                             .title = "About Configuration",
                             .icon = "configuration",
                             .name = "Quillmesh Configuration",
                             .version_word = kVersionText,
                             .version = {1, 0, 22},
                             .description = "The machine name, start-up values and default "
                                            "control directory of this workstation."});
}

}  // namespace qm::config
