#pragma once

#include <string_view>

#include "server/core/dbase/dbase.h"

// File templates: path patterns below a resource, each with an access list that narrows what a
// user may do with the files that it matches.
//
// A pattern is a list of components separated by backslashes (a leading one, as stored, is
// skipped). Each component is a name whose name part and extension are matched apart: "?"
// matches any character, or none at the end of its part, and "*" matches the rest of its part.
// The component "..." matches any number of directories: matching then goes on with the
// pattern's last component against the path's last component. Letters match without regard to
// case.
namespace qm::core {

// Whether `pattern` matches `path`, a normalised path below the resource.
bool TemplateMatches(std::string_view pattern, std::string_view path);

// The first template of the list that matches `path`, or null.
const ResourceTemplate* FindTemplate(const ResourceTemplateList& templates, std::string_view path);

}  // namespace qm::core
