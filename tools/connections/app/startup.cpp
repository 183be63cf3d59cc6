/*
 * Starts the workstation and the message pop-up program, and saves and restores the user's network
 * connections. A restore walks the saved records in order: the first record of each computer on
 * this network triggers its login, and the outcome goes into that record's flType in memory. Later
 * records of the same computer read it there to decide whether and how to reconnect their device.
 * The deferred-login bit belongs to the redirector, not to one call, so it is set or cleared
 * before each attempt and cleared again at the end.
 */
#include "tools/connections/app/startup.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "client/api/nos.h"
#include "platform/os2/profile.h"
#include "platform/os2/semaphores.h"
#include "platform/os2/sessions.h"
#include "platform/pm/message_box.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/common/tool.h"
#include "tools/common/workstation_start.h"
#include "tools/connections/computers/logins.h"
#include "tools/connections/drives/connection_text.h"

namespace qm::connections {
namespace {

constexpr uint16_t kMsgNetworkError = 9019;
constexpr uint16_t kMsgDuplicateName = 9022;
constexpr uint16_t kMsgInvalidName = 9023;
constexpr uint16_t kMsgRestoreFailed = 9025;  // the help of the Abort/Retry/Ignore box
constexpr uint16_t kMsgPopupStart = 9026;
constexpr uint16_t kMsgNoProfile = 9032;
constexpr uint16_t kRestoreLoginTitle = 8040;
constexpr uint16_t kRestoreDeviceTitle = 8041;

constexpr std::string_view kSharedApplication = "Quillmesh";
constexpr std::string_view kUserNameKey = "USERNAME";
constexpr std::string_view kServerTimeKey = "SRVTIME";
constexpr uint16_t kDefaultServerTime = 1;
// With the terminating NUL this fills the 16-byte buffer in MachineName.
constexpr size_t kUserNameMax = 15;
// Counts the two leading backslashes too, so at most 28 characters of the name remain.
constexpr size_t kOwnServerMax = 30;

constexpr const char* kMsgPopSemaphore = "\\SEM32\\MSGPOP";
constexpr const char* kMsgPopProgram = "MSGPOP.EXE";
constexpr uint32_t kPmSession = 3;

// The answers by which a server asks for a password.
bool WantsPassword(Status result) {
  return result == ERROR_NETWORK_ACCESS_DENIED || result == ERROR_INVALID_PASSWORD ||
         result == ERROR_ACCESS_DENIED;
}

// The answers for a computer that takes no session: not listening, or (as the redirector says
// of a name without a server behind it) not found.
bool NotListening(Status result) {
  return result == ERROR_REM_NOT_LIST || result == ERROR_BAD_NETPATH;
}

std::optional<std::string> SharedValue(std::string_view key) {
  Result<std::string> value =
      os2::PrfQueryProfileString(os2::kUserProfile, kSharedApplication, key);
  if (!value.ok()) return std::nullopt;
  return std::move(*value);
}

// Stands in as the user name when the profile has none; empty when the name cannot be read.
std::string MachineName() {
  char name[16] = {};
  bool started = false;
  if (NOSGetMachineName(name, sizeof name, nullptr, &started) != NO_ERROR) return {};
  std::string text(name, std::min(std::strlen(name), kUserNameMax));
  return std::string(TrimRight(text));
}

// Run ends the whole restore on kAbort alone. A skipped login is passed on as kLoginFailed in the
// record, and a skipped device just leads to the next record.
enum class Step { kDone, kSkipped, kAbort };

// One restore of the saved list: the user name and password that logins take, which password
// prompts replace, and the outcome of each computer's login in its first record.
class Restore {
 public:
  Restore(Connections& state, QWidget* owner, bool system_init)
      : state_(state), owner_(owner), system_init_(system_init) {}

