#include "tools/netadmin/app/options_dialogs.h"

#include "tools/common/about_box.h"

namespace qm::netadmin::app {

void RunAbout(QWidget* owner) {
  tools::RunAboutBox(owner, {.dialog_id = kAboutDialog,
                             .version_id = kAboutVersion,
                             .title = "About Net Manager",
                             .icon = "about",
                             .name = "Quillmesh Network Manager",
                             .version_word = 9828,
                             .version = {1, 0, 25},
                             .description = "Accounts, groups, shared resources and server "
                                            "settings of a control directory."});
}

}  // namespace qm::netadmin::app
