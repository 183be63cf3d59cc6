#include "dos/net/screen/screen.h"

#include <algorithm>

#include "platform/dos/session.h"

namespace qm::net {
namespace {

constexpr uint16_t kBiosData = 0x0040;
constexpr uint16_t kEquipmentWord = 0x10;
constexpr uint16_t kVideoModeByte = 0x49;
constexpr uint16_t kTickCount = 0x6C;
constexpr uint16_t kColourSegment = 0xB800;
constexpr uint16_t kMonochromeSegment = 0xB000;
constexpr int kCells = kScreenColumns * kScreenRows;
constexpr uint16_t kBlankCell = 0x0720;
constexpr size_t kPushedKeys = 8;

// The monochrome adapter's reading of colour attributes: background rows, foreground columns.
constexpr uint8_t kMonochromeMap[8][16] = {
    {0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
     0x0F},
    {0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
     0x07},
    {0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x07, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70,
     0x07},
    {0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
     0x07},
    {0x0F, 0x0F, 0x0F, 0x0F, 0x09, 0x0F, 0x0F, 0x07, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
     0x07},
    {0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
     0x07},
    {0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
     0x0F},
    {0x70, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
     0x0F},
};

// Start and end scan lines: block, half block, underline (hidden is the same on both).
constexpr uint16_t kColourShapes[3] = {0x0007, 0x0307, 0x0607};
constexpr uint16_t kMonochromeShapes[3] = {0x000C, 0x070C, 0x0B0C};
constexpr uint16_t kHiddenShape = 0x2020;

// How long the mouse's first repeat waits, and how often it repeats after.
constexpr uint32_t kRepeatDelay = 9;
constexpr uint32_t kRepeatInterval = 1;
// The blanker's picture moves about once a second.
constexpr uint32_t kBlankerStep = 18;

// The blanker's picture: five rows of the screen, a box on the middle three holding the name
// and the version, which goes in behind the "v".
constexpr int kPictureLeft = 30, kPictureRight = 48;
constexpr int kVersionColumn = 43;
constexpr uint8_t kVersionMajor = 6, kVersionMinor = 10;
constexpr uint8_t kPictureFrame = 0x04, kPictureName = 0x0C, kPictureText = 0x07;

// Mouse events as the screens see them, from the INT 33h event bits.
uint16_t EventsOf(uint16_t mask) {
  uint16_t events = static_cast<uint16_t>((mask >> 1) & 0x0F);
  if ((mask & 0x01) != 0) events |= 0x30;
  return events;
}

}  // namespace

struct Screen::State {
  uint16_t segment = kColourSegment;
  bool monochrome = false;
  bool monochrome_shapes = false;
  bool initialised = false;
  uint8_t background = 0x1F;
  uint8_t status = 0x1E;
  CursorShape shape = CursorShape::kHidden;

  // The user's DOS screen, kept from start to exit.
  std::vector<uint16_t> dos_screen;
  uint16_t dos_cursor = 0, dos_shape = 0x0607;

  std::vector<Key> pushed;
  uint16_t refresh = 0;
  bool upper_case = false;
  std::string forbidden;
  uint32_t idle_start = 0;  // the refresh interval counts from here
  uint32_t last_input = 0;  // the blanker's idle time counts from here, across waits

  // The mouse: what the driver reported at interrupt time, and what the screens asked for.
  bool mouse = false;
  FarPointer mouse_code;
  FarPointer old_handler;
  uint16_t old_mask = 0;
  std::vector<MouseEvent> mouse_events;
  std::function<void(const MouseEvent&)> mouse_handler;
  bool left_held = false;
  int mouse_column = 0, mouse_row = 0;
  uint8_t auto_scroll = 0;
  uint32_t repeat_start = 0;
  bool repeated = false;

  // The blanker: the user's screen while the picture runs.
  uint16_t blanker_ticks = 0;
  bool blanked = false;
  std::vector<uint16_t> blanker_buffer;
  uint8_t direction = 0;
  uint32_t seed = 1;
  uint32_t last_move = 0;

