/*
 * Runs the window in which a voice message is recorded or played, on top of a VoiceStream that
 * moves the data. Record and Play are key loops around NextKey, which redraws the window, steps
 * the stream while it is not paused, and returns a key only after the stream has been stopped. The
 * loops then change the stream's position, length or compression, and the next step starts a new
 * transfer from those values. The functions at the end take the buffer memory from the driver and
 * build a Recorder for a single call.
 */
#include <algorithm>
#include <cstddef>
#include <string>

#include "base/endian.h"
#include "base/fixed_text.h"
#include "dos/net/frame/net.h"
#include "dos/net/screen/dialogs.h"
#include "dos/net/screen/display_program.h"
#include "dos/net/screen/screen.h"
#include "dos/net/screen/window.h"
#include "dos/net/voice/voice.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

using namespace std::string_literals;

// With 33 cells the marker has 32 steps, and the last cell is reached only when the position
// equals the length.
constexpr uint8_t kBarCells = 33;
constexpr uint8_t kBarDot = 0xFA;
constexpr uint8_t kBarMarker = 0x18;

#pragma pack(push, 1)
// What the recorder's display program shows; it lies in DOS memory behind the stream's
// request blocks and is brought up to date before every redraw.
struct RecorderView {
  uint8_t record = 0;  // 0: play mode
  // The display program sets its place once for the mode and then takes 6 and 3 characters in a
  // row, so the compression text must follow directly.
  FixedText<6> mode;
  FixedText<3> compression;
  uint8_t bar[kBarCells] = {};
  // The program's "amount" routine reads count, minutes, separator and seconds one after the
  // other. The position and the length share it, so both groups must keep this order and stay
  // packed.
  Le32 position;
  Le16 position_minutes;
  char position_separator = ':';
  uint8_t position_seconds = 0;
  Le32 length;
  Le16 length_minutes;
  char length_separator = ':';
  uint8_t length_seconds = 0;
  uint8_t paused = 0;
};
#pragma pack(pop)
// The view has the 128 bytes behind the four request blocks, and a field added to it must still
// fit there.
static_assert(sizeof(RecorderView) <= voice::kStreamMemorySize - voice::kViewAt);

constexpr uint16_t At(size_t offset) { return static_cast<uint16_t>(offset); }

// One row a line: the mode, the bar with its scale, the position and the length, the pause.
// clang-format off
const DisplayProgram kRecorderRows{
    op::EndRow(),
    op::TabTo(2), op::Text("Mode: "), op::RecordAt(At(offsetof(RecorderView, mode))),
        op::Field(6), op::TabTo(25), op::Text("Compression: "), op::Field(3), op::EndRow(),
    op::EndRow(),
    op::RecordAt(At(offsetof(RecorderView, record))), op::JumpIfEqual(0, "play"),
    op::TabTo(5), op::Text("Minutes:"), op::EndRow(),
    op::TabTo(5), op::RecordAt(At(offsetof(RecorderView, bar))), op::Field(kBarCells), op::EndRow(),
    op::TabTo(5), op::Text("0       1       2       3       4"), op::EndRow(),
    op::Jump("numbers"),
    op::Label("play"),
    op::TabTo(5), op::Text("Message Position:"), op::EndRow(),
    op::TabTo(5), op::RecordAt(At(offsetof(RecorderView, bar))), op::Field(kBarCells), op::EndRow(),
    op::TabTo(5), op::Text("0%"), op::TabTo(20), op::Text("50%"), op::TabTo(34), op::Text("100%"),
        op::EndRow(),
    op::Label("numbers"),
    op::EndRow(),
    op::TabTo(2), op::Text("Position:"), op::TabTo(12),
        op::RecordAt(At(offsetof(RecorderView, position))), op::Call("amount"), op::EndRow(),
    op::TabTo(2), op::Text("Length:"), op::TabTo(12),
        op::RecordAt(At(offsetof(RecorderView, length))), op::Call("amount"), op::EndRow(),
    op::EndRow(),
    op::RecordAt(At(offsetof(RecorderView, paused))), op::JumpIfEqual(0, "going"),
        op::TabTo(17), op::Text("(PAUSED)"),
    op::Label("going"),
    op::EndRow(), op::EndRow(), op::EndRow(),
    op::Stop(),
    // {u32 bytes, u16 minutes, separator, u8 seconds}: the bytes, then minutes and seconds.
    op::Label("amount"),
    op::SetWidth(8), op::PadBlank(), op::Decimal(4), op::Text(" bytes"), op::TabTo(30),
    op::SetWidth(3), op::Decimal(2), op::SetWidth(0), op::Field(1),
    op::SetWidth(2), op::PadZero(), op::Decimal(1), op::PadBlank(), op::SetWidth(0),
    op::Return(),
};
// clang-format on

