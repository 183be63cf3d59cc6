/*
 * Trims and inspects zero-terminated and std::string text. Both forms of strrtrim share
 * TrimmedLength, which classifies bytes through the process's code page.
 */
#include "tools/common/text.h"

#include <cstring>
#include <vector>

#include "platform/os2/codepage.h"
#include "platform/os2/country.h"

namespace qm::tools {
namespace {

uint32_t CodePage() {
  // Queried once, at the first use; a later change of code page is not noticed.
  static const uint32_t code_page = [] {
    const std::vector<uint32_t> pages = os2::DosQueryCp();
    return pages.empty() ? os2::kCodePage850 : pages.front();
  }();
  return code_page;
}

// Blanks and control characters, in the code page's classification.
bool Trimmable(char byte) {
  // The cast keeps bytes from 0x80 up from becoming negative.
  const char32_t c = os2::CharacterOf(CodePage(), static_cast<uint8_t>(byte));
  return c <= U' ' || c == U'\x7F' || c == U'\xA0' || (c >= U'\x80' && c < U'\xA0');
}

// Stopping at 1 keeps the first character: "   " becomes " ", and length 0 stays 0.
size_t TrimmedLength(const char* text, size_t length) {
  while (length > 1 && Trimmable(text[length - 1])) --length;
  return length;
}

}  // namespace

char* strrtrim(char* text) {
  if (text == nullptr) return text;
  text[TrimmedLength(text, std::strlen(text))] = '\0';
  return text;
}

std::string& strrtrim(std::string& text) {
  text.resize(TrimmedLength(text.data(), text.size()));
  return text;
}

const char* strlastc(const char* text) {
  if (text == nullptr || *text == '\0') return nullptr;
  return text + std::strlen(text) - 1;
}

}  // namespace qm::tools
