#include "dos/net/files/view_lines.h"

namespace qm::net {

std::vector<std::string> ViewLines(Bytes text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // a line has begun that no CR LF has ended yet
  const auto at_line_end = [&](size_t i) {
    return i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n';
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (at_line_end(i)) {
      lines.push_back(std::move(line));
      line.clear();
      open = false;
      ++i;
      continue;
    }
    open = true;
    if (text[i] == '\t') {
      line.resize(std::min((line.size() / 8 + 1) * 8, kViewColumns), ' ');
    } else {
      line.push_back(static_cast<char>(text[i]));
    }
    if (line.size() == kViewColumns) {
      lines.push_back(std::move(line));
      line.clear();
      open = false;
      if (at_line_end(i + 1)) i += 2;
    }
  }
  if (open) lines.push_back(std::move(line));
  return lines;
}

}  // namespace qm::net