// The status lines: each key name is a clickable area for its key.
const std::string kRecordStatus =
    "|Enter\x01\x0D\x00|-Save, |Space\x01 \x00|-Record/Pause, |Del\x01\x00\x53|-Clear, "
    "|F2\x01\x00\x3C|-Compression, |Esc\x01\x1B\x00|-Cancel, |F1\x01\x00\x3B|-Help"s;
// The s suffix keeps the zero bytes inside the text. Made from a plain literal, the string would
// end at the first of them, in the entry for Space.
const std::string kPlayStatus =
    "|Space\x01 \x00|-Play/Pause, |Home\x01\x00\x47|-Beginning, |arrow keys/PgUp/PgDn|-Move, "
    "|Esc\x01\x1B\x00|-Exit, |F1\x01\x00\x3B|-Help"s;

WindowDescriptor RecorderWindow(FarPointer view, bool record) {
  WindowDescriptor window;
  window.col = 18;
  window.row = 3;
  window.width = 43;
  // The record and play branches of the display program each end three rows, so both modes come to
  // 13 rows in all. A row added to one branch must be added to the other and counted here and in
  // the item count.
  window.rows = 13;
  window.item_count = 13;
  window.color_set = ColorSet::kOrdinary;
  window.title = "          Voice Message Recorder";
  window.status_line = record ? kRecordStatus : kPlayStatus;
  window.help_id = "XX";
  // A panel: a click on its rows is not a choice (it would end the recording as Enter does).
  window.mouse_options = kMouseNoSelect;
  window.program = &kRecorderRows;
  window.data = view;
  return window;
}

// The marker's cell: position x 32 / length, and cell 0 for an empty message.
uint8_t MarkerCell(uint32_t position, uint32_t length) {
  // An empty message would otherwise divide by zero.
  if (length == 0) return 0;
  // The product is taken in 64 bits because a long file's position times 32 can pass 32 bits.
  // Position 16000 of 64000 gives 16000 x 32 / 64000 = cell 8, and a position beyond the length
  // stays in cell 32.
  const uint64_t cell = uint64_t{std::min(position, length)} * (kBarCells - 1) / length;
  return static_cast<uint8_t>(cell);
}

// The stream's public fields are the state shared with the key loops. They may be changed only
// while the stream is idle, which holds whenever NextKey has returned. A change made during a
// transfer would not reach the requests already submitted.
class Recorder {
 public:
  Recorder(Dialogs& dialogs, VoiceDriver& driver, DosBlock memory, uint16_t file, bool record)
      : dialogs_(dialogs),
        windows_(dialogs.windows()),
        screen_(windows_.screen()),
        dos_(screen_.dos()),
        driver_(driver),
        stream_(dos_, driver, memory, file, record),
        window_(RecorderWindow(memory + voice::kViewAt, record)) {}

  uint16_t Record();
  void Play();

 private:
  void Show();
  // Stops the stream for a key; a transfer that ran is told that it was interrupted.
  void Interrupt();
  Key NextKey();
  void Help();
  // Empties the file.
  void Truncate();
  void MoveBy(int64_t distance);

  // Members are initialised in the order of their declaration, and the windows, the screen, the
  // DOS session and the stream are each made from earlier ones, so this order must stay.
  Dialogs& dialogs_;
  Windows& windows_;
  Screen& screen_;
  Dos& dos_;
  VoiceDriver& driver_;
  VoiceStream stream_;
  WindowDescriptor window_;
  // Tells whether the user wants the stream to move, not whether it does: a key stops the stream
  // but leaves this as it was, so the transfer goes on at the next NextKey.
  bool paused_ = true;
};

void Recorder::Show() {
  RecorderView view;
  view.record = stream_.record() ? 1 : 0;
  view.mode.Assign(stream_.record() ? "RECORD" : "PLAY");
  view.compression.Assign(stream_.compression != 0 ? "ON " : "OFF");
  std::fill(std::begin(view.bar), std::end(view.bar), kBarDot);
  view.bar[MarkerCell(stream_.position, stream_.length)] = kBarMarker;
  // The same number of bytes lasts twice as long with compression. 599250 bytes are 75 seconds at
  // 7990 a second, shown as 1 minute and 15 seconds, but 150 seconds at 3995.
  const uint32_t rate = voice::kBytesPerSecond[stream_.compression != 0 ? 1 : 0];
  const char separator = screen_.time_separator();
  const auto timed = [&](uint32_t bytes, Le32& count, Le16& minutes, char& sep, uint8_t& seconds) {
    count = bytes;
    const uint32_t total = bytes / rate;
    minutes = static_cast<uint16_t>(std::min<uint32_t>(total / 60, 0xFFFF));
    sep = separator;
    seconds = static_cast<uint8_t>(total % 60);
  };
  timed(stream_.position, view.position, view.position_minutes, view.position_separator,
        view.position_seconds);
  timed(stream_.length, view.length, view.length_minutes, view.length_separator,
        view.length_seconds);
  view.paused = paused_ ? 1 : 0;
  static_cast<void>(dos_.memory().Write(window_.data, view));
  // The window opens with the first Show, so a Play that cannot read its file reports the error
  // without having opened it.
  if (!window_.open) {
    windows_.Open(window_);
    // The rows are a panel, not a list: no row is shown selected.
    window_.col_select = window_.col_text;
  }
  windows_.Refresh(window_);
}

