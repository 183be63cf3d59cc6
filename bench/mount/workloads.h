#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The file workloads that compare mounts, each run once on one system and timed from the
// first open to the last close. Files that a workload reads are made beside the server, on
// the host, under names that no client has seen; what it wrote is checked there afterwards.
namespace qm::bench {

enum class Kind {
  kMount,      // a file system mounted on the host, by one or more workstations
  kSmbclient,  // the command-line client, for the bulk transfers
  kDisk,       // the served directory itself, with no network between
};

// One system under test.
struct Place {
  std::string name;
  Kind kind = Kind::kMount;
  std::string served;               // the host directory that its server serves
  std::vector<std::string> mounts;  // where each workstation sees it (kMount)
  std::vector<std::string> client;  // the client's command up to its "-c" (kSmbclient)
};

struct Sizes {
  uint64_t bulk;         // bytes of a file read or written whole
  uint64_t random_file;  // bytes of the file read at random offsets
  int random_reads;      // 4 KiB reads, each of another block
  int small_files;       // files created, written with 4 KiB and closed
  int listed;            // files of the directory that is listed with their status
  int crowd;             // files already in the directory that new ones are created in
  int crowd_creates;     // files created there
  int readers;           // workstations that read at once
};

// What one run measured: a rate (MiB or operations a second), or why it failed.
struct Figure {
  double rate = 0;
  std::string failure;
};

// `tag` is short, letters and digits, and new for each run: the names that it makes are new.
using Run = Figure (*)(const Place& place, const Sizes& sizes, const std::string& tag);

struct Workload {
  const char* title;  // "{bulk}" stands for the bulk size, "{listed}" and "{crowd}" for counts
  const char* unit;
  Run mount;  // through a mount; also run on the disk itself when `on_disk`
  bool on_disk;
  Run smbclient;         // through the command-line client, or none
  double goal;           // the least ratio against the yardstick that we aim for
  bool ahead_of_client;  // and more than the command-line client
  const char* target;
};

// In the order in which they run and are shown.
std::span<const Workload> Workloads();

}  // namespace qm::bench
