// The remote server console. A server shares its screen and its keyboard as devices: the
// screen device read as a file is the server's screen image (its size is the image size) with
// the cursor record at 0xFFF0, and what is written to the keyboard device is typed there. The
// console shows the image, reads it again every refresh period and writes the keys typed here
// as keystroke records; Alt-F1 opens its options.

#include "dos/net/server/console.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "dos/net/connections/resources.h"
#include "dos/net/files/files.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/server/console_image.h"
#include "dos/net/server/item_menu.h"
#include "dos/net/servers/calls.h"
#include "dos/net/servers/servers.h"

namespace qm::net {
namespace {

constexpr uint16_t kNoVideoMode = 0x254, kNotCopied = 0x257;

// DOS open modes: the low bits choose reading, writing or both, and 0x40 denies nothing to others,
// so the device can be open elsewhere at the same time.
constexpr uint8_t kReadDenyNone = 0x40, kWriteDenyNone = 0x41, kReadWriteDenyNone = 0x42;
constexpr uint16_t kRightRead = 0x8000, kRightWrite = 0x4000;
constexpr uint8_t kBinary = 1, kCharactersOnly = 0;
constexpr int32_t kCursorRecord = 0xFFF0;
// The period is counted in the screen's refresh ticks and goes to set_refresh_ticks; the options
// menu can change it while the console runs.
constexpr uint16_t kFirstPeriod = 6;
constexpr uint8_t kAltShift = 0x08, kShiftMark = 0xE0;
// DOS reports a short write as success with a smaller count. The code turns that case into this
// error so that the user sees a message.
constexpr DosError kWriteFault = 29;

// The console's buffer: the largest image that counts as a mode (8,000 + 480 bytes), the
// keystroke and cursor records behind it.
constexpr uint32_t kImageBuffer = 8480;
constexpr uint32_t kRecordAt = kImageBuffer;
// The 16 bytes behind the image hold small records: 2 bytes of Match's probe, 4 of the cursor, 3
// of a keystroke. They begin at 8480, so a file piece of 8192 bytes at the start of the buffer
// does not reach them.
constexpr uint32_t kBufferSize = kImageBuffer + 16;
// Copies to and from files go in pieces of this.
constexpr uint16_t kPiece = 8192;
constexpr int kPathLength = 64;
constexpr std::string_view kPathPrompt = "Enter a Full Path to the File:";
constexpr std::string_view kHelpLineRight = "ALT-F1 for Options";

// The BIOS data area: the equipment word, the rows - 1 of the screen.
constexpr uint16_t kBiosData = 0x0040, kEquipment = 0x0010, kLastRow = 0x0084;

enum : Handler {
  kHelp = kFirstHandler,
  kKeyboard,
  kRead,
  kWrite,
  kPeriod,
  kHelpLine,
  kExit,
  kView,
  kCopy,
  kPrint,
  kScreenEditor,
  kTextEditor,
  kCopyFile,
  kOverwrite,
  kAppend,
  kCancel,
  kLeave,
};

const std::string kSelectStatus =
    StatusLine({{"Enter", kEnterKey, "-Select"}, {"Esc", kEscKey, "-Exit"}});

const HotKeys kOptionKeys{
    .by_character = {{'H', kHelp},
                     {'K', kKeyboard},
                     {'R', kRead},
                     {'W', kWrite},
                     {'C', kPeriod},
                     {'L', kHelpLine},
                     {'X', kExit},
                     {kEsc, kLeave}},
};

// The handlers follow the order of the texts that Options builds; a new item has to go into both
// at the same place.
WindowDescriptor OptionsWindow() {
  return {.col = CentredColumn(30),
          .row = 6,
          .width = 30,
          .hot_keys = &kOptionKeys,
          .title = " Control Options",
          .status_line = kSelectStatus,
          .help_id = "RC",
          .enter = EnterMode::kItems,
          .item_handlers = {kHelp, kKeyboard, kRead, kWrite, kPeriod, kHelpLine, kExit}};
}

const HotKeys kReadKeys{
    .by_character = {{'V', kView}, {'C', kCopy}, {'P', kPrint}, {kEsc, kLeave}},
};

WindowDescriptor ReadWindow() {
  return {.col = CentredColumn(30),
          .row = 8,
          .width = 30,
          .hot_keys = &kReadKeys,
          .title = " Device Read Options",
          .status_line = kSelectStatus,
          .help_id = "RR",
          .enter = EnterMode::kItems,
          .item_handlers = {kView, kCopy, kPrint}};
}
constexpr std::string_view kReadItems[] = {"|V|iew Device", "|C|opy Device To File",
                                           "|P|rint Device"};

const HotKeys kWriteKeys{
    .by_character = {{'S', kScreenEditor}, {'T', kTextEditor}, {'C', kCopyFile}, {kEsc, kLeave}},
};

WindowDescriptor WriteWindow() {
  return {.col = CentredColumn(30),
          .row = 8,
          .width = 30,
          .hot_keys = &kWriteKeys,
          .title = " Device Write Options",
          .status_line = kSelectStatus,
          .help_id = "RW",
          .enter = EnterMode::kItems,
          .item_handlers = {kScreenEditor, kTextEditor, kCopyFile}};
}
constexpr std::string_view kWriteItems[] = {"Use |S|creen Editor", "Use |T|ext Editor",
                                            "|C|opy File To Device"};

// Esc gives kCancel here and not kLeave, because CopyToFile waits for one of exactly three
// answers.
const HotKeys kFileKeys{
    .by_character = {{'O', kOverwrite}, {'A', kAppend}, {'C', kCancel}, {kEsc, kCancel}},
};

WindowDescriptor FileWindow() {
  return {.col = CentredColumn(34),
          .row = 10,
          .width = 34,
          .hot_keys = &kFileKeys,
          .title = " File Options",
          .status_line = kSelectStatus,
          .help_id = "RF",
          .enter = EnterMode::kItems,
          .item_handlers = {kOverwrite, kAppend, kCancel}};
}
constexpr std::string_view kFileItems[] = {"|O|verwrite Existing File",
                                           "|A|ppend Data To Existing File", "|C|ancel Operation"};

// Device choices: the keyboard that the console types on, the screen that it shows, a screen
// to read from, and a device to write to (a keyboard taking one byte a key, or a screen).
ResourceFilter KeyboardFilter() {
  // The console types with records that carry a scan code or the shift state, so a keyboard of the
  // binary kind is asked for.
  return {.kinds = {kKeyboardDevice}, .sub_kind = kBinary, .rights = kRightWrite};
}
ResourceFilter ScreenFilter(std::optional<uint8_t> sub_kind) {
  // Without a sub-kind both sorts of screen are offered, as ReadOptions wants; Run passes kBinary
  // for the screen that it watches first.
  return {.kinds = {kScreenDevice}, .sub_kind = sub_kind, .rights = kRightRead};
}
ResourceFilter WrittenFilter() {
  return {.kinds = {kKeyboardDevice, kScreenDevice},
          .sub_kind = kCharactersOnly,
          .sub_kind_of = kKeyboardDevice,
          .rights = kRightWrite};
}

// An open device of the server.
struct Device {
  std::string name;  // "\\SERVER\@NAME"
  // A Device is a plain value that does not close its handle. CloseKeyboard, View and Leave do
  // that for the open devices, so overwriting one without closing it first would lose a handle.
  uint16_t handle = 0;
  uint8_t sub_kind = kBinary;
};

// The adapter's class, as the video BIOS tells it.
enum class Adapter : uint8_t { kOther, kEga, kVga };

// One session at a server's console. Run chooses the devices, sets up the local screen and loops
// over Refresh, a key and Type until something ends it. The destructor calls Leave, so each return
// from Run restores the local screen. The server is held by reference and must outlive the object,
// and copying is ruled out because two copies would close the same handles.
class Console {
 public:
  Console(Net& net, const SelectedServer& server) : net_(net), server_(server) {}
  ~Console() { Leave(); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void Run();

 private:
  std::string FullName(const SharedResource& resource) const {
    return Concat(server_.path, "\\", resource.name);
  }
  void ChooseKeyboard();
  void CloseKeyboard();
  // Opens a screen device read-write, else read-only; the error box when neither works.
  std::optional<Device> OpenScreen(const SharedResource& resource);
  // The image size and the local mode for the device's size; the error box (and false) when
  // the device gives no data.
  bool Match(Device& device, uint32_t* image_size);
  uint32_t DeviceSize(const Device& device, DosError* error);
  void SetLines(int lines);
  int Rows();
  Adapter ProbeAdapter();
  void SetMode(uint8_t mode);

  // One refresh: the image, the help line and the cursor. False after a failure (shown).
  bool Refresh();
  void DrawHelpLine();
  bool Type(Key key);
  bool SendShift(uint8_t state);
  uint8_t ShiftState();
  bool WriteRecord(uint32_t length);
  void Failed(DosError error);

  // The options menu; false when the console ends.
  bool Options();
  void ReadOptions();
  void WriteOptions();
  void View(const SharedResource& resource);
  void CopyToFile(const SharedResource& resource);
  void Print(const SharedResource& resource);
  // Copies `count` bytes of the device from offset 0 to the open `target`.
  DosError CopyDevice(const SharedResource& resource, uint16_t target, uint32_t count);
  void WriteFromEditor(const SharedResource& resource);
  void CopyFileTo(const SharedResource& resource, const std::string& path);
  // The device to write to: the open keyboard's handle or a handle of its own (`*owned`).
  DosResult<uint16_t> WriteHandle(const SharedResource& resource, bool* owned);

  void Leave();

  Net& net_;
  const SelectedServer& server_;
  std::optional<OwnedBlock> buffer_;
  std::optional<Device> keyboard_;
  std::optional<Device> screen_;
  uint32_t device_size_ = 0;  // as the last seek to the end gave it
  // The bytes read for one picture, as Match worked them out. Copies from the watched device and
  // from a file to a device are limited to it too.
  uint32_t image_size_ = 0;
  uint16_t period_ = kFirstPeriod;
  bool help_line_ = true;
  // The state last written to the keyboard device. Run compares it with the BIOS state after a key
  // or a refresh and sends a record when they differ.
  uint8_t last_shift_ = 0;
  // Set when the watched screen or the keyboard fails; Run leaves its loop on it.
  bool ended_ = false;

  // The local screen, kept until the console ends.
  WindowDescriptor cover_;
  uint8_t local_mode_ = 3;
  int local_rows_ = 25;
  // The rows now on the screen, while local_rows_ keeps those found at the start. SetLines changes
  // the first one and Leave compares the two.
  int rows_ = 25;
  uint16_t local_cursor_ = 0, local_shape_ = 0;
  uint16_t video_segment_ = 0xB800;
  uint16_t outer_period_ = 0;
  std::array<uint8_t, 256> shown_{};
};

// A keyboard is optional: giving up the choice or failing to open leaves keyboard_ empty, and the
// console then just watches, since Type and SendShift do nothing without one.
void Console::ChooseKeyboard() {
  const std::optional<SharedResource> chosen = ChooseResource(net_, server_, KeyboardFilter());
  if (!chosen) return;
  Device device{.name = FullName(*chosen), .sub_kind = chosen->sub_kind};
  const DosResult<uint16_t> opened = net_.dos.Open(device.name, kWriteDenyNone);
  if (!opened.ok()) {
    net_.dialogs.ShowDosError(opened.error, kNoMessage);
    return;
  }
  device.handle = opened.value;
  // Raw mode keeps DOS from acting on control characters in the data, such as Ctrl-Z. The result
  // is ignored and the device is used either way.
  static_cast<void>(net_.dos.SetRawMode(device.handle));
  keyboard_ = device;
}

// Does nothing without an open keyboard, so Leave can call it at whatever point Run stopped.
void Console::CloseKeyboard() {
  if (!keyboard_) return;
  static_cast<void>(net_.dos.Close(keyboard_->handle));
  keyboard_.reset();
}

std::optional<Device> Console::OpenScreen(const SharedResource& resource) {
  Device device{.name = FullName(resource), .sub_kind = resource.sub_kind};
  // Reading is all that the console does through this handle, so the read-only attempt is a full
  // substitute where the first one is refused.
  DosResult<uint16_t> opened = net_.dos.Open(device.name, kReadWriteDenyNone);
  if (!opened.ok()) opened = net_.dos.Open(device.name, kReadDenyNone);
  if (!opened.ok()) {
    net_.dialogs.ShowDosError(opened.error, kNoMessage);
    return std::nullopt;
  }
  device.handle = opened.value;
  static_cast<void>(net_.dos.SetRawMode(device.handle));
  return device;
}

// Finds the size by seeking to the end and leaves the file position there. Callers that go on to
// read have to seek to their offset first.
uint32_t Console::DeviceSize(const Device& device, DosError* error) {
  const DosResult<uint32_t> end = net_.dos.Seek(device.handle, 0, 2);
  *error = end.error;
  return end.value;
}

// The BIOS call returns the shift flags in AL; bit 3, which kAltShift names, is the Alt key.
uint8_t Console::ShiftState() {
  Registers registers;
  registers.set_ah(0x02);
  net_.dos.Int(0x16, registers);
  return registers.al();
}

Adapter Console::ProbeAdapter() {
  Registers combination;
  combination.ax = 0x1A00;
  net_.dos.Int(0x10, combination);
  // AL comes back as 1Ah when the BIOS knows the call, and codes 7 and 8 are VGA with a monochrome
  // or a colour display. Older adapters fail this test and go on to the EGA query.
  if (combination.al() == 0x1A && (combination.bl() == 0x07 || combination.bl() == 0x08)) {
    return Adapter::kVga;
  }
  Registers ega;
  ega.set_ah(0x12);
  ega.bx = 0xFF10;
  net_.dos.Int(0x10, ega);
  // An EGA BIOS overwrites BL with its memory size. The 10h that was passed in coming back
  // unchanged means that nobody answered.
  return ega.bl() != 0x10 ? Adapter::kEga : Adapter::kOther;
}

int Console::Rows() {
  // The BIOS keeps the number of the last row, so 42 means 43 rows. If the byte cannot be read, 24
  // stands and the answer is 25.
  uint8_t last = 24;
  static_cast<void>(net_.dos.memory().Read(FarPointer{kLastRow, kBiosData}, &last));
  return last + 1;
}

// Setting a mode also clears the picture and resets the cursor. Run strips bit 7 from local_mode_,
// as that bit would ask the BIOS to keep the video memory.
void Console::SetMode(uint8_t mode) {
  Registers registers;
  registers.set_ah(0x00);
  registers.set_al(mode);
  net_.dos.Int(0x10, registers);
}

// 43 lines are 350 scan lines with the 8 x 8 font, 50 lines 400. The scan lines are selected
// before the mode is set (as the adapter takes them) and again after it (as some BIOSes keep
// them only once the mode stands).
void Console::SetLines(int lines) {
  // Nothing happens when the rows already fit or the adapter cannot show them. In the second case
  // rows_ keeps its value and the image is placed on the rows there are.
  if (lines == rows_) return;
  const Adapter adapter = ProbeAdapter();
  if ((lines == 43 && adapter == Adapter::kOther) || (lines == 50 && adapter != Adapter::kVga)) {
    return;
  }
  // For 25 lines setting the mode is enough; the scan line and font calls belong to the denser
  // screens.
  if (lines == 25) {
    SetMode(local_mode_);
  } else {
    Registers scan_lines;
    scan_lines.set_ah(0x12);
    scan_lines.set_al(lines == 43 ? 1 : 2);
    scan_lines.set_bl(0x30);
    // The call goes through a copy because Int may change the registers, and the same request is
    // needed again after the mode is set.
    Registers select = scan_lines;
    net_.dos.Int(0x10, select);
    SetMode(local_mode_);
    select = scan_lines;
    net_.dos.Int(0x10, select);
    Registers font;
    // Loads the 8 x 8 font from the adapter's ROM: 350 / 8 gives 43 full rows and 400 / 8 gives
    // 50.
    font.ax = 0x1112;
    font.set_bl(0);
    net_.dos.Int(0x10, font);
  }
  // The count is read back from the BIOS and not taken from `lines`, so it holds what the adapter
  // really set up.
  rows_ = Rows();
}

// Fits the local screen to a device and tells how much to read for one picture. It works on any
// open device, so View can test a new one while the old one is still being watched.
bool Console::Match(Device& device, uint32_t* image_size) {
  DosError error = kNoDosError;
  const uint32_t size = DeviceSize(device, &error);
  if (error != kNoDosError) {
    net_.dialogs.ShowDosError(error, kNoMessage);
    return false;
  }
  // The device must give data where the image starts.
  const FarPointer probe = buffer_->block().at + kRecordAt;
  // Two bytes are read into the record area, which leaves the image untouched. A failed seek, a
  // failed read and an empty read are treated alike, as a screen that cannot be shown.
  const DosResult<uint32_t> start = net_.dos.Seek(device.handle, 0, 0);
  const DosResult<uint16_t> read =
      start.ok() ? net_.dos.Read(device.handle, probe, 2) : DosResult<uint16_t>{};
  if (!start.ok() || !read.ok() || read.value == 0) {
    RaiseEvent(net_, kNoVideoMode);
    net_.dialogs.ShowError("Unable to support server's video mode.");
    return false;
  }
  const bool characters_only = device.sub_kind == kCharactersOnly;
  // Zero means that the size fits no known mode. The local rows then stay as they are and their
  // number decides how much to read; otherwise the size is capped at the buffer.
  const int lines = ImageLines(size, characters_only);
  if (lines != 0) SetLines(lines);
  *image_size = lines != 0 ? std::min(size, kImageBuffer) : ModeImageSize(rows_, characters_only);
  // Set last, after the device has proved usable. Refresh compares against it to notice a mode
  // change on the server.
  device_size_ = size;
  return true;
}

// Shows the error and ends the console; callers return false right after it.
void Console::Failed(DosError error) {
  net_.dialogs.ShowDosError(error, kNoMessage);
  ended_ = true;
}

void Console::DrawHelpLine() {
  const uint8_t attribute = net_.screen.Shown(0x70);
  // The device name goes across the line first and the hint is laid over its right end, 18 columns
  // long. Written the other way round, the name's line would cover the hint.
  net_.windows.WriteText(screen_->name, 0, 0, kScreenColumns, attribute, Markup::kNone);
  net_.windows.WriteText(kHelpLineRight, kScreenColumns - static_cast<int>(kHelpLineRight.size()),
                         0, static_cast<int>(kHelpLineRight.size()), attribute);
}

bool Console::Refresh() {
  DosError error = kNoDosError;
  const uint32_t size = DeviceSize(*screen_, &error);
  if (error != kNoDosError) {
    Failed(error);
    return false;
  }
  // The size stands for the server's video mode, so a new size means that the image must be
  // matched again. View and WriteOptions store 0 in device_size_ to force this step. As long as
  // the sizes agree, the probe and the mode change are spared.
  if (size != device_size_ && !Match(*screen_, &image_size_)) {
    ended_ = true;
    return false;
  }
  const FarPointer image = buffer_->block().at;
  const DosResult<uint32_t> start = net_.dos.Seek(screen_->handle, 0, 0);
  // A failed seek passes its error on as the read's result, so one test below covers both.
  const DosResult<uint16_t> read =
      start.ok() ? net_.dos.Read(screen_->handle, image, static_cast<uint16_t>(image_size_))
                 : DosResult<uint16_t>{.error = start.error};
  if (!read.ok()) {
    Failed(read.error);
    return false;
  }
  // Despite its name this counts bytes: a cell is a character and an attribute, so 25 rows of 80
  // columns make 4000.
  const uint32_t cells = static_cast<uint32_t>(rows_) * kImageColumns * 2;
  std::optional<MutableBytes> bytes =
      net_.dos.At(image, std::min(read.value, uint16_t{kImageBuffer}));
  std::optional<MutableBytes> video = net_.dos.At(FarPointer{0, video_segment_}, cells);
  // If either memory range cannot be reached, this picture is skipped, but the cursor is still
  // handled and the console goes on.
  if (bytes && video) {
    PlaceImage(*bytes, screen_->sub_kind == kCharactersOnly, help_line_ ? 1 : 0, rows_, *video,
               shown_);
  }
  // Drawn after the image on every pass, on the row that PlaceImage was told about by the 1 passed
  // for the help line.
  if (help_line_) DrawHelpLine();

  const FarPointer record = buffer_->block().at + kRecordAt;
  const DosResult<uint32_t> at = net_.dos.Seek(screen_->handle, kCursorRecord, 0);
  const DosResult<uint16_t> cursor =
      at.ok() ? net_.dos.Read(screen_->handle, record, 4) : DosResult<uint16_t>{.error = at.error};
  if (!cursor.ok()) {
    Failed(cursor.error);
    return false;
  }
  // A shorter answer leaves the local cursor where it was. The record holds two little-endian
  // words, the position and the shape.
  if (cursor.value == 4) {
    if (std::optional<MutableBytes> fields = net_.dos.At(record, 4)) {
      // The low byte is the column and the high byte the row, so 0x0A05 is column 5 of row 10. The
      // clamp fits the position to the local rows, as the server may have more of them.
      const uint16_t position =
          ClampCursor(static_cast<uint16_t>((*fields)[0] | (*fields)[1] << 8), rows_);
      net_.screen.SetCursor(position & 0xFF, position >> 8);
      net_.screen.SetCursorLines(static_cast<uint16_t>((*fields)[2] | (*fields)[3] << 8));
    }
  }
  return true;
}

// Sends the record that Type or SendShift has just placed in the buffer. keyboard_ must be set,
// which both check first.
bool Console::WriteRecord(uint32_t length) {
  const DosResult<uint16_t> written = net_.dos.Write(
      keyboard_->handle, buffer_->block().at + kRecordAt, static_cast<uint16_t>(length));
  if (!written.ok() || written.value < length) {
    Failed(written.ok() ? kWriteFault : written.error);
    return false;
  }
  return true;
}

// A binary keyboard gets character, scan code and 0, so the A key goes out as 41 1E 00; one that
// takes characters gets just the 41. True means that the console may go on, also when no keyboard
// is open.
bool Console::Type(Key key) {
  if (!keyboard_) return true;
  std::optional<MutableBytes> record = net_.dos.At(buffer_->block().at + kRecordAt, 3);
  if (!record) return true;
  (*record)[0] = key.character;
  (*record)[1] = key.scan;
  (*record)[2] = 0;
  return WriteRecord(keyboard_->sub_kind == kCharactersOnly ? 1 : 3);
}

bool Console::SendShift(uint8_t state) {
  if (!keyboard_) return true;
  // Noted after the test for a keyboard, so while none is open the old state remains, and a
  // difference is sent once one has been enabled.
  last_shift_ = state;
  std::optional<MutableBytes> record = net_.dos.At(buffer_->block().at + kRecordAt, 3);
  if (!record) return true;
  (*record)[0] = state;
  (*record)[1] = kShiftMark;
  (*record)[2] = 0;
  // A shift record is marked by E0 in the place of the scan code: with the left shift key down, 02
  // E0 00 goes out, and 00 E0 00 follows when it is let go.
  return WriteRecord(3);
}

void Console::Run() {
  buffer_.emplace(net_.dos, kBufferSize);
  if (!buffer_->ok()) {
    net_.dialogs.ShowDosError(kNotEnoughMemory, kNoMessage);
    return;
  }
  ChooseKeyboard();
  // Both choices are made before the cover opens. If no screen is chosen, Leave finds the cover
  // closed and has just the keyboard to close.
  const std::optional<SharedResource> chosen = ChooseResource(net_, server_, ScreenFilter(kBinary));
  if (!chosen) return;

  // The local screen, cursor and mode are kept by a window that covers the whole screen and
  // takes every mouse event: nothing behind it answers a click while the console runs.
  cover_ = {.col = 0, .row = 0, .width = kScreenColumns - 2, .rows = kScreenRows};
  cover_.mouse_regions = {{.left = 0,
                           .top = 0,
                           .right = kScreenColumns - 1,
                           .bottom = 255,
                           .events = 0xFFFF,
                           .handler = [](const MouseEvent&) { return true; }}};
  net_.windows.Open(cover_);
  Registers mode;
  mode.set_ah(0x0F);
  net_.dos.Int(0x10, mode);
  // Mode, rows, cursor and cursor shape are noted before SetLines can change any of them; Leave
  // puts them back from here.
  local_mode_ = mode.al() & 0x7F;
  rows_ = local_rows_ = Rows();
  Registers cursor;
  cursor.set_ah(0x03);
  net_.dos.Int(0x10, cursor);
  local_cursor_ = cursor.dx;
  local_shape_ = cursor.cx;
  Le16 equipment;
  static_cast<void>(net_.dos.memory().Read(FarPointer{kEquipment, kBiosData}, &equipment));
  // Both display bits set in the equipment word mean a monochrome adapter, whose text memory lies
  // at B000h and not at B800h.
  video_segment_ = (equipment & 0x30) == 0x30 ? 0xB000 : 0xB800;
  // The translation of all 256 attributes is worked out once, so that PlaceImage can look them up
  // for each refresh.
  for (int attribute = 0; attribute < 256; ++attribute) {
    shown_[attribute] = net_.screen.Shown(static_cast<uint8_t>(attribute));
  }
  outer_period_ = net_.screen.refresh_ticks();
  // The menu's own refresh and the screen blanker are off while the console runs; Leave restores
  // the first from outer_period_ and the second from the options.
  net_.screen.set_refresh_ticks(0);
  net_.screen.set_blanker_ticks(0);
  net_.screen.Clear();

  screen_ = OpenScreen(*chosen);
  if (!screen_ || !Match(*screen_, &image_size_)) return;
  // Taking the present state as already sent keeps the loop from reporting keys that were held
  // before the console started.
  last_shift_ = ShiftState();
  while (!ended_ && Refresh()) {
    // The period runs during the wait alone, so an error box or a menu opened later in the loop
    // does not receive refresh keys.
    net_.screen.set_refresh_ticks(period_);
    const Key key = net_.screen.WaitKey();
    net_.screen.set_refresh_ticks(0);
    if (key == kRefreshKey) {
      // Only the shift state can have changed.
    } else if (key.scan == scan::kAltF1 && key.character == 0) {
      // Alt is still down from Alt-F1 itself. The server is told that it is up, or it would take
      // Alt as held while the menu has the keyboard; a state of 0x0A is sent as 0x02.
      if (!SendShift(static_cast<uint8_t>(ShiftState() & ~kAltShift))) break;
      if (!Options()) break;
      continue;
    } else if (!Type(key)) {
      break;
    }
    const uint8_t shift = ShiftState();
    if (shift != last_shift_ && !SendShift(shift)) break;
  }
}

// Returning true goes back to the live picture, which Run then refreshes. Toggling the keyboard,
// changing the period and reading the help stay in the menu.
bool Console::Options() {
  ItemMenu menu(net_, OptionsWindow());
  for (;;) {
    // Built anew on each round, because two of the texts say what the next press will do and that
    // changes with the keyboard and the help line.
    const std::vector<std::string> items = {
        "Control Options |H|elp", Concat(keyboard_ ? "Disable" : "Enable", " |K|eyboard Control"),
        "|R|ead From the Server", "|W|rite To the Server",
        "|C|hange Refresh Rate",  Concat(help_line_ ? "Disable" : "Enable", " Help |L|ine"),
        "E|x|it Control",
    };
    const Choice choice = menu.Choose(items);
    switch (choice.handler) {
      case kHelp:
        net_.windows.ShowHelp(menu.window());
        break;
      case kKeyboard:
        if (keyboard_) {
          CloseKeyboard();
        } else {
          ChooseKeyboard();
        }
        break;
      case kRead:
        // The menu is closed first, so that the device choice and its own menu do not open on top
        // of it.
        menu.Close();
        ReadOptions();
        return !ended_;
      case kWrite:
        menu.Close();
        WriteOptions();
        return !ended_;
      case kPeriod:
        // Zero is refused because set_refresh_ticks takes 0 as no refresh at all, and the picture
        // would then move on only at a key press.
        if (const std::optional<uint16_t> period =
                PromptNumberIn(net_, "Enter the Refresh Period:", period_, 1, 65535, 5,
                               "Refresh period cannot be 0.")) {
          period_ = *period;
        }
        break;
      case kHelpLine:
        help_line_ = !help_line_;
        return true;
      case kExit:
        return false;
      case kLeave:
        return true;
      default:
        break;
    }
  }
}

void Console::ReadOptions() {
  const std::optional<SharedResource> chosen =
      ChooseResource(net_, server_, ScreenFilter(std::nullopt));
  if (!chosen) return;
  ItemMenu menu(net_, ReadWindow());
  const std::vector<std::string> items(std::begin(kReadItems), std::end(kReadItems));
  for (;;) {
    switch (menu.Choose(items).handler) {
      case kView:
        menu.Close();
        return View(*chosen);
      case kCopy:
        menu.Close();
        return CopyToFile(*chosen);
      case kPrint:
        menu.Close();
        return Print(*chosen);
      case kLeave:
        return;
      default:
        break;
    }
  }
}

void Console::View(const SharedResource& resource) {
  std::optional<Device> device = OpenScreen(resource);
  if (!device) return;
  uint32_t image_size = 0;
  // The new device is tried while the old one stays open. A failure closes just the new one and
  // the console goes on with the screen it had.
  if (!Match(*device, &image_size)) {
    static_cast<void>(net_.dos.Close(device->handle));
    // The watched device is matched again at the next refresh.
    device_size_ = 0;
    return;
  }
  // Only now is the old handle given up. Match has already stored the new device's size, so the
  // next refresh reads the new picture without matching it again.
  static_cast<void>(net_.dos.Close(screen_->handle));
  screen_ = std::move(device);
  image_size_ = image_size;
}

DosError Console::CopyDevice(const SharedResource& resource, uint16_t target, uint32_t count) {
  // The watched screen is copied through its open handle, up to the count given. Any other device
  // is opened for the copy, and its full size replaces the count, since the caller's figure
  // describes the watched image.
  const bool watched = FullName(resource) == screen_->name;
  uint16_t source = screen_->handle;
  if (!watched) {
    const DosResult<uint16_t> opened = net_.dos.Open(FullName(resource), kReadDenyNone);
    if (!opened.ok()) return opened.error;
    source = opened.value;
    DosError error = kNoDosError;
    count = DeviceSize(Device{.handle = source}, &error);
    if (error != kNoDosError) {
      static_cast<void>(net_.dos.Close(source));
      return error;
    }
  }
  // Needed on both paths: DeviceSize leaves the position at the end, and Refresh leaves it behind
  // the cursor record.
  DosError error = net_.dos.Seek(source, 0, 0).error;
  // The pieces pass through the image's buffer. That costs nothing, as Refresh reads the image
  // again before it draws.
  const FarPointer piece = buffer_->block().at;
  while (error == kNoDosError && count > 0) {
    // A count of 8480 goes in two pieces, 8192 and 288 bytes.
    const auto wanted = static_cast<uint16_t>(std::min<uint32_t>(count, kPiece));
    const DosResult<uint16_t> read = net_.dos.Read(source, piece, wanted);
    if (!read.ok()) {
      error = read.error;
      break;
    }
    // No data means the end of the device and is no error; a piece shorter than asked for ends the
    // copy in the same way, after it has been written.
    if (read.value == 0) break;
    const DosResult<uint16_t> written = net_.dos.Write(target, piece, read.value);
    if (!written.ok() || written.value < read.value) {
      error = written.ok() ? kWriteFault : written.error;
      break;
    }
    count -= read.value;
    if (read.value < wanted) break;
  }
  if (!watched) {
    const DosError closed = net_.dos.Close(source);
    // The first error is the one reported; a failure to close counts only when the copy itself
    // went well.
    if (error == kNoDosError) error = closed;
  }
  return error;
}

void Console::CopyToFile(const SharedResource& resource) {
  std::string path;
  for (;;) {
    const Key key =
        net_.dialogs.Prompt(kPathPrompt, path, kPathLength, {.forbidden = kFileNameForbidden});
    if (key.character != kEnter) return;
    if (!path.empty()) break;
  }
  bool append = false;
  // Attributes that can be read mean that the file exists, so the user is asked before it is
  // replaced. A new name goes straight to Create.
  if (net_.dos.GetAttributes(path).ok()) {
    ItemMenu menu(net_, FileWindow());
    const std::vector<std::string> items(std::begin(kFileItems), std::end(kFileItems));
    // The starting value is none of the three answers, so the menu is shown at least once; a
    // choice that returns anything else shows it again.
    Handler handler = kReturnHandler;
    while (handler != kOverwrite && handler != kAppend && handler != kCancel) {
      handler = menu.Choose(items).handler;
    }
    if (handler == kCancel) return;
    append = handler == kAppend;
  }
  DosResult<uint16_t> target;
  if (append) {
    target = net_.dos.Open(path, kWriteDenyNone);
    if (target.ok()) {
      // Appending starts at the end of the file. If that seek fails, the handle is closed here and
      // the error is stored in the result, so that the block below does not use the handle.
      if (const DosResult<uint32_t> end = net_.dos.Seek(target.value, 0, 2); !end.ok()) {
        static_cast<void>(net_.dos.Close(target.value));
        target.error = end.error;
      }
    }
  } else {
    // Create empties an existing file, which is what the overwrite answer asks for.
    target = net_.dos.Create(path);
  }
  DosError error = target.error;
  if (target.ok()) {
    {
      Working working(net_);
      error = CopyDevice(resource, target.value, image_size_);
    }
    const DosError closed = net_.dos.Close(target.value);
    if (error == kNoDosError) error = closed;
  }
  if (error == kNoDosError) return;
  RaiseEvent(net_, kNotCopied, error);
  net_.dialogs.ShowDosError(error, "File not copied");
}

void Console::Print(const SharedResource& resource) {
  const std::optional<std::string> port = ChoosePort(net_);
  if (!port) return;
  const DosResult<uint16_t> target = net_.dos.Open(*port, kWriteDenyNone);
  DosError error = target.error;
  if (target.ok()) {
    // Unlike the file in CopyToFile, the port is a character device, so DOS is told to pass the
    // bytes on unchanged.
    static_cast<void>(net_.dos.SetRawMode(target.value));
    {
      Working working(net_);
      error = CopyDevice(resource, target.value, image_size_);
    }
    const DosError closed = net_.dos.Close(target.value);
    if (error == kNoDosError) error = closed;
  }
  if (error == kNoDosError) return;
  RaiseEvent(net_, kNotCopied, error);
  net_.dialogs.ShowDosError(error, "File not copied");
}

void Console::WriteOptions() {
  const std::optional<SharedResource> chosen = ChooseResource(net_, server_, WrittenFilter());
  if (!chosen) return;
  ItemMenu menu(net_, WriteWindow());
  const std::vector<std::string> items(std::begin(kWriteItems), std::end(kWriteItems));
  for (;;) {
    switch (menu.Choose(items).handler) {
      case kScreenEditor:
        menu.Close();
        return WriteFromEditor(*chosen);
      case kTextEditor: {
        menu.Close();
        // The editor runs on the local mode; the image is matched again afterwards.
        SetLines(local_rows_);
        // With no size on record, the next refresh matches the device again and brings back the
        // rows that the server's image needs.
        device_size_ = 0;
        if (const std::optional<std::string> file = EditWithOwnEditor(net_)) {
          CopyFileTo(*chosen, *file);
        }
        return;
      }
      case kCopyFile:
        menu.Close();
        if (const std::optional<std::string> file = PromptFileName(net_, kPathPrompt)) {
          CopyFileTo(*chosen, *file);
        }
        return;
      case kLeave:
        return;
      default:
        break;
    }
  }
}

// The caller closes the handle only when `owned` comes back true. Closing a borrowed one would cut
// off the console's keyboard, and opening the same device twice is avoided by borrowing it.
DosResult<uint16_t> Console::WriteHandle(const SharedResource& resource, bool* owned) {
  *owned = !keyboard_ || keyboard_->name != FullName(resource);
  if (!*owned) return {.value = keyboard_->handle};
  DosResult<uint16_t> opened = net_.dos.Open(FullName(resource), kWriteDenyNone);
  if (opened.ok()) static_cast<void>(net_.dos.SetRawMode(opened.value));
  return opened;
}

void Console::WriteFromEditor(const SharedResource& resource) {
  const std::string text = EditText(net_);
  if (text.empty()) return;
  // A DOS write takes a 16-bit count, so a text of 70000 characters is cut to 65535. The text has
  // a block of its own because it goes out in one write and can exceed the image buffer.
  const auto length = static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF));
  OwnedBlock block(net_.dos, length);
  if (!block.ok()) {
    net_.dialogs.ShowDosError(kNotEnoughMemory, kNoMessage);
    return;
  }
  if (std::optional<MutableBytes> bytes = net_.dos.At(block.block().at, length)) {
    CopyBytes(AsBytes(std::string_view(text).substr(0, length)), *bytes);
  }
  bool owned = false;
  const DosResult<uint16_t> target = WriteHandle(resource, &owned);
  DosError error = target.error;
  if (target.ok()) {
    const DosResult<uint16_t> written = net_.dos.Write(target.value, block.block().at, length);
    error = !written.ok() ? written.error : written.value < length ? kWriteFault : kNoDosError;
    if (owned) {
      const DosError closed = net_.dos.Close(target.value);
      if (error == kNoDosError) error = closed;
    }
  }
  if (error != kNoDosError) net_.dialogs.ShowDosError(error, kNoMessage);
}

// One image's worth of the file goes to the device; the file is opened first, so that a file
// that cannot be read leaves the device untouched.
void Console::CopyFileTo(const SharedResource& resource, const std::string& path) {
  const DosResult<uint16_t> source = net_.dos.Open(path, kReadDenyNone);
  DosError error = source.error;
  if (source.ok()) {
    bool owned = false;
    const DosResult<uint16_t> target = WriteHandle(resource, &owned);
    error = target.error;
    if (target.ok()) {
      Working working(net_);
      const FarPointer piece = buffer_->block().at;
      // At most one image is sent, however long the file is; a shorter file ends the loop through
      // the empty or the short read.
      for (uint32_t count = image_size_; error == kNoDosError && count > 0;) {
        const auto wanted = static_cast<uint16_t>(std::min<uint32_t>(count, kPiece));
        const DosResult<uint16_t> read = net_.dos.Read(source.value, piece, wanted);
        if (!read.ok()) {
          error = read.error;
          break;
        }
        if (read.value == 0) break;
        const DosResult<uint16_t> written = net_.dos.Write(target.value, piece, read.value);
        if (!written.ok() || written.value < read.value) {
          error = written.ok() ? kWriteFault : written.error;
          break;
        }
        count -= read.value;
        if (read.value < wanted) break;
      }
      if (owned) {
        const DosError closed = net_.dos.Close(target.value);
        if (error == kNoDosError) error = closed;
      }
    }
    // The source was only read, so a failure to close it loses no data and is not reported.
    static_cast<void>(net_.dos.Close(source.value));
  }
  if (error == kNoDosError) return;
  RaiseEvent(net_, kNotCopied, error);
  net_.dialogs.ShowDosError(error, "File not copied");
}

// Undoes what Run has set up, as far as it got. It copes with a missing keyboard, a missing screen
// and a cover that was not opened.
void Console::Leave() {
  CloseKeyboard();
  if (screen_) static_cast<void>(net_.dos.Close(screen_->handle));
  screen_.reset();
  if (!cover_.open) return;
  // The mode goes first, since setting it clears the screen and resets the cursor. The cursor and
  // the cover's saved picture follow; in the opposite order they would be wiped out again.
  if (rows_ != local_rows_) SetMode(local_mode_);
  rows_ = local_rows_;
  net_.screen.SetCursor(local_cursor_ & 0xFF, local_cursor_ >> 8);
  net_.screen.SetCursorLines(local_shape_);
  net_.windows.Close(cover_);
  net_.screen.set_refresh_ticks(outer_period_);
  net_.screen.set_blanker_ticks(net_.options.blanker_ticks);
}

}  // namespace

// The object lives for this one call, so its destructor has closed the devices and restored the
// screen by the time the caller goes on.
void RemoteConsole(Net& net, const SelectedServer& server) {
  Console console(net, server);
  console.Run();
}

}  // namespace qm::net
