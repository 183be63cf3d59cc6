// Print jobs: the SPOOL objects that clients open on a print resource, write and close.
#include <algorithm>
#include <cstring>
#include <new>

#include "server/core/admin/admin.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/objects/bodies.h"
#include "server/modules/print/print.h"

namespace qm::print {
namespace {

using core::ObjectRef;
using core::SXB;

constexpr std::string_view kResourceDirectory = "\\RESOURCE\\";
// What an open asks of the print resource: write and create.
constexpr uint32_t kOpenRights = 0x6000;
constexpr size_t kDocumentMax = 48;
constexpr size_t kSetupSize = 114;

// Tells the waiting despoolers, the audit log and the operator that a job has been sent. The
// connection's handle is still there: its own handles close before it.
void ReportSent(const JobBody& job) {
  core::ModuleRequest request;
  request.hConnection = job.owner;
  request.byteCount = job.bytes;
  request.text = job.resource.c_str();
  static_cast<void>(core::DoAuditRequest(&request, core::kAuditPrintJob));
  static_cast<void>(core::DoNotifyRequest(&request, core::kNotifyPrintJob));
  if (Flag(module_flag::kSlots)) {
    core::ModuleRequest broadcast;
    broadcast.hConnection = job.owner;
    broadcast.text = job.resource.c_str();
    static_cast<void>(core::DoNotifyRequest(&broadcast, core::kNotifyDirectMessage));
  }
}

// Ends the spooler job, when one was started, and reports it. The job is queued before the
// despoolers hear of it; one that the spooler could not take was not sent.
Status FinishJob(JobBody& job) {
  const std::lock_guard lock(job.mutex);
  if ((job.flags & job_flag::kSpoolerOpen) == 0) return NO_ERROR;
  const Status ended = EndSpoolerJob(job);
  job.flags &= ~uint32_t{job_flag::kSpoolerOpen};
  if (ended == NO_ERROR) ReportSent(job);
  return ended;
}

void SpoolClosed(void* body) { static_cast<void>(FinishJob(*static_cast<JobBody*>(body))); }

void SpoolReleased(void* body) { static_cast<JobBody*>(body)->~JobBody(); }

// The printer path of a device resource: a blank, then up to 15 characters of the queue name.
// The path's length bounds it; no NUL need follow.
std::string PrinterPathOf(const core::ResourceBody& resource) {
  std::string_view path = resource.path;
  if (path.starts_with(' ')) path.remove_prefix(1);
  path = path.substr(0, 15);
  return std::string(path.substr(0, path.find('\0')));
}

// Tells the client where another server's printer is, as a file open on an alias does.
Status AnswerOtherServer(SXB& sxb, const core::ResourceBody& alias) {
  if (sxb.pScratch == nullptr || alias.path.size() + 1 > sxb.cbScratch) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  std::memcpy(sxb.pScratch, alias.path.c_str(), alias.path.size() + 1);
  sxb.dwFlags |= core::sxb_flag::kOtherServer;
  return ERROR_NO_MORE_FILES;
}

// The print resource of an open, held by a handle of the caller's.
Status OpenResource(const SXB& sxb, core::ObjectHandle* handle, ObjectRef* resource) {
  uint32_t number = sxb.hResource;
  if (number == 0) {
    if (sxb.print.resourceName == nullptr) return ERROR_INVALID_PARAMETER;
    const std::string path = std::string(kResourceDirectory) + sxb.print.resourceName;
    if (Status status = core::ObjOpenObjectForClient(&number, path, kOpenRights, sxb.hConnection)) {
      return status;
    }
    handle->reset(number);
  }
  void* body = nullptr;
  if (Status status = core::ObjReferenceOwnedObject(&body, number, sxb.hConnection, kOpenRights,
                                                    core::kObjectResource)) {
    return status;
  }
  resource->reset(body);
  return NO_ERROR;
}

bool HasQueue(const JobBody& job) {
  const auto selector = static_cast<uint16_t>(static_cast<int16_t>(job.setup.device_code));
  if (selector < kLocalPorts) return !QueueOfPort(selector).empty();
  if (selector == 0xFFFA || selector == 0xFFFF) {
    return !job.printerPath.empty() && QueryQueue(job.printerPath).has_value();
  }
  return false;
}

}  // namespace

const core::ObjectType kSpoolType = {core::object_flag::kTemporary,
                                     core::kObjectSpool,
                                     sizeof(JobBody),
                                     nullptr,
                                     SpoolClosed,
                                     SpoolReleased};

Status ReferenceJob(uint32_t handle, uint32_t connection, uint32_t access, ObjectRef* job) {
  void* body = nullptr;
  if (Status status =
          core::ObjReferenceOwnedObject(&body, handle, connection, access, core::kObjectSpool)) {
    return status;
  }
  job->reset(body);
  return NO_ERROR;
}

void CloseAllSpoolObjects() {
  uint32_t next = 0;
  core::HandleSlot slot;
  while (core::ObjFindHandleOfType(next, core::kObjectSpool, &slot) == NO_ERROR) {
    const ObjectRef held(slot.body);
    next = slot.handle + 1;
    static_cast<void>(core::ObjCloseObject(slot.handle));
  }
}

Status OpenJob(SXB& sxb) {
  core::ObjectHandle resource_handle;
  ObjectRef resource_ref;
  if (Status status = OpenResource(sxb, &resource_handle, &resource_ref)) return status;
  const auto& resource = *resource_ref.as<core::ResourceBody>();
  if (resource.kind != core::kResourceDevice) return ERROR_INVALID_PARAMETER;
  if (resource.path.starts_with("\\\\")) return AnswerOtherServer(sxb, resource);

  const std::string name = core::ObjGetObjectNameFromObject(resource_ref.get());
  const uint32_t owner = sxb.hConnection;
  const std::string document(
      sxb.print.comment ? std::string_view(sxb.print.comment).substr(0, kDocumentMax) : "");
  const uint32_t copies = sxb.print.copies != 0 ? sxb.print.copies : 1;
  uint32_t handle = 0;
  if (Status status = core::ObjCreateObjectWith(&handle, kSpoolType, owner, [&](void* body) {
        auto* job = new (body) JobBody;
        job->owner = owner;
        job->resource = name;
        job->printerPath = PrinterPathOf(resource);
        job->document = document;
        job->copies = copies;
        CopyBytes(BytesOf(resource.pathArea).first(kSetupSize), MutableBytesOf(job->setup));
      })) {
    return status;
  }
  core::ObjectHandle job_handle(handle);
  void* body = nullptr;
  if (Status status = core::ObjReferenceObjectByHandle(&body, handle, 0, core::kObjectSpool)) {
    return status;
  }
  const ObjectRef job(body);
  if (!HasQueue(*job.as<JobBody>())) return ERROR_PATH_NOT_FOUND;
  // A stop that came meanwhile may have closed the jobs before this one was there: it must not
  // outlive the module.
  if (!Flag(module_flag::kStarted)) return ERROR_FEATURE_OFF;
  sxb.print.hJob = job_handle.release();
  return NO_ERROR;
}

Status CloseJob(SXB& sxb) {
  ObjectRef job;
  if (Status status = ReferenceJob(sxb.print.hJob, sxb.hConnection, 0, &job)) return status;
  // The end of the spooler job is this request's result; the close that follows finds nothing
  // left to end.
  const Status ended = FinishJob(*job.as<JobBody>());
  job.reset();
  const Status closed = core::ObjCloseObject(sxb.print.hJob);
  return ended != NO_ERROR ? ended : closed;
}

Status WriteJob(SXB& sxb) {
  sxb.print.done = 0;
  ObjectRef held;
  if (Status status = ReferenceJob(sxb.print.hJob, sxb.hConnection, core::kAccessWrite, &held)) {
    return status;
  }
  JobBody& job = *held.as<JobBody>();
  const Bytes data(static_cast<const uint8_t*>(sxb.print.data),
                   sxb.print.data ? sxb.print.length : 0);
  {
    const std::lock_guard lock(job.mutex);
    if ((job.flags & job_flag::kSpoolerOpen) == 0) {
      if (data.empty()) return NO_ERROR;
      if (Status status = OpenSpoolerJob(job)) return status;
      job.flags |= job_flag::kSpoolerOpen;
    }
    if (Status status = WriteSpoolerJob(job, data)) return status;
    job.bytes += static_cast<uint32_t>(data.size());
  }
  sxb.print.done = static_cast<uint32_t>(data.size());
  if (!data.empty()) Ignore(core::AdminUpdateIOBytes(sxb.hConnection, sxb.print.done));
  return NO_ERROR;
}

Status ReadJob(SXB& sxb) {
  sxb.print.done = 0;
  return NO_ERROR;
}

Status SetQueueEntry(SXB& sxb) {
  ObjectRef held;
  if (Status status = ReferenceJob(sxb.print.hJob, sxb.hConnection, core::kAccessWrite, &held)) {
    return status;
  }
  if (sxb.dwFunction == 12 && sxb.print.spooledFile[0] != '\0') {
    return ERROR_NETWORK_ACCESS_DENIED;
  }
  JobBody& job = *held.as<JobBody>();
  const std::lock_guard lock(job.mutex);
  if (sxb.print.comment != nullptr) {
    job.document = std::string(std::string_view(sxb.print.comment).substr(0, kDocumentMax));
  }
  if (sxb.print.copies != 0) job.copies = sxb.print.copies;
  if ((sxb.dwFlags & core::sxb_flag::kSecondsDate) != 0) {
    job.printTime = sxb.print.printTime;
    job.flags |= job_flag::kPrintTime;
  } else {
    job.flags &= ~uint32_t{job_flag::kPrintTime};
  }
  return NO_ERROR;
}

}  // namespace qm::print
