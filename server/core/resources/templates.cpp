#include "server/core/resources/templates.h"

#include <vector>

#include "base/text.h"

namespace qm::core {
namespace {

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> components;
  for (const std::string_view component : Split(path, '\\')) {
    if (!component.empty()) components.push_back(component);
  }
  return components;
}

// One part of a name (the name or the extension) against its part of the pattern.
bool PartMatches(std::string_view pattern, std::string_view part) {
  size_t i = 0;
  for (const char p : pattern) {
    if (p == '*') return true;
    if (i == part.size()) {
      // A name shorter than its pattern: "?" stands for the padding behind it.
      if (p != '?') return false;
      continue;
    }
    if (p != '?' && ToUpper(p) != ToUpper(part[i])) return false;
    ++i;
  }
  return i == part.size();
}

bool ComponentMatches(std::string_view pattern, std::string_view name) {
  const size_t pattern_dot = pattern.rfind('.');
  const size_t name_dot = name.rfind('.');
  const std::string_view pattern_name = pattern.substr(0, pattern_dot);
  const std::string_view pattern_extension =
      pattern_dot == std::string_view::npos ? std::string_view{} : pattern.substr(pattern_dot + 1);
  const std::string_view name_name = name.substr(0, name_dot);
  const std::string_view name_extension =
      name_dot == std::string_view::npos ? std::string_view{} : name.substr(name_dot + 1);
  return PartMatches(pattern_name, name_name) && PartMatches(pattern_extension, name_extension);
}

}  // namespace

bool TemplateMatches(std::string_view pattern, std::string_view path) {
  const std::vector<std::string_view> wanted = Components(pattern);
  const std::vector<std::string_view> names = Components(path);
  if (wanted.empty() || names.empty()) return false;
  size_t i = 0;
  for (; i < wanted.size(); ++i) {
    if (wanted[i] == "...") {
      // Any depth: the last component decides, and there must be one left for it.
      return i + 1 < wanted.size() && i < names.size() &&
             ComponentMatches(wanted.back(), names.back());
    }
    if (i == names.size() || !ComponentMatches(wanted[i], names[i])) return false;
  }
  return i == names.size();
}

const ResourceTemplate* FindTemplate(const ResourceTemplateList& templates, std::string_view path) {
  for (const ResourceTemplate& entry : templates) {
    if (TemplateMatches(entry.path, path)) return &entry;
  }
  return nullptr;
}

}  // namespace qm::core
