// A DOS program that shows NET's screen engine on a terminal, for the terminal tests and for
// looking at the windows by hand:
//   QMTNETSC [--glyphs] [--mono] [--blanker TICKS] [--pid FILE]
// It shows a menu; its items open a list, a prompt, a number prompt, a confirmation and an
// error box. With --glyphs it shows the 256 cell bytes instead, eight rows of 32 between
// brackets, until a key. --mono is NET's "M" option. "READY" on the status line says that it
// waits; "ended" is printed after its session has ended.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "dos/net/screen/dialogs.h"
#include "dos/net/screen/screen.h"
#include "dos/net/screen/window.h"
#include "dos/net/system/dos.h"
#include "platform/dos/session.h"

namespace {

using namespace qm::net;
using namespace std::string_view_literals;

// A hot letter in kMenuKeys and Enter on a menu item give the same handler value, so RunMenu's
// switch does not need to know how an item was chosen.
constexpr Handler kList = kFirstHandler, kPrompt = kFirstHandler + 1, kNumber = kFirstHandler + 2,
                  kConfirm = kFirstHandler + 3, kError = kFirstHandler + 4;

// The texts bring their own leading blank, so no TabTo is needed here as it is in kServerRows. A
// 0xFF where a row would start ends the menu.
const DisplayProgram kMenuRows{
    op::Label("next"), op::StopIfEqual(0xFF), op::String(), op::EndRow(), op::Jump("next"),
};
// The first list is for keys known by scan code and stays empty; the second goes by character,
// where a capital letter matches either case.
const HotKeys kMenuKeys{{},
                        {{kEsc, kReturnHandler},
                         {'L', kList},
                         {'P', kPrompt},
                         {'N', kNumber},
                         {'C', kConfirm},
                         {'E', kError}}};

// A list of servers' comments: foreign text, shown glyph by glyph.
const DisplayProgram kServerRows{
    op::Label("next"), op::JumpIfEqual(0xFF, "end"),
    op::TabTo(1),      op::Field(16),
    op::TabTo(18),     op::String(),
    op::EndRow(),      op::Jump("next"),
    op::Label("end"),  op::Stop(),
};
// Enter needs no entry: without item handlers it returns from the window by itself, and RunMenu
// tells it from Esc by the key's character.
const HotKeys kListKeys{{}, {{kEsc, kReturnHandler}}};

// Copies the bytes, NULs included, into a DOS memory block of their own. The block is not freed
// here, because a descriptor goes on pointing at it. A failed allocation gives an empty
// FarPointer.
FarPointer Put(Dos& dos, std::string_view bytes) {
  std::optional<DosBlock> block = dos.Allocate(static_cast<uint32_t>(bytes.size()));
  if (!block) return {};
  static_cast<void>(dos.memory().Put(block->at, qm::AsBytes(bytes)));
  return block->at;
}

// Each byte goes into its cell through Fill, so '|' or 0x01 is not taken for markup. Row 3, column
// index 1 holds byte 3 * 32 + 1 = 97, an 'a', at screen column 2, row 5. The terminal test counts
// on the first row being screen row 2.
void ShowGlyphs(Screen& screen, Windows& windows) {
  for (int row = 0; row < 8; ++row) {
    screen.Fill(0, 2 + row, '[', 0x07, 1);
    for (int i = 0; i < 32; ++i) {
      screen.Fill(1 + i, 2 + row, static_cast<uint8_t>(row * 32 + i), 0x07, 1);
    }
    screen.Fill(33, 2 + row, ']', 0x07, 1);
  }
  // READY comes last, because the terminal test reads the glyphs as soon as it sees the word.
  windows.SetStatusLine("READY");
  screen.WaitKey();
}

void RunMenu(Dos& dos, Screen& screen, Windows& windows, Dialogs& dialogs) {
  WindowDescriptor menu;
  menu.col = 1;
  menu.row = 1;
  menu.width = 38;
  menu.rows = 5;
  menu.title = " Screen Engine - Quillmesh NET";
  // After a name between bars, 0x01 starts a key code: the character, then the scan code, which a
  // click there gives. F1 has character 0 and scan code 0x3B. The sv suffix keeps the NULs, which
  // would otherwise end the string.
  menu.status_line =
      "|Enter|\x01\x0D\x00-Select Option, |Esc|\x01\x1B\x01-Exit, |F1|\x01\x00\x3B-Help READY"sv;
  // Without this the bars round the hot letters would be shown as glyphs.
  menu.own_records = true;
  menu.program = &kMenuRows;
  menu.hot_keys = &kMenuKeys;
  menu.enter = EnterMode::kItems;
  // One handler for each item, in the order of the texts in menu.data; a change to one needs the
  // same change in the other.
  menu.item_handlers = {kList, kPrompt, kNumber, kConfirm, kError};
  menu.mouse_options = kMouseCloseBox;
  menu.data = Put(dos,
                  " Show a |L|ist of Servers\0 Answer a |P|rompt\0 Give a |N|umber\0"
                  " |C|onfirm Something\0 Show an |E|rror\0\xFF"sv);

  WindowDescriptor list;
  list.col = 20;
  list.row = 6;
  list.width = 50;
  list.rows = 6;
  list.title = " Servers";
  list.status_line = "|Enter|\x01\x0D\x00-Select, |Esc|\x01\x1B\x01-Exit"sv;
  list.program = &kServerRows;
  list.hot_keys = &kListKeys;
  std::string servers;
  // A record is a name field of exactly 16 bytes and a NUL-ended comment, as kServerRows reads it.
  // "SERVER3" has 7 characters and gets 9 NULs.
  for (int i = 0; i < 14; ++i) {
    std::string name = "SERVER" + std::to_string(i);
    name.resize(16, '\0');
    servers += name;
    // Item 3 carries a bar and ends in a 0x01 that would start a key code in the program's own
    // text. As own_records is not set for this list, they must appear as glyphs.
    servers += i == 3 ? "bars | and \x01\x02 codes\x01"sv : "an ordinary comment"sv;
    servers.push_back('\0');
  }
  servers.push_back('\xFF');
  list.data = Put(dos, servers);

  // Esc leaves the loop with the menu still open, hence the Close behind it. Any other choice
  // closes the menu first, so the next window opens without it, and the next round draws it again.
  for (;;) {
    const Choice choice = windows.Draw(menu);
    if (choice.key.character == kEsc) break;
    windows.Close(menu);
    switch (choice.handler) {
      case kList: {
        const Choice picked = windows.Draw(list);
        windows.Close(list);
        if (picked.key.character == kEnter) {
          dialogs.ShowNotice("Picked item " + std::to_string(list.cur_item));
          screen.WaitKey();
          dialogs.CloseNotice();
        }
        break;
      }
      case kPrompt: {
        std::string text;
        EditOptions options;
        options.upper_case = true;
        options.forbidden = kFileNameForbidden;
        if (dialogs.Prompt("Enter the Name of the Computer You Want to Call:", text, 16, options)
                .character == kEnter) {
          dialogs.ShowNotice("You typed " + text);
          screen.WaitKey();
          dialogs.CloseNotice();
        }
        break;
      }
      case kNumber:
        // The optional tells a cancelled prompt from a number, so an entered 0 still shows "Period
        // 0".
        if (const std::optional<uint16_t> value =
                dialogs.PromptNumber("Enter the Refresh Period in Seconds (0-3600):", 5, 0, 3600)) {
          dialogs.ShowNotice("Period " + std::to_string(*value));
          screen.WaitKey();
          dialogs.CloseNotice();
        }
        break;
      case kConfirm:
        dialogs.Confirm();
        break;
      case kError:
        dialogs.ShowDosError(5, "Unable to launch program. Check QUILLMES.CFG.\0"sv, 2);
        break;
      default:
        break;
    }
  }
  windows.Close(menu);
}

int Run(bool glyphs, bool mono, uint16_t blanker) {
  qm::Result<std::unique_ptr<qm::dos::Session>> made = qm::dos::Session::Create(false);
  if (!made.ok()) return 1;
  Dos dos(**made);
  Screen screen(dos);
  screen.Init(mono);
  screen.set_blanker_ticks(blanker);
  {
    // Windows and Dialogs live in an inner block so that they are gone before Restore gives the
    // user's screen back.
    Windows windows(screen);
    Dialogs dialogs(windows);
    screen.Clear();
    screen.SetCursorShape(CursorShape::kHidden);
    windows.SetTitleLine("  Quillmesh NET                                    screen engine");
    if (glyphs) {
      ShowGlyphs(screen, windows);
    } else {
      RunMenu(dos, screen, windows, dialogs);
    }
  }
  screen.Restore();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool glyphs = false, mono = false;
  uint16_t blanker = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--glyphs") == 0) glyphs = true;
    if (std::strcmp(argv[i], "--mono") == 0) mono = true;
    // An option that lacks its value at the end of the line is ignored, as are unknown words. Text
    // that is not a number gives 0.
    if (std::strcmp(argv[i], "--blanker") == 0 && i + 1 < argc) {
      blanker = static_cast<uint16_t>(std::atoi(argv[++i]));
    }
    if (std::strcmp(argv[i], "--pid") == 0 && i + 1 < argc) {
      // The temporary stream closes at the end of the statement, so the file is complete before
      // the session starts.
      std::ofstream(argv[++i]) << getpid() << "\n";
    }
  }
  // The session is destroyed when Run returns, so "ended" goes to the terminal after it.
  const int code = Run(glyphs, mono, blanker);
  std::printf("ended\n");
  return code;
}