void Recorder::Interrupt() {
  // Stop also turns a finished stream idle, but returns false for it, and then no control request
  // is sent.
  if (!stream_.Stop()) return;
  // Block 3 is kept for this request; blocks 0 and 1 belong to the buffer halves and block 2 to
  // the cancel.
  const FarPointer control = stream_.request(3);
  const FarPointer settings = dos_.scratch().at;
  // The control request's buffer, as the driver expects it.
  const uint8_t bytes[] = {0x30, 0x30, 0xFF, 0xD0, 0xD0, 0xFF};
  static_cast<void>(dos_.memory().Put(settings, bytes));
  VoiceRequest request;
  request.command = voice::kControl;
  request.buffer = settings;
  request.count = sizeof bytes;
  request.value = voice::kInterruptedValue;
  static_cast<void>(dos_.memory().Write(control, request));
  driver_.Call(control);
  // The settings lie in the shared scratch area, so the driver must be done with them before other
  // code writes there.
  driver_.WaitWhileRunning(control);
}

Key Recorder::NextKey() {
  for (;;) {
    Show();
    if (paused_) {
      // A stream that has just finished comes through here and becomes idle. Without that, Step
      // would go on reporting it as finished and Space could not start it again.
      Interrupt();
      const Key key = screen_.WaitKey();
      if (key == kRefreshKey) continue;
      return key;
    }
    if (stream_.Step()) {
      // Finished: at the end, or a read or write failed.
      paused_ = true;
      // Back to the top, so that the window shows the pause and the final position before waiting
      // for a key.
      continue;
    }
    // A tick for keys and the mouse, then the stream again; the driver keeps the sound going
    // meanwhile.
    const uint16_t refresh = screen_.refresh_ticks();
    // The short refresh makes WaitKey come back with the refresh key after a tick, so that Step is
    // called often enough to refill or save a half before the other runs out. The screen's own
    // value is put back right after.
    screen_.set_refresh_ticks(1);
    const Key key = screen_.WaitKey();
    screen_.set_refresh_ticks(refresh);
    if (key == kRefreshKey) continue;
    // Any key stops the transfer, even one that has no meaning in the window. The stream then
    // resumes from the position that Stop has left.
    Interrupt();
    return key;
  }
}

void Recorder::Help() { windows_.ShowHelp(window_); }

void Recorder::Truncate() {
  if (dos_.Seek(stream_.file(), 0, 0).ok()) {
    // A DOS write of zero bytes cuts the file off at the file pointer, which is why the seek to
    // the start must have succeeded.
    static_cast<void>(dos_.Write(stream_.file(), dos_.scratch().at, 0));
  }
  // At position 0 the compression may be changed again, and the next Space writes a new header.
  stream_.position = 0;
}

uint16_t Recorder::Record() {
  const DosResult<uint32_t> here = dos_.Seek(stream_.file(), 0, 1);
  stream_.base = (here.ok() ? here.value : 0) + voice::kHeaderSize;
  stream_.compression = 0;
  // In record mode the length is the limit and not the amount recorded: 1917613 bytes at 7990 a
  // second are 240 seconds, which matches the bar's scale of 0 to 4 minutes.
  stream_.length = voice::kLengthLimit[0];
  stream_.position = 0;
  paused_ = true;
  for (;;) {
    const Key key = NextKey();
    if (key.character == ' ') {
      paused_ = !paused_;
      if (!paused_ && stream_.position == 0) {
        // Only a recording that starts from nothing gets a header; one resumed after a pause
        // continues behind its data. If the header cannot be written, the recorder stays paused.
        if (WriteVoiceHeader(dos_, stream_.file(), stream_.compression) != kNoDosError) {
          paused_ = true;
        }
      }
    } else if (key.character == 0 && key.scan == scan::kF2) {
      // The data so far was recorded in one mode: it changes only before any.
      if (stream_.position == 0) {
        // The mode is 0 or 1 because it also indexes the limits and the byte rates.
        stream_.compression ^= 1;
        stream_.length = voice::kLengthLimit[stream_.compression];
      }
    } else if (key.character == 0 && key.scan == scan::kDel) {
      Truncate();
      // Without the pause, the next NextKey would go on recording into the emptied file, which no
      // longer has a header.
      paused_ = true;
    } else if (key.character == kEnter) {
      // Nothing is left to save here: the stop in NextKey has already written the data of the
      // request in hand.
      break;
    } else if (key.character == kEsc) {
      Truncate();
      break;
    } else if (key.character == '?' || (key.character == 0 && key.scan == scan::kF1)) {
      Help();
    }
  }
  windows_.Close(window_);
  return stream_.compression;
}

