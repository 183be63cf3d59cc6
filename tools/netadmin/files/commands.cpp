#include "tools/netadmin/files/commands.h"

#include <new>
#include <optional>
#include <string>

#include "base/text.h"
#include "formats/control_dir.h"
#include "formats/password.h"
#include "platform/os2/files.h"
#include "platform/pm/file_dialog.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/netadmin/app/ctrl_dir_dialog.h"
#include "tools/netadmin/app/net_paths.h"
#include "tools/netadmin/files/format_dialog.h"
#include "tools/netadmin/store/account_export.h"
#include "tools/netadmin/store/account_import.h"
#include "tools/netadmin/store/backup.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/journals.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/paths.h"

namespace qm::netadmin {
namespace {

// The source name under which the archive's failures are logged.
constexpr std::string_view kArchiveSource = "CDIRARCH.C";

constexpr uint16_t kTitleBackup = 9959;   // "Backup Control Directory"
constexpr uint16_t kTitleRestore = 9960;  // "Restore Control Directory"
constexpr uint16_t kTitleExport = 7007;   // "Accounts Export"
constexpr uint16_t kTitleImport = 7008;   // "Accounts Import"
constexpr uint32_t kHelpArchiveFile = 4020;
constexpr uint32_t kHelpAccountsFile = 4030;

constexpr uint16_t kMsgInvalidCtrlDir = 10008;  // "Invalid control directory name: %s."
constexpr uint16_t kMsgNoMemory = 10031;        // "Insufficient memory, can't process request."
constexpr uint16_t kMsgInvalidPath = 10086;     // "Invalid Path"
constexpr uint16_t kMsgOtherSource = 10089;
constexpr uint16_t kMsgInternalError = 10000;
constexpr uint16_t kMsgOverwrite = 10134;  // "This file already exists.  Overwrite?"
constexpr uint16_t kMsgExportProblems = 10129;
// A control directory's full network form that a restore target may have.
constexpr size_t kRestoreTargetMax = 128;

QString Text(uint16_t id) { return pm::FromPm(pm::LoadString(id).value_or("")); }

// A title followed by " - " and the control directory as the user knows it.
QString TitleWithCtrlDir(uint16_t id, const Admin& admin) {
  return Text(id) + QStringLiteral(" - ") + pm::FromPm(MapCtrlDirSharePath(admin.control_dir()));
}

// The current drive and every file on it, where the file dialogs start.
std::string CurrentDriveStart() {
  uint32_t drive = 3;
  uint32_t map = 0;
  if (os2::DosQueryCurrentDisk(&drive, &map) != NO_ERROR || drive < 1 || drive > 26) drive = 3;
  return Concat(std::string(1, static_cast<char>('A' + drive - 1)), ":");
}

std::optional<std::string> AskArchiveFile(Admin& admin, uint16_t title, bool save) {
  pm::FileDialogOptions options;
  options.title = TitleWithCtrlDir(title, admin);
  options.mode = save ? pm::FileDialogMode::kSaveAs : pm::FileDialogMode::kOpen;
  options.initial = CurrentDriveStart();
  options.filter = "*.*";
  options.help_panel = kHelpArchiveFile;
  return pm::PickFile(admin.frame(), options);
}

std::optional<std::string> AskImportExportFile(QWidget* owner, bool import) {
  pm::FileDialogOptions options;
  options.title = Text(import ? kTitleImport : kTitleExport);
  options.mode = import ? pm::FileDialogMode::kOpen : pm::FileDialogMode::kSaveAs;
  options.initial = CurrentDriveStart();
  options.filter = "*.*";
  options.help_panel = kHelpAccountsFile;
  return pm::PickFile(owner, options);
}

// Shows and logs an archive failure.
void ReportArchiveFailure(QWidget* owner, uint32_t message, uint32_t status, uint16_t line) {
  const char* text = tools::Msg(owner, static_cast<uint16_t>(message));
  tools::erLog(kArchiveSource, line, static_cast<uint16_t>(status), text);
}

// What a check of an archive found: the message to show (0 for a good archive) and the code
// to log.
struct ArchiveCheck {
  uint32_t message = 0;
  uint32_t status = 0;
};

// The whole archive is read and checked before the restore's target is made, so that a file
// that is no archive, or a damaged one, changes nothing at all.
ArchiveCheck CheckArchive(std::string_view archive_path, std::string& source) {
  if (uint32_t status = ReadArchiveHeader(archive_path, &source)) {
    return {HeaderStatusMessage(status), status};
  }
  Result<os2::Opened> opened = os2::DosOpen(archive_path, os2::kOpenIfExists | os2::kFailIfNew,
                                            os2::kAccessRead | os2::kShareDenyWrite);
  if (!opened.ok()) return {HeaderStatusMessage(opened.status()), opened.status()};
  os2::OwnedFile file(opened->handle);
  ByteVector bytes;
  ByteVector piece(64 * 1024);
  for (;;) {
    uint32_t got = 0;
    if (Status status = os2::DosRead(file.get(), piece, &got)) {
      return {ArchiveStatusMessage(kArchiveReadError), status};
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + got);
  }
  const ParseResult parsed = ParseArchive(bytes);
  if (parsed.status == kArchiveDone) return {};
  // A damaged archive reads as no archive at all; one that ends early is a read error.
  return {parsed.status == kArchiveReadError ? ArchiveStatusMessage(kArchiveReadError)
                                             : HeaderStatusMessage(kArchiveInvalid),
          parsed.status};
}

// Makes the restore's target a directory that can be filled, as the server sees it: its full
// network form fits the records, a network path names a directory inside a share.
bool PrepareRestoreTarget(std::string_view target) {
  Result<std::string> full = DriveToUncPath(target, kRestoreTargetMax);
  if (!full.ok()) return false;
  if (full->starts_with("\\\\") && CountPathComponents(*full) < 3) return false;
  switch (GetPathKind(target)) {
    case PathKind::kDirectory:
      return true;
    case PathKind::kFile:
      return false;
    case PathKind::kMissing:
      return os2::DosCreateDir(target) == NO_ERROR;
  }
  return false;
}

void BackupOnce(Admin& admin, bool& done) {
  QWidget* owner = admin.frame();
  const std::optional<std::string> archive = AskArchiveFile(admin, kTitleBackup, true);
  if (!archive) {
    done = true;
    return;
  }
  const std::string display = MapCtrlDirSharePath(admin.control_dir());
  const std::optional<std::string> resolved = ValidateDirPath(admin.control_dir(), kCtrlDirPathMax);
  if (!resolved) {
    tools::Msg(owner, kMsgInvalidCtrlDir, display.c_str());
    return;
  }
  if (!IsDirectory(BuildControlDirPath(*resolved, kMemberSystemNet))) {
    tools::Msg(owner, kMsgInvalidCtrlDir, MapCtrlDirSharePath(*resolved).c_str());
    return;
  }
  if (GetPathKind(*archive) == PathKind::kDirectory) {
    tools::Msg(owner, kMsgInvalidPath);
    return;
  }
  // The archive that exists stays until the new one is complete.
  if (GetPathKind(*archive) == PathKind::kFile &&
      tools::Ask(owner, pm::MbButtons::kYesNo, kMsgOverwrite) != pm::MbAnswer::kYes) {
    return;
  }
  uint32_t status = kArchiveDone;
  {
    tools::WaitPointer wait;
    status = WriteBackupArchive(*resolved, *archive);
  }
  if (status != kArchiveDone) {
    ReportArchiveFailure(owner, ArchiveStatusMessage(status), status, __LINE__);
    return;
  }
  done = true;
}

// One round of the restore: true when it is over (restored, cancelled or refused).
bool RestoreOnce(Admin& admin, bool& restored) {
  QWidget* owner = admin.frame();
  const std::optional<std::string> archive = AskArchiveFile(admin, kTitleRestore, false);
  if (!archive) return true;

  std::string source;
  ArchiveCheck check;
  {
    tools::WaitPointer wait;
    check = CheckArchive(*archive, source);
  }
  if (check.message != 0) {
    ReportArchiveFailure(owner, check.message, check.status, __LINE__);
    return false;
  }

  const std::string previous = admin.control_dir();
  if (RunCtrlDirDialog(admin, kRestoreCtrlDirDialog) != 1) return true;
  const std::string target = admin.control_dir();
  if (ArchiveSourceForm(target) != source &&
      tools::Ask(owner, pm::MbButtons::kYesNo, kMsgOtherSource, source.c_str()) !=
          pm::MbAnswer::kYes) {
    if (previous.empty()) {
      admin.ClearSelection();
    } else {
      (void)admin.SelectControlDirectory(previous);
    }
    return true;
  }

  admin.CloseControlDirectory();
  uint32_t status = kArchiveDone;
  if (!PrepareRestoreTarget(target)) {
    tools::Msg(owner, kMsgInvalidPath);
  } else {
    tools::WaitPointer wait;
    status = RestoreBackupArchive(target, *archive, TranslateNetPath(target));
  }
  if (status != kArchiveDone) {
    ReportArchiveFailure(owner, ArchiveStatusMessage(status), status, __LINE__);
  }
  // The restored configuration is the one that is edited from now on.
  (void)admin.SelectControlDirectory(target);
  if (status != kArchiveDone) return false;
  // The running server learns of the restored accounts and shares.
  admin.ScheduleServerNotify(true);
  restored = true;
  return true;
}

// Reports the values of an export that an import would not read back as they are stored.
void ReportExportProblems(QWidget* owner, const ExportOutcome& outcome) {
  if (outcome.problems.empty()) return;
  const ExportProblem& first = outcome.problems.front();
  const std::string keyword(kAccountTextFields[first.field].keyword);
  tools::Msg(owner, kMsgExportProblems, keyword.c_str(), first.name.c_str(),
             static_cast<unsigned>(outcome.problems.size()));
}

bool RunAccountImport(Admin& admin, const std::string& path, AccountTextForm form) {
  QWidget* owner = admin.frame();
  const uint32_t form_number = static_cast<uint32_t>(form);
  if (CountImportRecords(path, form_number) == 0) {
    tools::Msg(owner, kMsgImportNothing, path.c_str());
    return false;
  }
  Result<PasswordSettings> settings = LoadPasswordSettings();
  if (!settings.ok()) {
    tools::Msg(owner, kMsgInternalError);
    return false;
  }
  ImportOutcome outcome;
  {
    tools::WaitPointer wait;
    outcome = ImportAccounts(admin.control_dir(), path, form_number, *settings);
  }
  if (outcome.records_lost) {
    tools::Msg(owner, static_cast<uint16_t>(kMsgSyncWriteError),
               static_cast<unsigned>(ERROR_DISK_FULL));
  }
  tools::Msg(owner, static_cast<uint16_t>(ImportCodeMessage(outcome.code)), outcome.line);
  if (outcome.replaced) admin.ScheduleServerNotify(true);
  return outcome.replaced;
}

}  // namespace

void BackupCommand(Admin& admin) {
  try {
    for (bool done = false; !done;) BackupOnce(admin, done);
  } catch (const std::bad_alloc&) {
    tools::erLog(kArchiveSource, __LINE__, 0, tools::Msg(admin.frame(), kMsgNoMemory));
  }
}

bool RestoreCommand(Admin& admin) {
  bool restored = false;
  try {
    while (!RestoreOnce(admin, restored)) {
    }
  } catch (const std::bad_alloc&) {
    tools::erLog(kArchiveSource, __LINE__, 0, tools::Msg(admin.frame(), kMsgNoMemory));
  }
  return restored;
}

bool ImportCommand(Admin& admin) {
  QWidget* owner = admin.frame();
  const std::optional<std::string> path = AskImportExportFile(owner, true);
  if (!path) return false;
  const std::optional<AccountTextForm> form = AskImportExportFormat(owner);
  if (!form) return false;
  try {
    return RunAccountImport(admin, *path, *form);
  } catch (const std::bad_alloc&) {
    tools::Msg(owner, kMsgNoMemory);
    return false;
  }
}

void ExportCommand(Admin& admin) {
  QWidget* owner = admin.frame();
  const std::optional<std::string> path = AskImportExportFile(owner, false);
  if (!path) return;
  const std::optional<AccountTextForm> form = AskImportExportFormat(owner);
  if (!form) return;
  ExportOutcome outcome;
  try {
    tools::WaitPointer wait;
    outcome =
        ExportAccounts(BuildControlDirPath(admin.control_dir(), kMemberAccountsFile), *path, *form);
  } catch (const std::bad_alloc&) {
    tools::Msg(owner, kMsgNoMemory);
    return;
  }
  switch (outcome.message) {
    case 0:
      ReportExportProblems(owner, outcome);
      break;
    case kMsgExportCreate:
      tools::Msg(owner, kMsgExportCreate, path->c_str());
      break;
    case kMsgExportWrite:
      tools::Msg(owner, kMsgExportWrite, static_cast<unsigned>(outcome.error));
      break;
    default:
      tools::Msg(owner, static_cast<uint16_t>(outcome.message));
      break;
  }
}

}  // namespace qm::netadmin
