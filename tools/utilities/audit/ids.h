#pragma once

#include <cstdint>

// The audit viewer's windows, menu items, strings and help panels.
namespace qm::audit {

constexpr uint32_t kFrame = 1000;
constexpr uint32_t kPane = 1002;
constexpr uint32_t kHelpTable = 1003;

constexpr uint32_t kMenuFile = 1010;
constexpr uint32_t kMenuSelect = 1012;
constexpr uint32_t kMenuClear = 1014;
constexpr uint32_t kMenuSaveAs = 1016;
constexpr uint32_t kMenuExit = 1022;
constexpr uint32_t kMenuEdit = 1030;
constexpr uint32_t kMenuCopy = 1034;
constexpr uint32_t kMenuOptions = 1050;
constexpr uint32_t kMenuFont = 1060;
constexpr uint32_t kMenuColors = 1062;
constexpr uint32_t kMenuHelp = 1070;
constexpr uint32_t kMenuHelpContents = 1071;
constexpr uint32_t kMenuHelpIndex = 1072;
constexpr uint32_t kMenuGeneralHelp = 1074;
constexpr uint32_t kMenuKeysHelp = 1076;
constexpr uint32_t kMenuUsingHelp = 1078;
constexpr uint32_t kMenuAbout = 1080;

constexpr uint32_t kAboutDialog = 2400;
constexpr uint32_t kAboutVersion = 2410;
constexpr uint32_t kCtrlDirDialog = 2500;
constexpr uint32_t kCtrlDirPath = 2510;
constexpr uint32_t kCtrlDirFind = 2512;
constexpr uint32_t kCtrlDirServers = 2514;
constexpr uint32_t kCtrlDirDirectories = 2516;
constexpr uint32_t kFindServerDialog = 2600;
constexpr uint32_t kFindServerBox = 2610;
constexpr uint32_t kDirectoryDialog = 2700;
constexpr uint32_t kSaveAsPanel = 2800;
constexpr uint32_t kFontPanel = 2900;
constexpr uint32_t kKeysPanel = 3000;

constexpr uint16_t kTitle = 7000;
constexpr uint16_t kHelpTitle = 7001;
constexpr uint16_t kDirectoryTitle = 7002;
constexpr uint16_t kVersionText = 7003;
constexpr uint16_t kMsgInitFailed = 8002;
constexpr uint16_t kMsgPaneFailed = 8004;
constexpr uint16_t kMsgNoTrail = 8010;
constexpr uint16_t kMsgReadError = 8012;
constexpr uint16_t kMsgNoMemory = 8014;
constexpr uint16_t kMsgInvalidCtrlDir = 8016;
constexpr uint16_t kMsgClearFailed = 8017;
constexpr uint16_t kMsgCleared = 8018;
constexpr uint16_t kMsgOverwrite = 8019;
constexpr uint16_t kMsgOpenFailed = 8020;
constexpr uint16_t kMsgWriteError = 8022;
constexpr uint16_t kMsgWritten = 8023;

}  // namespace qm::audit
