#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

// The About box of a tool: its icon, its name in bold, the version line and a sentence of what
// it does, with OK.
namespace qm::tools {

struct AboutBox {
  uint32_t dialog_id;     // the box's id, whose panel its help is
  uint32_t version_id;    // the version line's id
  const char* title;      // "About Audit Viewer"
  const char* icon;       // a name of pm::PmIcon
  const char* name;       // "Quillmesh Audit Viewer"
  uint16_t version_word;  // the string "Ver. " of the tool's table
  std::array<unsigned, 3> version;
  const char* description;
};

// "%s %u.%02u.%02u" of the word and the version, with the release mark (the code page's beta
// sign) behind it, in the code page of the strings.
std::string AboutVersionText(uint16_t version_word, const std::array<unsigned, 3>& version);

void RunAboutBox(QWidget* owner, const AboutBox& box);

}  // namespace qm::tools
