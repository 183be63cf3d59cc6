#pragma once

#include "tools/common/ctrl_dir_names.h"

// The network manager names control directories through the tools' shared routines.
namespace qm::netadmin {

using tools::AppendCtrlDirName;
using tools::DriveToUncPath;
using tools::kServerCtrlDirShare;
using tools::MapCtrlDirSharePath;
using tools::SplitUncPath;
using tools::TranslateNetPath;
using tools::UncParts;
using tools::ValidateDirPath;

}  // namespace qm::netadmin