  void Run() {
    std::vector<SCONNECT> records;
    {
      // The block limits the wait pointer to the preparation; the loop below may open prompts and
      // message boxes, and each network call there has a wait pointer of its own.
      const tools::WaitPointer wait;
      if (!tools::WorkstationStarted()) return;
      own_server_ = "\\\\" + SharedValue("ComputerName").value_or("");
      if (own_server_.size() > kOwnServerMax) own_server_.resize(kOwnServerMax);
      server_time_ = ServerTimeOption();
      records = ReadSavedConnections();
      if (records.empty()) return;
      const Result<std::string> user =
          os2::PrfQueryProfileString(os2::kUserProfile, kProfileApp, kUserNameKey);
      user_ = user.ok() ? *user : MachineName();
    }
    for (size_t i = 0; i < records.size(); ++i) {
      SCONNECT& record = records[i];
      const std::string_view computer = record.achComputerName.view();
      // Only this network's computers are logged in to here; a like-named server of this
      // network must not receive another network's login.
      if (!IsThisNetwork(computer)) continue;
      // Copied before LogIn, which may overwrite flType with the outcome: a disk record that comes
      // first for its computer can turn from 0x10 into 0xFFFF.
      const uint16_t type = record.flType;
      uint16_t outcome = 0;
      const SCONNECT* earlier = nullptr;
      // Looks for the first record of the same computer, the one LogIn writes to. For a login to
      // SRV followed by X: and LPT1 on SRV, the login runs at index 0, and indexes 1 and 2 both
      // read records[0].flType.
      for (size_t j = 0; j < i && earlier == nullptr; ++j) {
        if (records[j].achComputerName == record.achComputerName) earlier = &records[j];
      }
      if (earlier != nullptr) {
        outcome = earlier->flType;
      } else {
        // The first record need not be a login record; a connection without one gets its computer
        // logged in to all the same.
        if (LogIn(record) == Step::kAbort) return;
        outcome = record.flType;
      }
      // Tested before the deferred bit, because kLoginFailed (0xFFFF) has that bit set as well.
      if (outcome == kLoginFailed) continue;
      // A login record has neither type bit, so its work ended with LogIn.
      if ((type & (kDiskConnection | kPrinterConnection)) == 0) continue;
      if (Redirect(record, type, (outcome & kLoginDeferred) != 0) == Step::kAbort) return;
    }
  }

 private:
  static uint16_t ServerTimeOption() {
    const Result<ByteVector> value =
        os2::PrfQueryProfileData(os2::kUserProfile, kProfileApp, kServerTimeKey);
    // A missing or one-byte entry gives the default; bytes after the second are ignored.
    if (!value.ok() || value->size() < 2) return kDefaultServerTime;
    // Low byte first: the bytes 0x2C 0x01 give 0x012C, which is 300.
    return static_cast<uint16_t>((*value)[0] | ((*value)[1] << 8));
  }

  // The Abort/Retry/Ignore box for a failed login or connection; logged with the answer.
  pm::MbAnswer AskAbortRetryIgnore(Status result, const std::string& name) {
    const std::string text = NetError(nullptr, result, name, user_);
    const pm::MbAnswer answer = pm::WinMessageBox(
        owner_, pm::FromPm(text), pm::FromPm(state_.program_title()), kMsgRestoreFailed,
        pm::MbButtons::kAbortRetryIgnoreHelp, pm::MbIcon::kError);
    const char* said = answer == pm::MbAnswer::kAbort   ? "Abort"
                       : answer == pm::MbAnswer::kRetry ? "Retry"
                                                        : "Ignore";
    tools::erLog(tools::Tool().program, __LINE__, static_cast<uint16_t>(result),
                 text + " (" + said + ")");
    return answer;
  }

  // Asks for the user name and password of a login; they become the default login and the
  // default user name. False when the prompt was cancelled.
  bool PromptLogin(const std::string& server) {
    PasswordPrompt prompt;
    prompt.title = tools::Msg(nullptr, kRestoreLoginTitle, server.c_str());
    // A cancelled prompt leaves user_, password_ and the stored user name as they were.
    if (RunPasswordDialog(state_, owner_, prompt) != 1) return false;
    // Kept in the object, so the next computer is tried with the same name and password before any
    // prompt.
    user_ = prompt.user;
    password_ = prompt.password;
    (void)NOSSetAutoLogin(user_.c_str(), password_.c_str(), nos::kAnyAdapter);
    (void)os2::PrfWriteProfileString(os2::kUserProfile, kProfileApp, kUserNameKey, user_);
    return true;
  }

