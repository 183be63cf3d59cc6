#include "dos/net/servers/calls.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/text.h"

namespace qm::net {
namespace {

constexpr DosError kInvalidData = 13;
constexpr DosError kBadLength = 24;
// Where the strings of one call go, and where its reply comes back, in the scratch area.
constexpr uint16_t kStringsAt = 0x000;
constexpr uint16_t kReplyAt = 0x200;
constexpr uint16_t kStringsRoom = 0x200;

// The strings of a call, each with its NUL, at the start of the scratch area: ES:DI points at
// them. The bytes are wiped when the call is done, since some of them are passwords.
class Strings {
 public:
  explicit Strings(Dos& dos) : dos_(dos) {}
  ~Strings() {
    if (std::optional<MutableBytes> area = dos_.At(at(), length_)) Wipe(*area);
  }
  Strings(const Strings&) = delete;
  Strings& operator=(const Strings&) = delete;

  bool Add(std::string_view text) {
    if (length_ + text.size() + 1 > kStringsRoom) return false;
    if (!dos_.PutString(at() + length_, text)) return false;
    length_ = static_cast<uint16_t>(length_ + text.size() + 1);
    return true;
  }
  FarPointer at() const { return dos_.scratch().at + kStringsAt; }
  void PointEsDi(Registers& registers) const {
    registers.es = at().segment;
    registers.di = at().offset;
  }

