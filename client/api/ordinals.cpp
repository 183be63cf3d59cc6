// The module's entry points by ordinal: callers bind by these numbers, so they never change.

#include <iterator>

#include "base/export.h"
#include "client/api/nos.h"
#include "platform/os2/modules.h"

namespace {

// Each row ties an ordinal to a function's name and address. The numbers are 20 and 21, then 30 to
// 84 without a gap. They are not the request codes of nos.h: NOSGetServer is 38 here but sends
// 0x8007, and NOSLogoutAll is 42 without a request code of its own. NOSPopUpMsg keeps 48 although
// it just returns NOS_NOT_SUPPORTED, so a caller bound to that number gets an answer. The casts to
// void* drop the signatures: the compiler notices neither a name paired with another function nor
// a changed parameter list, which would break callers bound by number.
const qm::os2::OrdinalEntry kEntries[] = {
    {20, "NOSStartWorkstation", reinterpret_cast<void*>(&NOSStartWorkstation)},
    {21, "NOSStopWorkstation", reinterpret_cast<void*>(&NOSStopWorkstation)},
    {30, "NOSGetMachineName", reinterpret_cast<void*>(&NOSGetMachineName)},
    {31, "NOSGetRedirDevice", reinterpret_cast<void*>(&NOSGetRedirDevice)},
    {32, "NOSRedirDevice", reinterpret_cast<void*>(&NOSRedirDevice)},
    {33, "NOSCancelRedir", reinterpret_cast<void*>(&NOSCancelRedir)},
    {34, "NOSGetLogin", reinterpret_cast<void*>(&NOSGetLogin)},
    {35, "NOSLogin", reinterpret_cast<void*>(&NOSLogin)},
    {36, "NOSLogout", reinterpret_cast<void*>(&NOSLogout)},
    {37, "NOSGetUserName", reinterpret_cast<void*>(&NOSGetUserName)},
    {38, "NOSGetServer", reinterpret_cast<void*>(&NOSGetServer)},
    {39, "NOSChangePassword", reinterpret_cast<void*>(&NOSChangePassword)},
    {40, "NOSDisable", reinterpret_cast<void*>(&NOSDisable)},
    {41, "NOSGetAccount", reinterpret_cast<void*>(&NOSGetAccount)},
    {42, "NOSLogoutAll", reinterpret_cast<void*>(&NOSLogoutAll)},
    {43, "NOSCopyFile", reinterpret_cast<void*>(&NOSCopyFile)},
    {44, "NOSSendMsg", reinterpret_cast<void*>(&NOSSendMsg)},
    {45, "NOSGetMsg", reinterpret_cast<void*>(&NOSGetMsg)},
    {46, "NOSGetMsgFlag", reinterpret_cast<void*>(&NOSGetMsgFlag)},
    {47, "NOSSetMsgFlag", reinterpret_cast<void*>(&NOSSetMsgFlag)},
    {48, "NOSPopUpMsg", reinterpret_cast<void*>(&NOSPopUpMsg)},
    {49, "NOSGetRedirCtrlWord", reinterpret_cast<void*>(&NOSGetRedirCtrlWord)},
    {50, "NOSSetRedirCtrlWord", reinterpret_cast<void*>(&NOSSetRedirCtrlWord)},
    {51, "NOSGetQueue", reinterpret_cast<void*>(&NOSGetQueue)},
    {52, "NOSSetQueue", reinterpret_cast<void*>(&NOSSetQueue)},
    {53, "NOSControlQueue", reinterpret_cast<void*>(&NOSControlQueue)},
    {54, "NOSGetStatus", reinterpret_cast<void*>(&NOSGetStatus)},
    {55, "NOSGetStreamInfo", reinterpret_cast<void*>(&NOSGetStreamInfo)},
    {56, "NOSSetStreamInfo", reinterpret_cast<void*>(&NOSSetStreamInfo)},
    {57, "NOSCreateAudit", reinterpret_cast<void*>(&NOSCreateAudit)},
    {58, "NOSGetUserInfo", reinterpret_cast<void*>(&NOSGetUserInfo)},
    {59, "NOSGetDirInfo", reinterpret_cast<void*>(&NOSGetDirInfo)},
    {60, "NOSGetUserAcct", reinterpret_cast<void*>(&NOSGetUserAcct)},
    {61, "NOSTranslatePath", reinterpret_cast<void*>(&NOSTranslatePath)},
    {62, "NOSCreateIndir", reinterpret_cast<void*>(&NOSCreateIndir)},
    {63, "NOSGetIndir", reinterpret_cast<void*>(&NOSGetIndir)},
    {64, "NOSGetTime", reinterpret_cast<void*>(&NOSGetTime)},
    {65, "NOSShutdown", reinterpret_cast<void*>(&NOSShutdown)},
    {66, "NOSCancelShutdown", reinterpret_cast<void*>(&NOSCancelShutdown)},
    {67, "NOSStuffServerBuffer", reinterpret_cast<void*>(&NOSStuffServerBuffer)},
    {68, "NOSGetLPTTimeout", reinterpret_cast<void*>(&NOSGetLPTTimeout)},
    {69, "NOSSetLPTTimeout", reinterpret_cast<void*>(&NOSSetLPTTimeout)},
    {70, "NOSGetMsgVector", reinterpret_cast<void*>(&NOSGetMsgVector)},
    {71, "NOSSetMsgVector", reinterpret_cast<void*>(&NOSSetMsgVector)},
    {72, "NOSGetAutoLogin", reinterpret_cast<void*>(&NOSGetAutoLogin)},
    {73, "NOSSetAutoLogin", reinterpret_cast<void*>(&NOSSetAutoLogin)},
    {74, "NOSGetErrorText", reinterpret_cast<void*>(&NOSGetErrorText)},
    {75, "NOSWaitForMessage", reinterpret_cast<void*>(&NOSWaitForMessage)},
    {76, "NOSFlush", reinterpret_cast<void*>(&NOSFlush)},
    {77, "NOSTerminateUser", reinterpret_cast<void*>(&NOSTerminateUser)},
    {78, "NOSServerControl", reinterpret_cast<void*>(&NOSServerControl)},
    {79, "NOSGetAddNameInfo", reinterpret_cast<void*>(&NOSGetAddNameInfo)},
    {80, "NOSGetResourceInfo", reinterpret_cast<void*>(&NOSGetResourceInfo)},
    {81, "NOSGetExtPrinterStatus", reinterpret_cast<void*>(&NOSGetExtPrinterStatus)},
    {82, "NOSGetConnectInfo", reinterpret_cast<void*>(&NOSGetConnectInfo)},
    {83, "NOSAuthenticateResource", reinterpret_cast<void*>(&NOSAuthenticateResource)},
    {84, "NOSGetAutoFail", reinterpret_cast<void*>(&NOSGetAutoFail)},
};

}  // namespace

// Hands the rows to the module's ordinal lookup. The array lives in an unnamed namespace, so no
// other source file can refer to it by name, and this line is its one use here; it has to stand
// behind the definition. The array's length comes from its initializer, so a new row needs no
// count changed anywhere in this file. A new function should take an unused number, such as one
// above 84, and leave the existing rows with theirs.
QM_ORDINAL_TABLE(kEntries);