  // The login of a computer's first record; its flType receives the outcome.
  Step LogIn(SCONNECT& record) {
    const std::string server(ServerPart(record.achComputerName.view()));
    // Lets one password prompt appear directly; once a prompt has been answered, a refused
    // password goes to the Abort/Retry/Ignore box first.
    bool first = true;
    bool deferred = false;
    Step step = Step::kDone;
    // Each pass makes one attempt. Success and Ignore leave the loop for the code that records the
    // outcome; Abort and a cancelled prompt return at once, clearing the deferred bit themselves
    // and leaving flType unchanged.
    for (;;) {
      Status result = NO_ERROR;
      {
        const tools::WaitPointer wait;
        (void)SetDeferred(deferred);
        // The login name is the server path and the user joined, such as \\SRV\ANN. The password
        // is empty until a prompt has been answered.
        result = NOSLogin((server + "\\" + user_).c_str(), password_.c_str(), record.usAdapt);
      }
      if (result == NO_ERROR) break;
      bool prompt = false;
      // The !deferred test lets this case happen once per computer: if the deferred attempt gets
      // the same answer, the user is asked with the box instead of looping here.
      if (NotListening(result) && system_init_ && !deferred &&
          EqualsIgnoreCase(server, own_server_)) {
        // The machine's own server is not up yet at system start: the login waits for it.
        deferred = true;
        prompt = true;
      } else if (WantsPassword(result) && first) {
        prompt = true;
      } else {
        const pm::MbAnswer answer = AskAbortRetryIgnore(result, server);
        if (answer == pm::MbAnswer::kAbort) {
          (void)SetDeferred(false);
          return Step::kAbort;
        }
        if (answer == pm::MbAnswer::kIgnore) {
          step = Step::kSkipped;
          break;
        }
        // Retry asks for a password again if that was the trouble; after another error it repeats
        // the attempt with the same name and password.
        prompt = WantsPassword(result);
      }
      if (prompt) {
        // Cancelling the prompt ends the whole restore, not just this computer; Ignore in the box
        // is the way to skip one.
        if (!PromptLogin(server)) {
          (void)SetDeferred(false);
          return Step::kAbort;
        }
        first = false;
      }
    }
    if (step == Step::kSkipped) {
      record.flType = kLoginFailed;
    } else if (deferred) {
      // The type bits stay beside the mark: a login record becomes 0x8000, a disk record that came
      // first 0x8010.
      record.flType = static_cast<uint16_t>(record.flType | kLoginDeferred);
    } else {
      (void)SetTime(owner_, server, server_time_);
      // Reached only after a login made at once. A deferred login was chosen because the server
      // did not answer, so the time and the password check are left out for it.
      CheckPassword(state_, owner_, server);
    }
    (void)SetDeferred(false);
    return step;
  }

  // Connects a record's device again, as its computer's login was made.
  Step Redirect(const SCONNECT& record, uint16_t type, bool deferred) {
    const std::string server(ServerPart(record.achComputerName.view()));
    const std::string resource(record.achResourceName.view());
    const std::string path = server + "\\" + resource;
    const std::string device(record.achConnectName.view());
    // A record with both type bits is treated as a drive.
    const uint16_t kind =
        (type & kDiskConnection) != 0 ? nos::kDriveRedirection : nos::kPrinterRedirection;
    // Belongs to this device alone, unlike password_. It starts empty and is then passed as a null
    // pointer, so the first attempt goes without a password.
    std::string password;
    bool first = true;
    Step step = Step::kDone;
    for (;;) {
      Status result = NO_ERROR;
      {
        const tools::WaitPointer wait;
        (void)SetDeferred(deferred);
        result = NOSRedirDevice(kind, device.c_str(), path.c_str(),
                                password.empty() ? nullptr : password.c_str());
      }
      if (result == NO_ERROR) break;
      bool prompt = false;
      if (WantsPassword(result) && first) {
        prompt = true;
      } else {
        const pm::MbAnswer answer = AskAbortRetryIgnore(result, resource);
        if (answer == pm::MbAnswer::kAbort) {
          // Leaves by break, not return, so that the deferred bit is cleared below on this path
          // too.
          step = Step::kAbort;
          break;
        }
        if (answer == pm::MbAnswer::kIgnore) {
          step = Step::kSkipped;
          break;
        }
        // As in LogIn, Retry prompts again after a password answer and otherwise repeats the same
        // call.
        prompt = WantsPassword(result);
      }
      if (prompt) {
        PasswordPrompt asked;
        asked.title = tools::Msg(nullptr, kRestoreDeviceTitle, server.c_str(), resource.c_str());
        // A cancelled prompt counts as Abort and stops the restore of the remaining records.
        if (RunPasswordDialog(state_, owner_, asked) != 1) {
          step = Step::kAbort;
          break;
        }
        password = asked.password;
        first = false;
      }
    }
    (void)SetDeferred(false);
    return step;
  }

