// The main menu's "Send and Receive Mail": an outside mail program when the settings name one,
// else the built-in mail of a server's "@MAIL": the user's incoming and outgoing mail, each
// mail's options (read or listen, forward, copy, print, delete) and the creation of new mail.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "dos/net/files/files.h"
#include "dos/net/files/scoped_block.h"
#include "dos/net/frame/config.h"
#include "dos/net/frame/functions.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/jobs/menu.h"
#include "dos/net/jobs/queue_calls.h"
#include "dos/net/jobs/queue_walk.h"
#include "dos/net/mail/mail_lines.h"
#include "dos/net/mail/send.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/voice/voice.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

constexpr uint16_t kNoMailResource = 0x238;
constexpr uint16_t kNoVoiceCard = 0x239;
constexpr uint16_t kCannotPlay = 0x23A;
constexpr uint16_t kFileNotSent = 0x23B;
constexpr uint16_t kFileNotCopied = 0x257;
constexpr DosError kFileNotFound = 2;
constexpr uint8_t kReadDenyWrite = 0x20;
constexpr uint16_t kLeftPressed = 0x01, kLeftReleased = 0x02;
constexpr Key kTabKey{kTab, 0x0F};

// ---------------------------------------------------------------------------------------------
// The lists: mail lines one behind the other in DOS memory, each list ended by a line of kind
// kEndOfMail. Date and time, the name from column 22, "(V)" from 39, the comment from 43.

const DisplayProgram kMailRows{
    op::Label("line"),
    op::StopIfEqual(kEndOfMail),
    op::Skip(static_cast<int8_t>(offsetof(MailLine, date))),
    op::TabTo(0),
    op::DosDate(),
    op::Text(" "),
    op::DosTime(),
    op::TabTo(22),
    op::Field(16),
    op::TabTo(39),
    op::JumpIfEqual(1, "voice"),
    op::Text("   "),
    op::Jump("comment"),
    op::Label("voice"),
    op::Text("(V)"),
    op::Label("comment"),
    op::Skip(1),
    op::TabTo(43),
    op::Field(40),
    op::Skip(static_cast<int8_t>(sizeof(MailLine) - offsetof(MailLine, sequence))),
    op::EndRow(),
    op::Jump("line"),
};

enum : Handler {
  kOptions = kFirstHandler,
  kCreate,
  kDelete,
  kSwitch,
  kAllOrMine,
  kUpdate,
  kShell,
  kLeave,
};

const HotKeys kListKeys{
    .by_scan = {{scan::kIns, kCreate}, {scan::kDel, kDelete}, {scan::kF6, kShell}},
    .by_character = {{kEnter, kOptions}, {kTab, kSwitch}, {' ', kUpdate}, {kEsc, kLeave}},
};
// With the M privilege: F8 between the user's own mail and all of the server's.
const HotKeys kPrivilegedListKeys{
    .by_scan = {{scan::kIns, kCreate},
                {scan::kDel, kDelete},
                {scan::kF8, kAllOrMine},
                {scan::kF6, kShell}},
    .by_character = {{kEnter, kOptions}, {kTab, kSwitch}, {' ', kUpdate}, {kEsc, kLeave}},
};

std::string ListStatusLine(bool privileged, bool all) {
  if (all) {
    return StatusLine({{"Enter", kEnterKey, "-Options"},
                       {"Ins/Del", Key{0, scan::kIns}, "-Add/Delete"},
                       {"F8", Key{0, scan::kF8}, "-View Mine"},
                       {"Space", kSpaceKey, "-Update"},
                       {"Esc", kEscKey, "-Exit"}});
  }
  if (privileged) {
    return StatusLine({{"Enter", kEnterKey, "-Options"},
                       {"Ins/Del", Key{0, scan::kIns}, "-Add/Delete"},
                       {"Tab", kTabKey, "-Switch"},
                       {"F8", Key{0, scan::kF8}, "-View All"},
                       {"Space", kSpaceKey, "-Update"}});
  }
  return StatusLine({{"Enter", kEnterKey, "-Options"},
                     {"Ins/Del", Key{0, scan::kIns}, "-Add/Delete"},
                     {"Tab", kTabKey, "-Switch"},
                     {"Space", kSpaceKey, "-Update"},
                     {"Esc", kEscKey, "-Exit"}});
}

// ---------------------------------------------------------------------------------------------
// " Description of Mail" over the entry as the server gave it, and the " Mail Options" menu
// below it: items as NUL-ended texts behind each other, ended by 0xFF.

