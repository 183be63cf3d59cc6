// The network manager's own texts: titles, menus and the messages of the main window.
#include "platform/pm/strings.h"

namespace {

const qm::pm::Strings kStrings{
    {6999, "Quillmesh Network Manager - Select Control Directory"},
    {7000, "Quillmesh Network Manager - "},
    {7009, "Network Manager Help"},
};

}  // namespace
