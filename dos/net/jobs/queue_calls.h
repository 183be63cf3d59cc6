#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "client/api/records.h"
#include "dos/net/jobs/estimate.h"
#include "dos/net/system/dos.h"

// The network calls of the print job list (INT 21h AX=5Fxxh): the server's queue, its
// printers and its logical streams. The server path goes through the scratch area; records
// come back into it and are copied out.
namespace qm::net {

// 5FAAh: the entry behind `index` in queue order; `next` gets the index the call returned.
DosResult<QUEUE_ENTRY> QueueEntryInOrder(Dos& dos, std::string_view server_path, uint16_t index,
                                         uint16_t* next);
// 5FA0h: the entry at queue index `index` (the next one at or above it); `next`, when given,
// gets the index the call returned.
DosResult<QUEUE_ENTRY> QueueEntryAt(Dos& dos, std::string_view server_path, uint16_t index,
                                    uint16_t* next = nullptr);
// 5FD7h: the entry of a sequence number, on the server of the last queue call.
DosResult<QUEUE_ENTRY> QueueEntryBySequence(Dos& dos, uint32_t sequence);

// 5FA2h: a command on a job (6 delete, 7 hold, 8 release, 9 rush) by its sequence number, or
// on a printer (0..5) by its number (0xFFFF for all).
enum JobCommand : uint8_t { kDeleteJob = 6, kHoldJob = 7, kReleaseJob = 8, kRushJob = 9 };
DosError ControlQueue(Dos& dos, std::string_view server_path, uint8_t command, uint32_t target);

// 5FC3h: the device name of printer `number` and the number of the next (0xFFFF after the
// last).
DosResult<EXT_PRINTER_STATUS> ExtendedPrinterStatus(Dos& dos, std::string_view server_path,
                                                    uint16_t number, uint16_t* next);
// 5FA3h.
DosResult<PRINTER_STATUS> PrinterStatus(Dos& dos, std::string_view server_path, uint16_t number);
// 5FA4h: stream `index`; `next` gets the index the call returned. 5FA5h writes line `line`.
DosResult<STREAM_INFO> GetStream(Dos& dos, std::string_view server_path, uint16_t index,
                                 uint16_t* next);
DosError SetStream(Dos& dos, std::string_view server_path, uint16_t line, const STREAM_INFO& info);
// 5FA8h on "server\destination": the number of the printer that serves it.
DosResult<uint16_t> PrinterOfDestination(Dos& dos, std::string_view server_path,
                                         std::string_view destination);
// The server's date and time (5FC0h), or the local DOS date and time when the server does not
// answer.
TIME_BLOCK ServerOrLocalTime(Dos& dos, std::string_view server_path);
// 5FA1h: the queue entry of the job file open as `handle`.
DosError SetQueueEntry(Dos& dos, uint16_t handle, const QUEUE_ENTRY& entry);

}  // namespace qm::net
