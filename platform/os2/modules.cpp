#include "platform/os2/modules.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "base/text.h"

namespace qm::os2 {
namespace {

struct LoadedModule {
  void* library = nullptr;  // one reference of the host's loader, whatever our count
  uint32_t references = 0;
  const OrdinalTable* ordinals = nullptr;
};

// Recursive: a module's constructors may load modules of their own.
std::recursive_mutex modules_mutex;
// Handles are never reused, so a freed handle stays invalid.
HMODULE next_handle = 1;
std::map<HMODULE, LoadedModule>& Modules() {
  static auto* modules = new std::map<HMODULE, LoadedModule>;
  return *modules;
}

std::string DirectoryOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? "." : std::string(path.substr(0, slash));
}

// The directories of BEGINLIBPATH, the program's ../lib, then the directory of this layer's own
// library (which differ for a program that does not live in bin/, such as a test), in that order
// and without repeats.
std::vector<std::string> ModuleDirectories() {
  std::vector<std::string> directories;
  if (const char* extended = std::getenv("BEGINLIBPATH")) {
    for (std::string_view directory : Split(extended, ';')) {
      directory = Trim(directory);
      if (!directory.empty()) directories.emplace_back(directory);
    }
  }
  char program[4096];
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (length > 0)
    directories.push_back(DirectoryOf({program, static_cast<size_t>(length)}) + "/../lib");
  Dl_info own{};
  if (::dladdr(reinterpret_cast<void*>(&ModuleDirectories), &own) != 0 && own.dli_fname) {
    std::string directory = DirectoryOf(own.dli_fname);
    char resolved[4096];
    if (::realpath(directory.c_str(), resolved)) directory = resolved;
    bool known = false;
    for (const std::string& other : directories) {
      char other_resolved[4096];
      if (::realpath(other.c_str(), other_resolved) && directory == other_resolved) known = true;
    }
    if (!known) directories.push_back(std::move(directory));
  }
  return directories;
}

// "NSSNB", "nssnb" or "NSSNB.DLL": the file names to try for a module name.
std::vector<std::string> FileNames(std::string_view name) {
  if (EndsWithIgnoreCase(name, ".DLL")) name.remove_suffix(4);
  std::vector<std::string> names = {Concat("lib", name, ".so")};
  const std::string upper = Concat("lib", ToUpper(name), ".so");
  if (upper != names.front()) names.push_back(upper);
  return names;
}

// The file that the host's loader could not open, from its message
// ("libX.so: cannot open shared object file: ..."), or empty when the message says otherwise.
std::string MissingObject(std::string_view message) {
  const size_t mark = message.find(": cannot open shared object file");
  if (mark == std::string_view::npos) return {};
  std::string_view object = message.substr(0, mark);
  object = object.substr(object.rfind('/') == std::string_view::npos ? 0 : object.rfind('/') + 1);
  return std::string(object);
}

// The module name of a library file: "libNSCORE.so" is NSCORE; other files keep their name.
std::string ModuleNameOf(std::string_view file) {
  const size_t suffix = file.find(".so");
  if (!file.starts_with("lib") || suffix == std::string_view::npos || suffix <= 3) {
    return std::string(file);
  }
  return std::string(file.substr(3, suffix - 3));
}

struct Opened {
  void* library = nullptr;
  Status failure = ERROR_MOD_NOT_FOUND;
  std::string failed_name;
};

Opened OpenLibrary(std::string_view name) {
  Opened result;
  result.failed_name = std::string(name);
  const std::vector<std::string> files = FileNames(name);
  std::vector<std::string> candidates;
  for (const std::string& directory : ModuleDirectories()) {
    for (const std::string& file : files) {
      const std::string path = Concat(directory, "/", file);
      if (::access(path.c_str(), F_OK) == 0) candidates.push_back(path);
    }
  }
  // Found nowhere of ours: the host's library path, by the bare file name.
  if (candidates.empty()) candidates = files;

  for (const std::string& candidate : candidates) {
    ::dlerror();
    if (void* library = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      result.library = library;
      result.failure = NO_ERROR;
      return result;
    }
    const char* why = ::dlerror();
    const std::string missing = MissingObject(why ? why : "");
    const bool is_this_file = missing.empty() || candidate.ends_with(missing);
    if (candidate.find('/') == std::string::npos && is_this_file) continue;  // not on the path
    // The file is there but does not load: a library that it needs is missing, it lacks a
    // symbol that it imports, or it is no library at all.
    if (!is_this_file) {
      result.failure = ERROR_MOD_NOT_FOUND;
      result.failed_name = ModuleNameOf(missing);
    } else if (why && std::string_view(why).find("undefined symbol") != std::string_view::npos) {
      result.failure = ERROR_PROC_NOT_FOUND;
    } else {
      result.failure = ERROR_BAD_FORMAT;
    }
    return result;
  }
  return result;
}

// The module's own table: the host's lookup also finds the table of a library that the module
// needs, which names other entries.
const OrdinalTable* OwnTable(void* library) {
  const void* table = ::dlsym(library, kOrdinalTableName);
  if (table == nullptr) return nullptr;
  Dl_info where{};
  link_map* map = nullptr;
  if (::dladdr(table, &where) == 0 || ::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map ||
      !where.dli_fname || !map->l_name || std::strcmp(where.dli_fname, map->l_name) != 0) {
    return nullptr;
  }
  return static_cast<const OrdinalTable*>(table);
}

}  // namespace

