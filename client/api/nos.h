#pragma once

#include <cstdint>

#include "base/export.h"
#include "base/status.h"
#include "client/api/records.h"
#include "platform/os2/handles.h"

// The workstation's programming interface (module OS2NPI). Each function is one synchronous
// request to the redirector, the installable file system "QUILLMES": it checks its arguments,
// builds a control packet, makes one control call (a few make attach calls) and copies the
// reply out. The library keeps no state, starts no threads and takes no locks: any number of
// threads and processes may call it at once.
//
// Conventions of every function:
// - The result is NO_ERROR, the error of the control or attach call, or one of the local
//   results below. Output arguments are written only on success (NOSGetMachineName's
//   `started` is also written on failure).
// - A string that fails its check or does not fit its packet together with the other fields
//   gives NOS_BAD_ARGUMENT, and nothing is sent. A null string counts as empty where the
//   argument is optional ("or none") and as a bad argument elsewhere.
// - A path check means that the string must begin with two backslashes.
// - Strings are copied into the packet upper-cased (ASCII letters only) unless a function
//   says otherwise; the caller's strings are never changed.
// - An output string comes with the size of its buffer, NUL included. A reply string that
//   does not fit gives NOS_BUFFER_TOO_SMALL and writes nothing; the request has then been
//   made. A null output pointer means that the caller does not want that output; in/out
//   arguments (indexes, flags, counts) must be given.
// - An index in/out argument is sent as the first word of the packet and, on success,
//   replaced by the first word of the reply.

namespace qm::nos {

// The request codes of the redirector's control calls.
enum NosFunctionCode : uint16_t {
  kStartWorkstation = 0x8000,
  kStopWorkstation = 0x8001,
  kGetMachineName = 0x8002,
  kGetLogin = 0x8003,
  kLogin = 0x8004,
  kLogout = 0x8005,
  kGetUserName = 0x8006,
  kGetServer = 0x8007,
  kChangePassword = 0x8008,
  kDisable = 0x8009,
  kGetAccount = 0x800A,
  kCopyFile = 0x800B,
  kSendMsg = 0x800C,
  kGetMsg = 0x800D,
  kGetMsgFlag = 0x800E,
  kSetMsgFlag = 0x800F,
  kPopUpMsg = 0x8010,  // answered by the library itself; the DOS-session bridge sends it
  kGetRedirCtrlWord = 0x8011,
  kSetRedirCtrlWord = 0x8012,
  kGetQueue = 0x8013,
  kSetQueue = 0x8014,
  kControlQueue = 0x8015,
  kGetStatus = 0x8016,
  kGetStreamInfo = 0x8017,
  kSetStreamInfo = 0x8018,
  kCreateAudit = 0x8019,
  kGetUserInfo = 0x801A,
  kGetDirInfo = 0x801B,
  kGetUserAcct = 0x801C,
  kTranslatePath = 0x801D,
  kCreateIndir = 0x801E,
  kGetIndir = 0x801F,
  kGetTime = 0x8020,
  kShutdown = 0x8021,
  kCancelShutdown = 0x8022,
  kStuffServerBuffer = 0x8023,
  kGetLPTTimeout = 0x8024,
  kSetLPTTimeout = 0x8025,
  kGetMsgVector = 0x8026,
  kSetMsgVector = 0x8027,
  kGetAutoLogin = 0x8028,
  kSetAutoLogin = 0x8029,
  kGetErrorText = 0x802A,
  kCancelPrinter = 0x802B,  // tells the redirector that the default printer was detached
  kListPrinter = 0x802C,
  kWaitForMessage = 0x802D,
  kFlush = 0x802E,
  kTerminateUser = 0x802F,
  kServerControl = 0x8030,
  kGetAddNameInfo = 0x8031,
  kGetResourceInfo = 0x8032,
  kGetExtPrinterStatus = 0x8033,
  kGetConnectInfo = 0x8034,
  kAuthenticateResource = 0x8035,
  kGetAutoFail = 0x8036,
  // Not a control call: how the DOS-session bridge asks the daemon for NOSRedirDevice.
  kMakeRedirection = 0x8037,
  // What DOS sessions ask of a server beyond the programming interface (the DOS network calls
  // 5FD4h, 5FD7h and 5FD9h).
  kGetServerStatistics = 0x8038,  // u16 length at 0, the server path at 2
  kGetQueueBySequence = 0x8039,   // u32 sequence number at 0, the server path at 4
  kSetServerTime = 0x803A,        // TIME_BLOCK at 0, the server path at 8
};

// The name of the redirector's file system, for control and attach calls.
constexpr const char* kRedirectorName = "QUILLMES";
// The largest control packet.
constexpr uint32_t kPacketSize = 300;

// Local results.
constexpr Status NOS_BAD_ARGUMENT = ERROR_BAD_FORMAT;             // 11
constexpr Status NOS_NO_MORE_REDIRECTIONS = ERROR_NO_MORE_FILES;  // 18
constexpr Status NOS_NOT_SUPPORTED = ERROR_NOT_SUPPORTED;         // 50
constexpr Status NOS_BUFFER_TOO_SMALL = ERROR_BUFFER_OVERFLOW;    // 111

// Results of the redirector that callers act on.
constexpr Status NOS_ALREADY_STARTED = ERROR_ALREADY_ASSIGNED;  // 85, counts as success
constexpr Status NOS_BUSY = ERROR_SEM_BUSY;                     // 301, start again after 3 s

// NOSGetRedirDevice's types, also NOSRedirDevice's: a drive attaches "X:" itself, anything
// else attaches "\DEV\" + the device name.
constexpr uint16_t kPrinterRedirection = 3;
constexpr uint16_t kDriveRedirection = 4;

// An adapter number that lets the redirector choose.
constexpr uint16_t kAnyAdapter = 255;

}  // namespace qm::nos

