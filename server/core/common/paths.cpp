#include "server/core/common/paths.h"

#include <algorithm>

namespace qm::core {

NetworkPath SplitNetworkPath(std::string_view path) {
  enum class State { kStart, kOneBackslash, kServer, kResource, kRest };
  NetworkPath parts;
  State state = State::kStart;
  // The directory ends behind its last backslash but the first; until a second one comes, the
  // rest is a file name alone.
  size_t directory_end = 0;
  for (const char c : path) {
    const bool backslash = c == '\\';
    switch (state) {
      case State::kStart:
        if (backslash) {
          state = State::kOneBackslash;
        } else {
          parts.resource += c;
          state = State::kResource;
        }
        break;
      case State::kOneBackslash:
        if (backslash) {
          state = State::kServer;
        } else {
          parts.resource += c;
          state = State::kResource;
        }
        break;
      case State::kServer:
        if (backslash) {
          state = State::kResource;
        } else {
          parts.server += c;
        }
        break;
      case State::kResource:
        if (backslash) {
          parts.directory += c;
          state = State::kRest;
        } else {
          parts.resource += c;
        }
        break;
      case State::kRest:
        parts.directory += c;
        if (backslash) {
          directory_end = parts.directory.size();
          parts.file.clear();
        } else {
          parts.file += c;
        }
        break;
    }
  }
  parts.directory.resize(directory_end);
  return parts;
}

std::string BuildFullPath(std::string_view server, std::string_view first, std::string_view second,
                          std::string_view third) {
  std::string path;
  if (!server.empty()) path = std::string("\\\\").append(server);
  for (std::string_view component : {first, second, third}) {
    if (component.empty()) continue;
    if (!path.empty()) {
      const bool ends = path.back() == '\\';
      const bool begins = component.front() == '\\';
      if (ends && begins) component.remove_prefix(1);
      if (!ends && !begins) path += '\\';
    }
    path += component;
  }
  return path;
}

bool ExtractPartialPath(std::string* component, std::string_view* cursor) {
  // A NUL ends the path as the end of the view does, for paths taken from fixed fields.
  if (cursor->empty() || cursor->front() == '\0') return false;
  const size_t end = std::min(cursor->find_first_of(std::string_view("\\\0", 2)), cursor->size());
  component->assign(cursor->substr(0, end));
  cursor->remove_prefix(end < cursor->size() && (*cursor)[end] == '\\' ? end + 1 : end);
  return true;
}

}  // namespace qm::core
