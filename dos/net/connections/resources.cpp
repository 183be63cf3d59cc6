// The list of a server's shared directories or devices that the user picks from.

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "dos/net/connections/resource_list.h"
#include "dos/net/connections/resources.h"
#include "dos/net/files/scoped_block.h"
#include "dos/net/frame/net.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/servers/servers.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

// Each resource is a record of 96 bytes: its name (13 characters and a NUL), its description
// at 15, its kind at 79, sub-kind at 81 and the user's rights at 82. The first record holds the
// header, marked 0xFE; a record whose first byte is 0 ends the list.
constexpr int kLineSize = 96;
// The list is held to 40960 bytes, which gives 40960 / 96 = 426 whole records; 64 bytes are left
// over.
constexpr uint32_t kListSize = 40960;
constexpr uint32_t kMostLines = kListSize / kLineSize;
constexpr int kNameAt = 0, kDescriptionAt = 15, kKindAt = 79, kSubKindAt = 81, kRightsAt = 82;

// A move of the read pointer within a record.
Op Move(int distance) { return op::Skip(static_cast<int8_t>(distance)); }
constexpr uint8_t kHeaderMark = 0xFE;

// The rights of a resource as letters, a "-" for each right not granted; the read pointer
// stays on the rights word.
#define NET_RIGHT(letter, mask) op::FlagWord(letter, mask)

// The moves in each branch must add up to one record, or the following rows are read out of step.
// A resource row reads 13 bytes, moves 69 on to the rights at 82, goes back 67 to the description
// at 15, reads 64 and moves 17: 96 in all. The header row takes 1 + 64 + 31 = 96. A move is cast
// to a signed byte, so a distance must stay within -128 to 127.
const DisplayProgram kOwnServerRows{
    op::Label("line"),
    op::StopIfEqual(0),
    op::JumpIfEqual(kHeaderMark, "header"),
    op::TabTo(1),
    op::Field(13),
    Move(kRightsAt - 13),
    op::TabTo(15),
    NET_RIGHT('R', 0x8000),
    NET_RIGHT('W', 0x4000),
    NET_RIGHT('C', 0x2000),
    NET_RIGHT('M', 0x1000),
    NET_RIGHT('L', 0x0800),
    NET_RIGHT('D', 0x0400),
    NET_RIGHT('K', 0x0200),
    NET_RIGHT('N', 0x0100),
    NET_RIGHT('E', 0x0080),
    NET_RIGHT('A', 0x0020),
    NET_RIGHT('I', 0x0010),
    NET_RIGHT('P', 0x0040),
    Move(kDescriptionAt - kRightsAt),
    op::TabTo(30),
    op::Field(64),
    Move(kLineSize - kDescriptionAt - 64),
    op::Jump("next"),
    op::Label("header"),
    op::Skip(1),
    op::TabTo(1),
    op::Field(64),
    Move(kLineSize - 65),
    op::Label("next"),
    op::EndRow(),
    op::Jump("line"),
};

// The same walk without the rights column, so the description takes column 15: 13 + 2 + 64 + 17 =
// 96.
const DisplayProgram kOtherServerRows{
    op::Label("line"), op::StopIfEqual(0),  op::JumpIfEqual(kHeaderMark, "header"),
    op::TabTo(1),      op::Field(13),       Move(kDescriptionAt - 13),
    op::TabTo(15),     op::Field(64),       Move(kLineSize - kDescriptionAt - 64),
    op::Jump("next"),  op::Label("header"), op::Skip(1),
    op::TabTo(1),      op::Field(64),       Move(kLineSize - 65),
    op::Label("next"), op::EndRow(),        op::Jump("line"),
};

#undef NET_RIGHT

const HotKeys kResourceKeys{.by_character = {{kEsc, kReturnHandler}}};

constexpr Handler kSelect = kFirstHandler;

// `lines` must stay allocated until the window is closed, since the window refers to the records
// by their address.
WindowDescriptor ResourceWindow(const SelectedServer& server, FarPointer lines, size_t count) {
  WindowDescriptor window;
  window.col = 1;
  window.row = 3;
  window.width = 76;
  window.rows = 14;
  window.title = Concat("Shared Directories/Devices on Server ", server.path);
  // The title holds the server's path, which is to be shown as it stands and not read as markup.
  window.title_markup = Markup::kNone;
  window.status_line =
      StatusLine({{"Enter", kEnterKey, "-Select a Directory or Device on the Server"},
                  {"Esc", kEscKey, "-Exit"},
                  {"F1", kF1Key, "-Help"}});
  window.help_id = "CR";
  // Servers of this system have a rights column; the header text built in ChooseResource makes the
  // same distinction, and the two must agree.
  window.program = server.kind == kThisSystem ? &kOwnServerRows : &kOtherServerRows;
  window.hot_keys = &kResourceKeys;
  window.data = lines;
  window.enter = EnterMode::kItems;
  // Item 0 is the header record, so there is one handler more than there are resources. The header
  // cannot be selected and the cursor starts on item 1, the first resource.
  window.item_handlers.assign(count + 1, kSelect);
  window.item_handlers[0] = kNotSelectable;
  window.cur_item = 1;
  return window;
}

