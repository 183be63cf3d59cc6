// The audit viewer's texts.

#include "platform/pm/strings.h"

namespace {

const qm::pm::Strings kStrings{
    {7000, "Quillmesh Audit Viewer"},
    {7001, "Audit Viewer Help"},
    {7002, "Control Directory"},
    {7003, "Ver. "},
    {8002, "Error initializing Audit window, can't continue."},
    {8004, "Error %x initializing Audit window, can't continue."},
    {8010, "No audit file found in this control directory."},
    {8012, "Error %x reading audit file."},
    {8014, "Insufficient memory or swap space."},
    {8016, "Not a valid control directory."},
    {8017, "Can't clear audit trail file."},
    {8018, "Audit trail file cleared."},
    {8019, "File already exists.  Do you want to write over it?"},
    {8020, "Can't open file."},
    {8022, "Error %x writing file."},
    {8023, "File successfully written."},
};

}  // namespace
