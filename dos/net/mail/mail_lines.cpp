#include "dos/net/mail/mail_lines.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "dos/net/jobs/queue_calls.h"
#include "dos/net/jobs/queue_walk.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

constexpr size_t kNameLength = 16;
constexpr size_t kNoticeNameLength = 15;
constexpr uint16_t kPathAt = 0x000;
constexpr uint16_t kNameAt = 0x200;
constexpr uint32_t kNameReply = 17;

std::string_view AsName(std::string_view name) {
  name = name.substr(0, std::min(name.size(), kNameLength));
  if (const size_t nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
  return TrimRight(name, " ");
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

bool AddressedTo(std::string_view destination, std::string_view user) {
  destination = AsName(destination);
  user = AsName(user);
  for (size_t i = 0;; ++i) {
    const bool destination_ends = i == destination.size();
    const bool user_ends = i == user.size();
    if (destination_ends || user_ends) return destination_ends && user_ends;
    if (destination[i] == '*' || user[i] == '*') return true;
    if (Upper(destination[i]) != Upper(user[i])) return false;
  }
}

MailLine LineOf(const QUEUE_ENTRY& entry, uint16_t index, std::string_view user, bool all) {
  MailLine line;
  if (entry.QE_type != kQueueMail) return line;
  const bool sent = !all && SameName(entry.QE_user.view(), user);
  if (!all && !sent && !AddressedTo(entry.QE_destination.view(), user)) return line;
  line.kind = sent ? kOutgoing : kIncoming;
  line.queue_index = index;
  line.date = entry.QE_date.bits;
  line.time = entry.QE_time.bits;
  line.name.Assign(line.kind == kOutgoing ? entry.QE_destination.view() : entry.QE_user.view());
  line.voice = (entry.QE_output_control & kQueueVoiceMail) != 0 ? 1 : 0;
  line.comment.Assign(entry.QE_comment.view());
  line.sequence = entry.QE_sequence;
  return line;
}

MailLists ReadMail(Dos& dos, std::string_view server_path, std::string_view user, bool all,
                   size_t most) {
  MailLists lists;
  QueueWalk walk;
  while (lists.incoming.size() + lists.outgoing.size() < most) {
    uint16_t next = 0;
    const DosResult<QUEUE_ENTRY> entry = QueueEntryAt(dos, server_path, walk.index(), &next);
    if (!entry.ok()) break;
    // The call returns the entry's own index plus one.
    const MailLine line = LineOf(entry.value, static_cast<uint16_t>(next - 1), user, all);
    if (line.kind == kIncoming) lists.incoming.push_back(line);
    if (line.kind == kOutgoing) lists.outgoing.push_back(line);
    if (!walk.Next(next)) break;
  }
  return lists;
}

message_block NewMailNotice(std::string_view addressee, std::string_view server_path,
                            std::string_view sender, bool voice) {
  message_block message{};
  message.MB_type = kMessageFromDosManager;
  std::string_view name = AsName(addressee);
  name = name.substr(0, std::min(name.find('*'), name.size()));
  name = name.substr(0, std::min(name.size(), kNoticeNameLength));
  message.MB_to_user.AssignBlankPadded(name);
  message.MB_to_user.chars[kNoticeNameLength] = '\0';
  message.SetText(Concat(voice ? "You have Voice Mail on server " : "You have Mail on server ",
                         server_path, " from ", AsName(sender)));
  return message;
}

DosError SendNetworkMessage(Dos& dos, const message_block& message) {
  const FarPointer at = dos.scratch().at;
  std::optional<MutableBytes> bytes = dos.At(at, sizeof message);
  if (!bytes) return dos::kDosInvalidBlock;
  std::memcpy(bytes->data(), &message, sizeof message);
  Registers registers;
  registers.ax = 0x5F98;
  registers.ds = at.segment;
  registers.si = at.offset;
  return dos.Call21(registers);
}

std::vector<std::string> ServerUserNames(Dos& dos, std::string_view server_path, size_t most) {
  std::vector<std::string> names;
  const FarPointer path = dos.scratch().at + kPathAt;
  const FarPointer name = dos.scratch().at + kNameAt;
  if (server_path.size() >= kNameAt || !dos.PutString(path, server_path)) return names;
  QueueWalk walk;
  while (names.size() < most) {
    if (std::optional<MutableBytes> area = dos.At(name, kNameReply)) std::ranges::fill(*area, 0);
    Registers registers;
    registers.ax = 0x5FB2;
    registers.bx = walk.index();
    registers.es = path.segment;
    registers.di = path.offset;
    registers.ds = name.segment;
    registers.si = name.offset;
    if (dos.Call21(registers) != kNoDosError) break;
    const std::string got(AsName(dos.String(name, kNameReply)));
    if (!got.empty()) names.push_back(got);
    if (!walk.Next(registers.bx)) break;
  }
  return names;
}

}  // namespace qm::net
