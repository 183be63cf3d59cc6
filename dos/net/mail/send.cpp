// Creating and sending a mail: the create menu, the addressee and comment prompts with the
// server's mailing list, and the checked steps that put the mail on the server.

#include "dos/net/mail/send.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "dos/net/files/files.h"
#include "dos/net/files/scoped_block.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/jobs/menu.h"
#include "dos/net/jobs/queue_calls.h"
#include "dos/net/jobs/queue_walk.h"
#include "dos/net/mail/mail_lines.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/voice/voice.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

constexpr uint16_t kFileNotSent = 0x23B;
constexpr uint16_t kNoMailSent = 0x23C;
constexpr uint8_t kReadDenyReadWrite = 0x10;
constexpr uint16_t kPiece = 40960;
constexpr DosError kDiskFull = 39;
constexpr DosError kInvalidData = 13;
constexpr int kNameLength = 16;
constexpr int kCommentLength = 46;
constexpr size_t kMostUsers = 1087;
constexpr uint32_t kUserRecord = 16;

// The create menu; the recording item only where the voice card records.

const std::vector<MenuItem> kCreateItems{{'U', "|U|sing the Quillmesh Editor"},
                                         {'T', "Using Your |T|ext Editor"},
                                         {'S', "By |S|ending an Existing Text File"},
                                         {'V', "By Sending an Existing |V|oice File"},
                                         {'R', "By |R|ecording a Voice Mail Message"}};
constexpr size_t kItemsWithoutRecording = 4;
constexpr uint32_t kMenuBytes = 512;

enum : Handler { kShell = kFirstHandler, kLeave, kPick };

// ---------------------------------------------------------------------------------------------
// The mailing list: the server's user names, 16 bytes each, up to an empty one.

const DisplayProgram kUserRows{
    op::Label("next"), op::StopIfEqual(0), op::TabTo(1),
    op::Field(16),     op::EndRow(),       op::Jump("next"),
};

const HotKeys kUserKeys{.by_scan = {{scan::kF6, kShell}},
                        .by_character = {{kEnter, kPick}, {kEsc, kLeave}}};

WindowDescriptor MailingListWindow(FarPointer names) {
  return {
      .col = 29,
      .row = 4,
      .width = 18,
      .rows = 14,
      .data = names,
      .program = &kUserRows,
      .hot_keys = &kUserKeys,
      .title = " Mailing List",
      .status_line = StatusLine({{"Enter", kEnterKey, "-Select User"}, {"Esc", kEscKey, "-Exit"}}),
      .help_id = "MU",
      .enter = EnterMode::kHotKeys};
}

// ---------------------------------------------------------------------------------------------
// Sending.

void NotSent(Net& net, uint16_t event, std::string_view text, DosError error) {
  RaiseEvent(net, event, error);
  net.dialogs.ShowDosError(error, text);
}

// The addressee, asked until one is given; F10 picks one from the mailing list.
std::optional<std::string> AskAddressee(Net& net, std::string_view server_path) {
  const EditOptions options{
      .upper_case = true, .forbidden = kPatternForbidden, .end_scan = scan::kF10, .help_id = "MA"};
  std::string name;
  for (;;) {
    const Key key = net.dialogs.Prompt("Enter User to Receive Mail (Press F10 for List):", name,
                                       kNameLength, options);
    if (key.character == kEsc) return std::nullopt;
    if (key.character == 0 && key.scan == scan::kF10) {
      if (std::optional<std::string> chosen = ChooseFromMailingList(net, server_path)) {
        return chosen;
      }
      continue;
    }
    const std::string_view typed = Trim(name);
    if (!typed.empty()) return std::string(typed);
  }
}

// The greatest sequence number among the queue's mail entries (0 for none).
uint32_t NewestMail(Dos& dos, std::string_view server_path, std::string_view user, uint32_t above,
                    std::optional<uint32_t>* found) {
  uint32_t newest = 0;
  QueueWalk walk;
  for (;;) {
    uint16_t next = 0;
    const DosResult<QUEUE_ENTRY> entry = QueueEntryAt(dos, server_path, walk.index(), &next);
    if (!entry.ok()) break;
    const QUEUE_ENTRY& e = entry.value;
    const uint32_t sequence = e.QE_sequence;
    if (e.QE_type == kQueueMail) {
      newest = std::max(newest, sequence);
      if (found != nullptr && sequence > above && SameName(e.QE_user.view(), user) &&
          (!*found || sequence > **found)) {
        *found = sequence;
      }
    }
    if (!walk.Next(next)) break;
  }
  return newest;
}

// Writes `count` bytes from `buffer`; a write that takes fewer is a full disk.
DosError WriteAll(Dos& dos, uint16_t handle, FarPointer buffer, uint16_t count) {
  const DosResult<uint16_t> written = dos.Write(handle, buffer, count);
  if (!written.ok()) return written.error;
  return written.value < count ? kDiskFull : kNoDosError;
}

