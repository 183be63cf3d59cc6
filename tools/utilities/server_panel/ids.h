#pragma once

#include <cstdint>

// The control, menu and string ids of the server control panel.
namespace qm::server_panel {

// The panel.
constexpr uint32_t kPanelDialog = 400;
constexpr uint32_t kStatusActive = 410;  // "Sharing is active."
constexpr uint32_t kStatusOther = 412;   // the countdown, or "Sharing is not active."
constexpr uint32_t kSlider = 414;
constexpr uint32_t kUsers = 416;
constexpr uint32_t kFiles = 418;
constexpr uint32_t kStatistics = 420;
constexpr uint32_t kUsersLabel = 422;
constexpr uint32_t kFilesLabel = 424;
constexpr uint32_t kSlowEndLabel = 426;
constexpr uint32_t kFastEndLabel = 428;

// The menu bar.
constexpr uint32_t kMenuBar = 350;
constexpr uint32_t kMenuSharing = 200;
constexpr uint32_t kShareNow = 202;
constexpr uint32_t kStopSharing = 204;
constexpr uint32_t kStopSharingNow = 205;
constexpr uint32_t kCancelShutdown = 206;
constexpr uint32_t kFlushCaches = 207;
constexpr uint32_t kServerSummary = 208;
constexpr uint32_t kMenuOptions = 210;
constexpr uint32_t kShareOnStartup = 212;
constexpr uint32_t kMenuHelp = 216;
constexpr uint32_t kHelpContents = 217;
constexpr uint32_t kHelpIndex = 218;
constexpr uint32_t kGeneralHelp = 220;
constexpr uint32_t kUsingHelp = 224;
constexpr uint32_t kAboutItem = 226;

// Server Summary.
constexpr uint32_t kSummaryDialog = 500;
constexpr uint32_t kSummaryMaxFiles = 510;
constexpr uint32_t kSummaryLockWait = 512;
constexpr uint32_t kSummaryAuditing = 514;
constexpr uint32_t kSummaryPrinting = 516;
constexpr uint32_t kSummaryLogins = 518;
constexpr uint32_t kSummaryControlDir = 522;
constexpr uint32_t kSummaryServerName = 524;
constexpr uint32_t kSummaryMaxLogins = 526;
constexpr uint32_t kSummaryNotification = 528;
constexpr uint32_t kSummaryDirHandles = 530;
constexpr uint32_t kSummaryControl = 532;
constexpr uint32_t kSummaryAcls = 534;
constexpr uint32_t kSummaryAccountServers = 536;
constexpr uint32_t kSummaryGroupAcls = 538;
constexpr uint32_t kSummaryFileAcls = 540;
constexpr uint32_t kSummaryRps = 542;
constexpr uint32_t kSummaryVersion = 544;
constexpr uint32_t kSummaryAdapters = 546;
constexpr uint32_t kSummaryBuffer = 548;
constexpr uint32_t kSummaryServerId = 550;
constexpr uint32_t kSummarySnbVersion = 552;

// About.
constexpr uint32_t kAboutDialog = 700;
constexpr uint32_t kAboutVersion = 710;

// Help panels beside those of the dialogs (each dialog's is its id).
constexpr uint32_t kContentsHelpPanel = 100;
constexpr uint32_t kKeysHelpPanel = 96;

// Strings.
constexpr uint16_t kHelpTitle = 8001;
constexpr uint16_t kVersionWord = 8002;
constexpr uint16_t kCountdown = 8003;
constexpr uint16_t kSharingActive = 8004;
constexpr uint16_t kSharingInactive = 8005;
constexpr uint16_t kEnabled = 8006;
constexpr uint16_t kDisabled = 8007;
constexpr uint16_t kAnyAdapterText = 8008;
constexpr uint16_t kNoAccountServers = 8009;
constexpr uint16_t kLockWaitFormat = 8010;

// Messages.
constexpr uint16_t kWindowFailed = 9001;
constexpr uint16_t kCannotStartServer = 9004;
constexpr uint16_t kConfirmShutdown = 9006;
constexpr uint16_t kSharingShutDown = 9007;
constexpr uint16_t kNotResponding = 9009;
constexpr uint16_t kServerError = 9010;
constexpr uint16_t kConfirmShutdownNow = 9012;
constexpr uint16_t kDuplicateName = 9013;
constexpr uint16_t kInvalidName = 9014;
constexpr uint16_t kNetworkError = 9015;
constexpr uint16_t kNoMachineName = 9016;
constexpr uint16_t kNoProgramDir = 9017;
constexpr uint16_t kNoControlDir = 9018;

}  // namespace qm::server_panel
