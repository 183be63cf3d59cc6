#pragma once

#include <cstdint>

// The ids of the chat's windows, menus, dialogs and help panels.
namespace qm::chat::ids {

constexpr uint32_t kFrame = 100;
constexpr uint32_t kGeneralHelp = 100;  // also the contents
constexpr uint32_t kKeysHelp = 110;

// The client window.
constexpr uint32_t kLocalLabel = 400;
constexpr uint32_t kLocalPane = 404;
constexpr uint32_t kRemoteLabel = 406;
constexpr uint32_t kRemotePane = 410;

// Menus and commands.
constexpr uint32_t kMenuChat = 200;
constexpr uint32_t kCall = 202;
constexpr uint32_t kHangUp = 204;
constexpr uint32_t kLink = 206;
constexpr uint32_t kLinkAll = 208;
constexpr uint32_t kMenuEdit = 212;
constexpr uint32_t kCopy = 214;
constexpr uint32_t kPaste = 216;
constexpr uint32_t kMenuOptions = 220;
constexpr uint32_t kFont = 222;
constexpr uint32_t kColors = 224;
constexpr uint32_t kMenuHelp = 300;
constexpr uint32_t kHelpContents = 302;
constexpr uint32_t kHelpIndex = 304;
constexpr uint32_t kHelpGeneral = 306;
constexpr uint32_t kHelpKeys = 308;
constexpr uint32_t kHelpUsing = 310;
constexpr uint32_t kAbout = 312;

// Dialogs.
constexpr uint32_t kAboutDialog = 500;
constexpr uint32_t kAboutText = 510;
constexpr uint32_t kCallDialog = 600;
constexpr uint32_t kRemoteName = 602;
constexpr uint32_t kOwnName = 604;
constexpr uint32_t kFontHelp = 800;
constexpr uint32_t kColorsDialog = 2000;  // the shared Colors dialog, with its own help

}  // namespace qm::chat::ids