// The mail's data: the typed text, or the open file copied until a short read. The count of
// bytes written goes to `total`.
DosError WriteData(Dos& dos, uint16_t mail, const MailSource& source, uint32_t* total) {
  ScopedBlock buffer(dos, kPiece);
  if (!buffer) return dos::kDosNoMemory;
  if (!source.file) {
    for (size_t at = 0; at < source.text.size(); at += kPiece) {
      const std::string_view piece = std::string_view(source.text).substr(at, kPiece);
      std::optional<MutableBytes> bytes = dos.At(buffer->at, static_cast<uint32_t>(piece.size()));
      if (!bytes) return dos::kDosInvalidBlock;
      CopyBytes(AsBytes(piece), *bytes);
      const auto count = static_cast<uint16_t>(piece.size());
      if (const DosError error = WriteAll(dos, mail, buffer->at, count)) return error;
      *total += count;
    }
    return kNoDosError;
  }
  for (;;) {
    const DosResult<uint16_t> read = dos.Read(*source.file, buffer->at, kPiece);
    if (!read.ok()) return read.error;
    const uint16_t count = std::min(read.value, kPiece);
    if (count == 0) return kNoDosError;
    if (const DosError error = WriteAll(dos, mail, buffer->at, count)) return error;
    *total += count;
    if (count < kPiece) return kNoDosError;
  }
}

// A temporary file for a recording, beside the others that TEMP names, or in the current
// directory.
DosResult<uint16_t> TemporaryFile(Dos& dos, std::string* path) {
  std::string directory = dos.Environment("TEMP").value_or(dos.Environment("TMP").value_or(""));
  if (directory.empty()) {
    const uint8_t drive = dos.CurrentDrive();
    const DosResult<std::string> current = dos.CurrentDirectory(drive);
    directory = Concat(std::string(1, static_cast<char>('A' + drive)), ":\\",
                       current.ok() ? current.value : "");
  }
  if (!directory.ends_with('\\')) directory += '\\';
  return dos.CreateUnique(directory, path);
}

// The size of an open file, its position put back at the start.
DosResult<uint32_t> FileSize(Dos& dos, uint16_t handle) {
  const DosResult<uint32_t> end = dos.Seek(handle, 0, 2);
  if (!end.ok()) return end;
  if (const DosResult<uint32_t> start = dos.Seek(handle, 0, 0); !start.ok()) return start;
  return end;
}

// A file the user names, opened for the mail.
std::optional<MailSource> FileSource(Net& net, bool voice) {
  const std::optional<std::string> path = PromptFileName(net, "Enter Pathname of File to Mail:");
  if (!path) return std::nullopt;
  const DosResult<uint16_t> opened = net.dos.Open(*path, kReadDenyReadWrite);
  if (!opened.ok()) {
    NotSent(net, kFileNotSent, "File not sent", opened.error);
    return std::nullopt;
  }
  return MailSource{.file = opened.value, .voice = voice};
}

// The recorder writes into a temporary file, which then is sent and removed.
void SendRecording(Net& net, const SelectedServer& server) {
  std::string path;
  const DosResult<uint16_t> file = TemporaryFile(net.dos, &path);
  if (!file.ok()) return NotSent(net, kFileNotSent, "File not sent", file.error);
  static_cast<void>(RecordVoice(net, net.voice, file.value));
  const DosResult<uint32_t> size = FileSize(net.dos, file.value);
  // A recording cancelled, cleared or never started holds at most its header.
  if (size.ok() && size.value > voice::kHeaderSize) {
    static_cast<void>(SendMail(net, server, {.file = file.value, .voice = true}));
  } else {
    static_cast<void>(net.dos.Close(file.value));
  }
  static_cast<void>(net.dos.Delete(path));
}

}  // namespace

std::optional<std::string> ChooseFromMailingList(Net& net, std::string_view server_path) {
  std::vector<std::string> names;
  {
    const Working working(net);
    names = ServerUserNames(net.dos, server_path, kMostUsers);
  }
  if (names.empty()) {
    net.screen.Beep();
    return std::nullopt;
  }
  ScopedBlock records(net.dos, static_cast<uint32_t>((names.size() + 1) * kUserRecord));
  if (!records) {
    net.dialogs.ShowDosError(dos::kDosNoMemory, kNoMessage);
    return std::nullopt;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    FixedText<16> name;
    name.Assign(names[i]);
    if (std::optional<MutableBytes> bytes =
            net.dos.At(*records + static_cast<uint32_t>(i * kUserRecord), kUserRecord)) {
      std::memcpy(bytes->data(), &name, kUserRecord);
    }
  }
  WindowDescriptor window = MailingListWindow(records->at);
  std::optional<std::string> chosen;
  for (bool done = false; !done;) {
    const Choice choice = net.windows.Draw(window);
    switch (choice.handler) {
      case kPick:
        if (window.cur_item < names.size()) chosen = names[window.cur_item];
        done = true;
        break;
      case kShell:
        DosShell(net);
        break;
      case kLeave:
        done = true;
        break;
      default:
        break;
    }
  }
  net.windows.Close(window);
  return chosen;
}

