#pragma once

#include <cstdint>

// The registers of a DOS program as an interrupt handler sees them. There is no processor
// behind them: a handler reads its arguments here and leaves its answer here, and the flags are
// those that the handler's IRET hands back.
namespace qm::dos {

struct Registers {
  static constexpr uint16_t kCarry = 0x0001;
  static constexpr uint16_t kZero = 0x0040;

  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0, sp = 0;
  uint16_t ds = 0, es = 0, ss = 0, cs = 0, ip = 0;
  uint16_t flags = 0;

  static constexpr uint8_t Low(uint16_t word) { return static_cast<uint8_t>(word); }
  static constexpr uint8_t High(uint16_t word) { return static_cast<uint8_t>(word >> 8); }
  static constexpr void SetLow(uint16_t* word, uint8_t value) {
    *word = static_cast<uint16_t>((*word & 0xFF00) | value);
  }
  static constexpr void SetHigh(uint16_t* word, uint8_t value) {
    *word = static_cast<uint16_t>((*word & 0x00FF) | value << 8);
  }

  constexpr uint8_t al() const { return Low(ax); }
  constexpr uint8_t ah() const { return High(ax); }
  constexpr uint8_t bl() const { return Low(bx); }
  constexpr uint8_t bh() const { return High(bx); }
  constexpr uint8_t cl() const { return Low(cx); }
  constexpr uint8_t ch() const { return High(cx); }
  constexpr uint8_t dl() const { return Low(dx); }
  constexpr uint8_t dh() const { return High(dx); }
  constexpr void set_al(uint8_t value) { SetLow(&ax, value); }
  constexpr void set_ah(uint8_t value) { SetHigh(&ax, value); }
  constexpr void set_bl(uint8_t value) { SetLow(&bx, value); }
  constexpr void set_bh(uint8_t value) { SetHigh(&bx, value); }
  constexpr void set_cl(uint8_t value) { SetLow(&cx, value); }
  constexpr void set_ch(uint8_t value) { SetHigh(&cx, value); }
  constexpr void set_dl(uint8_t value) { SetLow(&dx, value); }
  constexpr void set_dh(uint8_t value) { SetHigh(&dx, value); }

  constexpr bool carry() const { return (flags & kCarry) != 0; }
  constexpr bool zero() const { return (flags & kZero) != 0; }
  constexpr void set_carry(bool on) { SetFlag(kCarry, on); }
  constexpr void set_zero(bool on) { SetFlag(kZero, on); }

  // The usual answer of a DOS call: carry clear, or carry set with the error in AX.
  constexpr void Succeed() { set_carry(false); }
  constexpr void Fail(uint16_t error) {
    set_carry(true);
    ax = error;
  }

 private:
  constexpr void SetFlag(uint16_t flag, bool on) {
    flags = static_cast<uint16_t>(on ? flags | flag : flags & ~flag);
  }
};

}  // namespace qm::dos
