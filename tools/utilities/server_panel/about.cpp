// About: the name and version of the server control panel.
#include "tools/common/about_box.h"
#include "tools/utilities/server_panel/dialogs.h"
#include "tools/utilities/server_panel/ids.h"

namespace qm::server_panel {

void RunAbout(QWidget* owner) {
  tools::RunAboutBox(owner, {.dialog_id = kAboutDialog,
                             .version_id = kAboutVersion,
                             .title = "About",
                             .icon = "server",
                             .name = "Quillmesh Server Control Panel",
                             .version_word = kVersionWord,
                             .version = {1, 0, 26},
                             .description = "Shares this computer's directories and printers, "
                                            "and shows what the server is doing."});
}

}  // namespace qm::server_panel