  Connections& state_;
  QWidget* owner_;
  bool system_init_;
  std::string own_server_;
  uint16_t server_time_ = kDefaultServerTime;
  // Starts as the stored user name or the machine name; a prompt replaces it for this and later
  // computers.
  std::string user_;
  std::string password_;
};

}  // namespace

bool StartConnectionsWorkstation(QWidget* owner) {
  return tools::StartWorkstation(owner, {.profile = os2::kUserProfile,
                                         .name_bytes = 16,
                                         .missing_name = kMsgNoProfile,
                                         .duplicate_name = kMsgDuplicateName,
                                         .invalid_name = kMsgInvalidName,
                                         .network_error = kMsgNetworkError});
}

void StartMsgPop(QWidget* owner) {
  std::string program;
  {
    const tools::WaitPointer wait;
    os2::HMTX running = 0;
    // Being able to open the semaphore shows that the pop-up program runs. The handle served for
    // that test alone and is closed at once.
    if (os2::DosOpenMutexSem(kMsgPopSemaphore, &running) == NO_ERROR) {
      (void)os2::DosCloseMutexSem(running);
      return;
    }
    program = SharedValue("ProgramDir").value_or("");
  }
  // Without a program directory there is no path to start, so this is logged with code 0 and
  // nothing is launched.
  if (program.empty()) {
    tools::erLog(tools::Tool().program, __LINE__, 0, tools::Msg(owner, kMsgNoProfile));
    return;
  }
  if (!program.ends_with('\\')) program += '\\';
  program += kMsgPopProgram;
  os2::StartData data;
  data.background = true;
  data.program = program;
  data.session_type = kPmSession;
  std::string failed;
  const Result<os2::StartedSession> started = os2::DosStartSession(data, &failed);
  if (!started.ok()) {
    const auto code = static_cast<uint16_t>(started.status());
    tools::erLog(tools::Tool().program, __LINE__, code,
                 tools::Msg(owner, kMsgPopupStart, static_cast<unsigned>(code)));
  }
}

void SaveConnections(Connections& state, QWidget* owner) {
  (void)state;
  Status status = NO_ERROR;
  {
    const tools::WaitPointer wait;
    // With no workstation running the save ends silently, and the list saved earlier stays.
    if (!tools::WorkstationStarted()) return;
    const Result<std::vector<SCONNECT>> records = CurrentConnections();
    // Nothing is written unless both enumerations succeeded, so a failed query cannot replace the
    // saved list with a partial one. An empty result is written as a count of 0, which reads back
    // as no records.
    status = records.ok() ? WriteSavedConnections(*records) : records.status();
  }
  // One report covers both the enumeration and the profile write, made after the wait pointer's
  // block has ended.
  if (status != NO_ERROR) {
    const auto code = static_cast<uint16_t>(status);
    tools::erLog(tools::Tool().program, __LINE__, code,
                 tools::Msg(owner, kMsgNetworkError, static_cast<unsigned>(code)));
  }
}

void RestoreConnections(Connections& state, QWidget* owner, bool system_init) {
  // The name and password typed at prompts are held in this temporary object, so another restore
  // begins with an empty password and reads the user name from the profile again.
  Restore(state, owner, system_init).Run();
}

}  // namespace qm::connections
