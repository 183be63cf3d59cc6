#include "tools/utilities/server_panel/server_control.h"

#include "base/bytes.h"
#include "platform/os2/profile.h"
#include "platform/os2/sessions.h"
#include "tools/common/server_pipe.h"

namespace qm::server_panel {
namespace {

constexpr size_t kPathMax = 259;
constexpr uint32_t kWindowedTextSession = 2;

// A profile text of application "Quillmesh" cut to its room; none when missing or empty.
std::string InstallationPath(std::string_view key) {
  Result<std::string> value = os2::PrfQueryProfileString(os2::kUserProfile, "Quillmesh", key);
  if (!value.ok()) return {};
  return value->substr(0, kPathMax);
}

// One argument of a session's argument tail: quoted, so that blanks stay in it.
std::string QuotedArgument(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

template <typename Reply>
Result<Reply> Transact(ControlCommand command, uint32_t argument) {
  ControlPipeRequest request{};
  request.command = command;
  request.argument = argument;
  Reply reply{};
  uint32_t count = 0;
  if (const Status status =
          tools::CallServerPipe(BytesOf(request), MutableBytesOf(reply), &count)) {
    return status;
  }
  if (count < sizeof reply) return ERROR_BAD_LENGTH;
  return reply;
}

}  // namespace

PanelSettings QueryPanelSettings() {
  PanelSettings settings;
  const Result<ByteVector> stored =
      os2::PrfQueryProfileData(os2::kUserProfile, kProfileApp, kSettingsKey);
  if (!stored.ok()) return settings;
  ByteReader reader{Bytes(*stored)};
  const auto record = reader.Read<PanelSettingsRecord>();
  // A value of another size is not ours.
  if (!reader.ok() || reader.remaining() != 0) return settings;
  settings.share_on_startup = record.share_on_startup != 0;
  settings.level = record.level;
  return settings;
}

Status StorePanelSettings(const PanelSettings& settings) {
  PanelSettingsRecord record{};
  record.share_on_startup = settings.share_on_startup ? 1 : 0;
  record.level = settings.level;
  return os2::PrfWriteProfileData(os2::kUserProfile, kProfileApp, kSettingsKey, BytesOf(record));
}

Result<uint32_t> ControlWord(ControlCommand command, uint32_t argument) {
  Result<ControlWordReply> reply = Transact<ControlWordReply>(command, argument);
  if (!reply.ok()) return reply.status();
  return static_cast<uint32_t>(reply->value);
}

Result<ServerStatus> QueryServerStatus() { return Transact<ServerStatus>(kControlStatus, 0); }

Result<ServerSettings> QueryServerSettings() {
  return Transact<ServerSettings>(kControlSettings, 0);
}

ProgramFailure FindServerProgram(ServerProgram* found) {
  const std::string program_dir = InstallationPath("ProgramDir");
  if (program_dir.empty()) return ProgramFailure::kNoProgramDir;
  const std::string control_dir = InstallationPath("ControlDir");
  if (control_dir.empty()) return ProgramFailure::kNoControlDir;
  found->program = program_dir + "\\SERVER.EXE";
  found->control_dir = control_dir;
  return ProgramFailure::kNone;
}

Result<uint32_t> StartServerSession(const ServerProgram& server) {
  os2::StartData start;
  start.related = false;
  start.background = true;
  start.title = server.program;
  start.program = server.program;
  start.inputs = QuotedArgument(server.control_dir);
  start.session_type = kWindowedTextSession;
  Result<os2::StartedSession> started = os2::DosStartSession(start);
  if (!started.ok()) return started.status();
  return static_cast<uint32_t>(started->pid);
}

}  // namespace qm::server_panel