bool SendMail(Net& net, const SelectedServer& server, MailSource source,
              std::string_view default_comment) {
  // The source is closed on every way out.
  struct CloseSource {
    Dos& dos;
    std::optional<uint16_t> file;
    ~CloseSource() {
      if (file) static_cast<void>(dos.Close(*file));
    }
  } close_source{net.dos, source.file};
  if (source.file) {
    const DosResult<uint32_t> size = FileSize(net.dos, *source.file);
    if (!size.ok() || size.value == 0) {
      NotSent(net, kFileNotSent, "File not sent", size.ok() ? kInvalidData : size.error);
      return false;
    }
  }

  const std::optional<std::string> addressee = AskAddressee(net, server.path);
  if (!addressee) return false;
  std::string comment;
  const EditOptions comment_options{.help_id = "MK"};
  if (net.dialogs
          .PromptWithDefault("Enter a Comment:", default_comment, comment, kCommentLength,
                             comment_options)
          .character != kEnter) {
    return false;
  }

  const std::string user(server.account.UA_name.view());
  QUEUE_ENTRY entry{};
  entry.QE_type = kQueueMail;
  entry.QE_output_control = source.voice ? kQueueVoiceMail : 0;
  entry.QE_copies = 1;
  entry.QE_destination.Assign(*addressee);
  entry.QE_comment.Assign(comment);

  DosError error = kNoDosError;
  std::string_view failure = "File not sent";
  uint16_t event = kFileNotSent;
  {
    const Working working(net);
    // What the queue holds already, so that a mail that could not be finished is found again.
    const uint32_t newest = NewestMail(net.dos, server.path, user, 0, nullptr);
    const DosResult<uint16_t> created = net.dos.CreateNew(Concat(server.path, "\\@MAIL"));
    if (!created.ok()) {
      error = created.error;
      failure = "No mail can be sent";
      event = kNoMailSent;
    } else {
      error = net.dos.SetRawMode(created.value);
      if (error == kNoDosError) error = SetQueueEntry(net.dos, created.value, entry);
      uint32_t total = 0;
      if (error == kNoDosError) error = WriteData(net.dos, created.value, source, &total);
      const DosError closed = net.dos.Close(created.value);
      if (error == kNoDosError) error = closed;
      if (error == kNoDosError && total == 0) error = kInvalidData;
      if (error != kNoDosError) {
        // A mail without its addressee or its whole text is not sent: it leaves the queue.
        std::optional<uint32_t> left;
        static_cast<void>(NewestMail(net.dos, server.path, user, newest, &left));
        if (left) static_cast<void>(ControlQueue(net.dos, server.path, kDeleteJob, *left));
      }
    }
  }
  if (error != kNoDosError) {
    NotSent(net, event, failure, error);
    return false;
  }
  // The notice is the network's courtesy: whether it arrives does not change the mail.
  static_cast<void>(SendNetworkMessage(
      net.dos,
      NewMailNotice(*addressee, server.path, server.account.UA_name.view(), source.voice)));
  return true;
}

void CreateMail(Net& net, const SelectedServer& server) {
  std::vector<MenuItem> items = kCreateItems;
  if (!net.voice.can_record()) items.resize(kItemsWithoutRecording);
  char chosen = 0;
  {
    ScopedBlock texts(net.dos, kMenuBytes);
    if (!texts) return net.dialogs.ShowDosError(dos::kDosNoMemory, kNoMessage);
    const std::optional<size_t> picked =
        RunMenu(net, texts->at, " Creating a Mail Message...", "MN", items, 38, 7);
    if (!picked) return;
    chosen = items[*picked].key;
  }
  switch (chosen) {
    case 'U': {
      std::string text = EditText(net);
      if (!text.empty()) static_cast<void>(SendMail(net, server, {.text = std::move(text)}));
      break;
    }
    case 'T': {
      const std::optional<std::string> edited = EditWithOwnEditor(net);
      if (!edited) break;
      const DosResult<uint16_t> opened = net.dos.Open(*edited, kReadDenyReadWrite);
      if (!opened.ok()) {
        NotSent(net, kFileNotSent, "File not sent", opened.error);
        break;
      }
      static_cast<void>(SendMail(net, server, {.file = opened.value}));
      break;
    }
    case 'S':
    case 'V':
      if (std::optional<MailSource> source = FileSource(net, chosen == 'V')) {
        static_cast<void>(SendMail(net, server, std::move(*source)));
      }
      break;
    case 'R':
      SendRecording(net, server);
      break;
    default:
      break;
  }
}

}  // namespace qm::net
