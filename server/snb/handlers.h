/*
 * Declares the functions that the command table refers to, all with one of two signatures. A
 * decoder gets the Request and returns a Status, so it can refuse a request. An encoder returns
 * nothing: it leaves its result in the Encoding, either as e.length bytes of the reply buffer or
 * as parts added to e.reply with e.handled set. Session::Encode calls it after the core has filled
 * the request block.
 */
#pragma once

#include "server/snb/commands.h"

// The handlers of the command table, one decoder and one encoder for each command or family.
namespace qm::snb {

// Requests into request blocks.
Status DecodeLogin(Request& r);
Status DecodeChangeUsername(Request& r);
Status DecodeTerminate(Request& r);
Status DecodeOpen(Request& r);
Status DecodeClose(Request& r);
Status DecodeCreate(Request& r);
Status DecodeCommit(Request& r);
Status DecodeRead(Request& r);
Status DecodeWrite(Request& r);
Status DecodeDelete(Request& r);
Status DecodeDirectory(Request& r);
Status DecodeSetAttribute(Request& r);
Status DecodeRange(Request& r);
Status DecodeRename(Request& r);
Status DecodeFindFirst(Request& r);
Status DecodeFindNext(Request& r);
Status DecodeDiskSpace(Request& r);
Status DecodeSeek(Request& r);
Status DecodeMultiModeOpen(Request& r);
Status DecodeCopy(Request& r);
Status DecodeCreateIndirect(Request& r);
Status DecodeGetIndirect(Request& r);
Status DecodeLockTimeout(Request& r);
Status DecodeCancelLock(Request& r);
Status DecodeCreateDirEa(Request& r);
Status DecodeRenameEx(Request& r);
Status DecodeOpenEa(Request& r);
Status DecodeFindFirstEa(Request& r);
Status DecodeFindNextEa(Request& r);
Status DecodeFindClose(Request& r);
Status DecodeDevIoctl(Request& r);
Status DecodeQueryFileInfo(Request& r);
Status DecodeSetFileInfo(Request& r);
Status DecodeQueryPathInfo(Request& r);
Status DecodeSetPathInfo(Request& r);
Status DecodePipe(Request& r);
Status DecodeQueryFsInfo(Request& r);
Status DecodeQueueIndex(Request& r);
Status DecodeQueueSequence(Request& r);
Status DecodeSetQueue(Request& r);
Status DecodeQueueControl(Request& r);
Status DecodePrinter(Request& r);
Status DecodeSetStream(Request& r);
Status DecodeDespoolerRegister(Request& r);
Status DecodeSlot(Request& r);
Status DecodeRemoteBlock(Request& r);
Status DecodeDespoolIndex(Request& r);
Status DecodeNamedResource(Request& r);
Status DecodeTranslatePath(Request& r);
Status DecodeUserStatus(Request& r);
Status DecodeReplyOnly(Request& r);
Status DecodeNothing(Request& r);
Status DecodeAuditEntry(Request& r);
Status DecodeChangePassword(Request& r);
Status DecodeDisableAccount(Request& r);
Status DecodeGetUsername(Request& r);
Status DecodeGetAccount(Request& r);
Status DecodeShutdown(Request& r);
Status DecodeRunCommand(Request& r);
Status DecodeTerminateUser(Request& r);
Status DecodeServerControl(Request& r);
Status DecodeFullAccount(Request& r);
Status DecodeUpdateLogin(Request& r);
Status DecodeTransaction(Request& r);
Status DecodeSetTime(Request& r);

// Completed request blocks into replies.
void EncodeStatus(Encoding& e);
// Changes the session as well as the reply: a successful login marks it as logged in.
void EncodeLogin(Encoding& e);
void EncodeChangeUsername(Encoding& e);
void EncodeAdminWord(Encoding& e);
void EncodeOpen(Encoding& e);
// Called once for each piece of a stream and asks for the next one through anotherPiece.
void EncodeRead(Encoding& e);
// Adds no reply until the last piece of the stream has been written.
void EncodeWrite(Encoding& e);
void EncodeFindFirst(Encoding& e);
// Adds its own parts, so the length from the command table is not used.
void EncodeFindNext(Encoding& e);
void EncodeDiskSpace(Encoding& e);
void EncodeFilePosition(Encoding& e);
void EncodeCopy(Encoding& e);
void EncodeCoreOutput(Encoding& e);
void EncodeUserStatus(Encoding& e);
void EncodeGetUsername(Encoding& e);
void EncodeGetAccount(Encoding& e);
// Clears the password field unless the session may receive it.
void EncodeFullAccount(Encoding& e);
void EncodeTransaction(Encoding& e);
void EncodeExtendedValue(Encoding& e);
void EncodeExtendedResult(Encoding& e);
void EncodeOpenEa(Encoding& e);
// May replace e.out by a larger buffer, so a pointer into the old one must not be used after the
// call.
void EncodeFindEa(Encoding& e);
void EncodeDevIoctl(Encoding& e);
void EncodeInformation(Encoding& e);
void EncodePipe(Encoding& e);
void EncodeFsInfo(Encoding& e);
void EncodeQueueEntry(Encoding& e);

}  // namespace qm::snb