  char date_separator = '/';
  char time_separator = ':';
  bool have_collating = false;
  std::array<uint8_t, 256> collating{};
  bool dos_upper_case = true;
};

Screen::Screen(Dos& dos) : dos_(dos), state_(std::make_unique<State>()) {}

Screen::~Screen() {
  // The mouse driver must not call into a screen that is gone.
  if (state_->initialised) Restore();
  if (!state_->mouse_code.null()) dos_.session().RemoveCode(state_->mouse_code);
}

uint32_t Screen::Ticks() const {
  Le32 ticks;
  static_cast<void>(dos_.memory().Read(FarPointer{kTickCount, kBiosData}, &ticks));
  return ticks;
}

void Screen::Init(bool monochrome) {
  State& s = *state_;
  uint8_t mode = 0;
  Le16 equipment;
  static_cast<void>(dos_.memory().Read(FarPointer{kEquipmentWord, kBiosData}, &equipment));
  static_cast<void>(dos_.memory().Read(FarPointer{kVideoModeByte, kBiosData}, &mode));
  s.segment = (equipment & 0x30) == 0x30 ? kMonochromeSegment : kColourSegment;
  if (monochrome) mode = 7;
  s.monochrome = mode == 7;
  s.monochrome_shapes = s.monochrome || mode > 14;
  if (s.monochrome_shapes) {
    s.background = 0x00;
  } else {
    Registers page;
    page.ax = 0x0500;  // display page 0
    dos_.Int(0x10, page);
  }

  // The mouse, with our event handler in a paragraph of our own.
  if (s.mouse_code.null()) {
    if (std::optional<DosBlock> block = dos_.Allocate(16)) {
      s.mouse_code = block->at;
      dos_.session().InstallCode(s.mouse_code, [this](dos::Session&, Registers& event) {
        State& st = *state_;
        if (st.blanked) {
          // Any mouse event only wakes the screen.
          PushKey(Key::Of(0x011B));
          return;
        }
        st.idle_start = st.last_input = Ticks();
        if (st.mouse_events.size() < 64) {
          st.mouse_events.push_back({EventsOf(event.ax), static_cast<int>(event.cx / 8),
                                     static_cast<int>(event.dx / 8), (event.bx & 0x01) != 0});
        }
      });
    }
  }
  TakeMouse();

  // The user's cursor and screen, for the end.
  Registers cursor;
  cursor.ax = 0x0300;
  dos_.Int(0x10, cursor);
  s.dos_cursor = cursor.dx;
  s.dos_shape = cursor.cx;
  s.dos_screen.assign(kCells, kBlankCell);
  for (int i = 0; i < kCells; ++i) s.dos_screen[i] = Cell(i % kScreenColumns, i / kScreenColumns);

  // The country's separators: the extended call, else the old one.
  s.date_separator = '/';
  s.time_separator = ':';
  const DosBlock scratch = dos_.scratch();
  Registers country;
  country.ax = 0x6501;
  country.bx = 0xFFFF;
  country.dx = 0xFFFF;
  country.cx = 41;
  country.es = scratch.at.segment;
  country.di = scratch.at.offset;
  if (dos_.Call21(country) == kNoDosError) {
    if (std::optional<MutableBytes> info = dos_.At(scratch.at, 41)) {
      s.date_separator = static_cast<char>((*info)[7 + 11]);
      s.time_separator = static_cast<char>((*info)[7 + 13]);
    }
  } else {
    country = {};
    country.ax = 0x3800;
    country.ds = scratch.at.segment;
    country.dx = scratch.at.offset;
    if (dos_.Call21(country) == kNoDosError) {
      if (std::optional<MutableBytes> info = dos_.At(scratch.at, 34)) {
        s.date_separator = static_cast<char>((*info)[11]);
        s.time_separator = static_cast<char>((*info)[13]);
      }
    }
  }
  if (s.date_separator == 0) s.date_separator = '/';
  if (s.time_separator == 0) s.time_separator = ':';
  Registers collate;
  collate.ax = 0x6506;
  collate.bx = 0xFFFF;
  collate.dx = 0xFFFF;
  collate.cx = 5;
  collate.es = scratch.at.segment;
  collate.di = scratch.at.offset;
  s.have_collating = false;
  if (dos_.Call21(collate) == kNoDosError) {
    dos::StoredFarPointer table;
    if (dos_.memory().Read(scratch.at + 1, &table)) {
      const FarPointer at = table.value();
      Le16 size;
      if (dos_.memory().Read(at, &size) && size == 256) {
        if (std::optional<Bytes> bytes = std::as_const(dos_.memory()).At(at + 2, 256)) {
          std::copy(bytes->begin(), bytes->end(), s.collating.begin());
          s.have_collating = true;
        }
      }
    }
  }
  s.dos_upper_case = true;
  s.last_input = Ticks();
  s.initialised = true;
}

void Screen::Pointer(bool shown) {
  Registers pointer;
  pointer.ax = shown ? 0x0001 : 0x0002;
  dos_.Int(0x33, pointer);
}

void Screen::TakeMouse() {
  State& s = *state_;
  Registers reset;
  dos_.Int(0x33, reset);
  s.mouse = reset.ax == 0xFFFF && !s.mouse_code.null();
  s.mouse_events.clear();
  s.left_held = false;
  s.auto_scroll = 0;
  if (!s.mouse) return;
  Registers install;
  install.ax = 0x0014;
  install.cx = 0x001F;
  install.es = s.mouse_code.segment;
  install.dx = s.mouse_code.offset;
  dos_.Int(0x33, install);
  s.old_handler = {install.dx, install.es};
  s.old_mask = install.cx;
}

void Screen::GiveBack() {
  State& s = *state_;
  Registers shape;
  shape.ax = 0x0100;
  shape.cx = s.dos_shape;
  dos_.Int(0x10, shape);
  Registers position;
  position.ax = 0x0200;
  position.dx = s.dos_cursor;
  dos_.Int(0x10, position);
  if (s.mouse) {
    Registers install;
    install.ax = 0x0014;
    install.cx = s.old_mask;
    install.es = s.old_handler.segment;
    install.dx = s.old_handler.offset;
    dos_.Int(0x33, install);
  }
}

void Screen::ExchangeWithBuffer() {
  std::vector<uint16_t>& buffer = state_->blanker_buffer;
  buffer.resize(kCells, kBlankCell);
  for (int i = 0; i < kCells; ++i) {
    const int column = i % kScreenColumns, row = i / kScreenColumns;
    const uint16_t cell = Cell(column, row);
    PutCell(column, row, buffer[i]);
    buffer[i] = cell;
  }
}

void Screen::Restore() {
  State& s = *state_;
  if (!s.initialised) return;
  // Blanked or not, the user's DOS screen is what comes back.
  s.blanked = false;
  Pointer(false);
  for (int i = 0; i < kCells; ++i) PutCell(i % kScreenColumns, i / kScreenColumns, s.dos_screen[i]);
  GiveBack();
  s.initialised = false;
}

void Screen::Release() {
  Pointer(false);
  // The program's screen waits in the blanker's buffer; the child gets a clear one.
  state_->blanker_buffer.assign(kCells, kBlankCell);
  ExchangeWithBuffer();
  GiveBack();
}

void Screen::Retake() {
  TakeMouse();
  ExchangeWithBuffer();
  state_->blanker_buffer.assign(kCells, kBlankCell);
  SetCursorShape(CursorShape::kHidden);
}

bool Screen::monochrome() const { return state_->monochrome; }

uint8_t Screen::Shown(uint8_t attribute) const {
  if (!state_->monochrome) return attribute;
  return static_cast<uint8_t>((attribute & 0x80) |
                              kMonochromeMap[(attribute >> 4) & 7][attribute & 0x0F]);
}

uint8_t Screen::background() const { return state_->background; }
void Screen::set_background(uint8_t attribute) { state_->background = attribute; }
uint8_t Screen::status_attribute() const { return state_->status; }
void Screen::set_status_attribute(uint8_t attribute) { state_->status = attribute; }

void Screen::PutCell(int column, int row, uint16_t cell) {
  if (column < 0 || column >= kScreenColumns || row < 0 || row >= kScreenRows) return;
  const Le16 value(cell);
  static_cast<void>(dos_.memory().Write(
      FarPointer{static_cast<uint16_t>((row * kScreenColumns + column) * 2), state_->segment},
      value));
}

uint16_t Screen::Cell(int column, int row) const {
  if (column < 0 || column >= kScreenColumns || row < 0 || row >= kScreenRows) return 0;
  Le16 value;
  static_cast<void>(dos_.memory().Read(
      FarPointer{static_cast<uint16_t>((row * kScreenColumns + column) * 2), state_->segment},
      &value));
  return value;
}

void Screen::Fill(int column, int row, uint8_t character, uint8_t attribute, int count) {
  if (row < 0 || row >= kScreenRows) return;
  const uint16_t cell = static_cast<uint16_t>(Shown(attribute) << 8 | character);
  const int end = std::min(column + count, kScreenColumns);
  for (int at = std::max(column, 0); at < end; ++at) PutCell(at, row, cell);
}

void Screen::SetAttributes(int column, int row, uint8_t attribute, int count) {
  if (row < 0 || row >= kScreenRows) return;
  const int end = std::min(column + count, kScreenColumns);
  for (int at = std::max(column, 0); at < end; ++at) {
    PutCell(at, row, static_cast<uint16_t>(Shown(attribute) << 8 | (Cell(at, row) & 0xFF)));
  }
}

void Screen::Clear() {
  Registers scroll;
  scroll.ax = 0x0600;
  scroll.set_bh(Shown(state_->background));
  scroll.cx = 0x0000;
  scroll.dx = 0x184F;
  dos_.Int(0x10, scroll);
}

void Screen::SetCursor(int column, int row) {
  Registers position;
  position.ax = 0x0200;
  position.set_dl(static_cast<uint8_t>(column));
  position.set_dh(static_cast<uint8_t>(row));
  dos_.Int(0x10, position);
}

void Screen::SetCursorShape(CursorShape shape) {
  state_->shape = shape;
  const uint16_t* shapes = state_->monochrome_shapes ? kMonochromeShapes : kColourShapes;
  Registers set;
  set.ax = 0x0100;
  switch (shape) {
    case CursorShape::kHidden:
      set.cx = kHiddenShape;
      break;
    case CursorShape::kBlock:
      set.cx = shapes[0];
      break;
    case CursorShape::kHalf:
      set.cx = shapes[1];
      break;
    case CursorShape::kUnderline:
      set.cx = shapes[2];
      break;
  }
  dos_.Int(0x10, set);
}

void Screen::SetCursorLines(uint16_t lines) {
  Registers set;
  set.ax = 0x0100;
  set.cx = lines;
  dos_.Int(0x10, set);
}

CursorShape Screen::cursor_shape() const { return state_->shape; }

void Screen::PushKey(Key key) {
  if (state_->pushed.size() < kPushedKeys) state_->pushed.push_back(key);
}

bool Screen::KeyWaiting() {
  if (!state_->pushed.empty()) return true;
  Registers peek;
  peek.ax = 0x0100;
  dos_.Int(0x16, peek);
  return !peek.zero();
}

void Screen::FlushKeys() {
  state_->pushed.clear();
  for (int i = 0; i < 64; ++i) {
    Registers peek;
    peek.ax = 0x0100;
    dos_.Int(0x16, peek);
    if (peek.zero()) return;
    Registers take;
    take.ax = 0x0000;
    dos_.Int(0x16, take);
  }
}

uint16_t Screen::refresh_ticks() const { return state_->refresh; }
void Screen::set_refresh_ticks(uint16_t ticks) { state_->refresh = ticks; }
void Screen::set_upper_case(bool on) { state_->upper_case = on; }
void Screen::set_forbidden(std::string_view characters) { state_->forbidden = characters; }
void Screen::set_blanker_ticks(uint16_t ticks) { state_->blanker_ticks = ticks; }
void Screen::set_mouse_handler(std::function<void(const MouseEvent&)> handler) {
  state_->mouse_handler = std::move(handler);
}
bool Screen::mouse_present() const { return state_->mouse; }

void Screen::set_auto_scroll(uint8_t mode) {
  State& s = *state_;
  if (mode != 0 && s.auto_scroll == 0) {
    s.repeat_start = Ticks();
    s.repeated = false;
  }
  s.auto_scroll = mode;
}
uint8_t Screen::auto_scroll() const { return state_->auto_scroll; }

std::optional<Key> Screen::ReadKey() {
  State& s = *state_;
  if (!s.pushed.empty()) {
    const Key key = s.pushed.back();
    s.pushed.pop_back();
    return key;
  }
  Registers peek;
  peek.ax = 0x0100;
  dos_.Int(0x16, peek);
  if (peek.zero()) return std::nullopt;
  Registers take;
  take.ax = 0x0000;
  dos_.Int(0x16, take);
  return Key::Of(take.ax);
}

Key Screen::WaitKey() {
  State& s = *state_;
  Pointer(true);
  s.idle_start = Ticks();
  uint32_t last_tick = s.idle_start;
  for (;;) {
    if (std::optional<Key> read = ReadKey()) {
      Key key = *read;
      s.last_input = Ticks();
      if (s.blanked) {
        // The key only wakes the screen.
        Unblank();
        s.idle_start = s.last_input;
        continue;
      }
      const uint8_t upper = UpperCase(key.character);
      if (s.upper_case) key.character = upper;
      if (key.character != 0 &&
          s.forbidden.find(static_cast<char>(key.character)) != std::string::npos) {
        Beep();
        continue;
      }
      Pointer(false);
      return key;
    }

    // What the mouse did since the last turn.
    while (!s.mouse_events.empty() && !s.blanked) {
      const MouseEvent event = s.mouse_events.front();
      s.mouse_events.erase(s.mouse_events.begin());
      s.mouse_column = event.column;
      s.mouse_row = event.row;
      s.left_held = (event.events & 0x01) != 0   ? true
                    : (event.events & 0x02) != 0 ? false
                                                 : s.left_held;
      MouseEvent shown = event;
      shown.left_held = s.left_held;
      if (s.mouse_handler) s.mouse_handler(shown);
    }
    const uint32_t now = Ticks();
    if (s.auto_scroll != 0 && s.left_held && now != last_tick) {
      const uint32_t since = now - s.repeat_start;
      const bool due =
          s.auto_scroll != 1 || (s.repeated ? since >= kRepeatInterval : since >= kRepeatDelay);
      if (due && s.mouse_handler) {
        s.repeated = true;
        s.repeat_start = now;
        s.mouse_handler(MouseEvent{0, s.mouse_column, s.mouse_row, true});
      }
    }
    last_tick = now;
    if (ReadyKey()) continue;

    if (s.blanker_ticks != 0) {
      if (s.blanked) {
        if (now - s.last_move >= kBlankerStep) {
          MoveBlanker();
          s.last_move = now;
          s.idle_start = now;
        }
      } else if (now - s.last_input >= s.blanker_ticks) {
        Blank();
        s.last_move = now;
      }
    }
    if (s.refresh != 0 && now - s.idle_start >= s.refresh) {
      if (s.blanked) {
        s.idle_start = now;
      } else {
        Pointer(false);
        return kRefreshKey;
      }
    }
    Registers idle;
    dos_.Int(0x28, idle);
  }
}

bool Screen::ReadyKey() { return !state_->pushed.empty(); }

void Screen::Blank() {
  State& s = *state_;
  std::vector<uint16_t> picture(kCells, kBlankCell);
  const int top = 10;
  const auto put = [&](int row, int column, uint8_t character, uint8_t attribute) {
    picture[(top + row) * kScreenColumns + column] =
        static_cast<uint16_t>(attribute << 8 | character);
  };
  put(1, kPictureLeft, 0xDA, kPictureFrame);
  put(3, kPictureLeft, 0xC0, kPictureFrame);
  put(1, kPictureRight, 0xBF, kPictureFrame);
  put(3, kPictureRight, 0xD9, kPictureFrame);
  for (int column = kPictureLeft + 1; column < kPictureRight; ++column) {
    put(1, column, 0xC4, kPictureFrame);
    put(3, column, 0xC4, kPictureFrame);
  }
  put(2, kPictureLeft, 0xB3, kPictureFrame);
  put(2, kPictureRight, 0xB3, kPictureFrame);
  const std::string_view name = "Quillmesh";
  for (size_t i = 0; i < name.size(); ++i) {
    put(2, kPictureLeft + 2 + static_cast<int>(i), static_cast<uint8_t>(name[i]), kPictureName);
  }
  put(2, kVersionColumn - 1, 'v', kPictureText);
  const std::string version =
      (std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor)).substr(0, 4);
  for (size_t i = 0; i < version.size(); ++i) {
    put(2, kVersionColumn + static_cast<int>(i), static_cast<uint8_t>(version[i]), kPictureText);
  }
  s.blanker_buffer = std::move(picture);
  ExchangeWithBuffer();
  s.seed = Ticks() | 1;
  s.blanked = true;
}

