/*
 * Describes the connections tool to the shared About box routine, which does the rest. The dialog
 * and version ids come from the header.
 */
#include "tools/connections/app/about.h"

#include <array>

#include "platform/pm/strings.h"
#include "tools/common/about_box.h"

namespace qm::connections {
namespace {

// Used both in the string table below and in the call, so the word and its reference stay in step.
constexpr uint16_t kVersionWord = 8022;
constexpr std::array<unsigned, 3> kVersion = {1, 0, 28};

const pm::Strings kStrings{{kVersionWord, "Ver."}};

}  // namespace

// The fields are named initialisers, which C++ requires in the order of their declaration.
void RunAbout(QWidget* owner) {
  tools::RunAboutBox(owner, {
                                .dialog_id = kAboutDialog,
                                .version_id = kAboutVersion,
                                .title = "About Network Connections",
                                .icon = "connections",
                                .name = "Quillmesh Network Connections",
                                .version_word = kVersionWord,
                                .version = kVersion,
                                .description = "Network drives and printers, print jobs, logins "
                                               "to computers and saved connections of this "
                                               "workstation.",
                            });
}

}  // namespace qm::connections
