#pragma once

#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/owned.h"
#include "base/status.h"

// Queues "\QUEUES\NAME": the process that creates a queue reads it; any process of the machine
// may open it and write elements. An element is a copy of the writer's bytes with a request
// word and a priority; the reader learns the writer's process id.
//
// The reader takes elements in the order chosen at creation: first in, first out; last in,
// first out; or by priority (15 first), first in first out within one priority. Once the
// reader has closed the queue (or ended), writers get ERROR_QUE_INVALID_HANDLE. What one
// writer has sent and the reader has not yet taken is bounded by the host's socket buffer
// (some hundred kilobytes); past it a write gets ERROR_QUE_NO_MEMORY.
//
// Handles are per process. Every call is thread-safe; threads of the reading process may read
// at once, each element going to one of them.
namespace qm::os2 {

using HQUEUE = uint32_t;

enum QueueFlags : uint32_t {
  QUE_FIFO = 0,
  QUE_LIFO = 1,
  QUE_PRIORITY = 2,
  QUE_ORDER_MASK = 3,
  QUE_NOCONVERT_ADDRESS = 0,
  QUE_CONVERT_ADDRESS = 4,  // accepted; elements are copies, there is no address to convert
};

enum QueueWait : uint32_t { DCWW_WAIT = 0, DCWW_NOWAIT = 1 };

struct RequestData {
  uint32_t pid = 0;      // the writing process
  uint32_t request = 0;  // the writer's request word
};

// ERROR_QUE_DUPLICATE when a process of the machine has the name, ERROR_QUE_INVALID_NAME for a
// name not under "\QUEUES\".
Status DosCreateQueue(HQUEUE* queue, uint32_t flags, std::string_view name);
// `owner_pid` receives the reading process's id. ERROR_QUE_NAME_NOT_EXIST when no process has
// created it. The reader itself gets its own handle.
Status DosOpenQueue(uint32_t* owner_pid, HQUEUE* queue, std::string_view name);
// `priority` 0..15 (ERROR_QUE_INVALID_PRIORITY), used by a priority queue.
Status DosWriteQueue(HQUEUE queue, uint32_t request, Bytes data, uint32_t priority);
// Takes an element: the first in the queue's order when `element` is 0, else the one that
// DosPeekQueue named (ERROR_QUE_ELEMENT_NOT_EXIST when it is gone). DCWW_NOWAIT on an empty
// queue: ERROR_QUE_EMPTY. Reader only (ERROR_QUE_PROC_NOT_OWNED).
Status DosReadQueue(HQUEUE queue, RequestData* request, ByteVector* data, uint32_t element,
                    uint32_t wait, uint8_t* priority);
// Looks at an element without taking it. `*element` 0 names the first; else the one after the
// element it names. It receives the code of the element seen. Reader only.
Status DosPeekQueue(HQUEUE queue, RequestData* request, ByteVector* data, uint32_t* element,
                    uint32_t wait, uint8_t* priority);
// Drops every element. Reader only.
Status DosPurgeQueue(HQUEUE queue);
// The number of elements; any process with the queue open may ask.
Status DosQueryQueue(HQUEUE queue, uint32_t* count);
// The reader's close ends the queue for everybody; a writer's closes its handle only.
Status DosCloseQueue(HQUEUE queue);

using OwnedQueue = Owned<HQUEUE, DosCloseQueue>;

}  // namespace qm::os2