 private:
  Dos& dos_;
  uint16_t length_ = 0;
};

FarPointer ReplyArea(Dos& dos) { return dos.scratch().at + kReplyAt; }

// A name of the lists: the bytes up to the NUL, trailing blanks cut.
std::string ListedText(Dos& dos, FarPointer at, uint32_t length) {
  std::optional<MutableBytes> bytes = dos.At(at, length);
  if (!bytes) return {};
  return std::string(TrimRight(UpToNul(AsText(*bytes))));
}

std::optional<ListedName> ListEntry(Dos& dos, uint16_t function, uint16_t index) {
  Registers registers;
  registers.ax = function;
  registers.bx = index;
  const FarPointer reply = ReplyArea(dos);
  if (std::optional<MutableBytes> area = dos.At(reply, 17)) std::ranges::fill(*area, 0);
  registers.es = reply.segment;
  registers.di = reply.offset;
  if (dos.Call21(registers) != kNoDosError) return std::nullopt;
  return ListedName{ListedText(dos, reply, 16), registers.dl()};
}

}  // namespace

OwnedBlock::OwnedBlock(Dos& dos, uint32_t bytes) : dos_(dos), block_(dos.Allocate(bytes)) {}

OwnedBlock::~OwnedBlock() {
  if (!block_) return;
  Registers registers;
  registers.set_ah(0x49);
  registers.es = block_->at.segment;
  static_cast<void>(dos_.Call21(registers));
}

std::optional<ListedName> LoginEntry(Dos& dos, uint16_t index) {
  return ListEntry(dos, 0x5F80, index);
}

std::optional<ListedName> ServerEntry(Dos& dos, uint16_t index) {
  return ListEntry(dos, 0x5F84, index);
}

std::optional<std::string> LoginUserName(Dos& dos, uint16_t index) {
  Registers registers;
  registers.ax = 0x5F83;
  registers.bx = index;
  const FarPointer reply = ReplyArea(dos);
  if (std::optional<MutableBytes> area = dos.At(reply, 18)) std::ranges::fill(*area, 0);
  registers.es = reply.segment;
  registers.di = reply.offset;
  if (dos.Call21(registers) != kNoDosError) return std::nullopt;
  return ListedText(dos, reply, 17);
}

DosError Login(Dos& dos, std::string_view login, std::string_view password, uint8_t adapter) {
  Strings strings(dos);
  if (!strings.Add(login) || !strings.Add(password)) return kBadLength;
  Registers registers;
  registers.ax = 0x5F81;
  registers.bx = adapter;
  strings.PointEsDi(registers);
  return dos.Call21(registers);
}

DosError Logout(Dos& dos, std::string_view server_path) {
  Strings strings(dos);
  if (!strings.Add(server_path)) return kBadLength;
  Registers registers;
  registers.ax = 0x5F82;
  strings.PointEsDi(registers);
  return dos.Call21(registers);
}

DosResult<std::string> DefaultUserName(Dos& dos) {
  Registers registers;
  registers.ax = 0x5FB7;
  const FarPointer reply = ReplyArea(dos);
  if (std::optional<MutableBytes> area = dos.At(reply, 18)) std::ranges::fill(*area, 0);
  registers.es = reply.segment;
  registers.di = reply.offset;
  if (const DosError error = dos.Call21(registers)) return {.error = error};
  return {ListedText(dos, reply, 17)};
}

DosError SetDefaultLogin(Dos& dos, std::string_view user, std::string_view password) {
  Strings strings(dos);
  if (!strings.Add(user) || !strings.Add(user.empty() ? std::string_view{} : password)) {
    return kBadLength;
  }
  Registers registers;
  registers.ax = 0x5FB6;
  registers.bx = 0xFF;
  strings.PointEsDi(registers);
  return dos.Call21(registers);
}

DosResult<TIME_BLOCK> ServerTime(Dos& dos, std::string_view server_path) {
  Strings strings(dos);
  if (!strings.Add(server_path)) return {.error = kBadLength};
  Registers registers;
  registers.ax = 0x5FC0;
  strings.PointEsDi(registers);
  const FarPointer reply = ReplyArea(dos);
  registers.ds = reply.segment;
  registers.si = reply.offset;
  if (const DosError error = dos.Call21(registers)) return {.error = error};
  std::optional<MutableBytes> bytes = dos.At(reply, sizeof(TIME_BLOCK));
  if (!bytes) return {.error = kInvalidData};
  return {ByteReader(*bytes).Read<TIME_BLOCK>()};
}

DosError GetAccount(Dos& dos, std::string_view server_path, FarPointer account) {
  Strings strings(dos);
  if (!strings.Add(server_path)) return kBadLength;
  Registers registers;
  registers.ax = 0x5F87;
  strings.PointEsDi(registers);
  registers.ds = account.segment;
  registers.si = account.offset;
  return dos.Call21(registers);
}

DosError ChangePassword(Dos& dos, std::string_view server_path, std::string_view old_password,
                        std::string_view new_password) {
  std::string first = Concat(server_path, "\\", old_password);
  Strings strings(dos);
  const bool placed = strings.Add(first) && strings.Add(new_password);
  WipeText(first);
  if (!placed) return kBadLength;
  Registers registers;
  registers.ax = 0x5F85;
  strings.PointEsDi(registers);
  return dos.Call21(registers);
}

DosError DisableAccount(Dos& dos, std::string_view server_path, std::string_view password) {
  std::string text = Concat(server_path, "\\", password);
  Strings strings(dos);
  const bool placed = strings.Add(text);
  WipeText(text);
  if (!placed) return kBadLength;
  Registers registers;
  registers.ax = 0x5F86;
  strings.PointEsDi(registers);
  return dos.Call21(registers);
}

DosError SetDosClock(Dos& dos, const TIME_BLOCK& time) {
  Registers date;
  date.set_ah(0x2B);
  date.cx = time.TB_year;
  date.set_dh(time.TB_month);
  date.set_dl(time.TB_day);
  if (const DosError error = dos.Call21(date)) return error;
  if (date.al() != 0) return kInvalidData;
  Registers clock;
  clock.set_ah(0x2D);
  clock.set_ch(time.TB_hour);
  clock.set_cl(time.TB_minutes);
  clock.set_dh(time.TB_seconds);
  clock.set_dl(time.TB_hundredths);
  if (const DosError error = dos.Call21(clock)) return error;
  return clock.al() != 0 ? kInvalidData : kNoDosError;
}

void WipeText(std::string& text) {
  Wipe(MutableBytes(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  text.clear();
}

}  // namespace qm::net
