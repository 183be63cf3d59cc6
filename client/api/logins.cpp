// Logins, passwords and accounts.

#include <algorithm>
#include <string_view>

#include "base/fixed_text.h"

#include "client/api/nos.h"
#include "client/api/packet.h"

using namespace qm;
using namespace qm::nos;

namespace {

// Shared by the password change and the disable request; as a `shorter_than` limit it admits 99
// characters at most.
constexpr size_t kPasswordPacketSize = 100;
// Two 16-bit words, the name field and the path field: 2 + 2 + 17 + 48 = 69.
constexpr size_t kAuthenticatePacketSize = 69;
constexpr size_t kUserNameField = 17;
constexpr size_t kResourcePathField = 48;

// One entry of a list of logins, user names or servers: the adapter in byte 0, the name at 2.
Status GetListEntry(NosFunctionCode code, uint16_t index, char* name, uint32_t name_size,
                    uint16_t* adapter) {
  Packet<32> packet;
  packet.request().U16(index);
  if (Status status = packet.Send(code)) return status;
  ByteReader reply = packet.reply();
  const uint8_t number = reply.U8();
  reply.Skip(1);
  const std::string_view entry = ReadString(reply);
  // The size is checked before either output is written, so after NOS_BUFFER_TOO_SMALL both `name`
  // and `adapter` are as the caller left them.
  if (!Fits(entry, name, name_size)) return NOS_BUFFER_TOO_SMALL;
  CopyOut(entry, name);
  SetOut(adapter, uint16_t{number});
  return NO_ERROR;
}

}  // namespace

// The index is passed on without a range check; a failing status from the send comes back
// unchanged.
Status NOSGetLogin(uint16_t index, char* server, uint32_t server_size, uint16_t* adapter) {
  return GetListEntry(kGetLogin, index, server, server_size, adapter);
}

Status NOSGetUserName(uint16_t index, char* user, uint32_t user_size, uint16_t* adapter) {
  return GetListEntry(kGetUserName, index, user, user_size, adapter);
}

Status NOSGetServer(uint16_t index, char* server, uint32_t server_size, uint16_t* adapter) {
  return GetListEntry(kGetServer, index, server, server_size, adapter);
}

// A bad login name is refused before anything is sent, while the password is optional and not
// tested here. The adapter number comes last, after both strings.
Status NOSLogin(const char* login, const char* password, uint16_t adapter) {
  const auto name = Argument(login, {.network_path = true, .shorter_than = kPacketSize});
  if (!name) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  ByteWriter& request = packet.request();
  PutUpper(request, *name);
  PutUpper(request, OptionalArgument(password));
  request.U16(adapter);
  return packet.Send(kLogin);
}

Status NOSChangePassword(const char* old_string, const char* new_string) {
  const auto old_password =
      Argument(old_string, {.network_path = true, .shorter_than = kPasswordPacketSize});
  const auto new_password = Argument(new_string);
  // Both results are tested before the new string is looked at, since an absent one must not be
  // dereferenced. The new string has to begin with a backslash: "\NEW" passes, "NEW" is a bad
  // argument.
  if (!old_password || !new_password || !new_password->starts_with('\\')) {
    return NOS_BAD_ARGUMENT;
  }
  Packet<kPasswordPacketSize> packet;
  PutUpper(packet.request(), *old_password);
  PutUpper(packet.request(), *new_password);
  return packet.Send(kChangePassword);
}

Status NOSDisable(const char* path) {
  const auto text = Argument(path, {.network_path = true, .shorter_than = kPasswordPacketSize});
  if (!text) return NOS_BAD_ARGUMENT;
  Packet<kPasswordPacketSize> packet;
  PutUpper(packet.request(), *text);
  return packet.Send(kDisable);
}

// `account` is written only after a successful send, so a failure leaves the caller's record
// alone.
Status NOSGetAccount(USER_ACCOUNT* account, const char* account_path) {
  const auto path = Argument(account_path);
  if (!path) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  PutUpper(packet.request(), *path);
  if (Status status = packet.Send(kGetAccount)) return status;
  SetOut(account, packet.reply().Read<USER_ACCOUNT>());
  return NO_ERROR;
}

Status NOSGetConnectInfo(uint16_t index, SINFO* info) {
  FullPacket packet;
  packet.request().U16(index);
  if (Status status = packet.Send(kGetConnectInfo)) return status;
  // The reply says how many bytes it holds; no more than the record takes are copied.
  ByteReader reply = packet.reply();
  const uint16_t count = reply.U16();
  // With a null `info` the request is still sent, and the caller learns just the status.
  if (info != nullptr) {
    CopyBytes(reply.Take(std::min<size_t>(count, sizeof(SINFO))), MutableBytesOf(*info));
  }
  return NO_ERROR;
}

// `flags` is read for the request and overwritten with the answer, so it is required. `user` is
// likewise input when bit 0x2 is set, and output when the reply carries a name.
Status NOSAuthenticateResource(char* user, uint32_t user_size, const char* resource_path,
                               uint16_t* flags) {
  const auto path =
      Argument(resource_path, {.network_path = true, .shorter_than = kResourcePathField});
  if (!path || flags == nullptr) return NOS_BAD_ARGUMENT;
  const uint16_t request_flags = *flags;
  const bool send_user = (request_flags & 0x2) != 0;
  std::string_view name;
  if (send_user) {
    const auto given = Argument(user, {.shorter_than = kUserNameField});
    if (!given) return NOS_BAD_ARGUMENT;
    name = *given;
  }
  Packet<kAuthenticatePacketSize> packet;
  ByteWriter& request = packet.request();
  request.U16(request_flags);
  request.U16(0);
  // The field is written even when no name is sent, so the path keeps its place at offset 21 (2 +
  // 2 + 17).
  FixedText<kUserNameField> field;
  field.Assign(name);
  request.Write(field);
  PutUpper(request, *path);
  if (Status status = packet.Send(kAuthenticateResource)) return status;

  ByteReader reply = packet.reply();
  // The reply is read in order: a word whose bit 0 tells whether a name came back, the word handed
  // to the caller as flags, then the name.
  const bool user_returned = (reply.U16() & 0x1) != 0;
  const uint16_t answer = reply.U16();
  // A name of 16 characters at most comes back; the field's last byte is its terminator.
  const std::string_view returned = FieldString(reply.Take(kUserNameField - 1));
  if (user_returned) {
    // Returning here leaves `*flags` with the request's value, because the answer is stored only
    // once the name has been copied.
    if (!Fits(returned, user, user_size)) return NOS_BUFFER_TOO_SMALL;
    CopyOut(returned, user);
  }
  *flags = answer;
  return NO_ERROR;
}