// Workstation.
// `startup` may be null. The machine name has at most 15 characters.
QM_EXPORT qm::Status NOSStartWorkstation(const char* machine_name, const qm::STARTUP* startup);
// Logs out of every server first.
QM_EXPORT qm::Status NOSStopWorkstation();
// The 15-character name (trailing blanks kept) and its NetBIOS name number. `started` becomes
// false on failure, when the workstation is not started.
QM_EXPORT qm::Status NOSGetMachineName(char* name, uint32_t name_size, uint8_t* name_number,
                                       bool* started);

// Redirections.
// The index counts redirected drives C: to Z: first, then printers; NOS_NO_MORE_REDIRECTIONS
// past the last. `type` receives kDriveRedirection or kPrinterRedirection.
QM_EXPORT qm::Status NOSGetRedirDevice(uint16_t index, char* device, uint32_t device_size,
                                       char* network_path, uint32_t network_path_size,
                                       uint16_t* type);
// Attaches a drive ("X:", type kDriveRedirection) or a port ("LPT1") to "\\SERVER\RES".
// `password` may be null; it is sent as given.
QM_EXPORT qm::Status NOSRedirDevice(uint16_t type, const char* device, const char* network_path,
                                    const char* password);
QM_EXPORT qm::Status NOSCancelRedir(const char* device);

// Logins and accounts. Logins, user names and servers are enumerated with the index 0, 1, 2
// ... until the call fails; the names may carry trailing blanks.
QM_EXPORT qm::Status NOSGetLogin(uint16_t index, char* server, uint32_t server_size,
                                 uint16_t* adapter);
// `login` is "\\SERVER\USER", or "\\SERVER\" for the default login; `password` may be null.
QM_EXPORT qm::Status NOSLogin(const char* login, const char* password, uint16_t adapter);
// Cancels the server's redirections, then logs out. `server_path` is "\\SERVER".
QM_EXPORT qm::Status NOSLogout(const char* server_path);
QM_EXPORT qm::Status NOSGetUserName(uint16_t index, char* user, uint32_t user_size,
                                    uint16_t* adapter);
QM_EXPORT qm::Status NOSGetServer(uint16_t index, char* server, uint32_t server_size,
                                  uint16_t* adapter);
// "\\SERVER\OLD\" and "\NEW\".
QM_EXPORT qm::Status NOSChangePassword(const char* old_string, const char* new_string);
// "\\SERVER\PASSWORD".
QM_EXPORT qm::Status NOSDisable(const char* path);
// `account_path` is "\\SERVER\".
QM_EXPORT qm::Status NOSGetAccount(qm::USER_ACCOUNT* account, const char* account_path);
// Logs out of every server. Always NO_ERROR.
QM_EXPORT qm::Status NOSLogoutAll();

// Files.
// Copies `*count` bytes on the server from the current position of `source` to that of
// `target`; `*count` receives the number copied. Both are handles of files on a redirected drive
// (ERROR_INVALID_HANDLE for any other).
QM_EXPORT qm::Status NOSCopyFile(uint32_t* count, qm::os2::HFILE source, qm::os2::HFILE target);
// The same copy between files that the caller names by the machine's numbers of them
// (os2::RemoteFileNumber) and positions. The workstation daemon copies so between a DOS
// session's files, which the link driver lends it for the session's request; any other caller
// names its own files.
QM_EXPORT qm::Status NOSCopyFileAt(uint32_t* count, uint32_t source_file, uint32_t source_position,
                                   uint32_t target_file, uint32_t target_position);

// Messages.
QM_EXPORT qm::Status NOSSendMsg(const qm::message_block* message);
QM_EXPORT qm::Status NOSGetMsg(qm::message_block* message);
QM_EXPORT qm::Status NOSGetMsgFlag(uint16_t* flag);
QM_EXPORT qm::Status NOSSetMsgFlag(uint16_t flag);
// Always NOS_NOT_SUPPORTED.
QM_EXPORT qm::Status NOSPopUpMsg();
QM_EXPORT qm::Status NOSWaitForMessage();
QM_EXPORT qm::Status NOSGetMsgVector(uint32_t* vector);
QM_EXPORT qm::Status NOSSetMsgVector(uint32_t vector);