void Recorder::MoveBy(int64_t distance) {
  // no
  const int64_t moved =
      std::clamp<int64_t>(int64_t{stream_.position} + distance, 0, int64_t{stream_.length});
  // The sum is formed in signed 64 bits, so a step back past the start does not wrap: 10000 -
  // 16384 is -6384 and becomes 0.
  stream_.position = static_cast<uint32_t>(moved);
}

void Recorder::Play() {
  const DosResult<VoiceFile> layout = ReadVoiceFile(dos_, stream_.file());
  if (!layout.ok()) {
    dialogs_.ShowDosError(layout.error, "The voice message cannot be read");
    return;
  }
  stream_.base = layout.value.base;
  stream_.length = layout.value.length;
  stream_.compression = layout.value.compression;
  stream_.position = 0;
  // Playing starts at once, without waiting for Space.
  paused_ = false;
  for (;;) {
    const Key key = NextKey();
    const uint32_t length = stream_.length;
    if (key.character == ' ') {
      paused_ = !paused_;
      // Played to its end, the message starts again from the beginning.
      if (!paused_ && stream_.position >= length) stream_.position = 0;
    } else if (key.character == kEsc) {
      break;
    } else if (key.character == '?' || (key.character == 0 && key.scan == scan::kF1)) {
      Help();
    } else if (key.character == 0 || key.character == 0xE0) {
      // The separate cursor keys of an enhanced keyboard give character E0h instead of 0, with the
      // same scan codes.
      switch (key.scan) {
        case scan::kHome:
          stream_.position = 0;
          break;
        case scan::kEnd:
          stream_.position = length;
          break;
        case scan::kLeft:
          // Left and Right move by one buffer half, 16384 bytes, or about two seconds without
          // compression and four with it.
          MoveBy(-int64_t{VoiceStream::kBufferSize});
          break;
        case scan::kRight:
          MoveBy(VoiceStream::kBufferSize);
          break;
        case scan::kUp:
          // One thirty-second of the length is one cell of the bar; the page keys move four cells.
          MoveBy(-int64_t{length / 32});
          break;
        case scan::kDown:
          MoveBy(length / 32);
          break;
        case scan::kPgUp:
          MoveBy(-int64_t{length / 8});
          break;
        case scan::kPgDn:
          MoveBy(length / 8);
          break;
        default:
          break;
      }
      // At the end there is nothing to play, so the stream is not started. Moving back leaves the
      // pause on until Space is pressed.
      if (stream_.position >= length) paused_ = true;
    }
  }
  windows_.Close(window_);
}

}  // namespace

uint16_t RecordVoice(Dialogs& dialogs, VoiceDriver& driver, uint16_t file) {
  const std::optional<DosBlock> memory = driver.StreamMemory();
  if (!memory) {
    dialogs.ShowDosError(dos::kDosNoMemory, "The voice recorder cannot start");
    // The user has been told of the error by now; the 0 is the same value that an uncompressed
    // recording returns.
    return 0;
  }
  // The driver hands out the same memory each time, so two recorders must not be in use at once:
  // they would share buffers and request blocks.
  Recorder recorder(dialogs, driver, *memory, file, true);
  return recorder.Record();
}

void PlayVoice(Dialogs& dialogs, VoiceDriver& driver, uint16_t file) {
  const std::optional<DosBlock> memory = driver.StreamMemory();
  if (!memory) {
    dialogs.ShowDosError(dos::kDosNoMemory, "The voice message cannot be played");
    return;
  }
  Recorder recorder(dialogs, driver, *memory, file, false);
  recorder.Play();
}

uint16_t RecordVoice(Net& net, VoiceDriver& driver, uint16_t file) {
  return RecordVoice(net.dialogs, driver, file);
}

void PlayVoice(Net& net, VoiceDriver& driver, uint16_t file) {
  PlayVoice(net.dialogs, driver, file);
}

}  // namespace qm::net