// A server's names are its resources: directories, and devices whose names start with "@".
constexpr uint8_t kSearchAttributes = 0x16;
// Left out of the device list although its name starts with "@".
constexpr std::string_view kMailDevice = "@MAIL";
constexpr uint16_t kNoPrinters = 0x235, kNoScreens = 0x253, kNoKeyboards = 0x255,
                   kNoResources = 0x256;

// The resources of a server of this system: a search of its names, and the information of
// each from the server.
std::vector<SharedResource> OwnServerResources(Net& net, const SelectedServer& server,
                                               const ResourceFilter& filter) {
  // Works in two passes: the search collects names, then one call for each name fetches its
  // information. A name whose call fails is left out and the others still go in.
  std::vector<SharedResource> found;
  const std::string pattern =
      Concat(server.path, "\\", filter.directories ? "?" : "@", "???????.???");
  ScopedBlock reply(net.dos, kResourceInformation);
  if (!reply) return found;
  // The names first: the information calls must not come between a search's steps.
  std::vector<std::string> names;
  for (DosResult<FoundFile> file = net.dos.FindFirst(pattern, kSearchAttributes);
       file.ok() && names.size() < kMostLines; file = net.dos.FindNext()) {
    // Upper case first, so that the comparison with "@MAIL" does not depend on how the name was
    // returned.
    const std::string name = ToUpper(file.value.name);
    // The test for a leading dot drops the "." and ".." entries of a directory search.
    if (name.empty() || name.starts_with('.') || name == kMailDevice) continue;
    // Equal values mean the wrong type: a name with "@" when directories are wanted, or one
    // without it when devices are.
    if (filter.directories == name.starts_with('@')) continue;
    names.push_back(name);
  }
  for (const std::string& name : names) {
    std::optional<MutableBytes> bytes = net.dos.At(reply->at, kResourceInformation);
    if (!bytes) break;
    // The buffer serves every name, so it is cleared to keep a short reply from showing the bytes
    // of the one before.
    std::fill(bytes->begin(), bytes->end(), 0);
    const std::string path = Concat(server.path, "\\", name);
    // ES:DI points to the path in scratch memory and DS:SI to the reply block; BX gives the
    // reply's size.
    const FarPointer path_at = net.dos.scratch().at;
    if (!net.dos.PutString(path_at, path)) continue;
    Registers registers;
    registers.ax = 0x5FA8;
    registers.bx = kResourceInformation;
    registers.es = path_at.segment;
    registers.di = path_at.offset;
    registers.ds = reply->at.segment;
    registers.si = reply->at.offset;
    if (net.dos.Call21(registers) != kNoDosError) continue;
    // CX comes back as the length of the reply and is capped at 173, so ResourceOf is not told of
    // more bytes than the buffer has.
    SharedResource resource =
        ResourceOf(name, *bytes, std::min(registers.cx, kResourceInformation));
    if (Admits(filter, resource, true)) found.push_back(std::move(resource));
  }
  return found;
}

// A server of another kind: its share list, or, when it gives none, the name (and password)
// that the user types.
std::vector<SharedResource> OtherServerResources(Net& net, const SelectedServer& server,
                                                 const ResourceFilter& filter, bool* typed) {
  // If the block, the path or the call fails, control falls through to the prompts below.
  ScopedBlock buffer(net.dos, kShareListSize);
  if (buffer) {
    const FarPointer path_at = net.dos.scratch().at;
    if (net.dos.PutString(path_at, server.path)) {
      Registers registers;
      registers.ax = 0x5F8E;
      registers.bx = 0;
      registers.cx = kShareListSize;
      registers.es = path_at.segment;
      registers.di = path_at.offset;
      registers.ds = buffer->at.segment;
      registers.si = buffer->at.offset;
      // A call that succeeds settles the matter, even when no share passes the filter: the result
      // is then empty, `*typed` stays false and ChooseResource reports that nothing is available.
      if (net.dos.Call21(registers) == kNoDosError) {
        std::optional<MutableBytes> reply = net.dos.At(buffer->at, kShareListSize);
        std::vector<SharedResource> shares;
        if (reply) {
          for (SharedResource& share : SharesOf(*reply, filter.directories)) {
            // False tells Admits that the rights of these shares are not known.
            if (Admits(filter, share, false)) shares.push_back(std::move(share));
          }
        }
        return shares;
      }
    }
  }
  *typed = true;
  const std::optional<std::string> name = PromptText(net, "Enter the Resource Name:", "", 12);
  if (!name) return {};
  SharedResource resource;
  resource.name = ToUpper(*name);
  // The typed name does not go through Admits; its kind follows from what the filter asks for, 0
  // for a directory and kOtherServer for a device.
  resource.kind = filter.directories ? 0 : kOtherServer;
  // A server of kind 2 gets no password prompt. For the others an empty password is accepted,
  // while leaving the prompt drops the name as well.
  if (server.kind != 2) {
    const std::optional<std::string> password =
        PromptText(net, "Enter the Resource Password:", "", 16, /*allow_empty=*/true,
                   /*hidden=*/true);
    if (!password) return {};
    resource.password = *password;
  }
  return {std::move(resource)};
}