// The redirector's settings.
QM_EXPORT qm::Status NOSGetRedirCtrlWord(uint16_t* word);
QM_EXPORT qm::Status NOSSetRedirCtrlWord(uint16_t word);
QM_EXPORT qm::Status NOSGetLPTTimeout(uint16_t* timeout);
QM_EXPORT qm::Status NOSSetLPTTimeout(uint16_t timeout);
// The default login: a user name and a flag of 0 to 255.
QM_EXPORT qm::Status NOSGetAutoLogin(char* name, uint32_t name_size, uint16_t* flag);
// `password` may be null.
QM_EXPORT qm::Status NOSSetAutoLogin(const char* user, const char* password, uint16_t flag);
// The redirector's text for an error number below 65536.
QM_EXPORT qm::Status NOSGetErrorText(uint32_t error, char* text, uint32_t text_size);
// Bit 0 clear means that hard errors on network drives fail without asking.
QM_EXPORT qm::Status NOSGetAutoFail(uint8_t* value);
QM_EXPORT qm::Status NOSGetAddNameInfo(qm::ADD_NAME_INFO* info);

// Queues and printers. `queue_path` and `path` name a server or a shared printer.
QM_EXPORT qm::Status NOSGetQueue(uint16_t* index, qm::QUEUE_ENTRY* entry, const char* queue_path);
// The high half of `value` is the handle of the open print job (a redirected port's).
QM_EXPORT qm::Status NOSSetQueue(uint32_t value, const qm::QUEUE_ENTRY* entry);
QM_EXPORT qm::Status NOSControlQueue(uint16_t index, uint16_t command, const char* queue_path,
                                     uint32_t value);
QM_EXPORT qm::Status NOSGetStatus(uint16_t* index, qm::PRINTER_STATUS* status, const char* path);
QM_EXPORT qm::Status NOSGetStreamInfo(uint16_t* index, qm::STREAM_INFO* stream, const char* path);
QM_EXPORT qm::Status NOSSetStreamInfo(uint16_t index, const qm::STREAM_INFO* stream,
                                      const char* path);
QM_EXPORT qm::Status NOSGetExtPrinterStatus(qm::EXT_PRINTER_STATUS* status, const char* path,
                                            uint16_t index, uint16_t* word);

// Servers and resources.
// Only the third string is upper-cased.
QM_EXPORT qm::Status NOSCreateAudit(const char* first, const char* second, const char* third);
QM_EXPORT qm::Status NOSGetUserInfo(uint16_t* index, qm::USER_INFO* info, const char* server_path);
// The resource's description and the caller's rights on it.
QM_EXPORT qm::Status NOSGetDirInfo(qm::RESOURCE_DESCRIPTION* description, const char* resource_path,
                                   uint16_t* rights);
// The name of one account of the server (16 characters at most).
QM_EXPORT qm::Status NOSGetUserAcct(uint16_t* index, char* name, uint32_t name_size,
                                    const char* server_path);
// The server's own form of a network path; level 1 or 2.
QM_EXPORT qm::Status NOSTranslatePath(char* result, uint32_t result_size, const char* path,
                                      uint16_t level);
// Only the second string is upper-cased.
QM_EXPORT qm::Status NOSCreateIndir(const char* first, const char* second);
QM_EXPORT qm::Status NOSGetIndir(char* result, uint32_t result_size, const char* path);
// `server_path` is "\\SERVER\".
QM_EXPORT qm::Status NOSGetTime(qm::TIME_BLOCK* time, const char* server_path);
// The text is sent as given.
QM_EXPORT qm::Status NOSShutdown(const char* text, const char* server_path, uint16_t first,
                                 uint16_t second);
QM_EXPORT qm::Status NOSCancelShutdown(const char* server_path);
// The text is sent as given.
QM_EXPORT qm::Status NOSStuffServerBuffer(const char* text, const char* server_path);
QM_EXPORT qm::Status NOSFlush(const char* server_path);
// `user` and `machine` may be null.
QM_EXPORT qm::Status NOSTerminateUser(uint16_t word, const char* user, const char* machine,
                                      const char* server_path);
// Both words 0 ask for the server's status.
QM_EXPORT qm::Status NOSServerControl(uint16_t first, uint16_t second, uint16_t* result,
                                      const char* server_path);
// Copies at most `buffer_length` bytes, and never more than the reply holds.
QM_EXPORT qm::Status NOSGetResourceInfo(uint8_t* buffer, const char* path, uint16_t buffer_length,
                                        uint16_t* word);
QM_EXPORT qm::Status NOSGetConnectInfo(uint16_t index, qm::SINFO* info);
// `user` (in/out, 16 characters at most) is sent when bit 1 of `*flags` is set; `*flags`
// receives the redirector's answer.
QM_EXPORT qm::Status NOSAuthenticateResource(char* user, uint32_t user_size,
                                             const char* resource_path, uint16_t* flags);
