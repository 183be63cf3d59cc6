#include "workstation/drivers/vdmrdir/calls.h"

#include "client/api/nos.h"

namespace qm::vdmrdir {
namespace {

using namespace nos;  // NOLINT(google-build-using-namespace): the request codes

constexpr uint32_t D = kDaemon;

constexpr BridgeCall kCalls[] = {
    {0x5E00, kGetMachineName, kMachineNameByte | kToDsDx, 0, 16, Special::kMachineName},
    {0x5F02, kListPrinter, D | kBx | kBxOut | kToDsSi | kToEsDi},
    {0x5F8A, kListPrinter, D | kBx | kBxOut | kToDsSi | kToEsDi},
    {0x5F03, kMakeRedirection, D | kBlAsWord | kFromDsSi | kFromEsDi, 0, 0, Special::kSecondString},
    {0x5F8B, kMakeRedirection, D | kBlAsWord | kFromDsSi | kFromEsDi, 0, 0, Special::kSecondString},
    {0x5F04, kCancelPrinter, D | kFromDsSi},
    {0x5F8C, kCancelPrinter, D | kFromDsSi},
    {0x5F80, kGetLogin, kBx | kDlOut | kToEsDi, 0, 16},
    {0x5F81, kLogin, 0, 0, 0, Special::kLogin},
    {0x5F82, kLogout, D | kFromEsDi},
    {0x5F83, kGetUserName, kBx | kDlOut | kToEsDi, 0, 17},
    {0x5F84, kGetServer, kBx | kDlOut | kToEsDi, 0, 16},
    {0x5F85, kChangePassword, 0, 0, 0, Special::kChangePassword},
    {0x5F86, kDisable, kFromEsDi},
    {0x5F87, kGetAccount, kFromEsDi | kToDsSi, 0, 128},
    {0x5F97, kCopyFile, D | kDxThenCx | kSi | kDi | kAxOut | kDxOut, 0, 0, Special::kCopyFiles},
    {0x5F98, kSendMsg, kFromDsSi, 146},
    {0x5F99, kGetMsg, kToDsSi, 0, 146},
    {0x5F9A, kGetMsgFlag, kDlOut},
    {0x5F9B, kSetMsgFlag, kDlAsWord},
    {0x5F9C, kPopUpMsg, 0},
    {0x5F9D, kGetRedirCtrlWord, kDlOut},
    {0x5F9E, kSetRedirCtrlWord, kDlAsWord},
    {0x5FA0, kGetQueue, kBx | kFromEsDi | kBxOut | kToDsSi, 0, 162},
    {0x5FAA, kGetQueue, kBx | kFromEsDi | kBxOut | kToDsSi, 0, 162},
    {0x5FA1, kSetQueue, kBx | kFromDsSi, 162, 0, Special::kPrintJob},
    {0x5FA2, kControlQueue, kBlAsWord | kDxThenCx | kFromEsDi, 0, 0, Special::kDxFirst},
    {0x5FA3, kGetStatus, kBx | kFromEsDi | kBxOut | kToDsSi, 0, 15},
    {0x5FA4, kGetStreamInfo, kBx | kFromEsDi | kBxOut | kToDsSi, 0, 13},
    {0x5FA5, kSetStreamInfo, kBx | kFromDsSi | kFromEsDi, 13},
    {0x5FA7, kCreateAudit, kFromDsSi | kFromDsDx | kFromEsDi},
    {0x5FA8, kGetResourceInfo, kBx | kFromEsDi | kCxOut | kToDsSi, 0, 0, Special::kLengthInBx},
    {0x5FB1, kGetDirInfo, kFromEsDi | kCxOut | kToDsSi, 0, 64},
    {0x5FB2, kGetUserAcct, kBx | kFromEsDi | kBxOut | kToDsSi, 0, 17},
    {0x5FB3, kTranslatePath, kDx | kFromEsDi | kToDsSi, 0, 128},
    {0x5FB4, kCreateIndir, kFromDsSi | kFromEsDi},
    {0x5FB5, kGetIndir, kFromEsDi | kToDsSi, 0, 128},
    {0x5FB6, kSetAutoLogin, kBlAsWord | kFromEsDi, 0, 0, Special::kSecondString},
    {0x5FB7, kGetAutoLogin, kDlOut | kToEsDi, 0, 17},
    {0x5FB8, kGetUserInfo, kBx | kFromEsDi | kBxOut | kToDsSi, 0, 47},
    {0x5FC0, kGetTime, kFromEsDi | kToDsSi, 0, 8},
    {0x5FC3, kGetExtPrinterStatus, kBx | kFromEsDi | kBxOut | kToDsSi, 0, 21},
    {0x5FC8, kShutdown, kCx | kDx | kFromDsSi | kFromEsDi},
    {0x5FC9, kCancelShutdown, kFromEsDi},
    {0x5FCA, kStuffServerBuffer, kFromDsSi | kZeroByte | kFromEsDi},
    {0x5FCB, kTerminateUser, kCx | kFromDsSi | kFromDsDx | kFromEsDi},
    {0x5FCC, kServerControl, kDxThenCx | kFromEsDi | kCxOut},
    {0x5FCD, kFlush, kFromEsDi},
    {0x5FD0, kGetLPTTimeout, kCxOut},
    {0x5FD1, kSetLPTTimeout, kCx},
};

}  // namespace

const BridgeCall* FindCall(uint16_t ax) {
  for (const BridgeCall& call : kCalls) {
    if (call.ax == ax) return &call;
  }
  return nullptr;
}

std::span<const BridgeCall> AllCalls() { return kCalls; }

}  // namespace qm::vdmrdir