void Screen::MoveBlanker() {
  State& s = *state_;
  s.seed *= 69069u;
  if (s.seed == 0) s.seed = Ticks() | 1;
  s.direction = static_cast<uint8_t>((s.direction + s.seed % 3) & 7);
  constexpr int kRowStep[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
  constexpr int kColumnStep[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  std::vector<uint16_t> cells(kCells);
  for (int i = 0; i < kCells; ++i) cells[i] = Cell(i % kScreenColumns, i / kScreenColumns);
  const int dr = kRowStep[s.direction], dc = kColumnStep[s.direction];
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const int to_row = (row + dr + kScreenRows) % kScreenRows;
      const int to_column = (column + dc + kScreenColumns) % kScreenColumns;
      PutCell(to_column, to_row, cells[row * kScreenColumns + column]);
    }
  }
}

void Screen::Unblank() {
  State& s = *state_;
  if (!s.blanked) return;
  for (int i = 0; i < kCells; ++i)
    PutCell(i % kScreenColumns, i / kScreenColumns, s.blanker_buffer[i]);
  s.blanked = false;
}

bool Screen::blanked() const { return state_->blanked; }

void Screen::Beep() {
  // The speaker is the terminal's bell; it sounds for two ticks, then what was typed during
  // it is thrown away.
  Registers bell;
  bell.ax = 0x0E07;
  dos_.Int(0x10, bell);
  const uint32_t start = Ticks();
  while (Ticks() - start < 2) {
    Registers idle;
    dos_.Int(0x28, idle);
  }
  FlushKeys();
}

char Screen::date_separator() const { return state_->date_separator; }
char Screen::time_separator() const { return state_->time_separator; }

uint8_t Screen::UpperCase(uint8_t character) {
  if (character >= 'a' && character <= 'z') return static_cast<uint8_t>(character - 32);
  if (character < 0x80 || !state_->dos_upper_case) return character;
  // DOS's conversion takes the character on the stack and gives it back in AL.
  const DosBlock scratch = dos_.scratch();
  const FarPointer stack = scratch + (scratch.size - 2);
  if (!dos_.memory().Write(stack, Le16(character))) return character;
  Registers upper;
  upper.ax = 0x1213;
  upper.dx = character;
  upper.ss = stack.segment;
  upper.sp = stack.offset;
  dos_.Int(0x2F, upper);
  if (upper.ax == 0x1213) {
    // Nobody serves the call: ASCII alone is converted from now on.
    state_->dos_upper_case = false;
    return character;
  }
  return upper.al();
}

const std::array<uint8_t, 256>* Screen::collating() const {
  return state_->have_collating ? &state_->collating : nullptr;
}

}  // namespace qm::net
