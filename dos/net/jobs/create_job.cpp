// Creating a print job: the data is settled first (typed, edited or an existing file), then
// the printer, the start time, the comment and the copies are asked for, and the job file is
// created on the printer resource, given its queue entry, written and closed. Every step of
// the sending is checked: a job that did not go out whole is reported, never taken as sent.

#include "dos/net/jobs/create_job.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "base/text.h"
#include "dos/net/connections/resources.h"
#include "dos/net/files/files.h"
#include "dos/net/files/scoped_block.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/jobs/menu.h"
#include "dos/net/jobs/queue_calls.h"
#include "dos/net/jobs/start_window.h"
#include "dos/net/servers/calls.h"
#include "dos/net/servers/servers.h"

namespace qm::net {
namespace {

constexpr uint16_t kPiece = 40960;
constexpr uint8_t kReadDenyAll = 0x10;
constexpr DosError kDiskFull = 39;
constexpr size_t kComment = 46, kCommentWithStart = 38;
constexpr size_t kStartAt = offsetof(QUEUE_ENTRY, QE_comment) + kQueueCommentTimeOffset;
constexpr std::string_view kNotSent = "The print job was not sent";

// A handle closed on every way out unless its close was taken (and checked) already.
class Handle {
 public:
  Handle(Dos& dos, uint16_t handle) : dos_(dos), handle_(handle) {}
  ~Handle() {
    if (open_) static_cast<void>(dos_.Close(handle_));
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  uint16_t get() const { return handle_; }
  DosError Close() {
    open_ = false;
    return dos_.Close(handle_);
  }

 private:
  Dos& dos_;
  uint16_t handle_;
  bool open_ = true;
};

// One write of `count` bytes; a write that takes fewer bytes is a full disk.
DosError WriteAll(Dos& dos, uint16_t handle, FarPointer from, uint16_t count) {
  const DosResult<uint16_t> written = dos.Write(handle, from, count);
  if (!written.ok()) return written.error;
  return written.value < count ? kDiskFull : kNoDosError;
}

// The editor's text in the job file, in writes of at most one piece.
DosError WriteText(Net& net, uint16_t job, std::string_view text) {
  ScopedBlock buffer(net.dos, kPiece);
  if (!buffer) return kNotEnoughMemory;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    const std::string_view piece = text.substr(at, kPiece);
    std::optional<MutableBytes> area = net.dos.At(buffer->at, static_cast<uint32_t>(piece.size()));
    if (!area) return kNotEnoughMemory;
    std::copy(piece.begin(), piece.end(), area->begin());
    if (const DosError error =
            WriteAll(net.dos, job, buffer->at, static_cast<uint16_t>(piece.size()))) {
      return error;
    }
  }
  return kNoDosError;
}

// The source file into the job file, piece by piece until a short read; a failed read is an
// error, not the end of the file.
DosError WriteFile(Net& net, uint16_t job, uint16_t source) {
  ScopedBlock buffer(net.dos, kPiece);
  if (!buffer) return kNotEnoughMemory;
  for (;;) {
    const DosResult<uint16_t> read = net.dos.Read(source, buffer->at, kPiece);
    if (!read.ok()) return read.error;
    const uint16_t count = std::min(read.value, kPiece);
    if (count == 0) return kNoDosError;
    if (const DosError error = WriteAll(net.dos, job, buffer->at, count)) return error;
    if (count < kPiece) return kNoDosError;
  }
}

// Gives the open job file its entry and data, and closes the source and then the job file.
DosError Fill(Net& net, Handle& job, const QUEUE_ENTRY& entry, const JobData& data,
              std::optional<Handle>& source) {
  // Raw mode keeps a character device from expanding or ending the data; a file ignores it.
  static_cast<void>(net.dos.SetRawMode(job.get()));
  if (const DosError error = SetQueueEntry(net.dos, job.get(), entry)) return error;
  const DosError written =
      source ? WriteFile(net, job.get(), source->get()) : WriteText(net, job.get(), data.text);
  if (written != kNoDosError) return written;
  if (source) static_cast<void>(source->Close());
  return job.Close();
}

// Where the data comes from; nothing when the user left, or typed nothing.
std::optional<JobData> ChooseData(Net& net, FarPointer menu) {
  const std::vector<MenuItem> items{{'U', "|U|sing the Quillmesh Editor"},
                                    {'T', "Using Your |T|ext Editor"},
                                    {'C', "By |C|opying an Existing Text File"}};
  const std::optional<size_t> chosen =
      RunMenu(net, menu, " Creating a Print Job...", "JN", items, 38, 8);
  if (!chosen) return std::nullopt;
  JobData data;
  switch (items[*chosen].key) {
    case 'U':
      data.text = EditText(net);
      if (data.text.empty()) return std::nullopt;
      return data;
    case 'T':
      if (std::optional<std::string> file = EditWithOwnEditor(net)) {
        data.file = *file;
        return data;
      }
      return std::nullopt;
    default:
      if (std::optional<std::string> file =
              PromptFileName(net, "Enter the Pathname of a File to Send:")) {
        data.file = *file;
        return data;
      }
      return std::nullopt;
  }
}

}  // namespace

QUEUE_ENTRY PreparedEntry(uint16_t copies, std::string_view comment,
                          const std::optional<StartTime>& start) {
  QUEUE_ENTRY entry{};
  entry.QE_copies = copies;
  entry.QE_comment.Assign(comment.substr(0, start ? kCommentWithStart : kComment));
  if (start) {
    entry.QE_output_control = kQueuePrintAtTime;
    const uint8_t requested[] = {static_cast<uint8_t>(start->year),
                                 static_cast<uint8_t>(start->year >> 8),
                                 start->day,
                                 start->month,
                                 start->minute,
                                 start->hour};
    std::memcpy(reinterpret_cast<uint8_t*>(&entry) + kStartAt, requested, sizeof requested);
  }
  return entry;
}

bool SendPrintJob(Net& net, std::string_view target, const QUEUE_ENTRY& entry,
                  const JobData& data) {
  std::optional<Handle> source;
  if (!data.file.empty()) {
    const DosResult<uint16_t> opened = net.dos.Open(data.file, kReadDenyAll);
    if (!opened.ok()) {
      net.dialogs.ShowDosError(opened.error, kNoMessage);
      return false;
    }
    source.emplace(net.dos, opened.value);
  }
  DosResult<uint16_t> created;
  {
    Working working(net);
    created = net.dos.CreateNew(target);
  }
  if (!created.ok()) {
    net.dialogs.ShowDosError(created.error, kNoMessage);
    return false;
  }
  Handle job(net.dos, created.value);
  DosError error = kNoDosError;
  {
    Working working(net);
    error = Fill(net, job, entry, data, source);
  }
  if (error == kNoDosError) return true;
  net.dialogs.ShowDosError(error, kNotSent);
  return false;
}

bool CreatePrintJob(Net& net, const SelectedServer& server, FarPointer menu) {
  const std::optional<JobData> data = ChooseData(net, menu);
  if (!data) return false;
  const std::optional<SharedResource> printer = ChooseResource(net, server, PrintJobFilter());
  if (!printer) return false;
  const std::optional<StartTime> start = EditStartTime(net, server.path);
  const std::optional<std::string> comment =
      PromptText(net, "Enter a Comment for This Print Job:", "",
                 static_cast<int>(start ? kCommentWithStart : kComment), /*allow_empty=*/true);
  if (!comment) return false;
  const std::optional<uint16_t> copies =
      net.dialogs.PromptNumber("How Many Copies Do You Want to Print (1-65535)?", 1, 1, 65535, 5);
  if (!copies) return false;
  return SendPrintJob(net, Concat(server.path, "\\", printer->name),
                      PreparedEntry(*copies, *comment, start), *data);
}

}  // namespace qm::net
