#pragma once

// A DOS session without a machine, with NET's screen engine on it, and a user who types: each
// scripted key (or mouse report, as a terminal sends it) arrives when the program waits idle
// with nothing to read, and after a beep the user waits for the bell to end before typing on.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/net/screen/dialogs.h"
#include "dos/net/screen/screen.h"
#include "dos/net/screen/window.h"
#include "dos/net/system/dos.h"
#include "platform/dos/console.h"
#include "platform/dos/session.h"

namespace qm::net::testing {

// An xterm mouse report: `button` 0 left, 2 right, 32 + button a move with it held.
inline std::string MouseReport(int button, int column, int row, bool pressed) {
  return "\x1B[<" + std::to_string(button) + ";" + std::to_string(column + 1) + ";" +
         std::to_string(row + 1) + (pressed ? "M" : "m");
}
inline std::string Click(int column, int row) {
  return MouseReport(0, column, row, true) + MouseReport(0, column, row, false);
}
// Waits `ticks` before the next key.
inline std::string Pause(int ticks) { return "\x01pause" + std::to_string(ticks); }
// Takes a picture of the screen as it stands while the program waits (see EngineRig::looks).
inline std::string Look() { return "\x01look"; }

class EngineRig {
 public:
  explicit EngineRig(bool monochrome = false, bool monochrome_adapter = false) {
    Result<std::unique_ptr<dos::Session>> made = dos::Session::Create(false);
    if (!made.ok()) {
      ADD_FAILURE() << "no DOS session";
      return;
    }
    session_ = std::move(*made);
    if (monochrome_adapter) session_->console().UseMonochromeAdapter(true);
    session_->console().Feed("");  // a mouse is there
    dos_ = std::make_unique<Dos>(*session_);
    screen_ = std::make_unique<Screen>(*dos_);
    screen_->Init(monochrome);
    windows_ = std::make_unique<Windows>(*screen_);
    dialogs_ = std::make_unique<Dialogs>(*windows_);
    InstallTypist();
  }
  ~EngineRig() {
    dialogs_.reset();
    windows_.reset();
    if (screen_) screen_->Restore();
  }
  EngineRig(const EngineRig&) = delete;
  EngineRig& operator=(const EngineRig&) = delete;

  dos::Session& session() { return *session_; }
  Dos& dos() { return *dos_; }
  Screen& screen() { return *screen_; }
  Windows& windows() { return *windows_; }
  Dialogs& dialogs() { return *dialogs_; }
  uint32_t bells() const { return session_->console().bells(); }

  // What the user types next, one key or mouse report an element.
  void Type(std::initializer_list<std::string> keys) {
    for (const std::string& key : keys) typed_.push_back(key);
  }
  bool all_typed() const { return typed_.empty(); }
  // The screens that Look() took, as text rows.
  const std::vector<std::vector<std::string>>& looks() const { return looks_; }
  void ForgetLooks() { looks_.clear(); }

  std::string Text(int row, int column = 0, int count = kScreenColumns) const {
    std::string text;
    for (int i = 0; i < count; ++i)
      text.push_back(static_cast<char>(screen_->Cell(column + i, row)));
    return text;
  }
  uint8_t Attribute(int column, int row) const {
    return static_cast<uint8_t>(screen_->Cell(column, row) >> 8);
  }
  std::vector<uint16_t> Cells() const {
    std::vector<uint16_t> cells;
    for (int row = 0; row < kScreenRows; ++row) {
      for (int column = 0; column < kScreenColumns; ++column)
        cells.push_back(screen_->Cell(column, row));
    }
    return cells;
  }
  // A screen where every cell differs from its neighbours.
  void FillPattern() {
    for (int row = 0; row < kScreenRows; ++row) {
      for (int column = 0; column < kScreenColumns; ++column) {
        screen_->PutCell(
            column, row,
            static_cast<uint16_t>(((row * 7 + column) & 0x7F) << 8 | ('A' + (row + column) % 26)));
      }
    }
  }

 private:
  void InstallTypist() {
    std::optional<DosBlock> code = dos_->Allocate(16);
    ASSERT_TRUE(code);
    old_idle_ = session_->Vector(0x28);
    session_->InstallCode(code->at, [this](dos::Session& session, dos::Registers& registers) {
      TypeOne();
      Ignore(session.Call(old_idle_, registers));
    });
    session_->SetVector(0x28, code->at);
  }

  uint32_t Ticks() {
    Le32 ticks;
    static_cast<void>(session_->memory().Read(FarPointer{0x6C, 0x40}, &ticks));
    return ticks;
  }

  void TypeOne() {
    const uint32_t now = Ticks();
    if (bells() != bells_seen_) {
      bells_seen_ = bells();
      wait_until_ = now + 3;
    }
    if (static_cast<int32_t>(now - wait_until_) < 0) return;
    dos::Registers peek;
    peek.ax = 0x0100;
    session_->Interrupt(0x16, peek);
    if (!peek.zero()) return;
    if (typed_.empty()) {
      // The script ran out while the program still waits: Esc until it gives up.
      if (++idle_after_script_ > 400) {
        ADD_FAILURE() << "the program still waits for keys after the script";
        session_->console().Feed("\x1B");
        idle_after_script_ = 300;
      }
      return;
    }
    std::string next = typed_.front();
    typed_.pop_front();
    if (next == Look()) {
      std::vector<std::string> rows;
      for (int row = 0; row < kScreenRows; ++row) rows.push_back(Text(row));
      looks_.push_back(std::move(rows));
      return;
    }
    if (next.rfind("\x01pause", 0) == 0) {
      wait_until_ = now + static_cast<uint32_t>(std::stoi(next.substr(6)));
      return;
    }
    session_->console().Feed(next);
  }

  std::unique_ptr<dos::Session> session_;
  std::unique_ptr<Dos> dos_;
  std::unique_ptr<Screen> screen_;
  std::unique_ptr<Windows> windows_;
  std::unique_ptr<Dialogs> dialogs_;
  std::deque<std::string> typed_;
  std::vector<std::vector<std::string>> looks_;
  FarPointer old_idle_;
  uint32_t bells_seen_ = 0;
  uint32_t wait_until_ = 0;
  int idle_after_script_ = 0;
};

}  // namespace qm::net::testing
