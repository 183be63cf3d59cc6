/*
 * Keeps the tree of files and directories behind a mount in two indexes: `nodes` owns each node by
 * its number, and `names` finds a listed one by its parent and upper-cased name. Both change
 * together under `mutex`, which the node and path helpers expect their caller to hold, while
 * OpensOf and SettleNode lock it themselves. Paths are not stored but built from the parent links
 * when asked for. The count of requests per process stands apart, under a lock of its own.
 */
#include "workstation/redirector/fuse/mount_state.h"

#include <algorithm>

namespace qm::redirector::fuse {

namespace {

// Names compare without regard to ASCII case, as on the server.
std::string Key(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

// The members are initialised in the order of their declaration, so `device` must stay before
// `letter`, and both before `label`. "\DEV\LPT1" gives a letter of 0 and the label "port LPT1".
MountState::MountState(std::string drive_or_port, std::string point, os2::RemoteFiles& remote,
                       std::function<void(std::string_view)> to_log)
    : device(std::move(drive_or_port)),
      letter(device.size() == 2 && device[1] == ':' ? device[0] : '\0'),
      label(letter ? std::string("drive ") + letter
                   : "port " + device.substr(device.rfind('\\') + 1)),
      mountpoint(std::move(point)),
      files(remote),
      log(std::move(to_log)) {
  auto root = std::make_unique<Node>();
  root->ino = FUSE_ROOT_ID;
  root->directory = letter != '\0';
  root->lookups = 1;
  root->status.attributes = root->directory ? uint32_t{os2::kAttrDirectory} : 0u;
  nodes[FUSE_ROOT_ID] = std::move(root);
}

void MountState::Enter(const os2::Caller& caller) {
  const std::lock_guard guard(callers_mutex_);
  ++callers_[caller.process_id];
}

void MountState::Leave(const os2::Caller& caller) {
  const std::lock_guard guard(callers_mutex_);
  // One process may have several requests under way; its entry goes only with the last of them.
  if (--callers_[caller.process_id] == 0) callers_.erase(caller.process_id);
}

void MountState::CancelAll() {
  const std::lock_guard guard(callers_mutex_);
  for (const auto& [pid, count] : callers_) files.Cancel(os2::Caller{pid, 0});
}

Node* MountState::Find(fuse_ino_t ino) {
  const auto found = nodes.find(ino);
  return found == nodes.end() ? nullptr : found->second.get();
}

Node* MountState::Child(fuse_ino_t parent, std::string_view name) {
  const auto found = names.find({parent, Key(name)});
  return found == names.end() ? nullptr : Find(found->second);
}

Node* MountState::Remember(fuse_ino_t parent, std::string_view name,
                           const os2::FileStatus3& status) {
  const bool directory = status.attributes & os2::kAttrDirectory;
  Node* node = Child(parent, name);
  if (node && node->directory != directory && node->open.empty()) {
    // Another object took the name since: the old node keeps its number for the kernel alone.
    Unlist(*node);
    DropIfUnused(*node);
    // The node may have been freed just now, so the pointer must not be used again.
    node = nullptr;
  }
  if (!node) {
    auto made = std::make_unique<Node>();
    made->ino = ++last_ino;
    made->parent = parent;
    made->directory = directory;
    node = made.get();
    nodes[made->ino] = std::move(made);
    names[{parent, Key(name)}] = node->ino;
  }
  // The spelling may differ in case from the stored one, but the key in `names` stays the same.
  node->name = std::string(name);
  node->status = status;
  node->known = Clock::now();
  return node;
}

void MountState::Unlist(Node& node) {
  if (!node.listed) return;
  const auto found = names.find({node.parent, Key(node.name)});
  // The name may already belong to a newer node, whose entry must stay.
  if (found != names.end() && found->second == node.ino) names.erase(found);
  node.listed = false;
}

void MountState::Relist(Node& node, fuse_ino_t parent, std::string_view name) {
  // This comes before the parent and name change, since the old key is built from them.
  Unlist(node);
  if (Node* other = Child(parent, name); other && other != &node) {
    Unlist(*other);
    DropIfUnused(*other);
  }
  node.parent = parent;
  node.name = std::string(name);
  node.listed = true;
  node.known = {};
  names[{parent, Key(name)}] = node.ino;
}

void MountState::DropIfUnused(Node& node) {
  if (node.ino == FUSE_ROOT_ID || node.lookups > 0 || !node.open.empty()) return;
  // A directory's children name it as their parent: it stays while any of them is known.
  if (node.directory) {
    // Keys sort by parent first, so the empty name lands on the directory's first listed child, if
    // it has one.
    const auto child = names.lower_bound({node.ino, std::string()});
    if (child != names.end() && child->first.first == node.ino) return;
  }
  Unlist(node);
  // Copied first, because the erase frees `node`; callers must not touch it afterwards either.
  const fuse_ino_t parent = node.parent;
  nodes.erase(node.ino);
  // An unlisted directory that stayed only for its children goes with the last of them, and so on
  // upwards.
  if (Node* above = Find(parent); above && !above->listed) DropIfUnused(*above);
}

// Climbs from the node to the root, then writes the names in reverse: B inside A on drive X gives
// "X:\A\B", the root itself "X:\".
std::string MountState::PathOf(const Node& node) const {
  std::vector<const Node*> chain;
  for (const Node* at = &node; at && at->ino != FUSE_ROOT_ID;) {
    chain.push_back(at);
    const auto up = nodes.find(at->parent);
    at = up == nodes.end() ? nullptr : up->second.get();
  }
  std::string path{letter, ':'};
  if (chain.empty()) return path + '\\';
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
    path += '\\';
    path += (*at)->name;
  }
  return path;
}

std::string MountState::PathIn(fuse_ino_t parent, std::string_view name) const {
  const auto found = nodes.find(parent);
  std::string path = found == nodes.end() ? std::string{letter, ':', '\\'} : PathOf(*found->second);
  if (path.back() != '\\') path += '\\';
  path += name;
  return path;
}

std::vector<std::shared_ptr<OpenFile>> MountState::OpensOf(fuse_ino_t ino) {
  const std::lock_guard guard(mutex);
  Node* node = Find(ino);
  return node ? node->open : std::vector<std::shared_ptr<OpenFile>>{};
}

Status MountState::SettleNode(const os2::Caller& caller, fuse_ino_t ino) {
  Status first = NO_ERROR;
  // The copied pointers keep the opens alive without `mutex`, which the caller must not hold here.
  // A failure does not stop the remaining opens from being settled.
  for (const std::shared_ptr<OpenFile>& open : OpensOf(ino)) {
    if (!open->dirty()) continue;
    if (Status status = open->Settle(caller); status && !first) first = status;
  }
  return first;
}

}  // namespace qm::redirector::fuse
