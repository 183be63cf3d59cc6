#pragma once

#include "tools/common/dialog_parts.h"

// The network manager's dialogs use the tools' shared dialog pieces under their own names.
namespace qm::netadmin::app {

using tools::AddButton;
using tools::AddCancelHelp;
using tools::FieldText;
using tools::kDidOk;
using tools::WaitPointer;

}  // namespace qm::netadmin::app