Result<HMODULE> DosLoadModule(std::string_view name, std::string* failed_name) {
  if (Trim(name).empty() || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    if (failed_name) *failed_name = std::string(name);
    return ERROR_MOD_NOT_FOUND;
  }
  const std::lock_guard lock(modules_mutex);
  Opened opened = OpenLibrary(name);
  if (!opened.library) {
    if (failed_name) *failed_name = std::move(opened.failed_name);
    return opened.failure;
  }
  // The host's loader gives the same library for every name that leads to one file; we keep
  // one reference of its own and count ours.
  for (auto& [handle, module] : Modules()) {
    if (module.library == opened.library) {
      ::dlclose(opened.library);
      ++module.references;
      return handle;
    }
  }
  LoadedModule module;
  module.library = opened.library;
  module.references = 1;
  module.ordinals = OwnTable(opened.library);
  const HMODULE handle = next_handle++;
  Modules().emplace(handle, module);
  return handle;
}

Status DosFreeModule(HMODULE module) {
  const std::lock_guard lock(modules_mutex);
  auto found = Modules().find(module);
  if (found == Modules().end()) return ERROR_INVALID_HANDLE;
  if (--found->second.references > 0) return NO_ERROR;
  void* library = found->second.library;
  Modules().erase(found);
  if (::dlclose(library) != 0) return ERROR_INVALID_HANDLE;
  return NO_ERROR;
}

Result<void*> DosQueryProcAddr(HMODULE module, uint32_t ordinal, std::string_view name) {
  const std::lock_guard lock(modules_mutex);
  auto found = Modules().find(module);
  if (found == Modules().end()) return ERROR_INVALID_HANDLE;
  const OrdinalTable* table = found->second.ordinals;
  const std::span<const OrdinalEntry> entries = table && table->entries
                                                    ? std::span(table->entries, table->count)
                                                    : std::span<const OrdinalEntry>();
  if (ordinal != 0) {
    for (const OrdinalEntry& entry : entries) {
      if (entry.ordinal == ordinal && entry.address) return entry.address;
    }
    return ERROR_INVALID_ORDINAL;
  }
  if (name.empty() || name.find('\0') != std::string_view::npos) return ERROR_PROC_NOT_FOUND;
  for (const OrdinalEntry& entry : entries) {
    if (entry.name && name == entry.name && entry.address) return entry.address;
  }
  const std::string symbol(name);
  if (void* address = ::dlsym(found->second.library, symbol.c_str())) return address;
  return ERROR_PROC_NOT_FOUND;
}

Result<std::string> DosQueryModuleName(HMODULE module) {
  const std::lock_guard lock(modules_mutex);
  auto found = Modules().find(module);
  if (found == Modules().end()) return ERROR_INVALID_HANDLE;
  link_map* map = nullptr;
  if (::dlinfo(found->second.library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) {
    return ERROR_INVALID_HANDLE;
  }
  char resolved[4096];
  if (::realpath(map->l_name, resolved)) return std::string(resolved);
  return std::string(map->l_name);
}

}  // namespace qm::os2