const DisplayProgram kDescriptionRows{
    op::SetWidth(0),
    op::Text("To: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_destination)),
    op::Field(16),
    op::EndRow(),
    op::Text("From: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_user)),
    op::Field(16),
    op::EndRow(),
    op::Text("Date: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_date)),
    op::DosDate(),
    op::Text(" "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_time)),
    op::DosTime(),
    op::EndRow(),
    op::Text("Size: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_size)),
    op::Decimal(4),
    op::EndRow(),
    op::Text("Comment: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_comment)),
    op::Field(46),
    op::EndRow(),
    op::Stop(),
};

WindowDescriptor DescriptionWindow(FarPointer entry) {
  return {.col = 9,
          .row = 3,
          .width = 58,
          .rows = 5,
          .draw_only = true,
          .data = entry,
          .program = &kDescriptionRows,
          .title = " Description of Mail",
          .help_id = "MO",
          .mouse_options = kMouseNoSelect};
}

// The " Mail Options" items: a voice mail is listened to and not printed.
const std::vector<MenuItem> kTextMailItems{{'R', "|R|ead Mail"},
                                           {'F', "|F|orward Copy of Mail"},
                                           {'C', "|C|opy Mail to File"},
                                           {'P', "|P|rint Mail"},
                                           {'D', "|D|elete Mail"}};
const std::vector<MenuItem> kVoiceMailItems{{'L', "|L|isten to Mail"},
                                            {'F', "|F|orward Copy of Mail"},
                                            {'C', "|C|opy Mail to File"},
                                            {'D', "|D|elete Mail"}};

// ---------------------------------------------------------------------------------------------
// The screen.

// The lines that fit one segment with the two end marks.
constexpr size_t kMostLines = 900;
constexpr uint32_t kLinesBytes = (kMostLines + 2) * sizeof(MailLine);
constexpr uint32_t kMenuBytes = 512;

class MailScreen {
 public:
  MailScreen(Net& net, SelectedServer server, FarPointer lines, FarPointer entry, FarPointer menu)
      : net_(net), server_(std::move(server)), lines_(lines), entry_(entry), menu_(menu) {}

  void Run() {
    {
      const Working working(net_);
      if (ReadAccount(net_, server_.path, &server_.account) == kNoDosError) {
        privilege_ = server_.account.UA_privilege;
      }
    }
    Read();
    for (;;) {
      Layout();
      if (!all_) {
        WindowDescriptor& other = current_ == 0 ? lower_ : upper_;
        other.draw_only = true;
        static_cast<void>(net_.windows.Draw(other));
      }
      WindowDescriptor& window = Active();
      window.draw_only = false;
      const Choice choice = net_.windows.Draw(window);
      const std::vector<MailLine>& list = current_ == 0 ? lists_.incoming : lists_.outgoing;
      const MailLine* line = window.cur_item < list.size() ? &list[window.cur_item] : nullptr;
      bool again = true;
      switch (choice.handler) {
        case kOptions:
          if (line == nullptr) {
            net_.screen.Beep();
            again = false;
          } else {
            again = Options(*line);
          }
          break;
        case kDelete:
          if (line == nullptr) {
            net_.screen.Beep();
            again = false;
          } else {
            again = Delete(*line);
          }
          break;
        case kCreate:
          CreateMail(net_, server_);
          break;
        case kSwitch:
          // The current list opens last, on top, where the mouse's events go.
          if (!all_) {
            Close();
            current_ = 1 - current_;
          }
          again = false;
          break;
        case kAllOrMine:
          all_ = !all_;
          current_ = 0;
          Close();
          break;
        case kShell:
          DosShell(net_);
          again = false;
          break;
        case kLeave:
          Close();
          return;
        case kUpdate:
        default:
          break;
      }
      if (again) Read();
    }
  }

 private:
  bool privileged() const { return (privilege_ & kPrivilegeM) != 0; }
  std::string user() const { return std::string(server_.account.UA_name.view()); }
  WindowDescriptor& Active() { return current_ == 0 ? upper_ : lower_; }

  void Close() {
    if (lower_.open) net_.windows.Close(lower_);
    if (upper_.open) net_.windows.Close(upper_);
  }

  void Read() {
    {
      const Working working(net_);
      lists_ = ReadMail(net_.dos, server_.path, user(), all_, kMostLines);
    }
    Place();
    SetFunctionTitle(net_, Concat("Viewing ", all_ ? "All " : "My ", "Mail on Computer "),
                     server_.path);
  }

  // The incoming lines and their end mark, then the outgoing ones and theirs.
  void Place() {
    std::optional<MutableBytes> area = net_.dos.At(lines_, kLinesBytes);
    if (!area) return;
    std::ranges::fill(*area, 0);
    size_t at = 0;
    const auto put = [&](const std::vector<MailLine>& lines) {
      for (const MailLine& line : lines) {
        std::memcpy(area->data() + at, &line, sizeof line);
        at += sizeof line;
      }
      const MailLine end;
      std::memcpy(area->data() + at, &end, sizeof end);
      at += sizeof end;
    };
    put(lists_.incoming);
    outgoing_at_ = static_cast<uint32_t>(at);
    put(lists_.outgoing);
  }

  void Layout() {
    const bool was_all = upper_.rows == kAllRows;
    if (was_all != all_) Close();
    Fill(upper_, all_ ? kAllRows : kListRows, 1, lines_, lists_.incoming.size(),
         all_ ? "All Incoming Mail     From                 Comment"
              : "INcoming Mail         From                 Comment");
    upper_.mouse_regions.clear();
    if (!all_) {
      Fill(lower_, kListRows, 13, lines_ + outgoing_at_, lists_.outgoing.size(),
           "OUTgoing Mail         To                   Comment");
      // A click on the other list switches to it, as Tab does.
      upper_.mouse_regions = {EndOfSwitch(), SwitchRegion(lower_)};
      lower_.mouse_regions = {EndOfSwitch(), SwitchRegion(upper_)};
    }
  }

  MouseRegion SwitchRegion(const WindowDescriptor& other) {
    return {.left = other.col,
            .top = other.row,
            .right = other.col + other.width + 1,
            .bottom = other.row + other.rows + 3,
            .events = kLeftPressed,
            .handler = [this](const MouseEvent&) {
              Registers key;
              key.set_ah(0x05);
              key.cx = kTabKey.code();
              net_.dos.Int(0x16, key);
              switching_ = true;
              return true;
            }};
  }

  // The release of the click that switched lists chooses nothing in the list it opened.
  MouseRegion EndOfSwitch() {
    return {.left = 0,
            .top = 0,
            .right = kScreenColumns - 1,
            .bottom = kScreenRows - 1,
            .events = kLeftReleased,
            .handler = [this](const MouseEvent&) { return std::exchange(switching_, false); }};
  }

  void Fill(WindowDescriptor& window, uint8_t rows, uint8_t row, FarPointer data, size_t count,
            std::string_view title) {
    window.col = 0;
    window.row = row;
    window.width = 78;
    window.rows = rows;
    window.data = data;
    window.program = &kMailRows;
    window.hot_keys = privileged() ? &kPrivilegedListKeys : &kListKeys;
    window.enter = EnterMode::kHotKeys;
    window.title = std::string(title);
    window.status_line = ListStatusLine(privileged(), all_);
    window.help_id = "ML";
    const auto last = static_cast<uint16_t>(std::max<size_t>(count, 1) - 1);
    window.cur_item = std::min(window.cur_item, last);
    window.top_item = std::min(window.top_item, window.cur_item);
  }

  // The entry of a line read again by its index, as long as it is still the same mail;
  // otherwise error 2, and the lists are read again.
  std::optional<QUEUE_ENTRY> Reread(const MailLine& line) {
    DosResult<QUEUE_ENTRY> entry;
    {
      const Working working(net_);
      entry = QueueEntryAt(net_.dos, server_.path, line.queue_index);
    }
    if (entry.ok() && (entry.value.QE_type != kQueueMail ||
                       uint32_t{entry.value.QE_sequence} != uint32_t{line.sequence})) {
      entry.error = kFileNotFound;
    }
    if (!entry.ok()) {
      net_.dialogs.ShowDosError(entry.error, kNoMessage);
      return std::nullopt;
    }
    if (std::optional<MutableBytes> area = net_.dos.At(entry_, sizeof(QUEUE_ENTRY))) {
      std::memcpy(area->data(), &entry.value, sizeof(QUEUE_ENTRY));
    }
    return entry.value;
  }

  // Without the M privilege a user deletes the mail they sent, and mail they received that was
  // addressed to them alone.
  bool MayDelete(const QUEUE_ENTRY& entry) const {
    if (privileged() || SameName(entry.QE_user.view(), user())) return true;
    return entry.QE_destination.view().find('*') == std::string_view::npos;
  }

  // True when the lists are to be read again.
  bool Delete(const MailLine& line) {
    const std::optional<QUEUE_ENTRY> entry = Reread(line);
    if (!entry) return true;
    return DeleteEntry(*entry);
  }

  bool DeleteEntry(const QUEUE_ENTRY& entry) {
    if (!MayDelete(entry)) {
      net_.screen.Beep();
      return false;
    }
    if (!net_.dialogs.Confirm("Press Enter to Delete the Mail Message (Esc to Cancel Delete)")) {
      return false;
    }
    DosError error = kNoDosError;
    {
      const Working working(net_);
      error = ControlQueue(net_.dos, server_.path, kDeleteJob, entry.QE_sequence);
    }
    if (error != kNoDosError) net_.dialogs.ShowDosError(error, kNoMessage);
    return true;
  }

  // The description and the options of one mail; true when the lists are to be read again.
  bool Options(const MailLine& line) {
    const std::optional<QUEUE_ENTRY> entry = Reread(line);
    if (!entry) return true;
    const bool voice = (entry->QE_output_control & kQueueVoiceMail) != 0;
    const std::vector<MenuItem>& items = voice ? kVoiceMailItems : kTextMailItems;
    WindowDescriptor description = DescriptionWindow(entry_);
    static_cast<void>(net_.windows.Draw(description));
    const std::optional<size_t> picked = RunMenu(net_, menu_, " Mail Options", "MO", items, 26, 13);
    net_.windows.Close(description);
    if (!picked) return false;
    const char chosen = items[*picked].key;
    if (chosen == 'D') return DeleteEntry(*entry);
    if (chosen == 'R') {
      ViewEntry(net_, server_.path, *entry);
      return false;
    }
    const std::optional<std::string> source = SpooledFilePath(server_.path, *entry);
    switch (chosen) {
      case 'L':
        Listen(source);
        return false;
      case 'F':
        return Forward(source, *entry, voice);
      case 'C':
      case 'P':
        if (!source) {
          RaiseEvent(net_, kFileNotCopied, dos::kDosPathNotFound);
          net_.dialogs.ShowDosError(dos::kDosPathNotFound, "File not copied");
        } else if (chosen == 'C') {
          static_cast<void>(CopyToFile(
              net_, *source, "Enter the Pathname Where You Want to Copy the Mail Message:", 66,
              kFileNotCopied));
        } else {
          static_cast<void>(CopyToPort(net_, *source, kFileNotCopied));
        }
        return false;
      default:
        return false;
    }
  }

  void Listen(const std::optional<std::string>& source) {
    if (!net_.voice.can_play()) {
      RaiseEvent(net_, kNoVoiceCard);
      net_.dialogs.ShowError("Quillmesh Voice Card Not Installed (Press ESC to Continue)");
      return;
    }
    const DosResult<uint16_t> file = source ? net_.dos.Open(*source, kReadDenyWrite)
                                            : DosResult<uint16_t>{.error = dos::kDosPathNotFound};
    if (!file.ok()) {
      RaiseEvent(net_, kCannotPlay, file.error);
      net_.dialogs.ShowDosError(file.error, "Mail cannot be played");
      return;
    }
    PlayVoice(net_, net_.voice, file.value);
    static_cast<void>(net_.dos.Close(file.value));
  }

  // The mail's file is opened first; the new mail keeps its voice flag and offers its comment.
  bool Forward(const std::optional<std::string>& source, const QUEUE_ENTRY& entry, bool voice) {
    const DosResult<uint16_t> file = source ? net_.dos.Open(*source, kReadDenyWrite)
                                            : DosResult<uint16_t>{.error = dos::kDosPathNotFound};
    if (!file.ok()) {
      RaiseEvent(net_, kFileNotSent, file.error);
      net_.dialogs.ShowDosError(file.error, "File not sent");
      return false;
    }
    return SendMail(net_, server_, {.file = file.value, .voice = voice}, entry.QE_comment.view());
  }

  static constexpr uint8_t kListRows = 7;
  static constexpr uint8_t kAllRows = 19;

  Net& net_;
  SelectedServer server_;
  const FarPointer lines_, entry_, menu_;
  uint8_t privilege_ = 0;
  bool all_ = false;
  int current_ = 0;
  bool switching_ = false;
  uint32_t outgoing_at_ = 0;
  MailLists lists_;
  WindowDescriptor upper_, lower_;
};

void SendAndReceiveMail(Net& net) {
  if (net.config.ReadYesNo("E-MAIL", "EXTERNALMAIL") == YesNo::kYes) {
    return LaunchConfiguredProgram(net, "E-MAIL");
  }
  ScopedBlock lines(net.dos, kLinesBytes);
  ScopedBlock entry(net.dos, sizeof(QUEUE_ENTRY));
  ScopedBlock menu(net.dos, kMenuBytes);
  if (!lines || !entry || !menu) return net.dialogs.ShowDosError(dos::kDosNoMemory, kNoMessage);
  std::optional<SelectedServer> server = ChooseServer(net, " Mail Services at:", Needs::kMail);
  if (!server) return;
  if (!net.dos.FindFirst(Concat(server->path, "\\@MAIL"), 0x16).ok()) {
    RaiseEvent(net, kNoMailResource);
    static_cast<void>(net.dialogs.Confirm(
        "A Mail Resource Does Not Exist on this Server (Press Enter to Continue)"));
    return;
  }
  MailScreen screen(net, std::move(*server), lines->at, entry->at, menu->at);
  screen.Run();
  RestoreTitle(net);
}

}  // namespace

NET_MENU_FUNCTION(kMail, SendAndReceiveMail);

}  // namespace qm::net
