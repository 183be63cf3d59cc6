#include "dos/net/jobs/queue_calls.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "dos/net/servers/calls.h"

namespace qm::net {
namespace {

constexpr DosError kBadLength = 24;
constexpr uint16_t kPathAt = 0x000;
constexpr uint16_t kRecordAt = 0x200;
constexpr uint32_t kResourceReply = 173;

FarPointer PathArea(Dos& dos) { return dos.scratch().at + kPathAt; }
FarPointer RecordArea(Dos& dos) { return dos.scratch().at + kRecordAt; }

// The registers of a call on a server path (ES:DI) with a record (DS:SI), the record zeroed.
bool Prepare(Dos& dos, std::string_view path, uint32_t record, Registers& registers) {
  if (path.size() >= kRecordAt || !dos.PutString(PathArea(dos), path)) return false;
  if (std::optional<MutableBytes> area = dos.At(RecordArea(dos), record))
    std::ranges::fill(*area, 0);
  registers.es = PathArea(dos).segment;
  registers.di = PathArea(dos).offset;
  registers.ds = RecordArea(dos).segment;
  registers.si = RecordArea(dos).offset;
  return true;
}

template <typename T>
T RecordOut(Dos& dos) {
  T record{};
  if (std::optional<MutableBytes> area = dos.At(RecordArea(dos), sizeof(T))) {
    std::memcpy(&record, area->data(), sizeof(T));
  }
  return record;
}

template <typename T>
DosResult<T> CallFor(Dos& dos, std::string_view path, uint16_t function, uint16_t bx,
                     uint16_t* next = nullptr) {
  Registers registers;
  if (!Prepare(dos, path, sizeof(T), registers)) return {.error = kBadLength};
  registers.ax = function;
  registers.bx = bx;
  if (const DosError error = dos.Call21(registers)) return {.error = error};
  if (next != nullptr) *next = registers.bx;
  return {RecordOut<T>(dos)};
}

}  // namespace

DosResult<QUEUE_ENTRY> QueueEntryInOrder(Dos& dos, std::string_view server_path, uint16_t index,
                                         uint16_t* next) {
  return CallFor<QUEUE_ENTRY>(dos, server_path, 0x5FAA, index, next);
}

DosResult<QUEUE_ENTRY> QueueEntryAt(Dos& dos, std::string_view server_path, uint16_t index,
                                    uint16_t* next) {
  return CallFor<QUEUE_ENTRY>(dos, server_path, 0x5FA0, index, next);
}

DosResult<QUEUE_ENTRY> QueueEntryBySequence(Dos& dos, uint32_t sequence) {
  Registers registers;
  if (!Prepare(dos, "", sizeof(QUEUE_ENTRY), registers)) return {.error = kBadLength};
  registers.ax = 0x5FD7;
  registers.bx = 0;
  registers.dx = static_cast<uint16_t>(sequence);
  registers.cx = static_cast<uint16_t>(sequence >> 16);
  if (const DosError error = dos.Call21(registers)) return {.error = error};
  return {RecordOut<QUEUE_ENTRY>(dos)};
}

DosError ControlQueue(Dos& dos, std::string_view server_path, uint8_t command, uint32_t target) {
  Registers registers;
  if (!Prepare(dos, server_path, 0, registers)) return kBadLength;
  registers.ax = 0x5FA2;
  registers.set_bl(command);
  registers.dx = static_cast<uint16_t>(target);
  registers.cx = static_cast<uint16_t>(target >> 16);
  return dos.Call21(registers);
}

DosResult<EXT_PRINTER_STATUS> ExtendedPrinterStatus(Dos& dos, std::string_view server_path,
                                                    uint16_t number, uint16_t* next) {
  return CallFor<EXT_PRINTER_STATUS>(dos, server_path, 0x5FC3, number, next);
}

DosResult<PRINTER_STATUS> PrinterStatus(Dos& dos, std::string_view server_path, uint16_t number) {
  return CallFor<PRINTER_STATUS>(dos, server_path, 0x5FA3, number);
}

DosResult<STREAM_INFO> GetStream(Dos& dos, std::string_view server_path, uint16_t index,
                                 uint16_t* next) {
  return CallFor<STREAM_INFO>(dos, server_path, 0x5FA4, index, next);
}

DosError SetStream(Dos& dos, std::string_view server_path, uint16_t line, const STREAM_INFO& info) {
  Registers registers;
  if (!Prepare(dos, server_path, sizeof(info), registers)) return kBadLength;
  if (std::optional<MutableBytes> area = dos.At(RecordArea(dos), sizeof(info))) {
    std::memcpy(area->data(), &info, sizeof(info));
  }
  registers.ax = 0x5FA5;
  registers.bx = line;
  return dos.Call21(registers);
}

DosResult<uint16_t> PrinterOfDestination(Dos& dos, std::string_view server_path,
                                         std::string_view destination) {
  Registers registers;
  if (!Prepare(dos, Concat(server_path, "\\", TrimRight(destination)), kResourceReply, registers)) {
    return {.error = kBadLength};
  }
  registers.ax = 0x5FA8;
  registers.bx = kResourceReply;
  if (const DosError error = dos.Call21(registers)) return {.error = error};
  std::optional<MutableBytes> area = dos.At(RecordArea(dos), kResourceReply);
  if (!area) return {.error = kBadLength};
  return {static_cast<uint16_t>((*area)[154] | (*area)[155] << 8)};
}

TIME_BLOCK ServerOrLocalTime(Dos& dos, std::string_view server_path) {
  if (DosResult<TIME_BLOCK> server = ServerTime(dos, server_path); server.ok()) return server.value;
  Registers date;
  date.set_ah(0x2A);
  dos.Int(0x21, date);
  Registers clock;
  clock.set_ah(0x2C);
  dos.Int(0x21, clock);
  TIME_BLOCK time{};
  time.TB_year = date.cx;
  time.TB_month = date.dh();
  time.TB_day = date.dl();
  time.TB_hour = clock.ch();
  time.TB_minutes = clock.cl();
  time.TB_seconds = clock.dh();
  return time;
}

DosError SetQueueEntry(Dos& dos, uint16_t handle, const QUEUE_ENTRY& entry) {
  Registers registers;
  if (!Prepare(dos, "", sizeof(entry), registers)) return kBadLength;
  if (std::optional<MutableBytes> area = dos.At(RecordArea(dos), sizeof(entry))) {
    std::memcpy(area->data(), &entry, sizeof(entry));
  }
  registers.ax = 0x5FA1;
  registers.bx = handle;
  return dos.Call21(registers);
}

}  // namespace qm::net
