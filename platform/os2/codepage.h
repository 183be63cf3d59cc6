#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The two code pages that the system's text is in: 850 in the windows, 437 on the DOS screen
// (both are also what a country's information names). Any other code page number is taken as
// 850. All functions are pure and thread-safe.
namespace qm::os2 {

constexpr uint32_t kCodePage437 = 437;
constexpr uint32_t kCodePage850 = 850;

// The character that a byte stands for. Bytes below 0x20 and 0x7F are control characters, or
// with `glyphs` the pictures that a text screen shows for them (0x04 a diamond, 0x18 an arrow).
char32_t CharacterOf(uint32_t code_page, uint8_t byte, bool glyphs = false);

// Text of a code page as UTF-8 (for the host's windows and terminal), and back. A character
// that the code page lacks, and a malformed UTF-8 sequence, become `replacement`; the pictures
// of the control bytes turn back into those bytes.
std::string Utf8FromCodePage(uint32_t code_page, std::string_view text, bool glyphs = false);
std::string CodePageFromUtf8(uint32_t code_page, std::string_view utf8, char replacement = '?');

// The capital of a letter (ASCII, and the accented letters whose capital the code page has);
// any other byte stays as it is.
uint8_t UpperCaseOf(uint32_t code_page, uint8_t byte);

}  // namespace qm::os2