// The message follows the filter, not the server. Kinds of just 0xFFFC give the screen text, a
// list that contains 0 gives the printer text, and an empty list keeps the general one. For
// directories no event is raised.
void NoneAvailable(Net& net, const ResourceFilter& filter) {
  if (filter.directories) return net.dialogs.ShowError("No directory resources available.");
  const auto only = [&](uint16_t kind) {
    return filter.kinds.size() == 1 && filter.kinds[0] == kind;
  };
  uint16_t event = kNoResources;
  std::string_view text = "No resources available.";
  if (only(kScreenDevice)) {
    event = kNoScreens;
    text = "No screen resources available.";
  } else if (only(kKeyboardDevice)) {
    event = kNoKeyboards;
    text = "No keyboard resources available.";
  } else if (std::find(filter.kinds.begin(), filter.kinds.end(), 0) != filter.kinds.end()) {
    event = kNoPrinters;
    text = "No printer resources available.";
  }
  RaiseEvent(net, event);
  net.dialogs.ShowError(text);
}

// Words are stored low byte first: rights of 0x8000 put 0x00 at 82 and 0x80 at 83.
void PutLine(Dos& dos, FarPointer at, const SharedResource& resource) {
  std::optional<MutableBytes> line = dos.At(at, kLineSize);
  if (!line) return;
  // Clearing the record first supplies the NULs after the texts, as `put` copies characters alone.
  std::fill(line->begin(), line->end(), 0);
  const auto put = [&](uint32_t offset, std::string_view text, size_t size) {
    const std::string_view cut = text.substr(0, size);
    std::copy(cut.begin(), cut.end(), line->begin() + offset);
  };
  put(kNameAt, resource.name, 13);
  // Cut to 63 characters, so that byte 78, the last before the kind, stays NUL.
  put(kDescriptionAt, resource.description, 63);
  (*line)[kKindAt] = static_cast<uint8_t>(resource.kind);
  (*line)[kKindAt + 1] = static_cast<uint8_t>(resource.kind >> 8);
  (*line)[kSubKindAt] = resource.sub_kind;
  (*line)[kRightsAt] = static_cast<uint8_t>(resource.rights);
  (*line)[kRightsAt + 1] = static_cast<uint8_t>(resource.rights >> 8);
}

}  // namespace

std::optional<SharedResource> ChooseResource(Net& net, const SelectedServer& server,
                                             const ResourceFilter& filter) {
  // Tells an empty result after a prompt, which needs no message, from a server with nothing to
  // offer.
  bool typed = false;
  std::vector<SharedResource> resources;
  {
    Working working(net);
    if (server.kind == kThisSystem) resources = OwnServerResources(net, server, filter);
  }
  // Runs after `working` has gone out of scope, because this path may prompt the user.
  if (server.kind != kThisSystem) resources = OtherServerResources(net, server, filter, &typed);
  if (resources.empty()) {
    if (!typed) NoneAvailable(net, filter);
    return std::nullopt;
  }
  if (resources.size() == 1) return resources.front();

  // Two of the 426 records are kept back, so at most 424 resources are listed and any further ones
  // are dropped.
  resources.resize(std::min<size_t>(resources.size(), kMostLines - 2));
  // Two records more than there are resources; with 424 of them that is 426 * 96 = 40896 bytes,
  // still within kListSize.
  ScopedBlock lines(net.dos, static_cast<uint32_t>((resources.size() + 2) * kLineSize));
  if (!lines) {
    net.dialogs.ShowDosError(dos::kDosNoMemory, kNoMessage);
    return std::nullopt;
  }
  // Both first words are padded to 14 characters and "Access Rights  " has 15, so from column 1
  // the headings fall on columns 15 and 30, the tab stops of the rows.
  std::string header = filter.directories ? "Directory     " : "Device        ";
  header += server.kind == kThisSystem ? "Access Rights  Description" : "Description";
  if (std::optional<MutableBytes> first = net.dos.At(lines->at, kLineSize)) {
    (*first)[0] = kHeaderMark;
    // Written from byte 1, behind the mark that the row program skips.
    std::copy(header.begin(), header.end(), first->begin() + 1);
  }
  for (size_t i = 0; i < resources.size(); ++i) {
    // Record 0 is the header, so resource i goes into record i + 1.
    PutLine(net.dos, *lines + static_cast<uint32_t>((i + 1) * kLineSize), resources[i]);
  }
  WindowDescriptor window = ResourceWindow(server, lines->at, resources.size());
  std::optional<SharedResource> chosen;
  // Any other outcome draws the window again; Esc leaves `chosen` empty.
  for (;;) {
    const Choice choice = net.windows.Draw(window);
    if (choice.key.character == kEsc) break;
    // The range check keeps the header and positions past the end from becoming an index; item 1
    // is resources[0].
    if (choice.handler == kSelect && window.cur_item >= 1 && window.cur_item <= resources.size()) {
      chosen = resources[window.cur_item - 1];
      break;
    }
  }
  net.windows.Close(window);
  return chosen;
}

}  // namespace qm::net
