#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "tools/netadmin/store/resource_header.h"

// The shared resources of a control directory as the resources page lists them: which entries
// of the directory are resources, the order they are shown in, and the names that a user types.
namespace qm::netadmin {

// The items of the root "." and of every entry of the control directory that names a resource
// whose header reads; entries whose header does not read are passed over. The result is the
// read failure of the root's header (the list is then empty) or of the directory search (the
// list then holds what was found before it).
Status LoadResourceList(std::string_view control_dir, std::vector<ResourceItem>& items);

// The key by which the page sorts: the mail queue first, then the devices, the root and the
// directories, each group in name order (compared byte by byte).
std::string ResourceSortKey(const ResourceItem& item);
bool ResourceBefore(const ResourceItem& a, const ResourceItem& b);

// "NAME  -  description", and with `with_path` a second line with the path text.
std::string ResourceRecordText(const ResourceItem& item, bool with_path);

// The characters that a resource name may not hold (a name becomes a file name).
constexpr std::string_view kResourceNameRefused = "*+=[]|?<>,/\\ \";:";
// The longest name as typed when adding; a pasted name may come with its dot.
constexpr size_t kTypedResourceNameMax = 11;

// The stored form of a typed name: a name of more than 8 characters without a dot gets one
// behind its eighth. None when the result would not be a stored name (over 12 characters).
std::optional<std::string> StoredResourceName(std::string_view typed);
// Whether a name may become a resource's file name: not empty, at most 12 characters, none of
// the refused characters, and accepted by IsValidResourceName.
bool IsAcceptableResourceName(std::string_view name);

// The item whose name is the whole `name`, without regard to case; none when there is none.
std::optional<size_t> FindResourceItem(const std::vector<ResourceItem>& items,
                                       std::string_view name);

}  // namespace qm::netadmin
