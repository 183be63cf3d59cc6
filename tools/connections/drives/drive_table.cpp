/*
 * Works out what each drive letter is and fills its DriveEntry: title, path, icon and the two
 * flags that decide what may be done with it. BuildDriveEntry looks for the letter among the
 * listed connections first and asks the machine only when none matches. SetNetworkDrive and
 * SetAvailableDrive write the two states that a letter changes between, so the page uses them
 * again after a connect or release. Nothing is kept between calls; the caller passes in the
 * connections, the diskette count and the texts.
 */
#include "tools/connections/drives/drive_table.h"

#include "base/text.h"
#include "client/api/nos.h"
#include "client/api/records.h"
#include "platform/os2/devices.h"
#include "platform/os2/errors.h"
#include "tools/connections/drives/connection_text.h"

namespace qm::connections {

namespace {

// Hard errors of the drive asked are not shown while it lives.
class QuietHardErrors {
 public:
  // The initializer reads the old setting before the body turns the pop-ups off; the other way
  // round, the destructor would never turn them on again.
  QuietHardErrors() : was_on_(os2::HardErrorPopUpsOn()) { Ignore(os2::DosError(0)); }
  ~QuietHardErrors() {
    if (was_on_) Ignore(os2::DosError(os2::kHardErrorsOn));
  }
  QuietHardErrors(const QuietHardErrors&) = delete;
  QuietHardErrors& operator=(const QuietHardErrors&) = delete;

 private:
  bool was_on_;
};

// A failed query counts as not local, and file_system is then left untouched. The braces matter:
// std::string{'C', ':'} is the two characters "C:", while parentheses would take the letter as a
// repeat count.
bool IsLocalDrive(char letter, std::string* file_system) {
  QuietHardErrors quiet;
  Result<os2::FsAttachment> attached = os2::DosQueryFSAttach(std::string{letter, ':'});
  if (!attached.ok() || attached->type != os2::AttachType::kLocalDrive) return false;
  if (file_system != nullptr) *file_system = attached->file_system;
  return true;
}

}  // namespace

ResourceDetails QueryResourceDetails(const std::string& path, std::string_view rights_letters) {
  RESOURCE_DESCRIPTION description{};
  uint16_t rights = 0;
  if (NOSGetDirInfo(&description, path.c_str(), &rights) != NO_ERROR) return {" ", {}, {}};
  // The field is read within its width: a full description has no NUL.
  Description split =
      SplitDescription({description.text.chars.data(), description.text.capacity()});
  return {RightsString(rights, rights_letters), std::move(split.text), split.tag};
}

// B: is asked only when A: is there, so the count is also the first drive number without a
// diskette drive.
uint16_t DisketteCount() {
  if (!IsLocalDrive('A', nullptr)) return 0;
  return IsLocalDrive('B', nullptr) ? 2 : 1;
}

void SetNetworkDrive(DriveEntry& entry, const std::string& shown_path, const std::string& path,
                     const ResourceDetails& details, bool large) {
  entry.title = NetworkTitle(DriveDevice(entry.drive), shown_path, details.rights,
                             details.description, large);
  entry.icon = DriveShareIcon(details.tag);
  entry.path = path;
  entry.redir = true;
  entry.active = true;
}

// Keeps entry.drive, which must already be set, since the title is made from it. With redir true
// and active false the page offers Use but not Unuse.
void SetAvailableDrive(DriveEntry& entry, const DriveStateTexts& texts) {
  entry.title = StateTitle(DriveDevice(entry.drive), texts.available);
  entry.icon = kIconAvailable;
  entry.path.clear();
  entry.redir = true;
  entry.active = false;
}

DriveEntry BuildDriveEntry(uint16_t drive, const std::vector<Connection>& connections,
                           uint16_t diskettes, const DriveStateTexts& texts, bool large) {
  DriveEntry entry;
  entry.drive = drive;
  const std::string device = DriveDevice(drive);
  entry.title = StateTitle(device, {});
  for (const Connection& connection : connections) {
    if (!EqualsIgnoreCase(connection.device, device)) continue;
    const std::string path = connection.computer + "\\" + connection.resource;
    // For "Quillmesh:\\SRV" and "DATA" the server is asked about "\\SRV\DATA", while the entry
    // keeps the path with the network's name, which a later release needs.
    if (IsThisNetwork(connection.computer)) {
      const std::string server_path =
          std::string(ServerPart(connection.computer)) + "\\" + connection.resource;
      SetNetworkDrive(entry, server_path, path,
                      QueryResourceDetails(server_path, texts.rights_letters), large);
    } else {
      entry.title = ForeignTitle(
          device, std::string(AfterNetwork(connection.computer)) + "\\" + connection.resource,
          NetworkOf(connection.computer), large);
      entry.path = path;
      entry.icon = kIconForeign;
      entry.redir = false;
      entry.active = true;
    }
    return entry;
  }
  // From C: on, a letter that is not a local drive is free to connect. A: and B: never get that
  // far: without a connection they stay local even when the drive is absent.
  if (drive >= 2) {
    std::string file_system;
    if (IsLocalDrive(static_cast<char>('A' + drive), &file_system)) {
      entry.title = StateTitle(device, texts.local);
      entry.icon = EqualsIgnoreCase(file_system, "CDFS") ? kIconCdrom : kIconLocal;
      entry.redir = false;
      entry.active = true;
    } else {
      SetAvailableDrive(entry, texts);
    }
    return entry;
  }
  entry.title = StateTitle(device, texts.local);
  // With one diskette drive, 0 < 1 gives A: the diskette icon and 1 < 1 fails for B:.
  entry.icon = drive < diskettes ? kIconDiskette : kIconNoDiskette;
  entry.redir = false;
  entry.active = true;
  return entry;
}

}  // namespace qm::connections
